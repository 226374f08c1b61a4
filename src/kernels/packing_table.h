// The pixel packings: four-character codes that fix channels, sample encoding, pixel size and
// channel order, with the lookups the converters and the transform application route by.
#pragma once
#include <cstdint>
#include "zol/fourcc.h"

namespace zol {

namespace packing {
inline constexpr uint32_t kNull = FourCC("null");
// 8-bit
inline constexpr uint32_t kG8K0 = FourCC("g8k0");
inline constexpr uint32_t kG8W0 = FourCC("g8w0");
inline constexpr uint32_t kPrgb = FourCC("prgb");
inline constexpr uint32_t kRgb = FourCC("rgb ");
inline constexpr uint32_t kPabc = FourCC("pabc");
inline constexpr uint32_t kAbc = FourCC("abc ");
inline constexpr uint32_t k3clr = FourCC("3clr");
inline constexpr uint32_t kPlab = FourCC("plab");
inline constexpr uint32_t kLab = FourCC("lab ");
inline constexpr uint32_t kCmyk8 = FourCC("cmyk");
inline constexpr uint32_t kCmyw = FourCC("cmyw");
inline constexpr uint32_t kAbcd = FourCC("abcd");
inline constexpr uint32_t k2clr = FourCC("2clr");
inline constexpr uint32_t k4clr = FourCC("4clr");
// 15-bit (and the full-range 16-bit XRGB)
inline constexpr uint32_t kG15K = FourCC("G15K");
inline constexpr uint32_t kPRGB = FourCC("PRGB");
inline constexpr uint32_t kXRGB = FourCC("XRGB");
inline constexpr uint32_t kPABC = FourCC("pABC");
inline constexpr uint32_t kPLAB = FourCC("PLAB");
inline constexpr uint32_t kPXYZ = FourCC("PXYZ");
inline constexpr uint32_t kABCD = FourCC("ABCD");
inline constexpr uint32_t kCMYK = FourCC("CMYK");
inline constexpr uint32_t k2CLR = FourCC("2CLR");
inline constexpr uint32_t k3CLR = FourCC("3CLR");
inline constexpr uint32_t k4CLR = FourCC("4CLR");
// float
inline constexpr uint32_t kGfk0 = FourCC("gfk0");
inline constexpr uint32_t kFRGB = FourCC("fRGB");
inline constexpr uint32_t kFXYZ = FourCC("fXYZ");
// external-engine records
inline constexpr uint32_t kCS01 = FourCC("CS01");
inline constexpr uint32_t kCS02 = FourCC("CS02");
inline constexpr uint32_t kCS03 = FourCC("CS03");
inline constexpr uint32_t kCS04 = FourCC("CS04");
inline constexpr uint32_t kCS05 = FourCC("CS05");
inline constexpr uint32_t kCS06 = FourCC("CS06");
inline constexpr uint32_t kCS07 = FourCC("CS07");
inline constexpr uint32_t kCS08 = FourCC("CS08");

// The digit or letter that names n channels in 'Nclr' / 'NCLR' (n = 2..15).
constexpr uint32_t ChannelDigit(uint32_t n) { return n < 10 ? '0' + n : 'A' + (n - 10); }
// 'Nclr': n channels of 8 bits.
constexpr uint32_t NClr8(uint32_t n) { return (ChannelDigit(n) << 24) | (uint32_t('c') << 16) | (uint32_t('l') << 8) | 'r'; }
// 'NCLR': n channels of 15 bits.
constexpr uint32_t NClr15(uint32_t n) { return (ChannelDigit(n) << 24) | (uint32_t('C') << 16) | (uint32_t('L') << 8) | 'R'; }
// The external record of n = 5..15 channels: 'CS09' .. 'CS0D', 'CS0E' .. 'CS13'.
constexpr uint32_t ExternalNClr(uint32_t n) {
  const uint32_t index = n + 4;  // 5 channels -> record 9
  const uint32_t hi = index / 16, lo = index % 16;
  auto hex = [](uint32_t d) { return d < 10 ? '0' + d : 'A' + (d - 10); };
  return (FourCC("CS00") & 0xFFFF0000u) | (hex(hi) << 8) | hex(lo);
}
// Channels named by an 'Nclr' or 'NCLR' code, 0 for any other code.
constexpr uint32_t NClrChannels(uint32_t code) {
  const uint32_t tail = code & 0x00FFFFFF;
  if (tail != (FourCC("0clr") & 0x00FFFFFF) && tail != (FourCC("0CLR") & 0x00FFFFFF)) return 0;
  const uint32_t d = code >> 24;
  if (d >= '2' && d <= '9') return d - '0';
  if (d >= 'A' && d <= 'F') return d - 'A' + 10;
  return 0;
}
}  // namespace packing

// Bytes per pixel of a packing; 0 for 'null'; -1 for a code the engine does not know.
int32_t GetPackingBytesPerPixel(uint32_t code);
// The canonical form a packing is routed through; codes without one map to themselves.
uint32_t GetCanonicalPacking(uint32_t code);
// Whether a buffer of the packing may start at the address without a copy: the external records
// need 8-byte alignment, other packings of 2, 4, 6, 8 or 16 bytes per pixel the natural alignment
// of their samples; 1-byte, odd-sized, 'null' and unknown packings sit anywhere.
bool IsPackingAligned(uint64_t address, uint32_t code);
// Channels of an ICC colour space; 0 for 0 and for any space the engine does not know.
uint32_t GetColorSpaceChannels(uint32_t space);

}  // namespace zol
