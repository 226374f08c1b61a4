// Device links from LUT files: a parsed reader's tables become one tag of an RGB-to-RGB
// version-4 'link' profile, an 'mAB ' A2B0 for every format but .csp, whose pre-LUT range
// needs the float elements of an 'mpet' D2B0. The two methods of "ZOLInterface2" that read a
// LUT file from a path or take its text from the host.
#pragma once
#include <cstdint>

#include "zol/zol.h"
#include "zol/zol_lut_links.h"

namespace zol {

class ZOLGlobals;
class ZOLLUTParser;
class ZOLProfile;
class ZOLString;

// The largest grid a lut element's one-byte grid field holds.
inline constexpr int32_t kLargestLinkGrid = 255;

// The profile of a parsed reader, described by the caller's string (its reference stays the
// caller's) or else by the file name. A new profile reference.
ZOLProfile* BuildDeviceLinkFromParsedLUT(ZOLLUTParser& parser, const ZOLString* description,
                                         const char16_t* fileName);
// format: a reader code, or any other value to choose by the path's extension.
ZOLProfile* BuildDeviceLinkFromLUTFile(ZOLGlobals* context, const ZOLString* path,
                                       uint32_t format, const ZOLString* description,
                                       const ZOLOptionList* options);
// The name chooses the reader by its extension and gives the default description.
ZOLProfile* BuildDeviceLinkFromLUTBuffer(ZOLGlobals* context, const uint8_t* text,
                                         uint32_t length, const ZOLString* name,
                                         const ZOLString* description,
                                         const ZOLOptionList* options);

uint32_t MakeDeviceLinkFromLUT(ZOLGlobals* context, ZOLProfile** out, ZOLString* path,
                               uint32_t format, ZOLString* description,
                               const ZOLOptionList* options);
uint32_t MakeDeviceLinkFromLUTBuffer(ZOLGlobals* context, ZOLProfile** out, const uint8_t* text,
                                     uint32_t length, ZOLString* name, ZOLString* description,
                                     const ZOLOptionList* options);

}  // namespace zol

extern "C" {
uint32_t ZOL_MakeDeviceLinkFromLUT(zol::ZOLProfile** out, zol::ZOLString* path, uint32_t format,
                                   zol::ZOLString* description, const ZOLOptionList* options);
uint32_t ZOL_MakeDeviceLinkFromLUTBuffer(zol::ZOLProfile** out, const uint8_t* text,
                                         uint32_t length, zol::ZOLString* name,
                                         zol::ZOLString* description,
                                         const ZOLOptionList* options);
}  // extern "C"
