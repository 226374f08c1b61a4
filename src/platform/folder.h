// Folder scans: one folder's entries with shortcuts resolved, and the bounded list of folders
// a recursive scan has visited. Shortcuts are symbolic links: one that resolves stands for
// its target, one that dangles or loops is skipped.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_path.h"

namespace zol {

class ZOLGlobals;

class ZOLFolderIterator {
 public:
  explicit ZOLFolderIterator(const ZOLFilePath& folder) : folder_(folder) {}
  ~ZOLFolderIterator();
  ZOLFolderIterator(const ZOLFolderIterator&) = delete;
  ZOLFolderIterator& operator=(const ZOLFolderIterator&) = delete;

  // The next entry, in name order ("." and ".." left out, and names that are not UTF-8, which
  // no path can name): entry is folder + name; target is
  // the entry or, for a shortcut, what it resolves to. The folder flag and the date (when
  // date is not null; left zero for a folder) are the target's. The file type is always 0.
  // False at the end, or when the folder cannot be read.
  bool Next(ZOLFilePath& entry, ZOLFilePath& target, uint8_t& isShortcut, uint8_t& isDirectory,
            uint32_t& fileType, ZOLDateTime* date);

 private:
  bool Start();

  ZOLFilePath folder_;
  bool started_ = false;
  std::vector<std::string> names_;  // read at the first call, sorted by bytes
  size_t next_ = 0;
  void* dir_ = nullptr;  // the open folder (a DIR), from the first call on
};

// True when path is a symbolic link whose chain ends at something that exists: target is then
// its absolute, fully resolved path. A dangling link, a loop of links or anything that is not
// a link gives false and leaves target unchanged.
bool ResolveShortcut(const ZOLFilePath& shortcut, ZOLFilePath& target);

class ZOLPathList {
 public:
  // Both the list and a scan that uses it stop growing at this many folders.
  static constexpr uint32_t kCapacity = 250;

  explicit ZOLPathList(ZOLGlobals* context) : context_(context) {}

  // True when the path is already listed or the list is full (the path counts as visited);
  // otherwise stores a copy and answers false.
  bool AddUnique(const ZOLFilePath& path);
  uint32_t Count() const { return uint32_t(paths_.size()); }
  ZOLGlobals* Context() const { return context_; }

 private:
  ZOLGlobals* context_;
  std::vector<std::unique_ptr<ZOLFilePath>> paths_;
};

// Whether the system is at least the given version; this system answers as Windows 10.0
// without a service pack.
bool IsWindowsVersionAtLeast(uint16_t major, uint16_t minor, uint16_t servicePackMajor);

}  // namespace zol
