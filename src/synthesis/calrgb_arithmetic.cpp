#include "synthesis/calrgb_arithmetic.h"

#include <cmath>

namespace zol {
namespace {

constexpr double kSmallest = 1e-6;

}  // namespace

bool SimpleRGBToCalRGB(const ZOLSimpleRGB& s, ZOLCalRGB* out) {
  const double xr = s.redX, yr = s.redY, xg = s.greenX, yg = s.greenY;
  const double xb = s.blueX, yb = s.blueY, xw = s.whiteX, yw = s.whiteY;
  // The negated comparisons also refuse NaN chromaticities.
  if (!(yr >= kSmallest) || !(yg >= kSmallest) || !(yb >= kSmallest)) return false;
  const double d = ((xg - xb) * yr - (xr - xb) * yg + (xr - xg) * yb) * yw;
  if (!(std::fabs(d) >= kSmallest)) return false;

  // Cramer's rule for the luminances S of the primaries whose sum has the white's
  // chromaticity at Y = 1.
  const double scale[3] = {
      ((xg - xb) * yw - (xw - xb) * yg + (xw - xg) * yb) * yr / d,
      -((xr - xb) * yw - (xw - xb) * yr + (xw - xr) * yb) * yg / d,
      ((xr - xg) * yw - (xw - xg) * yr + (xw - xr) * yg) * yb / d};
  const double x[3] = {xr, xg, xb}, y[3] = {yr, yg, yb};

  ZOLCalRGB r{};
  for (int p = 0; p < 3; ++p) {
    r.matrix[3 * p + 0] = scale[p] * x[p] / y[p];
    r.matrix[3 * p + 1] = scale[p];
    r.matrix[3 * p + 2] = scale[p] * ((1.0 - x[p]) / y[p] - 1.0);
    r.gamma[p] = s.gamma;
  }
  for (int k = 0; k < 3; ++k) {
    r.white[k] = r.matrix[k] + r.matrix[3 + k] + r.matrix[6 + k];
    r.black[k] = 0.0;
  }
  *out = r;
  return true;
}

}  // namespace zol
