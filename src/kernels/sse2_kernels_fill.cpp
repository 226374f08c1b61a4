/*
 * Installs kernels by handing the set one slot index and one function address per call; no pixels
 * are processed here. No slot appears twice, so the calls can stand in any order. Pow4 and
 * Dither15To8Lanes are lane helpers rather than slot kernels and so are not listed.
 */
#include "kernels/kernel_table.h"
#include "kernels/sse2_kernels.h"

namespace zol {

// Records the SSE2 variants: 40 slots, 38 kernels (the general and three-output slots of the
// trilinear and quadrilinear families share theirs).
void FillSse2Kernels(KernelSet& set) {
  using namespace sse2;
  set.SetSse2(slot::OpMatrixOffset, &OpMatrixOffsetSSE2);
  set.SetSse2(slot::OpMatrixOffsetClamp, &OpMatrixOffsetClampSSE2);
  set.SetSse2(slot::OpMatrixClamp, &OpMatrixClampSSE2);
  set.SetSse2(slot::OpScaleClamp, &OpScaleClampSSE2);
  set.SetSse2(slot::OpGrayTo3, &OpGrayTo3SSE2);
  set.SetSse2(slot::OpWeightedGray, &OpWeightedGraySSE2);
  set.SetSse2(slot::OpLabFromF, &OpLabFromFSSE2);
  set.SetSse2(slot::OpFFromLab, &OpFFromLabSSE2);
  set.SetSse2(slot::OpCurve2049, &OpCurve2049SSE2);
  set.SetSse2(slot::OpGammaCurve, &OpGammaCurveSSE2);
  set.SetSse2(slot::OpSignedSqrt, &OpSignedSqrtSSE2);
  set.SetSse2(slot::OpCurve2049Power, &OpCurve2049PowerSSE2);
  set.SetSse2(slot::ClutTrilinear, &ClutTrilinearSSE2);
  set.SetSse2(slot::ClutTrilinear3, &ClutTrilinearSSE2);
  set.SetSse2(slot::ClutTrilinear4, &ClutTrilinear4SSE2);
  set.SetSse2(slot::ClutQuadrilinear, &ClutQuadrilinearSSE2);
  set.SetSse2(slot::ClutQuadrilinear3, &ClutQuadrilinearSSE2);
  set.SetSse2(slot::OpIn15Bit1, &OpIn15Bit1SSE2);
  // Slot 48 + 2 = 50, the three-channel reader; given a run flag at stride 4 it also compresses
  // the strip while reading.
  set.SetSse2(slot::OpIn15Bit1 + 2, &OpIn15Bit3SSE2);
  set.SetSse2(slot::OpIn15BitInverted4, &OpIn15BitInverted4SSE2);
  set.SetSse2(slot::OpIn16BitPadded3, &OpIn16BitPadded3SSE2);
  set.SetSse2(slot::OpOut15Bit1, &OpOut15Bit1SSE2);
  // This writer and the 16-bit padded one expand runs themselves when kept differs from count; the
  // other two read count pixels directly, so they need an already expanded strip.
  set.SetSse2(slot::OpOut15Bit1 + 2, &OpOut15Bit3SSE2);
  set.SetSse2(slot::OpOut15BitInverted4, &OpOut15BitInverted4SSE2);
  set.SetSse2(slot::OpOut16BitPadded3, &OpOut16BitPadded3SSE2);
  // Both sides must agree on the run byte, which counts repeats after the first pixel: three equal
  // pixels store 2 and expand to 3.
  set.SetSse2(slot::CompressRuns, &CompressRunsSSE2);
  set.SetSse2(slot::ExpandRuns, &ExpandRunsSSE2);
  // The base slot is 104, so offsets 1, 7 and 9 give the numbers at the right.
  set.SetSse2(slot::Convert15To8First + 1, &ConvertGray15ToGray8SSE2);  // 105
  set.SetSse2(slot::Convert15To8First + 7, &ConvertRGB15ToRGB8SSE2);   // 111
  set.SetSse2(slot::Convert15To8First + 9, &Convert15To8x4SSE2);       // 113
  set.SetSse2(slot::ConvertPrgbToPRGB, &RGB8ToRGB15SSE2);
  // Takes a seed pointer as a fourth argument, unlike the converters around it.
  set.SetSse2(slot::ConvertFRGBToPrgbDithered, &DitherFloatRGBToRGB8SSE2);
  set.SetSse2(slot::ConvertFRGBToPrgb, &FloatRGBToRGB8SSE2);
  set.SetSse2(slot::ConvertFRGBToPRGB, &FloatRGBToRGB15SSE2);
  set.SetSse2(slot::ConvertPrgbToFRGB, &RGB8ToFloatRGBSSE2);
  set.SetSse2(slot::ConvertPRGBToFRGB, &RGB15ToFloatRGBSSE2);
  set.SetSse2(slot::ApplyXYZtoMatrixRGB, &ApplyXYZtoMatrixRGBSSE2);
  set.SetSse2(slot::ApplyMatrixRGBtoXYZ, &ApplyMatrixRGBtoXYZSSE2);
  set.SetSse2(slot::ApplyMatrixRGBtoRGB, &ApplyMatrixRGBtoRGBSSE2);
  set.SetSse2(slot::ApplyCMYKtoXYZ, &ApplyCMYKtoXYZSSE2);
}

}  // namespace zol
