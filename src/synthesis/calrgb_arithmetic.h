// Arithmetic between the two calibrated RGB records: a gamma with chromaticities (what a
// document's simple RGB space gives) and the XYZ primaries, white and black of a CalRGB.
#pragma once

#include <cstdint>

#include "zol/zol_synthesis.h"

namespace zol {

// Rebuilds a CalRGB from chromaticities: the white gets Y = 1, the primaries are scaled so that
// they add up to the white, the black is 0 and the one gamma serves all channels. False, leaving
// out unchanged, when a primary's y or the chromaticities' determinant is below 1e-6 in
// magnitude (the primaries lie on one line and span no white).
bool SimpleRGBToCalRGB(const ZOLSimpleRGB& simple, ZOLCalRGB* out);

// Chromaticity of an XYZ triple: y held within 0.0001..1 and x within 0..1 - y; a zero sum
// counts as 1.
void XYZToChromaticity(const double xyz[3], double* x, double* y);

// The simple record of a CalRGB (the green gamma and the chromaticities); false when the
// chromaticities cannot be rebuilt into a CalRGB. match tells whether the rebuilt CalRGB
// matches the given one.
bool CalRGBToSimpleRGB(const ZOLCalRGB& calRGB, ZOLSimpleRGB* out, uint8_t* match);

// Gammas within 0.005 and every XYZ component of the primaries, white and black within 0.001.
bool CalRGBMatches(const ZOLCalRGB& a, const ZOLCalRGB& b);

}  // namespace zol
