// A fresh folder for one test, removed with everything in it afterwards.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_path.h"
#include "platform/utf.h"

namespace zol::testing {

// One object stands for one folder: the constructor creates it and the destructor deletes it. The
// helpers take names relative to that folder, joined with a slash.
class TempTree {
 public:
  TempTree() {
    // An unset and an empty TMPDIR both fall back to /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zol-platform-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs the writable buffer, and
    // afterwards pattern holds the real folder name.
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    // Canonical, so that resolved shortcuts compare equal to paths built from the root.
    root_ = std::filesystem::canonical(pattern).string();
  }
  ~TempTree() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  const std::string& Root() const { return root_; }
  std::string Native(const std::string& relative) const { return root_ + "/" + relative; }
  // An empty name gives the root itself, without a trailing slash.
  ZOLFilePath Path(const std::string& relative = "") const {
    return ZOLFilePath(UTF8ToUTF16(relative.empty() ? root_ : Native(relative)));
  }

  // Missing parents are created too, and a folder that already exists is no error.
  void MakeFolder(const std::string& relative) const {
    std::filesystem::create_directories(Native(relative));
  }
  // Binary mode keeps line ends as given. An existing file is replaced, but its folder has to
  // exist already.
  void WriteText(const std::string& relative, const std::string& text) const {
    std::ofstream(Native(relative), std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, just as an empty file does.
  std::string ReadText(const std::string& relative) const {
    std::ifstream in(Native(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The target is stored as written and need not exist. A relative target is resolved from the
  // link's own folder, not from the root.
  void Link(const std::string& target, const std::string& relative) const {
    if (::symlink(target.c_str(), Native(relative).c_str()) != 0) ADD_FAILURE() << relative;
  }
  // Sets the last-write time (seconds since 1970, UTC), without following a link.
  void SetModified(const std::string& relative, int64_t seconds) const {
    // utimensat expects the access time first and the modification time second; both get the same
    // value.
    const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    if (::utimensat(AT_FDCWD, Native(relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
      ADD_FAILURE() << relative;
  }
  // Names in the folder (not recursive), sorted.
  std::vector<std::string> Listing(const std::string& relative = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(relative.empty() ? root_ : Native(relative)))
      names.push_back(e.path().filename().string());
    // A directory iterator gives no particular order, so sorting is what lets tests compare whole
    // lists.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string root_;
};

}  // namespace zol::testing
