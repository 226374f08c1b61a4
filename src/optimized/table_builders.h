// The table builders of the fast forms: each samples the transform it is given once, slice by
// slice, and writes the quantized nodes (and the shaper or output curves) into the form's own
// table block and storage. The forms with an XYZ side sample the transform joined to a
// conversion between flat XYZ and Lab D50, since their grids hold Lab.
//
// A builder creates the storage when the form has none, passes on every error of the sampled
// transform, of the stack guard and of the storage, and leaves already written slices in the
// storage (the failing factory deletes the form with it). The factory ends the fill with the
// form's CompleteFill.
#pragma once
#include <cstdint>

#include "optimized/optimized_transforms.h"

namespace zol {

void BuildCMYKtoCMYKTable(ZOLOptimizedCMYKtoCMYK* form, ZOLTransform* source);
// CMYK to Lab, or (form of CMYK to XYZ) to flat XYZ through Lab D50.
void BuildCMYKtoLabTable(ZOLOptimizedCMYKtoLab* form, ZOLTransform* source);
void BuildCMYKtoLabTable(ZOLOptimizedCMYKtoXYZ* form, ZOLTransform* source);
void BuildCMYKtoRGBTable(ZOLOptimizedCMYKtoRGB* form, ZOLTransform* source);
// Flat XYZ to CMYK: the source behind a Lab D50 to flat XYZ conversion.
void BuildLabToCMYKTable(ZOLOptimizedXYZtoCMYK* form, ZOLTransform* source);
void BuildLabToLabTable(ZOLOptimizedLabToLab* form, ZOLTransform* source);
void BuildLabToLabTable(ZOLOptimizedLabToXYZ* form, ZOLTransform* source);
void BuildLabToRGBTable(ZOLOptimizedLabToRGB* form, ZOLTransform* source);
void BuildLabToRGBTable(ZOLOptimizedXYZtoRGB* form, ZOLTransform* source);
void BuildRGBtoCMYKTable(ZOLOptimizedRGBtoCMYK* form, ZOLTransform* source);
void BuildRGBtoGrayTable(ZOLOptimizedRGBtoGray* form, ZOLTransform* source);
void BuildRGBtoLabTable(ZOLOptimizedRGBtoLab* form, ZOLTransform* source);
void BuildRGBtoLabTable(ZOLOptimizedRGBtoXYZ* form, ZOLTransform* source);
void BuildRGBtoRGBOverRangeTable(ZOLOptimizedRGBtoRGBOverRange* form, ZOLTransform* source);
void BuildRGBtoRGBTable(ZOLOptimizedRGBtoRGB* form, ZOLTransform* source);

// The 32 input positions of the over-range grid (the same for R, G and B): -1, -2/3, -1/3, 0,
// 1/16 steps to 1, 1/4 steps to 2, 1/2 steps to 6; and its nine breakpoints.
void OverRangeNodes(float nodes[32]);
void OverRangeBreakpoints(float breakpoints[9]);

// The neutral-ramp measure of a sample: luminance of a 'PRGB' pixel.
inline uint16_t NeutralLuminance(const uint16_t prgb[4]) {
  return uint16_t((uint32_t(prgb[1]) * 4915u + uint32_t(prgb[2]) * 9667u +
                   uint32_t(prgb[3]) * 1802u + 8192u) >> 14);
}

// The transform between flat XYZ and Lab D50 that the XYZ forms are sampled through
// (toLab: flat XYZ to Lab, else Lab to flat XYZ), made from the built-in profiles: intent 0,
// every option off but run-length, the built-in engine. A new reference.
ZOLTransform* MakeFlatXYZLabConversion(ZOLGlobals* context, bool toLab);

}  // namespace zol
