#include "synthesis/calrgb_arithmetic.h"

#include <algorithm>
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

void XYZToChromaticity(const double xyz[3], double* x, double* y) {
  double sum = xyz[0] + xyz[1] + xyz[2];
  if (sum == 0) sum = 1;
  const double cy = std::clamp(xyz[1] / sum, 0.0001, 1.0);
  *y = cy;
  *x = std::clamp(xyz[0] / sum, 0.0, 1.0 - cy);
}

bool CalRGBToSimpleRGB(const ZOLCalRGB& c, ZOLSimpleRGB* out, uint8_t* match) {
  ZOLSimpleRGB s{};
  s.gamma = c.gamma[1];
  XYZToChromaticity(c.white, &s.whiteX, &s.whiteY);
  XYZToChromaticity(&c.matrix[0], &s.redX, &s.redY);
  XYZToChromaticity(&c.matrix[3], &s.greenX, &s.greenY);
  XYZToChromaticity(&c.matrix[6], &s.blueX, &s.blueY);
  ZOLCalRGB rebuilt;
  if (!SimpleRGBToCalRGB(s, &rebuilt)) return false;
  *out = s;
  *match = CalRGBMatches(c, rebuilt) ? 1 : 0;
  return true;
}

bool CalRGBMatches(const ZOLCalRGB& a, const ZOLCalRGB& b) {
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(a.gamma[i] - b.gamma[i]) < 0.005)) return false;
  for (int i = 0; i < 9; ++i)
    if (!(std::fabs(a.matrix[i] - b.matrix[i]) < 0.001)) return false;
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(a.white[i] - b.white[i]) < 0.001) ||
        !(std::fabs(a.black[i] - b.black[i]) < 0.001))
      return false;
  return true;
}

}  // namespace zol
