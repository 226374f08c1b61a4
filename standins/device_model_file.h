// The device-model files of the stand-in colour service: a test format of ours, not the
// system's. The first line is the magic text below; the bytes after it are the ICC profile that
// the service's conversion (WcsCreateIccProfile) yields, so any ICC profile can stand behind a
// ".cdmp" file. A file without the magic line does not convert.
#pragma once
#include <cstdint>

namespace standin {

inline constexpr char kDeviceModelMagic[] = "ZOL stand-in device model 1\n";
// WcsCreateIccProfile's option for an ICC profile only, the one the engine passes.
inline constexpr uint32_t kWcsIccOnly = 0x10000;

}  // namespace standin
