/*
 * Builds an ICC profile from a header and a list of tag objects. The constructors fill the header
 * in host order, AddTag takes in each tag and grows the header's total size, and Write emits
 * header, tag table and elements in one pass. The stream is never sought back, so each tag must
 * report the same size and signatures in Write as in AddTag. Tags are held by pointer and must
 * outlive the last write.
 */
#include "profile/writer.h"

#include <cstring>
#include <ctime>
#include <mutex>

#include "core/exception.h"
#include "core/statics.h"
#include "platform/clock.h"
#include "profile/tag_encode.h"

namespace zol {
namespace {

// Elements are counted with a 31-bit mask, so sizes of 2 GB or more cannot be placed.
constexpr uint64_t kMaxElementSize = 0x7FFFFFFC;

// Rounds up to a multiple of four: 13 gives 16. Beyond the mask the result wraps, 0x7FFFFFFD
// giving 0, so AddTag checks the size before it relies on this.
uint64_t PaddedElementSize(uint32_t size) { return (uint64_t(size) + 3) & kMaxElementSize; }

}  // namespace

void CProfileTag::AddSignature(uint32_t signature) {
  if (signatureCount >= kMaxSignatures) Throw(kErrParm);
  signatures[signatureCount++] = signature;
}

// Slot 0 is overwritten without touching the count, while a nonzero second or third is appended. A
// repeated call therefore adds to the earlier extra signatures.
void CProfileTag::SetSignatures(uint32_t first, uint32_t second, uint32_t third) {
  signatures[0] = first;
  if (second) AddSignature(second);
  if (third) AddSignature(third);
}

// Gives local time, not UTC. Without withTime the hour, minute and second keep what the caller had
// in them.
void FillDateTimeNumber(ZOLDateTime* record, bool withTime) {
  int64_t seconds = 0;
  int32_t nanoseconds = 0;
  if (!CurrentTime(&seconds, &nanoseconds)) Throw(kErrParm);
  std::tm local{};
  {
    std::lock_guard<std::mutex> lock(LocalTimeLock());
    if (!LocalTimeOf(seconds, &local)) Throw(kErrParm);
  }
  record->year = uint16_t(local.tm_year + 1900);
  record->month = uint16_t(local.tm_mon + 1);
  record->day = uint16_t(local.tm_mday);
  if (withTime) {
    record->hour = uint16_t(local.tm_hour);
    record->minute = uint16_t(local.tm_min);
    record->second = uint16_t(local.tm_sec);
  }
}

// Lower versions stay as they are. The profile ID is cleared because version 2 has no such field
// and keeps those bytes zero.
void RestrictHeaderToV2(ZOLProfileHeader* header) {
  if (header->version > kV2MaxVersion) header->version = kV2MaxVersion;
  std::memset(header->profileID, 0, sizeof header->profileID);
  std::memset(header->reserved, 0, sizeof header->reserved);
}

CProfileWriter::CProfileWriter(ZOLGlobals* context, uint32_t deviceClass, uint32_t colorSpace,
                               uint32_t pcs, uint32_t intent, const ZOLDateTime* date)
    : context_(context) {
  std::memset(&header_, 0, sizeof header_);
  header_.size = kFirstTagTableSize;
  header_.cmm = kWriterCMM;
  header_.version = kWriterVersion;
  header_.deviceClass = deviceClass;
  header_.colorSpace = colorSpace;
  header_.pcs = pcs;
  ZOLDateTime now{};
  if (!date) {
    FillDateTimeNumber(&now, true);
    date = &now;
  }
  const uint16_t fields[6] = {date->year, date->month,  date->day,
                              date->hour, date->minute, date->second};
  std::memcpy(header_.dateTime, fields, sizeof fields);
  header_.magic = FourCC("acsp");
  header_.platform = FourCC("APPL");
  header_.manufacturer = FourCC("none");
  header_.intent = intent;
  for (uint32_t i = 0; i < 3; ++i) header_.illuminant[i] = int32_t(kD50Words[i]);
  header_.creator = kWriterCMM;
}

CProfileWriter::CProfileWriter(ZOLGlobals* context, const ZOLProfileHeader& header)
    : context_(context), header_(header) {
  header_.size = kFirstTagTableSize;
}

// Any other value is ignored without an error, and the earlier connection space stays.
void CProfileWriter::SetPCS(uint32_t pcs) {
  if (pcs == FourCC("XYZ ") || pcs == FourCC("Lab ")) header_.pcs = pcs;
}

void CProfileWriter::AddTag(CProfileTag* tag) {
  if (tagCount_ >= kMaxTags) Throw(kErrParm);
  const uint32_t elementSize = tag->GetSize();
  // An element beyond the 31-bit mask, or a total beyond the 32-bit size field, would make a
  // header that lies about the bytes that follow it.
  if (elementSize > kMaxElementSize) Throw(kErrParm);
  const uint64_t grown = uint64_t(ProfileSize()) + PaddedElementSize(elementSize) +
                         uint64_t(kTagEntrySize) * tag->signatureCount;
  if (grown > 0xFFFFFFFFu) Throw(kErrParm);
  // Reached only after every check, so a refused tag leaves list and size unchanged.
  tags_[tagCount_++] = tag;
  header_.size = uint32_t(grown);
}

void CProfileWriter::Write(ZOLStream& stream) {
  uint8_t fileHeader[kProfileHeaderSize];
  std::memcpy(fileHeader, &header_, sizeof fileHeader);
  // Only the copy is swapped; header_ stays in host order for further calls.
  SwapProfileHeader(fileHeader);
  stream.Write(sizeof fileHeader, fileHeader);

  uint32_t entries = 0;
  for (uint32_t t = 0; t < tagCount_; ++t) entries += tags_[t]->signatureCount;
  stream.WriteU32(entries);

  uint32_t sizes[kMaxTags];
  uint64_t offset = kFirstTagTableSize + uint64_t(kTagEntrySize) * entries;
  for (uint32_t t = 0; t < tagCount_; ++t) {
    CProfileTag* tag = tags_[t];
    sizes[t] = tag->GetSize();
    // Signatures of one tag share its offset and unpadded size, so the element is stored once.
    for (uint32_t s = 0; s < tag->signatureCount; ++s) {
      stream.WriteU32(tag->signatures[s]);
      stream.WriteU32(uint32_t(offset));
      stream.WriteU32(sizes[t]);
    }
    offset += PaddedElementSize(sizes[t]);
  }

  for (uint32_t t = 0; t < tagCount_; ++t) {
    tags_[t]->Write(stream);
    // A 13-byte element gets 3 zeros, matching the 16 bytes its offset step allowed.
    if (sizes[t] % 4) stream.WriteZeros(4 - sizes[t] % 4);
  }
}

ZOLProfile* CProfileWriter::Finish() {
  ZOLProfile* profile = nullptr;
  Serialize([&](const uint8_t* bytes, uint32_t size) {
    profile = MakeMemoryProfileCopy(context_, bytes, size);
  });
  return profile;
}

}  // namespace zol
