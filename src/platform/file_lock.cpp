#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/exception.h"

namespace zol {

void ZOLFileLock::Lock(const ZOLFilePath& lockFile) {
  Unlock();
  std::string native;
  if (!lockFile.NativePath(&native)) Throw(kErrIO);
  const int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) Throw(kErrIO);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      Throw(kErrIO);
    }
  }
  fd_ = fd;
}

void ZOLFileLock::Unlock() noexcept {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace zol
