// The steps that reconcile two profile chains at the PCS: the two encodings (XYZ and Lab), the
// two whites, the media whites of the absolute intent and black point compensation, which works
// in a scaled XYZ where the white sits at 0.375 and zero at 0.125 on every channel.
//
// A white is three s15.16 numbers as the profile holds them; steps use it in the engine's XYZ
// encoding (raw / 131070). Every builder that divides by a white refuses a component outside
// 1..0x1FFFF (above 0, below 2.0) with 'bPro', so no step gets an infinite coefficient.
#pragma once
#include <cstdint>

#include "transform/steps/engine_step.h"
#include "transform/steps/table_1d.h"

namespace zol {

// Encoded XYZ to scaled XYZ: diagonal 0.25 / W, offsets 0.125.
ICCEngineStep* MakeXYZToScaledStep(ZOLGlobals* context, const int32_t white[3], uint8_t overRange);
// Scaled XYZ to encoded XYZ: diagonal W / 0.25, offsets -0.125 W / 0.25.
ICCEngineStep* MakeScaledToXYZStep(ZOLGlobals* context, const int32_t white[3], uint8_t overRange);
// Encoded Lab to scaled XYZ and back.
ICCEngineStep* MakeLabToScaledXYZSteps(ZOLGlobals* context, uint8_t overRange);
ICCEngineStep* MakeScaledXYZToLabSteps(ZOLGlobals* context, uint8_t overRange);
// Scaled XYZ: the white stays, the luminance of the source black L* moves to that of the
// destination's, linearly. Black L* in 15-bit units (32768 = L* 100).
ICCEngineStep* MakeBlackScaleStep(ZOLGlobals* context, uint16_t sourceBlackL,
                                  uint16_t destinationBlackL, uint8_t overRange);
// Encoded Lab to encoded XYZ relative to the white, and back.
ICCEngineStep* MakeLabToXYZSteps(ZOLGlobals* context, const int32_t white[3], uint8_t overRange);
ICCEngineStep* MakeXYZToLabSteps(ZOLGlobals* context, const int32_t white[3], uint8_t overRange);
// Diagonal to / from per channel; 'bPro' unless all six components are positive.
ICCEngineStep* MakeWhiteAdaptationStep(ZOLGlobals* context, const int32_t from[3],
                                       const int32_t to[3], uint8_t overRange);

// The curves of the glue, sampled on 2049 entries (curve type 5 with a fitted continuation when
// overRange is set).
ICCStepSmall1DTable* MakeLStarToScaledCurveStep(ZOLGlobals* context, uint32_t channel,
                                                uint8_t overRange);
ICCStepSmall1DTable* MakeScaledToLStarCurveStep(ZOLGlobals* context, uint32_t channel,
                                                uint8_t overRange);
ICCStepSmall1DTable* MakeLStarToRelativeYCurveStep(ZOLGlobals* context, uint32_t channel,
                                                   uint8_t overRange);
ICCStepSmall1DTable* MakeRelativeYToLStarCurveStep(ZOLGlobals* context, uint32_t channel,
                                                   uint8_t overRange);

// Whether two whites are the same three 32-bit numbers.
bool EqualXYZNumbers(const int32_t a[3], const int32_t b[3]);

// One side of the seam between a source chain and a destination chain.
struct ZOLPCSSide {
  uint32_t pcs;           // 'XYZ ' or 'Lab '
  int32_t white[3];       // the chain's PCS white
  int32_t mediaWhite[3];  // read only for the absolute intent
  uint16_t blackL;        // 15-bit black point L*
};

// Appends to the chain the glue from the source side's PCS to the destination side's, in the
// order the engine transform's factory strings it: the absolute-intent adaptation through the
// media whites when `absolute` is set, else black point compensation when the black L* differ,
// then the change of encoding and white.
void AppendPCSGlue(ICCStepChain& chain, ZOLGlobals* context, const ZOLPCSSide& source,
                   const ZOLPCSSide& destination, uint8_t absolute, uint8_t overRange);

}  // namespace zol
