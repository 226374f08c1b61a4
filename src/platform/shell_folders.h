// The shell's special folders and the colour directory of the original platform, taken from
// the environment so that tests can point every root at a fresh folder:
//   application data (26)        ZOL_APPDATA_DIR,       else $XDG_CONFIG_HOME, else ~/.config
//   local application data (28)  ZOL_LOCALAPPDATA_DIR,  else $XDG_DATA_HOME,   else ~/.local/share
//   common files (44)            ZOL_COMMON_FILES_DIR,  else /usr/local/share
//   the colour directory         ZOL_COLOR_DIR,         else /usr/share/color/icc
#pragma once
#include <string>
#include "platform/file_path.h"

namespace zol {

inline constexpr int kFolderAppData = 26;
inline constexpr int kFolderLocalAppData = 28;
inline constexpr int kFolderCommonFiles = 44;

// The folder of that identifier; with create, made (with its parents) when missing. False when
// the identifier is unknown, no root can be found, or the folder is missing and not made.
bool GetShellFolder(int folderId, bool create, ZOLFilePath* out);

// Makes the folder and every missing parent (mkdir -p); true when it exists afterwards.
bool MakeFolders(const std::string& path);

// The machine's colour profile directory (the colour system's answer on the original
// platform). False when it cannot be named.
bool GetColorDirectory(ZOLFilePath* out);

}  // namespace zol
