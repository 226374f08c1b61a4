/*
 * Registers the portable implementations of the float pipeline in a kernel set: processing
 * operations, colour table interpolation, input and output conversions, and the dispatchers above
 * them. FillPipelineKernels only stores function pointers and runs none of them. The dispatchers
 * compute several slot numbers from operation codes, so the numbering of the slots has to agree
 * with the codes, while the order of the calls here does not matter.
 */
#include "kernels/kernel_table.h"
#include "kernels/pipeline_kernels.h"

namespace zol {

void FillPipelineKernels(KernelSet& set) {
  using namespace portable;
  set.SetPortable(slot::OpMatrixOffset, &OpMatrixOffset);
  set.SetPortable(slot::OpMatrixOffsetClamp, &OpMatrixOffsetClamp);
  set.SetPortable(slot::OpMatrixClamp, &OpMatrixClamp);
  set.SetPortable(slot::OpScaleClamp, &OpScaleClamp);
  set.SetPortable(slot::OpGrayTo3, &OpGrayTo3);
  set.SetPortable(slot::OpWeightedGray, &OpWeightedGray);
  set.SetPortable(slot::OpLabFromF, &OpLabFromF);
  set.SetPortable(slot::OpFFromLab, &OpFFromLab);
  set.SetPortable(slot::OpCurve2049, &OpCurve2049);
  set.SetPortable(slot::OpGammaCurve, &OpGammaCurve);
  set.SetPortable(slot::OpSignedSqrt, &OpSignedSqrt);
  set.SetPortable(slot::OpParametricCurve, &OpParametricCurve);
  set.SetPortable(slot::OpParametricCurveLinear, &OpParametricCurveLinear);
  set.SetPortable(slot::OpCurve2049Power, &OpCurve2049Power);
  set.SetPortable(slot::OpCurveTable, &OpCurveTable);
  set.SetPortable(slot::OpCurveTablePower, &OpCurveTablePower);
  // The three- and four-output slots of each family share the general kernel, except the
  // unrolled four-output trilinear one.
  set.SetPortable(slot::ClutTrilinear, &ClutTrilinear);
  set.SetPortable(slot::ClutTrilinear3, &ClutTrilinear);
  set.SetPortable(slot::ClutTrilinear4, &ClutTrilinear4);
  set.SetPortable(slot::ClutTetrahedral, &ClutTetrahedral);
  set.SetPortable(slot::ClutTetrahedral3, &ClutTetrahedral);
  set.SetPortable(slot::ClutQuadrilinear, &ClutQuadrilinear);
  set.SetPortable(slot::ClutQuadrilinear3, &ClutQuadrilinear);
  set.SetPortable(slot::ClutSimplex, &ClutSimplex);
  set.SetPortable(slot::OpClampCLUT, &OpClampCLUT);
  set.SetPortable(slot::OpCLUT, &OpCLUT);
  set.SetPortable(slot::OpReplicateChannel0, &OpReplicateChannel0);
  set.SetPortable(slot::OpMPESegmentedCurve, &OpMPESegmentedCurve);
  set.SetPortable(slot::OpMPEMatrix, &OpMPEMatrix);
  set.SetPortable(slot::RunProcessingOp, &RunProcessingOp);

  // RunInputOp finds these as OpIn8Bit1 + (code - 23), so code 25 takes entry k = 2, the
  // three-channel kernel. It fetches them as InputOp8Fn, which also receives the operation record,
  // unlike the other input kernels.
  for (int k = 0; k < 15; ++k) set.SetPortable(slot::OpIn8Bit1 + k, kIn8Bit[k]);
  for (int k = 0; k < 4; ++k) set.SetPortable(slot::OpIn15Bit1 + k, kIn15Bit[k]);
  set.SetPortable(slot::OpIn15BitInverted4, &OpIn15BitInverted4);
  // Counted from OpIn15Bit5 just as InputSlot counts codes 42 to 52: code 44 gives OpIn15Bit5 + 2,
  // which holds kIn15Bit[6], seven channels. The inverted kernel has its own code and slot outside
  // both runs.
  for (int k = 4; k < 15; ++k) set.SetPortable(slot::OpIn15Bit5 + (k - 4), kIn15Bit[k]);
  // InputSlot adds code - 54 to this slot, so the slots from here through OpIn16BitWideLab must
  // stay consecutive and in code order, 54 to 64.
  set.SetPortable(slot::OpIn16BitPadded3, &OpIn16BitPadded3);
  set.SetPortable(slot::OpInFloat1Clamp, &OpInFloat1Clamp);
  set.SetPortable(slot::OpInFloatPadded3Clamp, &OpInFloatPadded3Clamp);
  set.SetPortable(slot::OpInFloatXYZClamp, &OpInFloatXYZClamp);
  set.SetPortable(slot::OpInFloat1, &OpInFloat1);
  set.SetPortable(slot::OpInFloatPadded3, &OpInFloatPadded3);
  set.SetPortable(slot::OpInFloatXYZ, &OpInFloatXYZ);
  set.SetPortable(slot::OpIn16BitWide1, &OpIn16BitWide1);
  set.SetPortable(slot::OpIn16BitWide3, &OpIn16BitWide3);
  set.SetPortable(slot::OpIn16BitWide4, &OpIn16BitWide4);
  set.SetPortable(slot::OpIn16BitWideLab, &OpIn16BitWideLab);
  set.SetPortable(slot::RunInputOp, &RunInputOp);

  for (int k = 0; k < 4; ++k) set.SetPortable(slot::OpOut15Bit1 + k, kOut15Bit[k]);
  set.SetPortable(slot::OpOut15BitInverted4, &OpOut15BitInverted4);
  for (int k = 4; k < 15; ++k) set.SetPortable(slot::OpOut15Bit5 + (k - 4), kOut15Bit[k]);
  // The same rule holds for output: codes 81 to 88 are reached as offsets 0 to 7 from this slot,
  // ending at OpOut16BitWideLab.
  set.SetPortable(slot::OpOut16BitPadded3, &OpOut16BitPadded3);
  set.SetPortable(slot::OpOutFloat1, &OpOutFloat1);
  set.SetPortable(slot::OpOutFloatPadded3, &OpOutFloatPadded3);
  set.SetPortable(slot::OpOutFloatXYZ, &OpOutFloatXYZ);
  set.SetPortable(slot::OpOut16BitWide1, &OpOut16BitWide1);
  set.SetPortable(slot::OpOut16BitWide3, &OpOut16BitWide3);
  set.SetPortable(slot::OpOut16BitWide4, &OpOut16BitWide4);
  set.SetPortable(slot::OpOut16BitWideLab, &OpOut16BitWideLab);
  set.SetPortable(slot::RunOutputOp, &RunOutputOp);

  set.SetPortable(slot::RunPipeline, &RunPipeline);
}

}  // namespace zol
