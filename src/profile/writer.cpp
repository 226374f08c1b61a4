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

// The numeric fields of the header as (offset, width); everything else (profile ID, reserved
// bytes) is raw bytes and keeps its order.
struct HeaderField {
  uint8_t offset;
  uint8_t width;
};
constexpr HeaderField kHeaderFields[] = {
    {0, 4},  {4, 4},  {8, 4},  {12, 4}, {16, 4}, {20, 4}, {24, 2}, {26, 2}, {28, 2}, {30, 2},
    {32, 2}, {34, 2}, {36, 4}, {40, 4}, {44, 4}, {48, 4}, {52, 4}, {56, 4}, {60, 4}, {64, 4},
    {68, 4}, {72, 4}, {76, 4}, {80, 4},
};

// Elements are counted with a 31-bit mask, so sizes of 2 GB or more cannot be placed.
constexpr uint64_t kMaxElementSize = 0x7FFFFFFC;

uint64_t PaddedElementSize(uint32_t size) { return (uint64_t(size) + 3) & kMaxElementSize; }

void PutDate(uint8_t header[kICCHeaderSize], const ZOLDateTime& date) {
  const uint16_t fields[6] = {date.year, date.month, date.day, date.hour, date.minute, date.second};
  std::memcpy(header + icc_header::kDate, fields, sizeof fields);
}

}  // namespace

void CProfileTag::AddSignature(uint32_t signature) {
  if (signatureCount >= kMaxSignatures) Throw(kErrParm);
  signatures[signatureCount++] = signature;
}

void CProfileTag::SetSignatures(uint32_t first, uint32_t second, uint32_t third) {
  signatures[0] = first;
  if (second) AddSignature(second);
  if (third) AddSignature(third);
}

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

uint32_t HeaderU32(const uint8_t header[kICCHeaderSize], uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, header + offset, 4);
  return v;
}

void SetHeaderU32(uint8_t header[kICCHeaderSize], uint32_t offset, uint32_t value) {
  std::memcpy(header + offset, &value, 4);
}

void SwapWriterHeader(uint8_t header[kICCHeaderSize]) {
  for (const HeaderField& f : kHeaderFields) {
    uint8_t* p = header + f.offset;
    if (f.width == 4) {
      std::swap(p[0], p[3]);
      std::swap(p[1], p[2]);
    } else {
      std::swap(p[0], p[1]);
    }
  }
}

void RestrictHeaderToV2(uint8_t header[kICCHeaderSize]) {
  if (HeaderU32(header, icc_header::kVersion) > kV2MaxVersion)
    SetHeaderU32(header, icc_header::kVersion, kV2MaxVersion);
  std::memset(header + icc_header::kProfileID, 0, icc_header::kProfileIDSize);
  std::memset(header + icc_header::kReserved, 0, icc_header::kReservedSize);
}

CProfileWriter::CProfileWriter(ZOLGlobals* context, uint32_t deviceClass, uint32_t colorSpace,
                               uint32_t pcs, uint32_t intent, const ZOLDateTime* date)
    : context_(context) {
  using namespace icc_header;
  std::memset(header_, 0, sizeof header_);
  SetHeaderU32(header_, kSize, kFirstTagTableSize);
  SetHeaderU32(header_, kCMM, kWriterCMM);
  SetHeaderU32(header_, kVersion, kWriterVersion);
  SetHeaderU32(header_, kDeviceClass, deviceClass);
  SetHeaderU32(header_, kColorSpace, colorSpace);
  SetHeaderU32(header_, kPCS, pcs);
  ZOLDateTime now{};
  if (!date) {
    FillDateTimeNumber(&now, true);
    date = &now;
  }
  PutDate(header_, *date);
  SetHeaderU32(header_, kMagic, FourCC("acsp"));
  SetHeaderU32(header_, kPlatform, FourCC("APPL"));
  SetHeaderU32(header_, kManufacturer, FourCC("none"));
  SetHeaderU32(header_, kIntent, intent);
  for (uint32_t i = 0; i < 3; ++i) SetHeaderU32(header_, kIlluminant + 4 * i, kD50Words[i]);
  SetHeaderU32(header_, kCreator, kWriterCMM);
}

CProfileWriter::CProfileWriter(ZOLGlobals* context, const uint8_t header[kICCHeaderSize])
    : context_(context) {
  std::memcpy(header_, header, sizeof header_);
  SetHeaderU32(header_, icc_header::kSize, kFirstTagTableSize);
}

void CProfileWriter::SetPCS(uint32_t pcs) {
  if (pcs == FourCC("XYZ ") || pcs == FourCC("Lab ")) SetHeaderU32(header_, icc_header::kPCS, pcs);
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
  tags_[tagCount_++] = tag;
  SetHeaderU32(header_, icc_header::kSize, uint32_t(grown));
}

void CProfileWriter::Write(ZOLStream& stream) {
  uint8_t fileHeader[kICCHeaderSize];
  std::memcpy(fileHeader, header_, sizeof fileHeader);
  SwapWriterHeader(fileHeader);
  stream.Write(sizeof fileHeader, fileHeader);

  uint32_t entries = 0;
  for (uint32_t t = 0; t < tagCount_; ++t) entries += tags_[t]->signatureCount;
  stream.WriteU32(entries);

  uint32_t sizes[kMaxTags];
  uint64_t offset = kFirstTagTableSize + uint64_t(kTagEntrySize) * entries;
  for (uint32_t t = 0; t < tagCount_; ++t) {
    CProfileTag* tag = tags_[t];
    sizes[t] = tag->GetSize();
    for (uint32_t s = 0; s < tag->signatureCount; ++s) {
      stream.WriteU32(tag->signatures[s]);
      stream.WriteU32(uint32_t(offset));
      stream.WriteU32(sizes[t]);
    }
    offset += PaddedElementSize(sizes[t]);
  }

  for (uint32_t t = 0; t < tagCount_; ++t) {
    tags_[t]->Write(stream);
    if (sizes[t] % 4) stream.WriteZeros(4 - sizes[t] % 4);
  }
}

}  // namespace zol
