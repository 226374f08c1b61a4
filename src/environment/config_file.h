// The colour-workflow configuration file "BNZOLConfigCache2.lst": one record per application,
// records back to back to the end of the file, no header. Numbers are big-endian except the
// stamp, a little-endian Windows file time:
//   name[64] | kind u32 | state 1 u32 | state 2 u32 | P1 u16 | module path (P1 bytes, UTF-8)
//   | P2 u16 | workflow path (P2 bytes, UTF-8) | stamp u64
// The file is only ever replaced whole (a new file renamed over it), so a reader that opened it
// sees one writer's complete file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_path.h"

namespace zol {

class ZOLFile;

inline constexpr size_t kConfigNameSize = 64;
// A path's byte count is a u16 in the record.
inline constexpr uint64_t kMaxConfigPathBytes = 0xFFFF;
inline constexpr const char* kConfigFileName = "BNZOLConfigCache2.lst";

struct ZOLConfigRecord {
  // At most 63 bytes and a terminator, zero-filled behind it: names are compared as 64 bytes.
  char name[kConfigNameSize] = {};
  uint32_t kind = 0;
  uint32_t state1 = 0;
  uint32_t state2 = 0;
  // The UTF-8 bytes as stored, so that other applications' records are written back unchanged.
  std::string modulePath;
  std::string workflowPath;
  uint64_t stamp = 0;

  ZOLFilePath ModulePath() const;
  ZOLFilePath WorkflowPath() const;
  bool ModuleExists() const;
};

// Copies text up to its first NUL, at most 63 bytes, into a zero-filled name field.
void SetConfigName(char (&field)[kConfigNameSize], const char* text);
// The two names as the 64-byte fields they are.
bool ConfigNamesEqual(const char* a, const char* b);
// IsConfigRecordNewer: a's stamp is later than b's.
inline bool IsConfigRecordNewer(const ZOLConfigRecord& a, const ZOLConfigRecord& b) {
  return a.stamp > b.stamp;
}

// A path as the record stores it: its whole UTF-8 text; 'parm' when that exceeds 65,535 bytes.
std::string ConfigPathBytes(const ZOLFilePath& path);
// A stored path read back as UTF-8 (ill-formed bytes become U+FFFD), host separators as '/'.
ZOLFilePath ConfigBytesToPath(const std::string& bytes);

// application data + "Quenz" + "Color" (made when missing) + the file name; false when the
// folders cannot be found or made.
bool GetConfigCachePath(ZOLFilePath* out);
// The companion file whose lock a writer holds across its read, change and replacement.
ZOLFilePath ConfigLockPath(const ZOLFilePath& configFile);

// Everything read from one opened configuration file, with that file's own time and size.
struct ZOLConfigSnapshot {
  std::vector<ZOLConfigRecord> records;
  uint64_t fileTime = 0;
  uint64_t size = 0;
};

// ReadConfigRecord: the fields in table order from an open file, never past `size` bytes from
// the start. A record that ends early keeps the fields read whole so far (the name as far as
// read) and the answer is false; 'io  ' passes on a failed read.
class ZOLConfigReader {
 public:
  ZOLConfigReader(ZOLFile& file, uint64_t size) : file_(file), unread_(size) {}
  bool AtEnd() const { return unread_ == 0 && at_ == held_; }
  bool ReadConfigRecord(ZOLConfigRecord* out);

 private:
  uint64_t Left() const { return unread_ + (held_ - at_); }
  // Exactly n bytes into out, or false after copying what was left (out's rest zeroed).
  bool Take(void* out, uint64_t n);
  bool TakeU16(uint16_t* out);
  bool TakeU32(uint32_t* out);
  bool TakePath(std::string* out);

  ZOLFile& file_;
  uint64_t unread_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0;
  size_t held_ = 0;
};

// Opens the file and reads records while any of its bytes are left. 'fnf ' when it cannot be
// opened; 'io  ' when its size cannot be taken or a read fails.
ZOLConfigSnapshot ReadConfigFile(const ZOLFilePath& path);

// WriteConfigRecord: the record's bytes appended to out; 'parm' for a path over 65,535 bytes.
void WriteConfigRecord(const ZOLConfigRecord& record, std::string& out);
// Writes the records, in order, to a new file that replaces path; answers the new file's
// last-write time (0 when it cannot be read). The old file stays whole when anything fails.
uint64_t WriteConfigFile(const ZOLFilePath& path, const std::vector<ZOLConfigRecord>& records);

}  // namespace zol
