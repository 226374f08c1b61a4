// Whether two profiles are the same (equal data for the engine's purposes) or do the same thing
// (equal transforms within 2 %, found by identity, by the known reference spaces or by sampling
// both transforms), and yes/no facts of one profile: zero-is-white, ink black and paper white
// simulation, fitness as a display profile. Expensive answers are cached on the profile.
#pragma once
#include <cstdint>

namespace zol {

class ZOLGlobals;
class ZOLProfile;
class ZOLTransform;

// Sampled comparison: both profiles to the built-in Lab D50 profile (and back when both can be
// destinations) at the relative colorimetric intent, compared sample by sample.
bool ProfilesMatchBySampling(ZOLProfile* a, ZOLProfile* b);
bool SampledTransformsEqual(ZOLTransform* a, ZOLTransform* b);
// Whether two runs of count samples of the output space differ by more than the tolerance.
bool CompareSamples(const uint16_t* a, const uint16_t* b, uint32_t outputSpace, int32_t count);

// Whether an RGB profile's colorants and black lie where RGB colorants plausibly lie.
bool HasPlausibleRGBColorants(ZOLProfile* profile);

// The methods of "ZOLInterface2" (context first).
uint32_t ProfilesEquivalent(ZOLGlobals* context, ZOLProfile* a, ZOLProfile* b, uint32_t* answer);
uint32_t ProfilesMatch(ZOLGlobals* context, ZOLProfile* a, ZOLProfile* b, uint32_t* answer);
uint32_t QueryProfile(ZOLGlobals* context, ZOLProfile* profile, uint32_t query,
                      uint32_t* answer);

}  // namespace zol
