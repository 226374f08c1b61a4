#include "core/folders.h"
#include <cstring>
#include "core/globals.h"
#include "core/string.h"
#include "environment/database/database.h"
#include "platform/shell_folders.h"

namespace zol {

bool GetVendorFolder(ZOLFilePath* out, bool create, bool perUser) {
  ZOLFilePath path;
  if (!GetShellFolder(perUser ? kFolderAppData : kFolderCommonFiles, create, &path)) return false;
  if (!path.AppendFolder("Quenz", create)) return false;
  *out = path;
  return out->IsDirectory();
}

bool GetColorFolder(ZOLFilePath* out, bool create, bool perUser) {
  ZOLFilePath path;
  if (!GetVendorFolder(&path, create, perUser)) return false;
  if (!path.AppendFolder("Color", create)) return false;
  *out = path;
  return true;
}

bool GetProfilesFolder(ZOLFilePath* out, bool recommended, bool create, bool /*perUser*/) {
  // The per-user profiles folder is switched off: profiles always live in the shared folder.
  ZOLFilePath path;
  if (!GetColorFolder(&path, create, false)) return false;
  if (!path.AppendFolder("Profiles", create)) return false;
  if (recommended && !path.AppendFolder("Recommended", create)) return false;
  *out = path;
  return true;
}

bool GetPresetFolder(ZOLFilePath* out, uint32_t kind, bool create, bool perUser) {
  const char* first = nullptr;
  bool recommended = false;
  switch (kind) {
    case FourCC("QzCs"):
    case FourCC("QzCO"): first = "Settings"; break;
    case FourCC("QzCR"): first = "Settings"; recommended = true; break;
    case FourCC("QzPs"): first = "Proofing"; break;
    default: return false;
  }
  ZOLFilePath path;
  if (!GetColorFolder(&path, create, perUser)) return false;
  if (!path.AppendFolder(first, create)) return false;
  if (recommended && !path.AppendFolder("Recommended", create)) return false;
  *out = path;
  return true;
}

// The system colour directory, as the colour service names it.
bool GetSystemProfilesFolder(ZOLGlobals* context, ZOLFilePath* out, bool create) {
  return GetWindowsColorDirectory(context, out, create);
}

ZOLFilePath FolderForCode(ZOLGlobals* context, uint32_t code, bool create) {
  ZOLFilePath path;
  bool found;
  switch (code) {
    case FourCC("qunz"): found = GetVendorFolder(&path, create, true); break;
    case FourCC("gQun"): found = GetVendorFolder(&path, create, false); break;
    case FourCC("qCol"): found = GetColorFolder(&path, create, true); break;
    case FourCC("gQC "): found = GetColorFolder(&path, create, false); break;
    case FourCC("qPro"): found = GetProfilesFolder(&path, false, create, true); break;
    case FourCC("gQP "): found = GetProfilesFolder(&path, false, create, false); break;
    case FourCC("cSet"): found = GetPresetFolder(&path, FourCC("QzCs"), create, true); break;
    case FourCC("gCS "): found = GetPresetFolder(&path, FourCC("QzCs"), create, false); break;
    case FourCC("proo"): found = GetPresetFolder(&path, FourCC("QzPs"), create, true); break;
    case FourCC("gPS "): found = GetPresetFolder(&path, FourCC("QzPs"), create, false); break;
    case FourCC("sPro"):
    case FourCC("gSP "): found = GetSystemProfilesFolder(context, &path, create); break;
    default: Throw(kErrParm);
  }
  if (!found) Throw(kErrFnf);
  return path;
}

uint32_t FindDirectory(ZOLGlobals* context, char* out, uint32_t code, uint32_t create) {
  if (!out) return kErrParm;
  const uint32_t status = RunLocked(context, [&] {
    const ZOLFilePath path = FolderForCode(context, code, create != 0);
    // A path that does not fit the 260-byte buffer is refused: an empty answer would let a host
    // that appends a file name write into its current folder.
    path.CopyUTF8(out, true);
    if (out[0] == 0) Throw(kErrStrO);
  });
  if (status) std::memset(out, 0, kPathBufferSize);
  return status;
}

}  // namespace zol

namespace zol {

uint32_t FindDirectoryU(ZOLGlobals* context, ZOLString** out, uint32_t code, uint32_t create) {
  if (!out) return kErrParm;
  ZOLString* made = nullptr;
  const uint32_t status = RunLocked(context, [&] {
    const ZOLFilePath path = FolderForCode(context, code, create != 0);
    // The string's ASCII form is the UTF-8 text through a 260-byte buffer; a path that does not
    // fit would give an empty one, and a host that appends a file name to it writes into its
    // current folder. Refused as FindDirectory refuses it.
    if (path.ToStringForms(true).ascii.empty()) Throw(kErrStrO);
    made = path.ToString(context, true);
  });
  if (status == 0) *out = made;
  return status;
}

}  // namespace zol
