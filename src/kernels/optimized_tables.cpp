#include "kernels/optimized_tables.h"
#include <cmath>
#include "core/exception.h"
#include "kernels/optimized_kernels.h"

namespace zol {

namespace {

// The CIE lightness rules with the constants 903.2963 (kappa), 8 on L* and 0.008856 on Y for the
// switch to the cube branches.
struct LightnessTables {
  uint16_t yOfL[kYOfLightnessEntries];
  uint16_t lOfY[kLightnessOfYEntries];

  LightnessTables() {
    for (int i = 0; i < kYOfLightnessEntries; ++i) {
      const double l = 100.0 * i / 1024.0;
      const double f = (l + 16.0) / 116.0;
      const double y = l > 8.0 ? f * f * f : l / 903.2963;
      const double v = std::round(32768.0 * y);
      yOfL[i] = v > 65535.0 ? 65535 : uint16_t(v);
    }
    for (int i = 0; i < kLightnessOfYEntries; ++i) {
      const double y = i / 1024.0;
      const double l = y > 0.008856 ? 116.0 * std::cbrt(y) - 16.0 : 903.2963 * y;
      lOfY[i] = uint16_t(std::round(327.68 * l));
    }
  }
};

const LightnessTables& Lightness() {
  static const LightnessTables tables;
  return tables;
}

// Built at load, so that no kernel pays for a first-use check.
const LightnessTables& gLightnessAtLoad = Lightness();

}  // namespace

const uint16_t* YOfLightnessTable() { return Lightness().yOfL; }
const uint16_t* LightnessOfYTable() { return Lightness().lOfY; }

namespace detail {

void ValidateSlices(const uint8_t* const* slices, int count) {
  for (int i = 0; i < count; ++i)
    if (!slices[i]) Throw(kErrParm);
}

// A curve value above 32768 would place a coordinate beyond the grid's last node.
void ValidateCurves(const uint16_t* curves, int count) {
  for (int i = 0; i < count; ++i)
    if (curves[i] > kMax15Bit) Throw(kErrParm);
}

}  // namespace detail

void ValidateTables(const ZOLSliceCurveTables& t) { detail::ValidateSlices(t.slices, 25); }

void ValidateTables(const ZOLCMYKCurveSliceTables& t) {
  detail::ValidateCurves(&t.curves[0][0], 4 * 256);
  detail::ValidateSlices(t.slices, 9);
}

void ValidateTables(const ZOLOverRangeTables& t) {
  for (float c : t.curve)
    if (!(c >= 0.0f && c <= 1.0f)) Throw(kErrParm);  // also refuses NaN
  for (const float* s : t.slices)
    if (!s || reinterpret_cast<uintptr_t>(s) % alignof(float) != 0) Throw(kErrParm);
}

}  // namespace zol
