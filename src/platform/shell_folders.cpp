#include "platform/shell_folders.h"
#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>

namespace zol {

namespace {

std::string EnvOr(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] ? std::string(v) : std::string();
}

std::string HomeRelative(const char* rest) {
  const std::string home = EnvOr("HOME");
  return home.empty() ? std::string() : home + rest;
}

std::string RootOf(int folderId) {
  switch (folderId) {
    case kFolderAppData: {
      std::string r = EnvOr("ZOL_APPDATA_DIR");
      if (r.empty()) r = EnvOr("XDG_CONFIG_HOME");
      return r.empty() ? HomeRelative("/.config") : r;
    }
    case kFolderLocalAppData: {
      std::string r = EnvOr("ZOL_LOCALAPPDATA_DIR");
      if (r.empty()) r = EnvOr("XDG_DATA_HOME");
      return r.empty() ? HomeRelative("/.local/share") : r;
    }
    case kFolderCommonFiles: {
      std::string r = EnvOr("ZOL_COMMON_FILES_DIR");
      return r.empty() ? std::string("/usr/local/share") : r;
    }
    default:
      return std::string();
  }
}

}  // namespace

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string prefix = path.substr(0, i);
      if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool GetShellFolder(int folderId, bool create, ZOLFilePath* out) {
  const std::string root = RootOf(folderId);
  if (root.empty()) return false;
  struct stat st;
  const bool exists = ::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!exists && !(create && MakeFolders(root))) return false;
  ZOLFilePath path = ZOLFilePath::FromUTF8(root.c_str());
  if (path.IsEmpty()) return false;  // longer than a path buffer holds
  *out = path;
  return true;
}

bool GetColorDirectory(ZOLFilePath* out) {
  std::string dir = EnvOr("ZOL_COLOR_DIR");
  if (dir.empty()) dir = "/usr/share/color/icc";
  ZOLFilePath path = ZOLFilePath::FromUTF8(dir.c_str());
  if (path.IsEmpty()) return false;
  *out = path;
  return true;
}

}  // namespace zol
