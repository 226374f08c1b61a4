// The small step builders that the tag readers and their neighbours share: sampled, gamma and
// parametric curves, scale and inversion curves, matrix, copy and grid steps, the segmented
// curves of multi-process elements and the Lab conversions around them.
//
// Two flags travel through the curve builders. overRange keeps values outside 0..1 through
// the step: sampled curves take curve type 5 with a fitted continuation, parametric curves keep
// their formula for the kernel. repair makes a gamma or parametric curve sampled without
// overRange rise strictly (the 1-D table's monotonic repair).
#pragma once
#include <cstdint>

#include "profile/tag_model_services.h"
#include "transform/steps/engine_step.h"
#include "transform/steps/matrix_steps.h"
#include "transform/steps/md_table.h"
#include "transform/steps/mpe_curve.h"
#include "transform/steps/table_1d.h"

namespace zol {

ICCStepSmall1DTable* MakeSmall1DTableStep(ZOLGlobals* context, uint32_t channel,
                                          uint32_t curveType);
// y = x.
ICCStepSmall1DTable* MakeIdentityCurveStep(ZOLGlobals* context, uint32_t channel);
// y = k x; with overRange the line also continues beyond 1.
ICCStepSmall1DTable* MakeScaleCurveStep(ZOLGlobals* context, uint32_t channel, double k,
                                        uint8_t overRange);
// y = x^g; 'bPro' for g <= 0.
ICCStepSmall1DTable* MakeGammaCurveStep(ZOLGlobals* context, uint32_t channel, double g,
                                        uint8_t overRange, uint8_t repair);
// y = (a x + b)^g + c from x = -b/a on, c below it; 'bPro' for g <= 0 or a = 0.
ICCStepSmall1DTable* MakeOffsetPowerCurveStep(ZOLGlobals* context, uint32_t channel, double g,
                                              double a, double b, double c, uint8_t overRange,
                                              uint8_t repair);
ICCStepSmall1DTable* MakePowerCurveType1Step(ZOLGlobals* context, uint32_t channel, double g,
                                             double a, double b, uint8_t overRange,
                                             uint8_t repair);
// y = (a x + b)^g + e from x = d on (e where the base is negative), c x + f below it;
// 'bPro' for g <= 0.
ICCStepSmall1DTable* MakeSegmentedPowerCurveStep(ZOLGlobals* context, uint32_t channel,
                                                 double g, double a, double b, double c,
                                                 double d, double e, double f,
                                                 uint8_t overRange, uint8_t repair);
ICCStepSmall1DTable* MakePowerCurveType3Step(ZOLGlobals* context, uint32_t channel, double g,
                                             double a, double b, double c, double d,
                                             uint8_t overRange, uint8_t repair);

// A curve of n 16-bit entries (0..65535 for 0..1) resampled to the engine's table forms:
// 2049 samples for n <= 2048, n + 1 samples above. Without overRange the clipped flat ends (runs
// of 0 or 65535) continue the slope of the nearest sloped segment; with it the table takes
// curve type 5 and fits its continuation, from the start of a flat end when skipFlatEnd is set.
// n = 0 is the identity and n = 1 the gamma entries[0]/256.
ICCStep1DTable* MakeSampledCurveStep(ZOLGlobals* context, uint32_t channel, uint32_t n,
                                     const uint16_t* entries, uint8_t overRange,
                                     uint8_t skipFlatEnd = 1);
ICCStep1DTable* MakeSmallSampledCurveStep(ZOLGlobals* context, uint32_t channel, uint32_t n,
                                          const uint16_t* entries, uint8_t overRange,
                                          uint8_t skipFlatEnd);
ICCStepLarge1DTable* MakeLargeSampledCurveStep(ZOLGlobals* context, uint32_t channel,
                                               uint32_t n, const uint16_t* entries,
                                               uint8_t overRange, uint8_t skipFlatEnd);

// y = 1 - x.
ICCStepSmall1DTable* MakeInvertCurveStep(ZOLGlobals* context, uint32_t channel,
                                         uint8_t overRange);

ICCStep3by4Matrix* MakeMatrixStep(ZOLGlobals* context, const ICC3by4Matrix& matrix,
                                  uint8_t overRange);
ICCStepQxPMatrix* MakeQxPMatrixStep(ZOLGlobals* context, const ICCQxPMatrix& matrix);
// Channel 0 copied to channels 1..n-1.
ICCStep1toNCopy* MakeCopyToChannelsStep(ZOLGlobals* context, uint32_t n);

// A grid of 16-bit entries (host order, last input fastest) whose inputs and outputs are the
// channel counts of the two spaces; the grid is copied.
ICCStepMDTable* MakeGridTableStep(ZOLGlobals* context, const uint16_t* grid,
                                  const uint32_t* gridPoints, uint32_t inputSpace,
                                  uint32_t outputSpace, ZOLPixelOpCode code = opcode::CLUT);
// Three inputs and outputs, n points each, node (i, j, k) holding (i, j, k) 65535 / (n - 1).
ICCStepMDTable* MakeIdentityGridStep(ZOLGlobals* context, uint32_t n, uint32_t inputSpace,
                                     uint32_t outputSpace);
// The source grid (3 or 4 inputs, 16-bit entries) sampled anew with n points on each input.
ICCStepMDTable* MakeResampledGridStep(ZOLGlobals* context, const ICCStepMDTable* source,
                                      uint32_t n);

// The largest grid-point count over the grid's inputs (0 for no inputs).
uint32_t MaxGridPoints(const ICCStepMDTable* grid);

// A segmented curve and its segments; the curve takes its segments with AddSegment.
ICCStepMPECurve* MakeMpeCurveStep(ZOLGlobals* context, uint32_t channel, uint32_t segmentCount,
                                  const float* breakpoints);
ICCMPECurveSegment* MakeParfSegment(ZOLGlobals* context, uint32_t functionType, uint32_t count,
                                    const float* parameters);
ICCMPECurveSegment* MakeSamfSegment(ZOLGlobals* context, uint32_t count, const float* samples);

// The engine's Lab (L*/100, (a* + 128)/256) to the floating-point Lab of multi-process
// elements (L* 0..100, a*, b* as they are) on channels first..first+2, and back; the readers
// of those elements ask for the overRange forms, since float Lab has no fixed range.
ICCEngineStep* MakeLabEncodedToFloatSteps(ZOLGlobals* context, uint32_t first, uint8_t overRange);
ICCEngineStep* MakeLabFloatToEncodedSteps(ZOLGlobals* context, uint32_t first, uint8_t overRange);

}  // namespace zol
