// "MakeHDRTransform" of "ZOLInterface2": high-dynamic-range RGB toned into 0..1, then the
// source profile's tone curves, then the colour transform from the source to the destination.
#pragma once
#include <cstdint>

#include "zol/zol_tone.h"

#include "zol/zol.h"

namespace zol {

class ZOLGlobals;
class ZOLProfile;
class ZOLTransform;

uint32_t MakeHDRTransform(ZOLGlobals* context, ZOLTransform** out, ZOLProfile* source,
                          ZOLProfile* destination, uint32_t intent,
                          const ZOLToneParameters* parameters, const ZOLOptionList* options);

}  // namespace zol

extern "C" {
uint32_t ZOL_MakeHDRTransform(zol::ZOLTransform** out, zol::ZOLProfile* source,
                              zol::ZOLProfile* destination, uint32_t intent,
                              const ZOLToneParameters* parameters, const ZOLOptionList* options);
}  // extern "C"
