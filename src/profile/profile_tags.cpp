// Tag lookups, the lazily computed type and CRC-32 of a tag's data, shared-data tests, small
// readers of fixed-layout tags, and the byte stream over one tag.
#include <cstring>

#include "core/crc32.h"
#include "profile/big_endian.h"
#include "profile/profile.h"
#include "profile/tag_stream.h"
#include "zol/fourcc.h"

namespace zol {

// Every present tag starts after the tag table, so offset 0 answers for an absent one.
const ZOLProfileTagEntry* ZOLProfile::FindTagEntry(uint32_t signature) const {
  for (uint32_t i = 0; i < tagCount_; ++i) {
    if (tags_[i].signature == signature) return &tags_[i];
  }
  return nullptr;
}

uint32_t ZOLProfile::FindTagOffset(uint32_t signature) const {
  const ZOLProfileTagEntry* e = FindTagEntry(signature);
  return e ? e->offset : 0;
}

uint32_t ZOLProfile::FindTagSize(uint32_t signature) const {
  const ZOLProfileTagEntry* e = FindTagEntry(signature);
  return e ? e->size : 0;
}

uint32_t ZOLProfile::GetTagType(uint32_t signature) {
  const ZOLProfileTagEntry* e = FindTagEntry(signature);
  if (!e) return 0;
  if (e->crc == 0) ComputeTagTypeAndCRC(signature);
  return e->type;
}

uint32_t ZOLProfile::GetTagCRC(uint32_t signature) {
  const ZOLProfileTagEntry* e = FindTagEntry(signature);
  if (!e) return 0;
  if (e->crc == 0) ComputeTagTypeAndCRC(signature);
  return e->crc;
}

void ZOLProfile::ComputeTagTypeAndCRC(uint32_t signature) {
  const ZOLProfileTagEntry* e = FindTagEntry(signature);
  if (!e) return;
  const uint32_t offset = e->offset;
  const uint32_t size = e->size;
  uint32_t type = 0;
  ZOLCrc32 crc;
  // An empty tag has no bytes to lock: its CRC is that of no data. A tag shorter than four
  // bytes has no complete type field and takes type 0.
  if (size > 0) {
    ZOLProfileDataLock lock(this, offset, size);
    if (size >= 4) type = LoadBE32(lock.Data());
    crc.Update(lock.Data(), size);
  }
  const uint32_t value = crc.Value();
  // Tags that share one data block are computed once.
  for (uint32_t i = 0; i < tagCount_; ++i) {
    if (tags_[i].offset == offset && tags_[i].size == size) {
      tags_[i].type = type;
      tags_[i].crc = value;
    }
  }
}

bool ZOLProfile::IsTagDataShared(uint32_t signature) const {
  const ZOLProfileTagEntry* e = FindTagEntry(signature);
  if (!e) return false;
  const uint64_t start = e->offset;
  const uint64_t end = start + RoundUpTo4(e->size);
  for (uint32_t i = 0; i < tagCount_; ++i) {
    const ZOLProfileTagEntry& other = tags_[i];
    if (other.signature == signature) continue;
    const uint64_t otherStart = other.offset;
    const uint64_t otherEnd = otherStart + other.size;
    if (otherStart < end && otherEnd > start) return true;
  }
  return false;
}

bool ZOLProfile::ReadXYZTag(uint32_t signature, int32_t out[3]) {
  const ZOLProfileTagEntry* e = FindTagEntry(signature);
  if (!e) return false;
  if (e->size < 20) Throw(kErrBPro);
  uint8_t bytes[12];
  Read(e->offset + 8, sizeof bytes, bytes);
  for (int i = 0; i < 3; ++i) out[i] = int32_t(LoadBE32(bytes + 4 * i));
  return true;
}

uint32_t ZOLProfile::GetTechnology() {
  const ZOLProfileTagEntry* e = FindTagEntry(FourCC("tech"));
  if (!e) return 0;
  uint8_t bytes[4];
  Read(e->offset + 8, sizeof bytes, bytes);
  return LoadBE32(bytes);
}

void ZOLProfile::GetMediaWhitePoint(int32_t out[3]) {
  if (ReadXYZTag(FourCC("wtpt"), out)) return;
  std::memcpy(out, header_.illuminant, sizeof header_.illuminant);
}

void ZOLProfile::GetDate(ZOLDateTime* out) {
  std::memcpy(out, header_.dateTime, sizeof *out);
  const ZOLProfileTagEntry* e = FindTagEntry(FourCC("calt"));
  if (!e || e->size != 20 || GetTagType(FourCC("calt")) != FourCC("dtim")) return;
  uint8_t bytes[12];
  Read(e->offset + 8, sizeof bytes, bytes);
  const ZOLDateTime calibrated{LoadBE16(bytes),     LoadBE16(bytes + 2), LoadBE16(bytes + 4),
                               LoadBE16(bytes + 6), LoadBE16(bytes + 8), LoadBE16(bytes + 10)};
  if (CompareDateTime(&calibrated, out) > 0) *out = calibrated;
}

void ZOLProfileTagStream::Read(uint64_t count, uint8_t* destination) {
  if (count > tagSize_ || position > tagSize_ - count) Throw(kErrBPro);
  // An empty read has nothing to fetch; the profile kinds refuse empty ranges.
  if (count == 0) return;
  const uint64_t at = tagOffset_ + position;
  if (at > 0xFFFFFFFFu) Throw(kErrBPro);
  profile_->Read(uint32_t(at), count, destination);
  position += count;
}

}  // namespace zol
