// Arithmetic shared by the fixed-point kernels of the optimized transforms: widening, the
// rounded linear step, the lightness lookups and the 8-bit Lab / white-relative XYZ conversions.
// Internal to the kernels.
#pragma once
#include <cstdint>
#include <cstring>
#include "kernels/optimized_kernels.h"

// The per-pixel helpers must melt into each kernel's loop: an out-of-line call per pixel, with
// its node values passed through memory, costs more than the interpolation itself.
#define ZOL_KERNEL_INLINE inline __attribute__((always_inline))

namespace zol::opt {

inline constexpr int kOne15 = 32768;

// 8 to 15 bits: 0 -> 0, 128 -> 16448, 255 -> 32768.
ZOL_KERNEL_INLINE int Widen8(int v) { return (v * 257 + 1) >> 1; }

// One rounded linear step with a 15-bit fraction (halves round upwards; the shift is
// arithmetic, so a falling step rounds the same way as a rising one).
ZOL_KERNEL_INLINE int Lerp15(int a, int b, int f) { return a + (((b - a) * f + 16384) >> 15); }

ZOL_KERNEL_INLINE uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
ZOL_KERNEL_INLINE void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
ZOL_KERNEL_INLINE uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
ZOL_KERNEL_INLINE void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
ZOL_KERNEL_INLINE uint16_t Word(const uint8_t* p, int i) {
  uint16_t v;
  std::memcpy(&v, p + 2 * i, 2);
  return v;
}
ZOL_KERNEL_INLINE void SetWord(uint8_t* p, int i, uint16_t v) { std::memcpy(p + 2 * i, &v, 2); }

// Bytes in memory order, whatever the host byte order: a packed pixel is four bytes b0..b3.
ZOL_KERNEL_INLINE uint32_t Pack4(int b0, int b1, int b2, int b3) {
  uint8_t px[4] = {uint8_t(b0), uint8_t(b1), uint8_t(b2), uint8_t(b3)};
  return Load32(px);
}

// Lookup with 5 fraction bits between table entries.
ZOL_KERNEL_INLINE int LookupLightness(const uint16_t* t, int v) {
  const int i = v >> 5;
  return t[i] + (((t[i + 1] - t[i]) * (v & 31) + 16) >> 5);
}

// 8-bit Lab (L, a + 128, b + 128) to white-relative XYZ, 32768 at the white. X and Z come from
// the lightnesses whose Y equals X/Xn and Z/Zn; 42656 is where the Y(L*) table ends.
ZOL_KERNEL_INLINE void LabToXYZ(int L, int a, int b, const uint16_t* yOfL, uint16_t xyz[3]) {
  const int lw = Widen8(L);
  const int lx = lw + ((a * 19462 - 2491008) >> 8);   // lw + 76.02 * (a - 128), rounded
  const int lz = lw - ((b * 24327 - 3113792) >> 7);   // lw - 190.05 * (b - 128), rounded
  xyz[1] = uint16_t(LookupLightness(yOfL, lw));
  xyz[0] = lx <= 0 ? 0 : lx >= 42656 ? 65535 : uint16_t(LookupLightness(yOfL, lx));
  xyz[2] = lz <= 0 ? 0 : lz >= 42656 ? 65535 : uint16_t(LookupLightness(yOfL, lz));
}

// White-relative XYZ (u1.15) to 15-bit Lab: a and b are 16384 at a* = b* = 0 and move by 128 per
// unit; all three are clamped into 0..32768 so that they stay on the grid.
ZOL_KERNEL_INLINE void XYZToLab15(int x, int y, int z, const uint16_t* lOfY, int lab[3]) {
  const int lx = LookupLightness(lOfY, x);
  const int ly = LookupLightness(lOfY, y);
  const int lz = LookupLightness(lOfY, z);
  int a = (((lx - ly) * 27586 + 8192) >> 14) + 16384;
  int b = (((ly - lz) * 22069 + 16384) >> 15) + 16384;
  a = a > kOne15 ? kOne15 : a;
  a = a < 0 ? 0 : a;
  b = b > kOne15 ? kOne15 : b;
  b = b < 0 ? 0 : b;
  lab[0] = ly < kOne15 ? ly : kOne15;
  lab[1] = a;
  lab[2] = b;
}

}  // namespace zol::opt
