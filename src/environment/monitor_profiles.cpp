#include "environment/monitor_profiles.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/exception.h"
#include "core/globals.h"
#include "core/interface2.h"
#include "core/startup.h"
#include "environment/database/device_model_copies.h"
#include "environment/device_model.h"
#include "platform/displays.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/registry.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

constexpr uint32_t kProfilePathUnits = 260;
constexpr uint32_t kRegistryTextBytes = 260;

// A device-model display profile: its ICC copy while that is newer, else a conversion in
// memory (the database scan writes the copies), else whatever the file itself holds.
ZOLProfile* DeviceModelMonitorProfile(ZOLGlobals* context, const ZOLFilePath& path) {
  ZOLFilePath local;
  if (GetLocalProfilesFolder(&local)) {
    const ZOLFilePath copy = DeviceModelCopyPath(local, path);
    if (CanOpenForRead(copy)) {
      ZOLDateTime modelDate{}, copyDate{};
      path.GetFileDate(&modelDate);
      copy.GetFileDate(&copyDate);
      if (CompareDateTime(&modelDate, &copyDate) == -1)
        return MakeMemoryProfileFromFile(context, copy);
    }
  }
  ZOLProfile* converted = nullptr;
  if (ConvertWcsProfileToIcc(context, path, &converted)) return converted;
  return MakeMemoryProfileFromFile(context, path);
}

uint32_t AnswerMonitorProfile(ZOLGlobals* context, ZOLProfile** out, const char* displayName,
                              bool mainDisplay) noexcept {
  if (!out) return kErrParm;
  if (const uint32_t status = GuardStatus([&] { ValidateGlobals(context); })) return status;
  try {
    ZOLLockGuard lock(context->EngineLock());
    ZOLProfileRef p(FindMonitorProfile(context, displayName));
    if (p && (!mainDisplay || p->Header().colorSpace == FourCC("RGB ")) &&
        IsUsableMonitorProfile(p.get())) {
      *out = p.Detach();
      return kOK;
    }
  } catch (const ZOLException& e) {
    *out = nullptr;
    if (IsResourceFailure(e.code)) return e.code;
  } catch (...) {
    return kErrGen;
  }
  return DefaultMonitorProfile(context, out);
}

}  // namespace

bool GetDisplayProfilePath(ZOLGlobals*, ZOLFilePath* out, const char* displayName) {
  if (displayName && (std::strcmp(displayName, "DISPLAY") == 0 ||
                      std::strcmp(displayName, "display") == 0 ||
                      std::strcmp(displayName, "Display") == 0))
    displayName = nullptr;
  const bool screen = IsWow64();
  void* dc = screen ? GetDC(nullptr)
                    : CreateDCA(displayName ? displayName : "DISPLAY", nullptr, nullptr, nullptr);
  if (!dc) Throw(kErrParm);
  char16_t buffer[kProfilePathUnits] = {};
  uint32_t size = kProfilePathUnits - 1;
  const bool found = GetICMProfileW(dc, &size, buffer) != 0;
  if (screen)
    ReleaseDC(nullptr, dc);
  else
    DeleteDC(dc);
  if (!found) return false;
  buffer[kProfilePathUnits - 1] = 0;
  *out = ZOLFilePath(std::u16string(buffer));
  return true;
}

bool ReadMonitorProfileFromRegistry(ZOLFilePath* out) {
  ZOLRegistryKey key;
  uint32_t monitor = 0;
  if (key.Open("HKEY_LOCAL_MACHINE", kMonitorKey)) {
    uint32_t type = 0, value = 0, size = sizeof value;
    if (key.QueryValue(kPrimaryMonitorValue, &type, reinterpret_cast<uint8_t*>(&value), &size) ==
            kRegSuccess &&
        type == kRegDword)
      monitor = value;
  }
  if (monitor > kMaxMonitorNumber) return false;
  char subkey[11];
  std::snprintf(subkey, sizeof subkey, "Monitor%u", monitor);
  const std::string path = std::string(kMonitorKey) + "\\" + subkey;
  ZOLRegistryKey monitorKey;
  if (!monitorKey.Open("HKEY_LOCAL_MACHINE", path.c_str())) return false;
  char text[kRegistryTextBytes] = {};
  uint32_t type = 0, size = sizeof text;
  if (monitorKey.QueryValue(kMonitorProfileValue, &type, reinterpret_cast<uint8_t*>(text),
                            &size) != kRegSuccess ||
      type != kRegString)
    return false;
  text[kRegistryTextBytes - 1] = 0;
  *out = ZOLFilePath::FromUTF8(text);
  return true;
}

bool IsUsableMonitorProfile(ZOLProfile* profile) {
  if (!profile->Owner()->options.validateMonitor) return true;
  return profile->IsValidMonitorProfile();
}

ZOLProfile* FindMonitorProfile(ZOLGlobals* context, const char* displayName) {
  ZOLFilePath path;
  if (!GetDisplayProfilePath(context, &path, displayName) && !ReadMonitorProfileFromRegistry(&path))
    return nullptr;
  if (IsWindowsVersionAtLeast(6, 0, 0) && path.HasExtension("CDMP"))
    return DeviceModelMonitorProfile(context, path);
  return MakeMemoryProfileFromFile(context, path);
}

uint32_t DefaultMonitorProfile(ZOLGlobals* context, ZOLProfile** out) {
  try {
    ZOLLockGuard lock(context->EngineLock());
    *out = MakeBuiltInSRGBProfile(context);
    return kOK;
  } catch (const ZOLException& e) {
    *out = nullptr;
    return e.code;
  } catch (...) {
    return kErrGen;
  }
}

uint32_t MainMonitorProfile(ZOLGlobals* context, ZOLProfile** out) {
  return AnswerMonitorProfile(context, out, nullptr, true);
}

uint32_t MonitorProfileN(ZOLGlobals* context, ZOLProfile** out, const char* displayName) {
  return AnswerMonitorProfile(context, out, displayName, false);
}

}  // namespace zol

extern "C" uint32_t ZOL_MainMonitorProfile(zol::ZOLProfile** out) {
  return zol::Frame([&] { return zol::MainMonitorProfile(zol::GlobalEngine(), out); });
}

extern "C" uint32_t ZOL_MonitorProfileN(zol::ZOLProfile** out, const char* displayName) {
  return zol::Frame(
      [&] { return zol::MonitorProfileN(zol::GlobalEngine(), out, displayName); });
}
