// The PostScript methods of "ZOLInterface2": the colour space array of a profile's input
// direction and the colour rendering dictionary of its output direction, reached with the
// global engine.
#pragma once
#include <cstdint>

namespace zol {
class ZOLProfile;
}  // namespace zol

extern "C" {
uint32_t ZOL_ExtractCSA(zol::ZOLProfile* profile, uint32_t intent, char* buffer,
                        uint32_t* outLength, uint32_t capacity);
uint32_t ZOL_ExtractCRD(zol::ZOLProfile* profile, uint32_t intent, char* buffer,
                        uint32_t* outLength, uint32_t capacity);
}  // extern "C"
