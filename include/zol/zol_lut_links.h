// Procedure types of the methods of "ZOLInterface2" that make an RGB-to-RGB device link from a
// LUT file (.3dl, .cube, .csp, the 1-D text .lut and .look). The profile handed out is released
// with UnReferenceProfile; the strings passed in stay the host's.
#pragma once
#include <cstdint>

#include "zol/zol.h"

namespace zol {
class ZOLProfile;
class ZOLString;
}  // namespace zol

extern "C" {

// format: '3dl ', '3dls', 'cube', 'csp ', '1dls' or 'look', or 0 to choose by the path's
// extension. options may set 'lpo ' and 'lto ' (0 or 100).
typedef uint32_t (*ZOL_MakeDeviceLinkFromLUTProc)(zol::ZOLProfile** out, zol::ZOLString* path,
                                                  uint32_t format, zol::ZOLString* description,
                                                  const ZOLOptionList* options);
// The name's extension chooses the reader; without a description its file part describes the
// profile.
typedef uint32_t (*ZOL_MakeDeviceLinkFromLUTBufferProc)(zol::ZOLProfile** out,
                                                        const uint8_t* text, uint32_t length,
                                                        zol::ZOLString* name,
                                                        zol::ZOLString* description,
                                                        const ZOLOptionList* options);

}  // extern "C"
