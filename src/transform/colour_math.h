// The numerical toolkit the engine steps, chain builders, profile makers and model fitters
// share: the affine 3 x 4 matrix (declared with the profile layer, which uses it too), Bradford
// adaptation, the CIE L* conversions, colorant scaling, the colour-space channel table and two
// geometric tests on XYZ samples.
#pragma once
#include <cstdint>

#include "profile/tag_model_services.h"

namespace zol {

// Y (1.0 = white) of a CIE L* in 0..100; a negative L gives the negated Y of its magnitude.
double ConvertLStarToY(double lstar);

// Multiplies each row's coefficients by k_r = (w_r - offset_r) / (row sum) so the colorants
// (the matrix's columns) add up to the white; false, leaving the matrix unchanged, when a row
// sum is at most 0.1 or a k_r lies outside 1 +- tolerance.
bool ScaleColorantsToWhite(ICC3by4Matrix* matrix, double wx, double wy, double wz,
                           double tolerance);

// Channels of a colour space; 'bPro' for a space the engine does not know.
uint32_t RequireColorSpaceChannels(uint32_t space);
// 'Lab ' and 'XYZ ' always; the device spaces only when pcsOnly is 0.
bool IsSupportedColorSpace(uint32_t space, uint8_t pcsOnly);

// Whether n XYZ samples (three doubles each) lie on one line through the first and the last,
// within 0.001 in X and Z per unit of Y; false unless Y rises from the first to the last.
bool AreSamplesCollinear(const double* xyz, uint32_t n);
// Position (0..1) along the segment a-b of the projection of p; 0 when a = b.
double ProjectPointOntoSegment(const double* a, const double* p, const double* b);
// Positions of n points along the segment from the first point to the last.
void ProjectPointsOntoSegment(const double* points, double* t, uint32_t n);

// Clamps the four values in place to lo..hi and copies them to out.
void ClampFloat4(float out[4], float lo, float v[4], float hi);

}  // namespace zol
