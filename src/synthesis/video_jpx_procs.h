// The methods of "ZOLInterface2" for the film and JPEG 2000 profiles: each checks its required
// pointers first ('parm', without the lock), validates the context, and makes the profile under
// the engine lock; a ZOLException clears the result and answers its code, anything else 'gen '.
#pragma once
#include <cstdint>

#include "zol/zol_video_jpx.h"

namespace zol {

class ZOLGlobals;
class ZOLProfile;

uint32_t MakeDPX(ZOLGlobals* context, ZOLProfile** out, uint32_t code);
uint32_t ProfileFromJPXLabParams(ZOLGlobals* context, ZOLProfile** out, const uint8_t* bitDepths,
                                 const ZOLJPXLabParams* parameters);
// Reads neither the record nor the last argument: the answer is the built-in 'LD50'.
uint32_t ProfileFromJPXJabParams(ZOLGlobals* context, ZOLProfile** out, const void* record,
                                 const void* reserved);

}  // namespace zol

extern "C" {
uint32_t ZOL_MakeDPX(zol::ZOLProfile** out, uint32_t code);
uint32_t ZOL_ProfileFromJPXLabParams(zol::ZOLProfile** out, const uint8_t* bitDepths,
                                     const ZOLJPXLabParams* parameters);
uint32_t ZOL_ProfileFromJPXJabParams(zol::ZOLProfile** out, const void* record,
                                     const void* reserved);
}  // extern "C"
