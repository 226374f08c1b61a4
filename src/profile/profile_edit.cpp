// Profile edits. A loaded profile may be shared by host handles, transforms and caches, so an
// edit makes a new profile: a delta over the old one when bytes of fixed size and place change
// (intent, header), a rebuilt memory copy when the tag table changes. Both keep the ICC
// profile ID correct for profiles that carry one.
#include <cstring>
#include <optional>

#include "core/checked_copy.h"
#include "core/globals.h"
#include "core/md5.h"
#include "core/memory.h"
#include "profile/big_endian.h"
#include "profile/profile.h"

namespace zol {
namespace {

// The bytes and table of a profile being laid out anew: a loaded profile, or an intermediate
// image in memory (a removal on its way to becoming a replacement).
struct ProfileImage {
  uint32_t size = 0;
  uint32_t count = 0;
  const ZOLProfileTagEntry* entries = nullptr;  // table order
  ZOLProfile* profile = nullptr;
  const uint8_t* bytes = nullptr;

  // Copies [offset, offset + length) to dst. Empty ranges are common (the data before the
  // first tag's, after the last tag's, or the whole data area when a shared tag goes) and have
  // nothing to fetch: the profile kinds refuse them, so they are skipped.
  void Read(uint64_t offset, uint64_t length, uint8_t* dst) const {
    if (length == 0) return;
    if (profile) {
      profile->Read(uint32_t(offset), length, dst);
    } else {
      if (offset > size || length > size - offset) Throw(kErrParm);
      CheckedCopy(bytes + offset, dst, length, length);
    }
  }

  uint64_t TableEnd() const { return kTagTableStart + uint64_t(count) * kTagEntrySize; }
};

ProfileImage ImageOf(ZOLProfile* profile) {
  ProfileImage image;
  image.size = profile->ProfileSize();
  image.count = profile->TagCount();
  image.entries = profile->TagTable();
  image.profile = profile;
  return image;
}

void StoreEntry(uint8_t* at, uint32_t signature, uint64_t offset, uint64_t size) {
  StoreBE32(at, signature);
  StoreBE32(at + 4, uint32_t(offset));
  StoreBE32(at + 8, uint32_t(size));
}

// Whether another entry's data overlap the data of entry index, with its size raised to a
// multiple of 4. Entries are told apart by position, not signature, so that a duplicate entry
// of the same signature over the same data keeps those data.
bool DataUsedElsewhere(const ProfileImage& image, uint32_t index) {
  const ZOLProfileTagEntry& e = image.entries[index];
  const uint64_t start = e.offset;
  const uint64_t end = start + RoundUpTo4(e.size);
  for (uint32_t i = 0; i < image.count; ++i) {
    if (i == index) continue;
    const uint64_t otherStart = image.entries[i].offset;
    const uint64_t otherEnd = otherStart + image.entries[i].size;
    if (otherStart < end && otherEnd > start) return true;
  }
  return false;
}

// Lays out image without entry index into out; the new table also goes into outEntries.
// Answers the new size.
uint32_t LayOutRemoval(ZOLGlobals* context, const ProfileImage& image, uint32_t index,
                       std::optional<ZOLTempBuffer>& out,
                       std::optional<ZOLTempBuffer>& outEntries) {
  const uint64_t S = image.size;
  const uint32_t n = image.count;
  const ZOLProfileTagEntry& removed = image.entries[index];
  uint64_t c0 = S;
  uint64_t c1 = S;
  if (!DataUsedElsewhere(image, index)) {
    c0 = removed.offset;
    const uint64_t end = c0 + RoundUpTo4(removed.size);
    c1 = end < S ? end : S;
  }
  if (S < kTagEntrySize || c1 < c0 || S - kTagEntrySize < c1 - c0) Throw(kErrBPro);
  if (n == 0 || c0 < image.TableEnd()) Throw(kErrBPro);
  const uint64_t cut = c1 - c0;
  const uint64_t newSize = S - kTagEntrySize - cut;

  out.emplace(context, newSize);
  outEntries.emplace(context, uint64_t(n - 1) * sizeof(ZOLProfileTagEntry));
  uint8_t* dst = out->data();
  auto* entries = reinterpret_cast<ZOLProfileTagEntry*>(outEntries->data());

  StoreBE32(dst, uint32_t(newSize));
  image.Read(4, kProfileHeaderSize - 4, dst + 4);
  StoreBE32(dst + kProfileHeaderSize, n - 1);
  uint8_t* table = dst + kTagTableStart;
  uint32_t written = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (i == index) continue;
    const ZOLProfileTagEntry& e = image.entries[i];
    // An entry at c0 itself can only be an empty one (anything larger would share the cut
    // data); it stays in front of the bytes that follow the cut.
    const uint64_t offset = e.offset <= c0 ? e.offset - kTagEntrySize : e.offset - kTagEntrySize - cut;
    StoreEntry(table + uint64_t(written) * kTagEntrySize, e.signature, offset, e.size);
    entries[written] = ZOLProfileTagEntry{e.signature, uint32_t(offset), e.size, 0, 0};
    ++written;
  }
  const uint64_t dataStart = kTagTableStart + uint64_t(n - 1) * kTagEntrySize;
  const uint64_t before = c0 - image.TableEnd();
  image.Read(image.TableEnd(), before, dst + dataStart);
  image.Read(c1, S - c1, dst + dataStart + before);
  return uint32_t(newSize);
}

// Lays out image plus one tag at its end into out. Answers the new size.
uint32_t LayOutAddition(ZOLGlobals* context, const ProfileImage& image, uint32_t signature,
                        uint32_t size, const uint8_t* data, std::optional<ZOLTempBuffer>& out) {
  const uint64_t S = image.size;
  const uint32_t n = image.count;
  const uint64_t newOffset = RoundUpTo4(S + kTagEntrySize);
  const uint64_t padded = RoundUpTo4(size);
  const uint64_t newSize = newOffset + padded;
  if (newOffset > 0xFFFFFFFFu || padded > 0xFFFFFFFFu || newSize > 0xFFFFFFFFu) Throw(kErrBPro);
  if (n >= 0xFFFFFFFFu || S < image.TableEnd()) Throw(kErrBPro);

  out.emplace(context, newSize);
  uint8_t* dst = out->data();
  StoreBE32(dst, uint32_t(newSize));
  image.Read(4, kProfileHeaderSize - 4, dst + 4);
  StoreBE32(dst + kProfileHeaderSize, n + 1);
  uint8_t* table = dst + kTagTableStart;
  for (uint32_t i = 0; i < n; ++i) {
    const ZOLProfileTagEntry& e = image.entries[i];
    StoreEntry(table + uint64_t(i) * kTagEntrySize, e.signature, uint64_t(e.offset) + kTagEntrySize,
               e.size);
  }
  StoreEntry(table + uint64_t(n) * kTagEntrySize, signature, newOffset, size);
  // Every old tag keeps its data, 12 bytes further on.
  const uint64_t dataStart = image.TableEnd() + kTagEntrySize;
  image.Read(image.TableEnd(), S - image.TableEnd(), dst + dataStart);
  const uint64_t oldEnd = S + kTagEntrySize;
  std::memset(dst + oldEnd, 0, newOffset - oldEnd);
  CheckedCopy(data, dst + newOffset, newSize - newOffset, size);
  std::memset(dst + newOffset + size, 0, padded - size);
  return uint32_t(newSize);
}

}  // namespace

// The ID is rewritten when the old profile carries one or is of a version that should.
ZOLProfile* ZOLProfile::Rebuild(int removeIndex, uint32_t addSignature, uint32_t addSize,
                                const uint8_t* addData, bool add) {
  ZOLGlobals* context = Owner();
  const ProfileImage image = ImageOf(this);
  std::optional<ZOLTempBuffer> removal, removalEntries, addition;
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  ProfileImage next = image;
  if (removeIndex >= 0) {
    size = LayOutRemoval(context, image, uint32_t(removeIndex), removal, removalEntries);
    bytes = removal->data();
    // The intermediate image of a replacement is never loaded: replacing the only tag passes
    // through a table of no entries, which is no profile.
    next = ProfileImage{};
    next.size = size;
    next.count = image.count - 1;
    next.entries = reinterpret_cast<const ZOLProfileTagEntry*>(removalEntries->data());
    next.bytes = bytes;
  }
  if (add) {
    size = LayOutAddition(context, next, addSignature, addSize, addData, addition);
    bytes = addition->data();
  }
  uint8_t* out = const_cast<uint8_t*>(bytes);
  if ((header_.version >> 24) >= 3 || !IsNullProfileID(storedID_)) WriteProfileID(out, size);
  return MakeMemoryProfileCopy(context, out, size);
}

ZOLProfile* ZOLProfile::AddTag(uint32_t signature, uint32_t size, const uint8_t* data) {
  if (size && !data) Throw(kErrParm);
  return Rebuild(-1, signature, size, data, true);
}

ZOLProfile* ZOLProfile::RemoveTag(uint32_t signature) {
  const ZOLProfileTagEntry* e = FindTagEntry(signature);
  if (!e) {
    Retain();
    return this;
  }
  return Rebuild(int(e - TagTable()), 0, 0, nullptr, false);
}

ZOLProfile* ZOLProfile::EditIntent(uint32_t intent) {
  if (intent == header_.intent) {
    Retain();
    return this;
  }
  uint8_t bytes[4];
  StoreBE32(bytes, intent);
  // The profile ID does not cover the intent, so it stays as it is.
  return MakeDeltaProfile(Owner(), this, 64, 4, bytes);
}

ZOLProfile* ZOLProfile::EditHeader(const ZOLProfileHeader* header) {
  if (!header) Throw(kErrParm);
  if (header->size != header_.size || header->magic != header_.magic ||
      std::memcmp(header->reserved, header_.reserved, sizeof header_.reserved) != 0)
    Throw(kErrParm);
  if (std::memcmp(header, &header_, sizeof header_) == 0) {
    Retain();
    return this;
  }
  uint8_t fileOrder[kProfileHeaderSize];
  std::memcpy(fileOrder, header, sizeof fileOrder);
  SwapProfileHeader(fileOrder);
  if ((header->version >> 24) >= 3 || !IsNullProfileID(header->profileID)) {
    uint8_t id[16];
    ComputeProfileID(fileOrder, id);
    std::memcpy(fileOrder + 84, id, sizeof id);
  }
  return MakeDeltaProfile(Owner(), this, 0, kProfileHeaderSize, fileOrder);
}

ZOLProfile* ZOLProfile::EditTag(uint32_t signature, uint32_t size, const uint8_t* data) {
  if (size && !data) Throw(kErrParm);
  const ZOLProfileTagEntry* e = FindTagEntry(signature);
  const uint32_t current = e ? e->size : 0;
  if (size == current) {
    if (size == 0) {
      Retain();
      return this;
    }
    bool same;
    {
      ZOLProfileDataLock lock(this, e->offset, e->size);
      same = std::memcmp(lock.Data(), data, size) == 0;
    }
    if (same) {
      Retain();
      return this;
    }
  }
  if (!e) return AddTag(signature, size, data);
  if (size == 0) return RemoveTag(signature);
  // A present tag, also an empty one, is replaced in one rebuild: the new data go to the end.
  return Rebuild(int(e - TagTable()), signature, size, data, true);
}

}  // namespace zol
