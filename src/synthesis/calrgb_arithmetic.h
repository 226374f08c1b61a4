// Arithmetic between the two calibrated RGB records: a gamma with chromaticities (what a
// document's simple RGB space gives) and the XYZ primaries, white and black of a CalRGB.
#pragma once

#include "zol/zol_synthesis.h"

namespace zol {

// Rebuilds a CalRGB from chromaticities: the white gets Y = 1, the primaries are scaled so that
// they add up to the white, the black is 0 and the one gamma serves all channels. False, leaving
// out unchanged, when a primary's y or the chromaticities' determinant is below 1e-6 in
// magnitude (the primaries lie on one line and span no white).
bool SimpleRGBToCalRGB(const ZOLSimpleRGB& simple, ZOLCalRGB* out);

}  // namespace zol
