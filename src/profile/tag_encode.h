// Number encodings and small shared pieces of the ICC tag writers. Every fixed-point encoder
// refuses a value that its field cannot hold ('parm'): a gamma of 300 or a matrix entry beyond
// s15Fixed16 must never wrap into a different, valid-looking number.
#pragma once
#include <cstdint>

#include "core/stream.h"

namespace zol {

// The type header that starts every tag element: u32 type signature, u32 reserved 0.
inline constexpr uint32_t kTagTypeHeaderSize = 8;

// s15Fixed16 as the 'XYZ ', 'mft1'/'mft2' matrices and the header write it: value x 65536
// rounded half away from zero, as a two's-complement u32.
uint32_t EncodeS15Fixed16(double value);
// s15Fixed16 as 'sf32' and 'para' write it: floor(value x 65536 + 0.5).
uint32_t EncodeS15Fixed16Floor(double value);
// u8Fixed8 (a 'curv' gamma): value x 256 rounded half away from zero.
uint16_t EncodeU8Fixed8(double value);
// A u16 from a value already scaled to 0..65535, truncated after adding 0.5 (curve entries).
uint16_t EncodeU16Truncated(double scaled);

// Rounds half away from zero onto a multiple of 1/scale.
double QuantizeTo(double value, double scale);

// False when the 64-bit product overflows.
bool MultiplyChecked(uint64_t a, uint64_t b, uint64_t* product);

inline void WriteTypeHeader(ZOLStream& stream, uint32_t type) {
  stream.WriteU32(type);
  stream.WriteU32(0);
}

// Padding that brings a size up to a multiple of 4.
constexpr uint64_t PaddedTo4(uint64_t size) { return (size + 3) & ~uint64_t(3); }

}  // namespace zol
