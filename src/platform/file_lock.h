// An advisory lock between processes over one companion file: writers that rewrite a shared
// file from their own read of it hold the lock across read, change and replacement, so that no
// writer's change is lost to another's older read. Readers need no lock when writers replace
// the file whole (rename), because an open file never changes under its reader.
#pragma once
#include "platform/file_path.h"

namespace zol {

class ZOLFileLock {
 public:
  ZOLFileLock() = default;
  ~ZOLFileLock() { Unlock(); }
  ZOLFileLock(const ZOLFileLock&) = delete;
  ZOLFileLock& operator=(const ZOLFileLock&) = delete;

  // Opens (creating when missing) the lock file and waits for the exclusive lock (flock).
  // 'io  ' when the file cannot be opened or locked. The lock file is never removed: removing
  // it would let a later writer lock a new file while an earlier one still holds the old.
  void Lock(const ZOLFilePath& lockFile);
  void Unlock() noexcept;
  bool IsLocked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace zol
