// Device-model profiles of the system colour service (".cdmp" files), which an ICC engine cannot
// read: the service builds an equivalent ICC profile, which is then renamed so that users can
// tell it apart. Its description becomes "* " and the file's name, the service's own description
// stays under the private signature 'desx', and the notice names us as its modifier.
#pragma once
#include <cstdint>
#include <string>

#include "platform/file_path.h"

namespace zol {

class ZOLGlobals;
class ZOLProfile;

// The notice's suffix: 32 characters, so that the notice copied before it is cut to 223.
inline constexpr char kDeviceModelNoticeSuffix[] = " (Modified by Quenz Color Group)";
inline constexpr uint32_t kDeviceModelNoticeSize = 256;
// The private tag under which the service's description is kept.
inline constexpr char kDeviceModelDescriptionTag[] = "desx";

// "* " and the file name of the UTF-8 path without its extension. Both '/' and '\' separate;
// only a '.' after the last separator starts an extension, and without one the whole name
// follows.
std::string DeviceModelDescription(const std::string& utf8Path);

// The notice of the converted profile: at most 223 characters of the service's notice and the
// suffix.
std::string DeviceModelNotice(const char* serviceNotice);

// True with a new memory profile in *out; false and no profile on any failure (the service or
// one of its four entry points missing, a call failing, bytes that are no profile, a profile
// without a notice, a refused allocation). Handles and buffers are released on every path.
// Whether the file opens for reading (device-model files and their copies are checked so);
// resource failures pass on.
bool CanOpenForRead(const ZOLFilePath& path);

bool ConvertWcsProfileToIcc(ZOLGlobals* context, const ZOLFilePath& path, ZOLProfile** out);

}  // namespace zol
