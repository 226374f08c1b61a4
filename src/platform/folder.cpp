#include "platform/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/utf.h"

namespace zol {
namespace {

bool IsWellFormedUTF8(const std::string& name) {
  // ASCII, as most names are, is UTF-8 as it stands; other names must survive the round trip.
  bool ascii = true;
  for (const char c : name) ascii = ascii && uint8_t(c) < 0x80;
  return ascii || UTF16ToUTF8(UTF8ToUTF16(name)) == name;
}

bool IsSymbolicLink(const ZOLFilePath& path) {
  std::string native;
  struct stat st;
  return path.NativePath(&native) && ::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

ZOLFolderIterator::~ZOLFolderIterator() {
  if (dir_) ::closedir(static_cast<DIR*>(dir_));
}

bool ZOLFolderIterator::Start() {
  started_ = true;
  std::string native;
  if (!folder_.NativePath(&native)) return false;
  DIR* dir = ::opendir(native.c_str());
  if (!dir) return false;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || !IsWellFormedUTF8(name)) continue;
    names_.push_back(name);
  }
  // The folder stays open while its entries are visited: each entry is then looked up by its
  // name in this folder, not by a walk of its whole path.
  dir_ = dir;
  // A stable order keeps scans, and what is computed from them, the same run after run.
  std::sort(names_.begin(), names_.end());
  return true;
}

bool ZOLFolderIterator::Next(ZOLFilePath& entry, ZOLFilePath& target, uint8_t& isShortcut,
                             uint8_t& isDirectory, uint32_t& fileType, ZOLDateTime* date) {
  fileType = 0;
  if (date) *date = ZOLDateTime{};
  if (!started_ && !Start()) return false;
  while (next_ < names_.size()) {
    const std::string& name = names_[next_++];
    // One lstat tells a plain entry's kind and date; only a link needs more calls. Folder scans
    // visit thousands of entries.
    struct stat st;
    if (::fstatat(::dirfd(static_cast<DIR*>(dir_)), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    ZOLFilePath found(folder_);
    found.AppendComponent(std::u16string_view(UTF8ToUTF16(name)));
    isShortcut = 0;
    isDirectory = 0;
    ZOLFilePath result;
    if (S_ISLNK(st.st_mode)) {
      if (!ResolveShortcut(found, result)) continue;
      isShortcut = 1;
      isDirectory = result.IsDirectory() ? 1 : 0;
      if (!isDirectory && date) result.GetFileDate(date);
    } else {
      result = found;
      isDirectory = S_ISDIR(st.st_mode) ? 1 : 0;
      if (!isDirectory && date)
        ConvertFileTimeToDate(FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec), date);
    }
    entry = std::move(found);
    target = std::move(result);
    return true;
  }
  return false;
}

bool ResolveShortcut(const ZOLFilePath& shortcut, ZOLFilePath& target) {
  if (!IsSymbolicLink(shortcut)) return false;
  std::string native;
  shortcut.NativePath(&native);
  // realpath follows the whole chain; it fails for a dangling link (ENOENT) and for a loop
  // of links (ELOOP), which are exactly the shortcuts that are skipped.
  char* resolved = ::realpath(native.c_str(), nullptr);
  if (!resolved) return false;
  target = ZOLFilePath(UTF8ToUTF16(resolved));
  std::free(resolved);
  return true;
}

bool ZOLPathList::AddUnique(const ZOLFilePath& path) {
  if (paths_.size() >= kCapacity) return true;
  for (const auto& p : paths_) {
    if (p->Equals(path)) return true;
  }
  paths_.push_back(std::make_unique<ZOLFilePath>(path));
  return false;
}

bool IsWindowsVersionAtLeast(uint16_t major, uint16_t minor, uint16_t servicePackMajor) {
  constexpr uint16_t kSystem[3] = {10, 0, 0};
  const uint16_t asked[3] = {major, minor, servicePackMajor};
  // Each field counts only when the ones above it are equal.
  for (int i = 0; i < 3; ++i) {
    if (kSystem[i] != asked[i]) return kSystem[i] > asked[i];
  }
  return true;
}

}  // namespace zol
