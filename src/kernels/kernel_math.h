// Small helpers shared by the float kernels.
#pragma once
#include <cstdint>

namespace zol::kmath {

// Keeps v when v > 0 else 0, then 1 when above 1: NaN becomes 0.
inline float Clamp01(float v) {
  float r = v > 0.0f ? v : 0.0f;
  return r > 1.0f ? 1.0f : r;
}

inline float Clamp(float v, float low, float high) {
  float r = v > low ? v : low;
  return r > high ? high : r;
}

// Truncation toward zero limited to 0..maxIndex. NaN and negative positions take index 0,
// which is also what truncation followed by the lower limit gives, without converting an
// out-of-range float to an integer.
inline int32_t TruncIndex(float s, int32_t maxIndex) {
  if (!(s >= 1.0f)) return 0;
  if (s >= float(maxIndex)) return maxIndex;
  const int32_t i = static_cast<int32_t>(s);
  return i > maxIndex ? maxIndex : i;
}

}  // namespace zol::kmath
