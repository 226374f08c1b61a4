// Profile identity: the ICC profile ID (MD5 of the bytes with flags, intent and ID zeroed), the
// source-profile ID of derived profiles, the fingerprint over colour-relevant data, strict
// equality, and the small cache of match answers.
#include <cstring>

#include "core/checked_copy.h"
#include "core/crc32.h"
#include "core/md5.h"
#include "core/memory.h"
#include "profile/big_endian.h"
#include "profile/profile.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

// Flags, rendering intent and the ID itself are outside the ID.
void ZeroIDExclusions(uint8_t header[kProfileHeaderSize]) {
  std::memset(header + 44, 0, 4);
  std::memset(header + 64, 0, 4);
  std::memset(header + 84, 0, 16);
}

void AppendLittleEndian(ZOLCrc32& crc, uint32_t v) {
  const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  crc.Update(bytes, 4);
}

constexpr uint32_t kSourceIDTag = FourCC("QZ01");
constexpr uint32_t kSourceIDTagSize = 24;

}  // namespace

void WriteProfileID(uint8_t* bytes, uint32_t size) {
  if (!bytes || size < kProfileHeaderSize) Throw(kErrParm);
  uint8_t header[kProfileHeaderSize];
  CheckedCopy(bytes, header, sizeof header, sizeof header);
  ZeroIDExclusions(header);
  ZOLMD5 md5;
  md5.Update(header, sizeof header);
  if (size > kProfileHeaderSize) md5.Update(bytes + kProfileHeaderSize, size - kProfileHeaderSize);
  md5.Final();
  CheckedCopy(md5.digest, bytes + 84, 16, 16);
}

void ZOLProfile::ComputeProfileID(const uint8_t header[kProfileHeaderSize], uint8_t out[16]) {
  uint8_t local[kProfileHeaderSize];
  CheckedCopy(header, local, sizeof local, sizeof local);
  ZeroIDExclusions(local);
  ZOLMD5 md5;
  md5.Update(local, sizeof local);
  // Chunks end on multiples of 8192 from the start of the profile, so storage kept in blocks
  // is read block by block.
  ZOLStackBuffer work;
  const uint64_t size = header_.size;
  uint64_t at = kProfileHeaderSize;
  uint64_t chunk = work.size - kProfileHeaderSize;
  while (at < size) {
    if (chunk > size - at) chunk = size - at;
    Read(uint32_t(at), chunk, work.data);
    md5.Update(work.data, uint32_t(chunk));
    at += chunk;
    chunk = work.size;
  }
  md5.Final();
  std::memcpy(out, md5.digest, 16);
}

void ZOLProfile::ComputeOwnProfileID() {
  uint8_t header[kProfileHeaderSize];
  Read(0, sizeof header, header);
  ComputeProfileID(header, computedID_);
}

bool ZOLProfile::HasStoredProfileID() const {
  return (header_.version >> 24) >= 3 && !IsNullProfileID(storedID_);
}

const uint8_t* ZOLProfile::GetProfileID() {
  if (HasStoredProfileID()) return storedID_;
  if (IsNullProfileID(computedID_)) ComputeOwnProfileID();
  return computedID_;
}

bool ZOLProfile::GetOriginalProfileID(uint8_t out[16]) {
  if (FindTagSize(kSourceIDTag) == kSourceIDTagSize && GetTagType(kSourceIDTag) == FourCC("data")) {
    Read(FindTagOffset(kSourceIDTag) + 8, 16, out);
    return true;
  }
  std::memcpy(out, GetProfileID(), 16);
  return false;
}

uint32_t ZOLProfile::GetFingerprint() {
  if (fingerprint_) return fingerprint_;
  ZOLCrc32 crc;
  AppendLittleEndian(crc, header_.version);
  AppendLittleEndian(crc, header_.deviceClass);
  AppendLittleEndian(crc, header_.colorSpace);
  AppendLittleEndian(crc, header_.pcs);
  for (int32_t v : header_.illuminant) AppendLittleEndian(crc, uint32_t(v));
  // Text tags do not change colours, so profiles differing only in them fingerprint alike.
  for (uint32_t i = 0; i < tagCount_; ++i) {
    const uint32_t signature = tags_[i].signature;
    const uint32_t type = GetTagType(signature);
    if (type == FourCC("text") || type == FourCC("desc") || type == FourCC("mluc")) continue;
    AppendLittleEndian(crc, signature);
    AppendLittleEndian(crc, GetTagCRC(signature));
  }
  return fingerprint_ = crc.Value();
}

bool ZOLProfile::Equals(ZOLProfile* other) {
  if (other == this) return true;
  if (!other) return false;
  if (std::memcmp(&header_, &other->header_, sizeof header_) != 0) return false;
  if (tagCount_ != other->tagCount_) return false;
  for (uint32_t i = 0; i < tagCount_; ++i) {
    const uint32_t signature = tags_[i].signature;
    if (GetTagCRC(signature) != other->GetTagCRC(signature)) return false;
  }
  return true;
}

bool ZOLProfile::FindCachedMatch(uint32_t key, uint32_t* result) {
  if (key == 0) return false;  // 0 marks an empty slot
  for (int k = 0; k < 3; ++k) {
    if (matchKeys_[k] != key) continue;
    const uint8_t hit = matchResults_[k];
    *result = hit;
    for (int j = k; j > 0; --j) {
      matchKeys_[j] = matchKeys_[j - 1];
      matchResults_[j] = matchResults_[j - 1];
    }
    matchKeys_[0] = key;
    matchResults_[0] = hit;
    return true;
  }
  return false;
}

void ZOLProfile::CacheMatch(uint32_t key, bool result) {
  for (int j = 2; j > 0; --j) {
    matchKeys_[j] = matchKeys_[j - 1];
    matchResults_[j] = matchResults_[j - 1];
  }
  matchKeys_[0] = key;
  matchResults_[0] = result ? 1 : 0;
}

}  // namespace zol
