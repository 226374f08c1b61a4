// What the profile model needs of the transform engine: building a transform from profiles,
// converting packed pixels through it (ZOLTransform::ConvertPacked), and the black point and
// gray polarity tests. The builders and tests still throw 'nImp'
// (src/transform/transform_services_pending.cpp), so the facts that need them answer that code.
#pragma once
#include <cstdint>

#include "transform/transform.h"

namespace zol {

class ZOLProfile;

// The option values that a transform build takes besides its profiles and intent.
struct ZOLTransformBuildOptions {
  uint8_t kptc = 0;
  uint8_t kprs = 0;
  uint8_t ppok = 0;
  uint8_t pall = 0;
  uint8_t gr2k = 0;
  uint8_t ovrn = 0;
  uint8_t fppf = 0;
  uint8_t rndr = 0;
  uint8_t rle = 0;
};

// A new transform (one reference) from source to destination (or null); kind 0 is a colour
// transform, 1 a gamut test. Failures are ZOLExceptions.
ZOLTransform* BuildColorTransform(ZOLProfile* source, ZOLProfile* destination,
                                  uint32_t intentWord, const ZOLTransformBuildOptions& options,
                                  uint32_t engineKind, uint32_t cmmID, uint32_t kind);

// Black L* in 15-bit form (32768 = 100) of a profile as a transform's source or destination;
// intent 0 to 2.
uint16_t DetectSourceBlackPoint(ZOLProfile* profile, uint32_t intent, uint32_t firstOption,
                                uint32_t secondOption);
uint16_t DetectDestinationBlackPoint(ZOLProfile* profile, uint32_t intent, uint32_t firstOption,
                                     uint32_t secondOption);

// Whether a gray profile maps gray 0 lighter than gray 32768.
bool IsGrayProfileInverted(ZOLProfile* profile, uint32_t intent, uint32_t option);

}  // namespace zol
