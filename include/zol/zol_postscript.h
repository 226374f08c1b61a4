// The procedure types of the PostScript methods of "ZOLInterface2": a profile's input direction
// as a CIE-based colour space array and its output direction as a colour rendering dictionary.
// A null buffer asks for the length only; the text is 7-bit ASCII and is not terminated.
// 'strO' when the capacity is too small (the out length is then left as it was).
#pragma once
#include <cstdint>

#include "zol/zol.h"

namespace zol {
class ZOLProfile;
}  // namespace zol

extern "C" {
typedef uint32_t (*ZOL_ExtractCSAProc2)(zol::ZOLProfile* profile, uint32_t intent, char* buffer,
                                        uint32_t* outLength, uint32_t capacity);
typedef uint32_t (*ZOL_ExtractCRDProc2)(zol::ZOLProfile* profile, uint32_t intent, char* buffer,
                                        uint32_t* outLength, uint32_t capacity);
}  // extern "C"
