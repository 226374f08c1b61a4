// The profiles of the displays: the display's ICM profile, else the one the registry names under
// our key, a device-model profile read from its newer ICC copy or converted in memory, checked
// for use on a display; otherwise the built-in sRGB profile, so that a display always has a
// profile unless memory or stack run out.
#pragma once
#include <cstdint>

#include "platform/file_path.h"

namespace zol {

class ZOLGlobals;
class ZOLProfile;

// The registry key of the monitor settings (below HKEY_LOCAL_MACHINE) and its values.
inline constexpr char kMonitorKey[] = "SOFTWARE\\Quenz\\Color\\Monitor";
inline constexpr char kPrimaryMonitorValue[] = "Primary Monitor";
inline constexpr char kMonitorProfileValue[] = "Monitor Profile";
inline constexpr uint32_t kMaxMonitorNumber = 999;

// Implementation functions of the interface methods: 'parm' for a null out; otherwise a new
// reference in *out and 0, or a resource failure (out null).
uint32_t MainMonitorProfile(ZOLGlobals* context, ZOLProfile** out);
uint32_t MonitorProfileN(ZOLGlobals* context, ZOLProfile** out, const char* displayName);

// Internal steps, reachable for tests.
ZOLProfile* FindMonitorProfile(ZOLGlobals* context, const char* displayName);
// 'parm' when the display has no device context.
bool GetDisplayProfilePath(ZOLGlobals* context, ZOLFilePath* out, const char* displayName);
bool ReadMonitorProfileFromRegistry(ZOLFilePath* out);
bool IsUsableMonitorProfile(ZOLProfile* profile);
uint32_t DefaultMonitorProfile(ZOLGlobals* context, ZOLProfile** out);

}  // namespace zol

extern "C" {
uint32_t ZOL_MainMonitorProfile(zol::ZOLProfile** out);
uint32_t ZOL_MonitorProfileN(zol::ZOLProfile** out, const char* displayName);
}  // extern "C"
