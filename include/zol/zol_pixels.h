// Pixel buffers as the host hands them to the engine: a packed run of one pixel packing, or
// planar and strided channels, each with its own address and byte steps.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zol {

inline constexpr uint32_t kMaxBufferChannels = 64;

// Flag bits of ZOLBufferDescriptor::flags. Which packings accept which bits is decided by the
// layout loader and storer, which refuse anything else.
namespace buffer_flag {
inline constexpr uint32_t kFullRange16 = 0x001;   // 16-bit samples run 0..65535, not 0..32768
inline constexpr uint32_t kSignedLab = 0x002;     // Lab a and b are two's complement, 0 neutral
inline constexpr uint32_t kLegacyLab16 = 0x004;   // L 0..65280 for 0..100, a and b 256 per unit
inline constexpr uint32_t kByteSwapped = 0x008;   // 16-bit samples are byte-swapped
inline constexpr uint32_t kReversed = 0x010;      // packed forms in reversed field order
inline constexpr uint32_t kRGB555 = 0x020;        // one 16-bit plane of 5-5-5 RGB
inline constexpr uint32_t kRGB565 = 0x040;        // one 16-bit plane of 5-6-5 RGB
inline constexpr uint32_t kPacked10 = 0x080;      // one 32-bit plane of three 10-bit fields
inline constexpr uint32_t kICCLab16 = 0x100;      // ICC 16-bit Lab, 32896 = neutral a and b
}  // namespace buffer_flag

// One channel of a planar or strided buffer. The element of row r, column c lies at
// address + r * rowStep + c * columnStep (steps in bytes, either sign).
struct ZOLBufferChannel {
  uint64_t address;
  int32_t rowStep;
  int32_t columnStep;
  uint32_t invert;    // non-zero: the channel stores 1 minus the value
  uint32_t reserved;  // carried with the record, read by no kernel
};

struct ZOLBufferDescriptor {
  uint32_t packing;          // a pixel packing: a packed buffer; 0: the channels below
  uint32_t colorSpace;       // ICC colour space of the channels; 0 = no data
  uint32_t channelCount;     // channel records in use, at most 64
  uint32_t bytesPerChannel;  // 1, 2 or 4
  uint32_t flags;            // buffer_flag bits
  uint32_t originRow;        // position of the first pixel in the whole image
  uint32_t originColumn;
  uint32_t padding;          // keeps the channel records on 8-byte boundaries
  ZOLBufferChannel channel[kMaxBufferChannels];

  // The engine's operations on a descriptor (implemented by the transform engine; a host only
  // fills the record).
  // The packing of the buffer: the packing field, or for planar channels the packing of the
  // packed tiles they are gathered into; 'uPac' for a combination without one.
  static uint32_t ResolvePacking(const ZOLBufferDescriptor& d);
  // The descriptor of the part of d's buffer that starts at (row, column) of a region rowLength
  // columns wide.
  static void SetSubRegion(ZOLBufferDescriptor* tile, const ZOLBufferDescriptor& d, uint32_t row,
                           uint32_t column, uint32_t rowLength);
  // 'alig' when a channel of a planar buffer of 2 or more bytes per channel is misaligned.
  static void CheckAlignment(const ZOLBufferDescriptor& d);
};

static_assert(sizeof(ZOLBufferChannel) == 24);
static_assert(offsetof(ZOLBufferChannel, address) == 0);
static_assert(offsetof(ZOLBufferChannel, rowStep) == 8);
static_assert(offsetof(ZOLBufferChannel, columnStep) == 12);
static_assert(offsetof(ZOLBufferChannel, invert) == 16);
static_assert(offsetof(ZOLBufferChannel, reserved) == 20);

static_assert(sizeof(ZOLBufferDescriptor) == 32 + 64 * 24);
static_assert(offsetof(ZOLBufferDescriptor, packing) == 0);
static_assert(offsetof(ZOLBufferDescriptor, colorSpace) == 4);
static_assert(offsetof(ZOLBufferDescriptor, channelCount) == 8);
static_assert(offsetof(ZOLBufferDescriptor, bytesPerChannel) == 12);
static_assert(offsetof(ZOLBufferDescriptor, flags) == 16);
static_assert(offsetof(ZOLBufferDescriptor, originRow) == 20);
static_assert(offsetof(ZOLBufferDescriptor, originColumn) == 24);
static_assert(offsetof(ZOLBufferDescriptor, channel) == 32);

}  // namespace zol
