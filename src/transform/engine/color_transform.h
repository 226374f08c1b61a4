// Colour transforms from profiles: the choice of engine, gray inversion around old gray
// profiles, black point compensation with detected blacks, and black point detection.
#pragma once
#include <cstdint>

#include "transform/engine/engine_create.h"
#include "transform/transform_services.h"

namespace zol {

// What an external engine is asked for; tests pass their own maker.
using ZOLExternalMaker = ZOLTransform* (*)(ZOLProfile* source, ZOLProfile* destination,
                                           uint32_t intentWord, uint32_t engineKind,
                                           uint32_t cmmID);

// Intent 4 stands for the profile's header intent; a header intent above 3 counts as 0. Any
// other intent is answered unchanged.
uint32_t ResolveIntent(uint32_t intent, const ZOLProfile* profile);

// Engine kind non-zero: the external maker; its resource failures ('memF', 'stkF', 'scrF')
// propagate, any other engine failure falls back to the built-in engine.
ZOLTransform* MakeTransformForEngine(ZOLProfile* source, ZOLProfile* destination,
                                     uint32_t intentWord, uint32_t engineKind, uint32_t cmmID,
                                     const ZOLEngineRequest& request,
                                     ZOLExternalMaker maker = nullptr);

// MakeTransformForEngine with an inverting step in front of an inverted gray source and behind
// an inverted gray destination.
ZOLTransform* MakeTransformWithGrayInversion(ZOLProfile* source, ZOLProfile* destination,
                                             uint32_t intentWord, uint32_t engineKind,
                                             uint32_t cmmID, const ZOLEngineRequest& request);

// The gamut test of b's gamut over a's colours: a to b and back, measured by the round-trip
// Lab gamut builder (a is the Lab D50 profile in the gamut-test construction).
ZOLTransform* MakeGamutTestTransform(ZOLProfile* a, ZOLProfile* b, uint32_t intentWord,
                                     uint32_t engineKind, uint32_t cmmID);

// 1028 (L* 3.1373) for intent 0 or 2 of a profile of version 3 or later, else 0.
uint16_t GetV4PerceptualBlack(ZOLProfile* profile, uint32_t intent);

// The 15-bit L of the darker of the transform's all-zero and all-full inputs (capped at
// 16339); out, when given, receives that 'PLAB' pixel.
uint16_t MeasureBlackPoint(ZOLTransform* toLab, uint16_t out[4]);

// The L* where a parabola fitted to the dark end of a Lab round trip of a lightness ramp
// reaches the darkest answer; estimate is a 'PLAB' pixel.
uint16_t EstimateBlackByRampFit(ZOLTransform* roundTrip, const uint16_t estimate[4],
                                uint32_t intent);

}  // namespace zol
