// Rounding helpers of the steps: half away from zero, into the i32 range, with NaN as 0 so that
// no conversion is undefined whatever the data.
#pragma once
#include <cmath>
#include <cstdint>

namespace zol {

inline double ClampToInt32Range(double v) {
  if (std::isnan(v)) return 0.0;
  if (v < -2147483648.0) return -2147483648.0;
  if (v > 2147483647.0) return 2147483647.0;
  return v;
}

inline int32_t RoundToInt32(double v) { return int32_t(ClampToInt32Range(std::round(v))); }

}  // namespace zol
