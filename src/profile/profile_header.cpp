// Header and tag table: the one validation that every profile passes before anybody sees it.
// It checks structure (magic, tag count, every tag's range) and nothing of the content.
#include <algorithm>
#include <cstring>

#include "core/globals.h"
#include "core/memory.h"
#include "profile/big_endian.h"
#include "profile/profile.h"
#include "zol/fourcc.h"

namespace zol {

void SwapProfileHeader(uint8_t header[kProfileHeaderSize]) {
  auto swap32 = [&](int at) {
    uint32_t v;
    std::memcpy(&v, header + at, 4);
    v = __builtin_bswap32(v);
    std::memcpy(header + at, &v, 4);
  };
  auto swap16 = [&](int at) {
    uint16_t v;
    std::memcpy(&v, header + at, 2);
    v = __builtin_bswap16(v);
    std::memcpy(header + at, &v, 2);
  };
  for (int at = 0; at <= 20; at += 4) swap32(at);
  for (int at = 24; at <= 34; at += 2) swap16(at);
  for (int at = 36; at <= 80; at += 4) swap32(at);
}

int CompareTagSignatures(const ZOLProfileTagEntry* a, const ZOLProfileTagEntry* b) {
  const int32_t sa = int32_t(a->signature);
  const int32_t sb = int32_t(b->signature);
  return sa < sb ? -1 : (sa == sb ? 0 : 1);
}

void ZOLProfile::Load() {
  uint8_t raw[kProfileHeaderSize];
  Read(0, kProfileHeaderSize, raw);
  SwapProfileHeader(raw);
  std::memcpy(&header_, raw, kProfileHeaderSize);
  if (header_.magic != FourCC("acsp")) Throw(kErrBPro);
  std::memcpy(storedID_, header_.profileID, 16);

  uint8_t countBytes[4];
  Read(kProfileHeaderSize, 4, countBytes);
  const uint32_t count = LoadBE32(countBytes);
  if (count == 0 || count > kMaxTagCount) Throw(kErrBPro);

  // count is at most 4096, so neither product below can overflow.
  const uint64_t tableBytes = uint64_t(count) * kTagEntrySize;
  const uint64_t tableEnd = kTagTableStart + tableBytes;
  ZOLTempBuffer rawTable(Owner(), tableBytes);
  Read(kTagTableStart, tableBytes, rawTable.data());

  tags_ = static_cast<ZOLProfileTagEntry*>(
      Owner()->AllocBuffer(uint64_t(count) * sizeof(ZOLProfileTagEntry)));
  const uint64_t profileSize = header_.size;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = rawTable.data() + uint64_t(i) * kTagEntrySize;
    const uint32_t signature = LoadBE32(e);
    const uint64_t offset = LoadBE32(e + 4);
    const uint64_t size = LoadBE32(e + 8);
    if (offset < tableEnd) Throw(kErrBPro);
    if (offset > profileSize) Throw(kErrBPro);
    if (size > profileSize) Throw(kErrBPro);
    if (offset + size > profileSize) Throw(kErrBPro);  // 64-bit sum of two 32-bit values
    tags_[i] = ZOLProfileTagEntry{signature, uint32_t(offset), uint32_t(size), 0, 0};
  }
  tagCount_ = count;
  // A stable sort keeps entries of equal signature in file order, so lookups and rebuilt
  // copies agree on which of them comes first.
  std::stable_sort(tags_, tags_ + count, [](const ZOLProfileTagEntry& a,
                                            const ZOLProfileTagEntry& b) {
    return CompareTagSignatures(&a, &b) < 0;
  });
}

uint32_t ZOLProfile::GetChannelCount() {
  if (channelCount_) return channelCount_;
  struct Space {
    uint32_t code;
    uint32_t channels;
  };
  static constexpr Space kSpaces[] = {
      {FourCC("GRAY"), 1},  {FourCC("2CLR"), 2},  {FourCC("RGB "), 3},  {FourCC("Lab "), 3},
      {FourCC("XYZ "), 3},  {FourCC("YCbr"), 3},  {FourCC("3CLR"), 3},  {FourCC("CMYK"), 4},
      {FourCC("4CLR"), 4},  {FourCC("5CLR"), 5},  {FourCC("6CLR"), 6},  {FourCC("7CLR"), 7},
      {FourCC("8CLR"), 8},  {FourCC("9CLR"), 9},  {FourCC("ACLR"), 10}, {FourCC("BCLR"), 11},
      {FourCC("CCLR"), 12}, {FourCC("DCLR"), 13}, {FourCC("ECLR"), 14}, {FourCC("FCLR"), 15},
  };
  for (const Space& s : kSpaces) {
    if (s.code == header_.colorSpace) return channelCount_ = s.channels;
  }
  Throw(kErrBPro);
}

}  // namespace zol
