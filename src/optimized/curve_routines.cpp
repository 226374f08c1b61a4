#include "optimized/curve_routines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zol {

void MakeIdentityCurve(uint16_t curve[256]) {
  for (uint32_t i = 0; i < 256; ++i) curve[i] = uint16_t((257u * i + 1u) >> 1);
}

bool IsCurveNonDecreasing(const uint16_t curve[256]) {
  for (int i = 1; i < 256; ++i)
    if (curve[i] < curve[i - 1]) return false;
  return true;
}

uint16_t InterpolateCurve256(const uint16_t curve[256], uint32_t x) {
  const uint32_t p = x * 255u;
  const uint32_t i = p >> 15, f = p & 32767u;
  if (f == 0) return curve[i];
  const int32_t a = curve[i], b = curve[i + 1];
  return uint16_t(a + (((b - a) * int32_t(f) + 16384) >> 15));
}

void SampleCurve1025(const uint16_t curve[256], uint16_t out[1025]) {
  for (uint32_t k = 0; k <= 1024; ++k) out[k] = InterpolateCurve256(curve, 32u * k);
}

void MakeRunningMaximum1025(uint16_t curve[1025]) {
  for (int k = 1; k <= 1024; ++k) curve[k] = std::max(curve[k], curve[k - 1]);
}

void InvertCurve1025(uint16_t curve[1025]) {
  uint16_t copy[1025];
  std::memcpy(copy, curve, sizeof copy);
  MakeRunningMaximum1025(copy);
  int j = 0;
  for (int k = 0; k <= 1024; ++k) {
    const int32_t y = 32 * k;
    while (j + 1 < 1024 && y >= copy[j + 1]) ++j;
    const int32_t yLo = copy[j], yHi = copy[j + 1];
    const int32_t xLo = 32 * j, xHi = 32 * (j + 1);
    int32_t x;
    if (y >= yHi)
      x = xHi;
    else if (y < yLo)
      x = xLo;
    else
      x = xLo + ((y - yLo) * 32 + (yHi - yLo) / 2) / (yHi - yLo);
    curve[k] = uint16_t(x);
  }
}

void BuildInverseCurve1025(const uint16_t curve[256], uint16_t out[1025]) {
  SampleCurve1025(curve, out);
  InvertCurve1025(out);
}

uint16_t InterpolateCurve1025(const uint16_t curve[1025], uint32_t x) {
  const uint32_t i = x >> 5, f = x & 31u;
  if (f == 0) return curve[i];
  const int32_t a = curve[i], b = curve[i + 1];
  return uint16_t(a + (((b - a) * int32_t(f) + 16) >> 5));
}

void SmoothCurve(uint16_t curve[256], uint32_t spread) {
  const int32_t maxStep = int32_t(129 * spread);
  const int32_t minStep = int32_t(129 / spread);
  int32_t lo[256], hi[256];
  lo[0] = 0;
  for (int i = 1; i < 256; ++i) {
    const int32_t inner =
        std::min({int32_t(curve[i]), lo[i - 1] + maxStep, 32768 - minStep * (255 - i)});
    lo[i] = std::max({lo[i - 1] + minStep, 32768 - maxStep * (255 - i), inner});
  }
  hi[255] = 32768;
  for (int i = 254; i >= 0; --i) {
    const int32_t inner = std::min({int32_t(curve[i]), hi[i + 1] - minStep, maxStep * i});
    hi[i] = std::max({hi[i + 1] - maxStep, minStep * i, inner});
  }
  for (int i = 0; i < 256; ++i) curve[i] = uint16_t((lo[i] + hi[i]) >> 1);
}

void MakeInkShaperCurve(const uint16_t lab[256][4], uint16_t curve[256]) {
  const uint16_t* ref = lab[255];
  auto distance = [&](int i) {
    return int64_t(std::abs(int32_t(lab[i][1]) - ref[1])) +
           std::abs(int32_t(lab[i][2]) - ref[2]) + std::abs(int32_t(lab[i][3]) - ref[3]);
  };
  const int64_t d0 = distance(0);
  if (d0 == 0) {
    MakeIdentityCurve(curve);
    return;
  }
  for (int i = 0; i < 256; ++i) {
    const int64_t d = distance(i);
    if (d > d0) {
      MakeIdentityCurve(curve);
      return;
    }
    // The distance reaches three full channels (about 98304): its product with 32768 needs
    // more than 32 bits.
    curve[i] = uint16_t(32768 - (d * 32768) / d0);
  }
  if (!IsCurveNonDecreasing(curve)) MakeIdentityCurve(curve);
}

}  // namespace zol
