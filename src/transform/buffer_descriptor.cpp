// The operations of the buffer descriptor that the host hands to the general application: which
// packing a planar buffer is gathered into, the descriptor of a tile, and the alignment check.
#include "core/exception.h"
#include "kernels/packing_table.h"
#include "zol/zol_pixels.h"

namespace zol {

namespace {

constexpr uint32_t kNone = 0;

// The packing of n planar channels of 1, 2 or 4 bytes in a colour space; kNone when the
// combination has no packed form.
uint32_t PlanarPacking(uint32_t space, uint32_t channels, uint32_t bytes, uint32_t flags) {
  using namespace packing;
  const bool packed10 = (flags & buffer_flag::kPacked10) != 0;
  struct Row {
    uint32_t space, channels, one, two, four;
  };
  static constexpr Row kRows[] = {
      {FourCC("GRAY"), 1, kG8K0, kG15K, kGfk0},
      {FourCC("RGB "), 3, kPrgb, kPRGB, kFRGB},
      // 4-byte Lab is always the packed 10-bit form.
      {FourCC("Lab "), 3, kPlab, kPLAB, kPLAB},
      {FourCC("YCbr"), 3, kPabc, kPABC, kNone},
      {FourCC("3CLR"), 3, kPabc, kPABC, kNone},
      {FourCC("CMYK"), 4, kCmyk8, kCMYK, kNone},
      {FourCC("4CLR"), 4, kAbcd, kABCD, kNone},
  };
  const auto pick = [bytes](uint32_t one, uint32_t two, uint32_t four) {
    return bytes == 1 ? one : bytes == 2 ? two : bytes == 4 ? four : kNone;
  };
  if (space == FourCC("XYZ ")) {
    if (channels != 3) return kNone;
    return pick(kPXYZ, kPXYZ, packed10 ? kPXYZ : kFXYZ);
  }
  for (const Row& r : kRows)
    if (r.space == space) return channels == r.channels ? pick(r.one, r.two, r.four) : kNone;
  // '2CLR', '5CLR'..'FCLR'
  const uint32_t n = NClrChannels(space);
  if ((n == 2 || n >= 5) && space == NClr15(n) && channels == n)
    return pick(NClr8(n), NClr15(n), kNone);
  return kNone;
}

}  // namespace

uint32_t ZOLBufferDescriptor::ResolvePacking(const ZOLBufferDescriptor& d) {
  if (d.packing) return d.packing;
  if (d.colorSpace == 0) {
    if (d.channelCount == 0) return packing::kNull;
    Throw(kErrUPac);
  }
  const uint32_t p = PlanarPacking(d.colorSpace, d.channelCount, d.bytesPerChannel, d.flags);
  if (p == kNone) Throw(kErrUPac);
  return p;
}

void ZOLBufferDescriptor::SetSubRegion(ZOLBufferDescriptor* tile, const ZOLBufferDescriptor& d,
                                       uint32_t row, uint32_t column, uint32_t rowLength) {
  tile->packing = d.packing;
  tile->colorSpace = d.colorSpace;
  tile->channelCount = d.channelCount;
  tile->bytesPerChannel = d.bytesPerChannel;
  tile->flags = d.flags;
  tile->originRow = d.originRow + row;
  tile->originColumn = d.originColumn + column;
  tile->padding = 0;
  if (d.packing) {
    // Offsets in 64 bits: a region of 2^32 pixels and more is walked without wrapping.
    const int32_t bytes = GetPackingBytesPerPixel(d.packing);
    const uint64_t pixel = uint64_t(row) * rowLength + column;
    tile->channel[0] = d.channel[0];
    tile->channel[0].address = d.channel[0].address + uint64_t(bytes < 0 ? 0 : bytes) * pixel;
    return;
  }
  const uint32_t n = d.channelCount < kMaxBufferChannels ? d.channelCount : kMaxBufferChannels;
  for (uint32_t k = 0; k < n; ++k) {
    const ZOLBufferChannel& c = d.channel[k];
    const int64_t offset = int64_t(row) * c.rowStep + int64_t(column) * c.columnStep;
    tile->channel[k] = c;
    tile->channel[k].address = c.address + uint64_t(offset);
  }
}

void ZOLBufferDescriptor::CheckAlignment(const ZOLBufferDescriptor& d) {
  if (d.packing != 0 || d.bytesPerChannel < 2) return;
  const uint32_t probe = d.bytesPerChannel == 2   ? packing::kG15K
                         : d.bytesPerChannel == 4 ? packing::kCmyk8
                                                  : packing::kCMYK;
  const uint32_t n = d.channelCount < kMaxBufferChannels ? d.channelCount : kMaxBufferChannels;
  for (uint32_t k = 0; k < n; ++k)
    if (!IsPackingAligned(d.channel[k].address, probe)) Throw(kErrAlig);
}

}  // namespace zol
