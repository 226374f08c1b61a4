/*
 * Turns configuration records into bytes and back. Reading opens the file, fixes its size and lets
 * ZOLConfigReader pull fields through one refillable buffer until no byte is left; any short field
 * uses up the rest, which is what ends the loop. Writing goes the other way: every record is
 * serialised into one string before the file is created, so a record that cannot be stored fails
 * before the disk is touched. Paths stay raw UTF-8 in the record and become ZOLFilePath only on
 * request.
 */
#include "environment/config_file.h"

#include <algorithm>
#include <cstring>

#include "core/exception.h"
#include "core/folders.h"
#include "platform/file.h"
#include "platform/utf.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

void PutU16(std::string& out, uint16_t v) {
  out.push_back(char(v >> 8));
  out.push_back(char(v));
}

void PutU32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(v >> shift));
}

void PutPath(std::string& out, const std::string& bytes) {
  // Checked before the narrowing cast: a path of 65,536 bytes would otherwise be stored with
  // length 0, and its text would be read back as the fields that follow.
  if (bytes.size() > kMaxConfigPathBytes) Throw(kErrParm);
  PutU16(out, uint16_t(bytes.size()));
  out += bytes;
}

// A name field read from a file may carry no terminator, or stale bytes behind it.
void TerminateName(char (&name)[kConfigNameSize]) {
  // Stops at 63 at the latest, so at least the last byte is cleared. ConfigNamesEqual compares all
  // 64 bytes, so stale bytes behind the terminator would make equal names differ.
  size_t length = 0;
  while (length < kConfigNameSize - 1 && name[length]) ++length;
  std::memset(name + length, 0, kConfigNameSize - length);
}

}  // namespace

void SetConfigName(char (&field)[kConfigNameSize], const char* text) {
  std::memset(field, 0, kConfigNameSize);
  if (!text) return;
  for (size_t i = 0; i < kConfigNameSize - 1 && text[i]; ++i) field[i] = text[i];
}

bool ConfigNamesEqual(const char* a, const char* b) {
  return std::memcmp(a, b, kConfigNameSize) == 0;
}

std::string ConfigPathBytes(const ZOLFilePath& path) {
  // Measured before converting, so an over-long path fails without its UTF-8 text being built.
  if (UTF8LengthOf(path.Text()) > kMaxConfigPathBytes) Throw(kErrParm);
  return UTF16ToUTF8(path.Text());
}

ZOLFilePath ConfigBytesToPath(const std::string& bytes) {
  std::u16string text = UTF8ToUTF16(bytes);
  std::replace(text.begin(), text.end(), kHostPathSeparator, kPathSeparator);
  return ZOLFilePath(std::move(text));
}

ZOLFilePath ZOLConfigRecord::ModulePath() const { return ConfigBytesToPath(modulePath); }
ZOLFilePath ZOLConfigRecord::WorkflowPath() const { return ConfigBytesToPath(workflowPath); }

bool ZOLConfigRecord::ModuleExists() const {
  uint64_t time = 0, size = 0;
  return ModulePath().GetFileTimeAndSize(&time, &size);
}

bool GetConfigCachePath(ZOLFilePath* out) {
  ZOLFilePath folder;
  if (!GetColorFolder(&folder, true, true)) return false;
  folder.AppendComponentUTF8(kConfigFileName);
  *out = std::move(folder);
  return true;
}

ZOLFilePath ConfigLockPath(const ZOLFilePath& configFile) {
  return ZOLFilePath(configFile.Text() + u".lock");
}

// With 3 bytes left and n = 8, copies 3, zeroes 5 and answers false; the reader is then at its
// end. A null out skips the bytes.
bool ZOLConfigReader::Take(void* out, uint64_t n) {
  auto* bytes = static_cast<uint8_t*>(out);
  const bool whole = Left() >= n;
  uint64_t want = whole ? n : Left();
  uint64_t done = 0;
  while (done < want) {
    if (at_ == held_) {
      // Refills only once the buffer is used up, and never asks for more than unread_, so bytes
      // added to the file after its size was taken are not read.
      const size_t chunk = size_t(std::min<uint64_t>(unread_, kReadChunk));
      if (buffer_.size() < chunk) buffer_.resize(chunk);
      file_.Read(buffer_.data(), chunk);
      unread_ -= chunk;
      at_ = 0;
      held_ = chunk;
    }
    const size_t piece = size_t(std::min<uint64_t>(want - done, held_ - at_));
    if (bytes) std::memcpy(bytes + done, buffer_.data() + at_, piece);
    at_ += piece;
    done += piece;
  }
  if (!whole && bytes) std::memset(bytes + done, 0, size_t(n - done));
  return whole;
}

bool ZOLConfigReader::TakeU16(uint16_t* out) {
  uint8_t b[2];
  if (!Take(b, 2)) return false;
  *out = uint16_t((b[0] << 8) | b[1]);
  return true;
}

bool ZOLConfigReader::TakeU32(uint32_t* out) {
  uint8_t b[4];
  if (!Take(b, 4)) return false;
  *out = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  return true;
}

bool ZOLConfigReader::TakePath(std::string* out) {
  uint16_t length = 0;
  if (!TakeU16(&length)) return false;
  // A length past the end of the file ends the record before anything is allocated for it.
  if (length > Left()) {
    // Using up the rest makes AtEnd() true; otherwise ReadConfigFile would parse the leftover
    // bytes as another record.
    Take(nullptr, Left());
    return false;
  }
  std::string bytes(length, '\0');
  Take(bytes.data(), length);
  *out = std::move(bytes);
  return true;
}

bool ZOLConfigReader::ReadConfigRecord(ZOLConfigRecord* out) {
  *out = ZOLConfigRecord{};
  const bool nameWhole = Take(out->name, kConfigNameSize);
  TerminateName(out->name);
  if (!nameWhole) return false;
  if (!TakeU32(&out->kind) || !TakeU32(&out->state1) || !TakeU32(&out->state2)) return false;
  if (!TakePath(&out->modulePath) || !TakePath(&out->workflowPath)) return false;
  uint8_t b[8];
  if (!Take(b, 8)) return false;
  uint64_t stamp = 0;
  // Starts at the last byte, so b[0] ends up lowest: the stamp is little-endian, unlike the
  // numbers TakeU32 reads.
  for (int i = 7; i >= 0; --i) stamp = (stamp << 8) | b[i];
  out->stamp = stamp;
  return true;
}

ZOLConfigSnapshot ReadConfigFile(const ZOLFilePath& path) {
  ZOLFile file;
  file.OpenForRead(path);
  ZOLConfigSnapshot snapshot;
  // Size and time of the file this reader holds open: a writer that replaces the file
  // meanwhile changes neither.
  if (!file.GetTimeAndSize(&snapshot.fileTime, &snapshot.size)) Throw(kErrIO);
  ZOLConfigReader reader(file, snapshot.size);
  while (!reader.AtEnd()) {
    ZOLConfigRecord record;
    // The answer is not needed: a record cut short is kept with what it got, and a false answer
    // means nothing is left, so the loop ends.
    reader.ReadConfigRecord(&record);
    snapshot.records.push_back(std::move(record));
  }
  return snapshot;
}

void WriteConfigRecord(const ZOLConfigRecord& record, std::string& out) {
  out.append(record.name, kConfigNameSize);
  PutU32(out, record.kind);
  PutU32(out, record.state1);
  PutU32(out, record.state2);
  PutPath(out, record.modulePath);
  PutPath(out, record.workflowPath);
  for (int i = 0; i < 8; ++i) out.push_back(char(record.stamp >> (8 * i)));
}

uint64_t WriteConfigFile(const ZOLFilePath& path, const std::vector<ZOLConfigRecord>& records) {
  std::string bytes;
  for (const ZOLConfigRecord& record : records) WriteConfigRecord(record, bytes);
  ZOLFile file;
  file.CreateForWrite(path, FourCC("????"), FourCC("ZOL "));
  file.Write(bytes.data(), bytes.size());
  uint64_t time = 0, size = 0;
  if (!file.GetTimeAndSize(&time, &size)) time = 0;
  file.Close();
  return time;
}

}  // namespace zol
