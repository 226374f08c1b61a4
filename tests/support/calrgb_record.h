// Test support: a calibrated-RGB record with sRGB's primaries (D65), which add up to its white.
#pragma once
#include <cstring>

#include "zol/zol_synthesis.h"

namespace zoltest {

// The channels' gammas as given; the black point the white scaled by blackFraction.
inline ZOLCalRGB SRGBRecord(double g0, double g1, double g2, double blackFraction = 0.0) {
  ZOLCalRGB r{};
  const double m[9] = {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505};
  std::memcpy(r.matrix, m, sizeof m);
  r.gamma[0] = g0;
  r.gamma[1] = g1;
  r.gamma[2] = g2;
  const double white[3] = {0.9505, 1.0, 1.089};
  for (int k = 0; k < 3; ++k) {
    r.white[k] = white[k];
    r.black[k] = white[k] * blackFraction;
  }
  return r;
}

}  // namespace zoltest
