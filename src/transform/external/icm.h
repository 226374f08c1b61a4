// Transforms of the system colour service's colour management modules ('icm2').
#pragma once
#include <cstdint>

#include "zol/zol_pixels.h"

namespace zol {

class ZOLGlobals;
class ZOLMemoryReservation;
class ZOLProfile;

// A new transform handle; the transform holds one reference to the service until
// ICMDeleteTransform. 'uCMS' when the service or an entry point it needs is missing, 'icmE' for
// a 9- to 15-colorant space without 'xCMM', a profile it cannot open or no transform, 'memF'
// when the host refuses the memory reservation.
void* ICMCreateTransform(ZOLProfile* source, ZOLProfile* destination, uint32_t intentWord,
                         uint32_t cmmId, ZOLMemoryReservation* reservation);
void ICMTranslateColors(ZOLGlobals* context, void* handle, void* buffer, uint32_t sourceCode,
                        uint32_t destinationCode, uint32_t count);
bool ICMTranslateBitmap(ZOLGlobals* context, void* handle, const ZOLBufferDescriptor& source,
                        const ZOLBufferDescriptor& destination, uint32_t rows, uint32_t columns);
void ICMDeleteTransform(ZOLGlobals* context, void* handle);

}  // namespace zol
