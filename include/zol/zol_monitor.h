// Procedure types of the monitor profile methods of "ZOLInterface2" and of the conversion of a
// device-model file of the system colour service. Each answers a profile handle with one
// reference, which the host releases with UnReferenceProfile.
#pragma once
#include <cstdint>

#include "zol/zol.h"

namespace zol {
class ZOLProfile;
}  // namespace zol

extern "C" {

// The main display's RGB profile, else the built-in sRGB profile.
typedef uint32_t (*ZOL_MainMonitorProfileProc2)(zol::ZOLProfile** out);
// The named display's profile ("DISPLAY" or null: the main display), else the built-in sRGB
// profile.
typedef uint32_t (*ZOL_MonitorProfileNProc)(zol::ZOLProfile** out, const char* displayName);
// The ICC profile converted from the device-model file at path (ANSI text); 'uPro' when it
// cannot be converted.
typedef uint32_t (*ZOL_MakeCDMPProc2)(zol::ZOLProfile** out, const char* path);

}  // extern "C"
