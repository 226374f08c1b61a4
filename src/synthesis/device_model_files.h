// The conversion of a device-model file of the system colour service offered to the host.
#pragma once
#include <cstdint>

#include "platform/file_path.h"

namespace zol {

class ZOLGlobals;
class ZOLProfile;

// The converted profile (a new reference); 'uPro' when the conversion fails.
ZOLProfile* ConvertCDMPProfile(ZOLGlobals* context, const ZOLFilePath& path);

// Implementation of the interface method: 'parm' for a null out; the path is ANSI text (host
// separators '\' allowed).
uint32_t MakeCDMP(ZOLGlobals* context, ZOLProfile** out, const char* path);

}  // namespace zol

extern "C" {
uint32_t ZOL_MakeCDMP(zol::ZOLProfile** out, const char* path);
}  // extern "C"
