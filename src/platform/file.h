// Files of the engine: an open file with big-endian readers and writers, and the atomic
// replacement of one file by another. Every failure throws a ZOLException: 'fnf ' when a file
// cannot be opened for reading, 'io  ' for a failed creation, read or write, 'eof ' for a
// short read or write and a failed seek, 'flck' for a failed replacement.
#pragma once
#include <cstdint>
#include <string>

#include "platform/file_path.h"

namespace zol {

namespace detail {

// Largest count handed to one system read or write; larger transfers loop, so no count is
// ever cut to 32 bits or past what the kernel moves in one call.
inline constexpr uint64_t kMaxTransferChunk = uint64_t(1) << 30;

// Moves n bytes through op(offset, count), count at most maxChunk, until op reports the end
// (0) or a failure (negative). Answers the number of bytes moved; *failed tells a failure
// from an end.
template <class Op>
uint64_t TransferAll(uint64_t n, uint64_t maxChunk, Op&& op, bool* failed) {
  *failed = false;
  uint64_t done = 0;
  while (done < n) {
    const uint64_t want = n - done < maxChunk ? n - done : maxChunk;
    const int64_t moved = op(done, want);
    if (moved < 0) {
      *failed = true;
      break;
    }
    if (moved == 0) break;
    done += uint64_t(moved);
  }
  return done;
}

}  // namespace detail

class ZOLFile {
 public:
  ZOLFile() = default;
  // Closes the file. A new file made by CreateForWrite replaces its target here unless the
  // object goes away while an exception unwinds (then the old file stays as it was), or
  // Close or Discard already ran; a failed replacement is dropped silently here, so callers
  // that need to know call Close.
  ~ZOLFile();
  ZOLFile(const ZOLFile&) = delete;
  ZOLFile& operator=(const ZOLFile&) = delete;

  // An existing file, not a folder, shared for reading: 'fnf ' otherwise.
  void OpenForRead(const ZOLFilePath& path);
  // A new, empty file that takes the place of path when it is closed. The old file, if any,
  // stays untouched until then: the data goes to a uniquely named file in the same folder,
  // which is flushed to disk and renamed over the target. The type and creator codes have no
  // meaning here. 'io  ' when the file cannot be made.
  void CreateForWrite(const ZOLFilePath& path, uint32_t fileType, uint32_t creator);
  // Closes the file; a new file then replaces its target ('io  ' when that fails, and the
  // old file keeps its content).
  void Close();
  // Abandons a new file: its data is deleted and the target keeps its old content.
  void Discard();
  bool IsOpen() const { return fd_ >= 0; }

  // The current offset; -1 when it cannot be read.
  int64_t GetPosition() const;
  // Last-write time (Windows file time) and size of the open file itself, not of whatever its
  // path names by now; false when they cannot be read.
  bool GetTimeAndSize(uint64_t* fileTime, uint64_t* size) const;
  void Seek(uint64_t offset);
  // Exactly n bytes. A short read zero-fills the rest of the buffer and throws 'eof '.
  void Read(void* buffer, uint64_t n);
  void Write(const void* buffer, uint64_t n);

  uint16_t ReadBigEndianU16();
  uint32_t ReadBigEndianU32();
  // count big-endian units into host order; 'eof ' when 2 x count does not fit 64 bits.
  void ReadUTF16BE(char16_t* buffer, uint64_t count);
  void WriteBigEndianU16(uint16_t value);
  void WriteBigEndianU32(uint32_t value);
  void WriteUTF16BE(const char16_t* units, uint64_t count);

 private:
  friend void ReplaceFileWith(const ZOLFilePath&, const ZOLFilePath&, uint32_t);
  void Release() noexcept;

  int fd_ = -1;
  // Set for a file made by CreateForWrite until it is closed or discarded.
  std::string pendingTemp_;
  std::string pendingTarget_;
  int exceptionsAtCreate_ = 0;
};

// Moves source onto target, replacing it, also across file systems, flushed to disk before
// the call returns. On failure the source file is deleted, target keeps its old content and
// 'flck' is thrown. The file type code has no meaning here.
void ReplaceFileWith(const ZOLFilePath& target, const ZOLFilePath& source, uint32_t fileType = 0);

}  // namespace zol
