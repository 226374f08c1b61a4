#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <random>

#include "core/exception.h"
#include "platform/date_time.h"

namespace zol {
namespace {

std::string FolderOf(const std::string& native) {
  const size_t slash = native.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return native.substr(0, slash);
}

// Makes the rename itself durable; a failure here loses nothing that was written.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Creates a new file with a name no other writer uses, in the given folder; -1 on failure.
int CreateUniqueFile(const std::string& folder, std::string* name) {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t salt = [] {
    std::random_device rd;
    return (uint64_t(rd()) << 32) ^ rd();
  }();
  for (int attempt = 0; attempt < 64; ++attempt) {
    char leaf[80];
    std::snprintf(leaf, sizeof leaf, ".zol-%ld-%llx-%llx.tmp", long(::getpid()),
                  (unsigned long long)(salt & 0xFFFFFFFF), (unsigned long long)counter++);
    std::string candidate = folder == "/" ? "/" + std::string(leaf) : folder + "/" + leaf;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *name = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  return -1;
}

bool IsFolder(const std::string& native) {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

ZOLFile::~ZOLFile() {
  if (!pendingTemp_.empty() && std::uncaught_exceptions() > exceptionsAtCreate_) {
    Discard();
    return;
  }
  try {
    Close();
  } catch (const ZOLException&) {
    // The old file stays; the caller chose not to hear about it by not calling Close.
  }
}

void ZOLFile::Release() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ZOLFile::OpenForRead(const ZOLFilePath& path) {
  Close();
  std::string native;
  if (!path.NativePath(&native)) Throw(kErrFnf);
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Throw(kErrFnf);
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    Throw(kErrFnf);
  }
  fd_ = fd;
}

void ZOLFile::CreateForWrite(const ZOLFilePath& path, uint32_t, uint32_t) {
  Close();
  std::string target;
  if (!path.NativePath(&target) || IsFolder(target)) Throw(kErrIO);
  std::string temp;
  const int fd = CreateUniqueFile(FolderOf(target), &temp);
  if (fd < 0) Throw(kErrIO);
  fd_ = fd;
  pendingTemp_ = std::move(temp);
  pendingTarget_ = std::move(target);
  exceptionsAtCreate_ = std::uncaught_exceptions();
}

void ZOLFile::Close() {
  if (pendingTemp_.empty()) {
    Release();
    return;
  }
  const bool synced = ::fsync(fd_) == 0;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  const std::string temp = std::move(pendingTemp_);
  const std::string target = std::move(pendingTarget_);
  pendingTemp_.clear();
  pendingTarget_.clear();
  if (!synced || !closed || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    Throw(kErrIO);
  }
  SyncFolder(FolderOf(target));
}

void ZOLFile::Discard() {
  Release();
  if (!pendingTemp_.empty()) ::unlink(pendingTemp_.c_str());
  pendingTemp_.clear();
  pendingTarget_.clear();
}

int64_t ZOLFile::GetPosition() const {
  if (fd_ < 0) return -1;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  return at < 0 ? -1 : int64_t(at);
}

bool ZOLFile::GetTimeAndSize(uint64_t* fileTime, uint64_t* size) const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  *fileTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  *size = uint64_t(st.st_size);
  return true;
}

void ZOLFile::Seek(uint64_t offset) {
  if (fd_ < 0 || offset > uint64_t(std::numeric_limits<off_t>::max()) ||
      ::lseek(fd_, off_t(offset), SEEK_SET) < 0) {
    Throw(kErrEof);
  }
}

void ZOLFile::Read(void* buffer, uint64_t n) {
  if (n == 0) return;
  if (!buffer || fd_ < 0) Throw(kErrIO);
  auto* bytes = static_cast<uint8_t*>(buffer);
  bool failed = false;
  const uint64_t got = detail::TransferAll(
      n, detail::kMaxTransferChunk,
      [&](uint64_t at, uint64_t count) -> int64_t {
        for (;;) {
          const ssize_t r = ::read(fd_, bytes + at, size_t(count));
          if (r >= 0) return r;
          if (errno != EINTR) return -1;
        }
      },
      &failed);
  if (failed) Throw(kErrIO);
  if (got < n) {
    std::memset(bytes + got, 0, size_t(n - got));
    Throw(kErrEof);
  }
}

void ZOLFile::Write(const void* buffer, uint64_t n) {
  if (n == 0) return;
  if (!buffer || fd_ < 0) Throw(kErrIO);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  bool failed = false;
  const uint64_t put = detail::TransferAll(
      n, detail::kMaxTransferChunk,
      [&](uint64_t at, uint64_t count) -> int64_t {
        for (;;) {
          const ssize_t r = ::write(fd_, bytes + at, size_t(count));
          if (r >= 0) return r;
          if (errno != EINTR) return -1;
        }
      },
      &failed);
  if (failed) Throw(kErrIO);
  if (put < n) Throw(kErrEof);
}

uint16_t ZOLFile::ReadBigEndianU16() {
  uint8_t b[2];
  Read(b, 2);
  return uint16_t((b[0] << 8) | b[1]);
}

uint32_t ZOLFile::ReadBigEndianU32() {
  uint8_t b[4];
  Read(b, 4);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

void ZOLFile::ReadUTF16BE(char16_t* buffer, uint64_t count) {
  if (count > std::numeric_limits<uint64_t>::max() / 2) Throw(kErrEof);
  auto swapAll = [&] {
    auto* bytes = reinterpret_cast<uint8_t*>(buffer);
    for (uint64_t i = 0; i < count; ++i) {
      buffer[i] = char16_t((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    }
  };
  try {
    Read(buffer, 2 * count);
  } catch (const ZOLException& e) {
    // A short read keeps the units it got (and zeros) in host order too.
    if (e.code == kErrEof) swapAll();
    throw;
  }
  swapAll();
}

void ZOLFile::WriteBigEndianU16(uint16_t value) {
  const uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
  Write(b, 2);
}

void ZOLFile::WriteBigEndianU32(uint32_t value) {
  const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                        uint8_t(value)};
  Write(b, 4);
}

void ZOLFile::WriteUTF16BE(const char16_t* units, uint64_t count) {
  constexpr uint64_t kPiece = 256;
  uint8_t local[2 * kPiece];
  for (uint64_t done = 0; done < count;) {
    const uint64_t n = count - done < kPiece ? count - done : kPiece;
    for (uint64_t i = 0; i < n; ++i) {
      local[2 * i] = uint8_t(units[done + i] >> 8);
      local[2 * i + 1] = uint8_t(units[done + i]);
    }
    Write(local, 2 * n);
    done += n;
  }
}

void ReplaceFileWith(const ZOLFilePath& target, const ZOLFilePath& source, uint32_t) {
  std::string from, to;
  const bool haveFrom = source.NativePath(&from);
  auto fail = [&]() {
    if (haveFrom) ::unlink(from.c_str());
    Throw(kErrFlck);
  };
  if (!haveFrom || !target.NativePath(&to)) fail();

  // Write through: the source's data is on disk before it takes the target's name.
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail();
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) fail();

  if (::rename(from.c_str(), to.c_str()) == 0) {
    SyncFolder(FolderOf(to));
    return;
  }
  if (errno != EXDEV || IsFolder(to)) fail();

  // Another file system: copy into a new file beside the target, which then replaces it.
  try {
    ZOLFile in;
    in.OpenForRead(source);
    ZOLFile out;
    out.CreateForWrite(target, 0, 0);
    uint8_t chunk[65536];
    for (;;) {
      const ssize_t r = ::read(in.fd_, chunk, sizeof chunk);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) Throw(kErrIO);
      if (r == 0) break;
      out.Write(chunk, uint64_t(r));
    }
    out.Close();
  } catch (const ZOLException&) {
    fail();
  }
  ::unlink(from.c_str());
}

}  // namespace zol
