#include "environment/settings.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "core/exception.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/statics.h"
#include "core/string.h"
#include "environment/environment_services.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "profile/big_endian.h"
#include "profile/profile.h"
#include "profile/profile_procs.h"

namespace zol {
namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFull;

constexpr uint32_t kTypeProfile = FourCC("prof");
constexpr uint32_t kTypeString = FourCC("stri");
constexpr uint32_t kTypeLocalized = FourCC("colm");
constexpr uint32_t kTypeNumber = FourCC("ui32");

bool IsKnownKind(uint32_t kind) { return kind == FourCC("QzCs") || kind == FourCC("QzPs"); }

// Keys that describe a file rather than the settings in it: a file's own are read, never
// written back.
bool IsPersistentWhenLoaded(uint32_t key) {
  return key != FourCC("name") && key != FourCC("desc") && key != FourCC("wNam") &&
         (key >> 24) != uint32_t(' ');
}

ZOLProfile* ProfileOf(const ZOLSettingsEntry& e) {
  return reinterpret_cast<ZOLProfile*>(uintptr_t(e.value));
}
ZOLString* StringOf(const ZOLSettingsEntry& e) {
  return reinterpret_cast<ZOLString*>(uintptr_t(e.value));
}
uint64_t AsValue(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

// ---- writing -------------------------------------------------------------------------------

void PutU16(std::string& out, uint16_t v) {
  out.push_back(char(v >> 8));
  out.push_back(char(v));
}

void PutU32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(v >> shift));
}

void PutUnits(std::string& out, const char16_t* text, uint64_t units) {
  for (uint64_t i = 0; i < units; ++i) PutU16(out, uint16_t(text[i]));
}

// The local date and time now; all zeros when the clock or the conversion is unavailable.
void CurrentLocalDate(uint16_t out[6]) {
  std::memset(out, 0, 6 * sizeof(uint16_t));
  int64_t seconds = 0;
  int32_t nanoseconds = 0;
  if (!CurrentTime(&seconds, &nanoseconds)) return;
  std::tm local{};
  {
    std::lock_guard<std::mutex> lock(LocalTimeLock());
    if (!LocalTimeOf(seconds, &local)) return;
  }
  out[0] = uint16_t(local.tm_year + 1900);
  out[1] = uint16_t(local.tm_mon + 1);
  out[2] = uint16_t(local.tm_mday);
  out[3] = uint16_t(local.tm_hour);
  out[4] = uint16_t(local.tm_min);
  out[5] = uint16_t(local.tm_sec);
}

uint64_t StringPayloadSize(const ZOLString* s) {
  if (!s) return 0;
  uint64_t size = 8;
  if (s->ASCII()) size += std::strlen(s->ASCII()) + 1;
  const ZOLStringPayload& p = s->Payload();
  if (p.HasLocalizedForms()) {
    for (uint32_t i = 0; i < p.count; ++i) size += 8 + 2 * CountUTF16Units(p.texts[i].text);
  } else {
    size += 2 * CountUTF16Units(s->Unicode());
  }
  return size;
}

uint64_t PayloadSize(const ZOLSettingsEntry& e) {
  switch (e.type) {
    case kTypeNumber: return 4;
    case kTypeProfile: return ProfileOf(e) ? ProfileOf(e)->ProfileSize() : 0;
    case kTypeString: return StringPayloadSize(StringOf(e));
    default: return e.size;
  }
}

void PutStringBlock(std::string& out, const ZOLString* s) {
  if (!s) {
    PutU32(out, kTypeString);
    PutU32(out, 0);
    return;
  }
  const char* ascii = s->ASCII();
  const uint32_t a = ascii ? uint32_t(std::strlen(ascii) + 1) : 0;
  const ZOLStringPayload& p = s->Payload();
  if (p.HasLocalizedForms()) {
    PutU32(out, kTypeLocalized);
    PutU32(out, 0);
    PutU32(out, p.count);
    PutU32(out, a);
    out.append(ascii ? ascii : "", a);
    for (uint32_t i = 0; i < p.count; ++i) {
      const uint64_t c = CountUTF16Units(p.texts[i].text);
      PutU16(out, p.texts[i].language);
      PutU16(out, p.texts[i].country);
      PutU32(out, uint32_t(c));
      PutUnits(out, p.texts[i].text, c);
    }
    return;
  }
  const char16_t* unicode = s->Unicode();
  const uint64_t u = CountUTF16Units(unicode);
  PutU32(out, kTypeString);
  PutU32(out, 0);
  PutU32(out, a);
  PutU32(out, uint32_t(u));
  out.append(ascii ? ascii : "", a);
  PutUnits(out, unicode, u);
}

void PutBlock(std::string& out, const ZOLSettingsEntry& e) {
  const size_t start = out.size();
  switch (e.type) {
    case kTypeProfile: {
      PutU32(out, kTypeProfile);
      PutU32(out, 0);
      if (ZOLProfile* p = ProfileOf(e)) {
        ZOLProfileDataLock bytes(p, 0, p->ProfileSize());
        out.append(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
      }
      break;
    }
    case kTypeNumber:
      PutU32(out, kTypeNumber);
      PutU32(out, 0);
      PutU32(out, uint32_t(e.value));
      break;
    case kTypeString: PutStringBlock(out, StringOf(e)); break;
    default:
      PutU32(out, e.type);
      PutU32(out, 0);
      if (e.size) out.append(reinterpret_cast<const char*>(uintptr_t(e.value)), e.size);
      break;
  }
  out.resize(start + RoundUpTo4(out.size() - start), '\0');
}

// ---- reading -------------------------------------------------------------------------------

// A block from the context's allocation procedure, freed unless handed on.
class OwnedBlock {
 public:
  OwnedBlock(ZOLGlobals* context, uint64_t size)
      : context_(context), data_(static_cast<uint8_t*>(context->AllocBuffer(size))) {}
  ~OwnedBlock() { context_->FreeBuffer(data_); }
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;
  uint8_t* data() const { return data_; }
  uint8_t* Detach() {
    uint8_t* d = data_;
    data_ = nullptr;
    return d;
  }

 private:
  ZOLGlobals* context_;
  uint8_t* data_;
};

// The payload of a tag (its block after type and zero word), read whole. The size was checked
// against the file when it was parsed.
void ReadPayload(ZOLFile& file, const ZOLSettingsTag& tag, uint8_t* out) {
  file.Seek(uint64_t(tag.offset) + kSettingsTagBlockHeader);
  file.Read(out, tag.size - kSettingsTagBlockHeader);
}

const ZOLSettingsTag& CheckedTag(const ZOLSettingsContainer& c, uint32_t index) {
  if (index >= c.tagCount) Throw(kErrParm);
  const ZOLSettingsTag& tag = c.tags[index];
  if (tag.size < kSettingsTagBlockHeader) Throw(kErrISet);
  return tag;
}

std::u16string UnitsAt(const uint8_t* p, uint64_t units) {
  std::u16string text(size_t(units), u'\0');
  for (uint64_t i = 0; i < units; ++i) text[size_t(i)] = char16_t(LoadBE16(p + 2 * i));
  return text;
}

ZOLString* DecodeStri(ZOLGlobals* context, const uint8_t* p, uint64_t size) {
  if (size < 8) Throw(kErrISet);
  const uint64_t a = LoadBE32(p);
  const uint64_t u = LoadBE32(p + 4);
  if (2 * u > kMax32 || a + 2 * u > kMax32 || size != a + 2 * u + 8) Throw(kErrISet);
  if (a == 0 && u == 0) Throw(kErrISet);
  const uint8_t* ascii = p + 8;
  const uint8_t* units = ascii + a;
  if (a > 0 && ascii[a - 1] != 0) Throw(kErrISet);
  if (u > 0 && LoadBE16(units + 2 * (u - 1)) != 0) Throw(kErrISet);
  const std::u16string unicode = UnitsAt(units, u);
  return CreateString(context, a ? reinterpret_cast<const char*>(ascii) : nullptr,
                      u ? unicode.c_str() : nullptr);
}

ZOLString* DecodeColm(ZOLGlobals* context, const uint8_t* p, uint64_t size) {
  if (size < 8) Throw(kErrISet);
  const uint32_t n = LoadBE32(p);
  const uint64_t a = LoadBE32(p + 4);
  if (a >= 0xFFFFFFF8u || a + 8 > size || (n == 0 && a == 0)) Throw(kErrISet);
  if (a > 0 && p[8 + a - 1] != 0) Throw(kErrISet);
  // Every record is checked before anything is made for it: each one must lie in the payload,
  // so n never decides an allocation on its own.
  uint64_t at = 8 + a;
  for (uint32_t k = 0; k < n; ++k) {
    if (at + 8 > size) Throw(kErrISet);
    const uint64_t c = LoadBE32(p + at + 4);
    if (c == 0 || 2 * c > kMax32 || at + 8 + 2 * c > size) Throw(kErrISet);
    if (LoadBE16(p + at + 8 + 2 * (c - 1)) != 0) Throw(kErrISet);
    at += 8 + 2 * c;
  }
  if (at != size) Throw(kErrISet);

  ZOLStringBuilder builder(context);
  if (a > 0) builder.Payload().SetASCII(context, reinterpret_cast<const char*>(p + 8));
  builder.Payload().Reserve(context, n);
  at = 8 + a;
  for (uint32_t k = 0; k < n; ++k) {
    const uint16_t language = LoadBE16(p + at);
    const uint16_t country = LoadBE16(p + at + 2);
    const uint64_t c = LoadBE32(p + at + 4);
    const std::u16string text = UnitsAt(p + at + 8, c);
    builder.Payload().AddLocalized(context, text.c_str(), language, country);
    at += 8 + 2 * c;
  }
  return CreateStringFromPayload(context, builder.Detach());
}

}  // namespace

uint64_t CountUTF16Units(const char16_t* text) {
  if (!text) return 0;
  return std::char_traits<char16_t>::length(text) + 1;
}

uint32_t SettingsFileTypeCode(uint32_t kind) { return IsKnownKind(kind) ? kind : 0; }

// ---- the container -------------------------------------------------------------------------

ZOLSettingsContainer::~ZOLSettingsContainer() { context_->FreeBuffer(tags); }

void ZOLSettingsContainer::AllocateTags(uint32_t n) {
  tags = static_cast<ZOLSettingsTag*>(context_->AllocBuffer(uint64_t(n) * sizeof(ZOLSettingsTag)));
  tagCount = n;
}

void ZOLSettingsContainer::Parse(ZOLFile& file, uint64_t fileSize) {
  static_assert(sizeof(ZOLSettingsTag) == kSettingsTagEntrySize);
  file.Seek(0);
  uint8_t start[8];
  file.Read(start, sizeof start);

  if (LoadBE32(start) == FourCC("QzCs") && LoadBE32(start + 4) == 1) {
    const uint32_t n = file.ReadBigEndianU32();
    // Each entry takes at least its 12 bytes of key, type and length.
    if (n > kFlatSettingsMaxEntries || 12 + 12 * uint64_t(n) > fileSize) Throw(kErrISet);
    kind = FourCC("QzCs");
    date = ZOLDateTime{};
    AllocateTags(n);
    uint64_t at = 12;
    for (uint32_t i = 0; i < n; ++i) {
      file.Seek(at);
      const uint32_t key = file.ReadBigEndianU32();
      file.ReadBigEndianU32();  // the type, read again when the entry is loaded
      const uint64_t length = file.ReadBigEndianU32();
      // The length is the file's own claim: it must fit the file, and the block it describes
      // (type and length fields included) must fit the 32-bit size of a tag.
      if (at + 12 + length > fileSize || length + 8 > kMax32 || at + 4 > kMax32) Throw(kErrISet);
      tags[i] = ZOLSettingsTag{key, uint32_t(at + 4), uint32_t(length + 8)};
      at += 12 + length;
    }
    return;
  }

  file.Seek(0);
  uint8_t header[kSettingsHeaderSize];
  file.Read(header, sizeof header);
  if ((LoadBE32(header + 8) & 0xFFFF0000u) != kSettingsVersion) Throw(kErrVSet);
  kind = LoadBE32(header + 36);
  const uint16_t fields[6] = {LoadBE16(header + 24), LoadBE16(header + 26), LoadBE16(header + 28),
                              LoadBE16(header + 30), LoadBE16(header + 32), LoadBE16(header + 34)};
  date = ZOLDateTime{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
  const uint64_t claimedSize = LoadBE32(header);

  const uint32_t n = file.ReadBigEndianU32();
  const uint64_t tableEnd = kSettingsTableStart + uint64_t(n) * kSettingsTagEntrySize;
  // The header's size is the file's own claim; the table and every tag must also lie in the
  // bytes that are really there.
  if (n > fileSize / kSettingsTagEntrySize || uint64_t(n) * kSettingsTagEntrySize > kMax32 ||
      tableEnd > fileSize)
    Throw(kErrISet);
  const uint64_t end = std::min(claimedSize, fileSize);
  AllocateTags(n);
  if (n) file.Read(tags, uint64_t(n) * kSettingsTagEntrySize);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&tags[i]);
    const ZOLSettingsTag tag{LoadBE32(raw), LoadBE32(raw + 4), LoadBE32(raw + 8)};
    const uint64_t tagEnd = uint64_t(tag.offset) + tag.size;
    if (tagEnd > kMax32 || tag.offset < tableEnd || tagEnd > end) Throw(kErrISet);
    tags[i] = tag;
  }
}

uint32_t ReadSettingsTagType(const ZOLSettingsContainer& container, ZOLFile& file,
                             uint32_t index) {
  const ZOLSettingsTag& tag = CheckedTag(container, index);
  file.Seek(tag.offset);
  return file.ReadBigEndianU32();
}

ZOLString* ReadSettingsString(const ZOLSettingsContainer& container, ZOLFile& file,
                              uint32_t index) {
  const uint32_t type = ReadSettingsTagType(container, file, index);
  if (type != kTypeString && type != kTypeLocalized) Throw(kErrISet);
  const ZOLSettingsTag& tag = container.tags[index];
  const uint64_t size = tag.size - kSettingsTagBlockHeader;
  if (size == 0) return nullptr;
  ZOLGlobals* context = container.Context();
  ZOLTempBuffer payload(context, size);
  ReadPayload(file, tag, payload.data());
  return type == kTypeString ? DecodeStri(context, payload.data(), size)
                             : DecodeColm(context, payload.data(), size);
}

ZOLString* ReadSettingsHeaderAndName(ZOLGlobals* context, const ZOLFilePath& path,
                                     ZOLDateTime* date, uint32_t* kind) {
  ZOLFile file;
  file.OpenForRead(path);
  uint64_t time = 0, size = 0;
  if (!file.GetTimeAndSize(&time, &size)) Throw(kErrIO);
  ZOLSettingsContainer container(context);
  container.Parse(file, size);
  if (date) *date = container.date;
  if (kind) *kind = container.kind;
  for (uint32_t i = 0; i < container.tagCount; ++i)
    if (container.tags[i].key == FourCC("name")) return ReadSettingsString(container, file, i);
  return nullptr;
}

// ---- the object ----------------------------------------------------------------------------

int CompareSettingsEntries(const ZOLSettingsEntry& a, const ZOLSettingsEntry& b) {
  auto keyClass = [](uint32_t key) {
    return key == FourCC("name") ? 1 : key == FourCC("desc") ? 2 : 3;
  };
  auto typeClass = [](uint32_t type) {
    return type == kTypeString ? 1 : type == kTypeNumber ? 2 : type == kTypeProfile ? 3 : 4;
  };
  if (keyClass(a.key) != keyClass(b.key)) return keyClass(a.key) < keyClass(b.key) ? -1 : 1;
  if (typeClass(a.type) != typeClass(b.type)) return typeClass(a.type) < typeClass(b.type) ? -1 : 1;
  const int32_t ka = int32_t(a.key), kb = int32_t(b.key);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

ZOLSettings::ZOLSettings(ZOLGlobals* context, uint32_t kind)
    : ZOLPooled(context, nullptr), kind_(kind) {}

ZOLSettings* ZOLSettings::Create(ZOLGlobals* context, uint32_t kind) {
  if (!IsKnownKind(kind)) Throw(kErrParm);
  ZOLSettings* settings = new (&context->MemoryProcs()) ZOLSettings(context, kind);
  ZOLRef<ZOLSettings> held(settings);
  settings->Grow();
  return held.Detach();
}

ZOLSettings::~ZOLSettings() {
  ReleaseReferences();
  Owner()->FreeBuffer(entries_);
}

void ZOLSettings::Validate(ZOLGlobals* context) {
  ZOLPooled::Validate(context);
  for (uint32_t i = 0; i < count_; ++i) {
    const ZOLSettingsEntry& e = entries_[i];
    if (e.type == kTypeProfile && ProfileOf(e)) CheckHandle(ProfileOf(e), context);
    if (e.type == kTypeString && StringOf(e)) CheckHandle(StringOf(e), context);
  }
}

void ZOLSettings::ReleaseEntry(ZOLGlobals* context, ZOLSettingsEntry& e) noexcept {
  switch (e.type) {
    case kTypeProfile:
      if (ProfileOf(e)) ProfileOf(e)->Release();
      break;
    case kTypeString:
      if (StringOf(e)) StringOf(e)->Release();
      break;
    case kTypeNumber: break;
    default: context->FreeBuffer(reinterpret_cast<void*>(uintptr_t(e.value))); break;
  }
  e.value = 0;
}

void ZOLSettings::ReleaseReferences() {
  for (uint32_t i = 0; i < count_; ++i) ReleaseEntry(Owner(), entries_[i]);
  count_ = 0;
}

void ZOLSettings::Grow() {
  const uint64_t capacity = capacity_ ? uint64_t(capacity_) * 2 : 32;
  const uint64_t bytes = capacity * sizeof(ZOLSettingsEntry);
  if (bytes > kMax32) Throw(kErrISet);
  auto* grown = static_cast<ZOLSettingsEntry*>(Owner()->AllocBuffer(bytes));
  if (count_) std::memcpy(grown, entries_, count_ * sizeof(ZOLSettingsEntry));
  Owner()->FreeBuffer(entries_);
  entries_ = grown;
  capacity_ = uint32_t(capacity);
}

void ZOLSettings::SetEntry(const ZOLSettingsEntry& entry) {
  for (uint32_t i = 0; i < count_; ++i) {
    if (entries_[i].key != entry.key) continue;
    ZOLSettingsEntry old = entries_[i];
    entries_[i] = entry;
    ReleaseEntry(Owner(), old);
    return;
  }
  if (count_ == capacity_) {
    try {
      Grow();
    } catch (...) {
      ZOLSettingsEntry dropped = entry;
      ReleaseEntry(Owner(), dropped);
      throw;
    }
  }
  entries_[count_++] = entry;
}

bool ZOLSettings::FindEntry(uint32_t key, ZOLSettingsEntry* out) const {
  for (uint32_t i = 0; i < count_; ++i) {
    if (entries_[i].key == key) {
      *out = entries_[i];
      return true;
    }
  }
  return false;
}

ZOLProfile* ZOLSettings::GetProfile(uint32_t key, bool* missing) {
  *missing = false;
  ZOLSettingsEntry e;
  if (!FindEntry(key, &e)) {
    *missing = true;
    return nullptr;
  }
  ZOLProfile* profile = nullptr;
  uint32_t status = kOK;
  switch (e.type) {
    case kTypeProfile:
      if (ProfileOf(e)) ProfileOf(e)->AddRef();
      return ProfileOf(e);
    case kTypeNumber:
      if (e.value == 0) return nullptr;
      status = ProfileFromCode(Owner(), &profile, uint32_t(e.value));
      break;
    case kTypeString:
      if (!StringOf(e)) return nullptr;
      status = ProfileFromDescription(Owner(), &profile, StringOf(e));
      break;
    default: *missing = true; return nullptr;
  }
  if (status != kOK) {
    if (profile) profile->Release();
    Throw(status);
  }
  return profile;
}

ZOLString* ZOLSettings::GetString(uint32_t key, bool* missing) {
  ZOLSettingsEntry e;
  *missing = !FindEntry(key, &e) || e.type != kTypeString;
  if (*missing || !StringOf(e)) return nullptr;
  StringOf(e)->AddRef();
  return StringOf(e);
}

uint32_t ZOLSettings::GetUnsigned32(uint32_t key, bool* missing) {
  ZOLSettingsEntry e;
  *missing = !FindEntry(key, &e) || e.type != kTypeNumber;
  return *missing ? 0 : uint32_t(e.value);
}

void ZOLSettings::SetProfile(uint32_t key, ZOLProfile* profile) {
  if (profile) profile->AddRef();
  SetEntry(ZOLSettingsEntry{key, kTypeProfile, AsValue(profile), 0, 1});
}

void ZOLSettings::SetString(uint32_t key, ZOLString* string) {
  if (string) string->AddRef();
  SetEntry(ZOLSettingsEntry{key, kTypeString, AsValue(string), 0, 1});
}

void ZOLSettings::SetUnsigned32(uint32_t key, uint32_t value) {
  SetEntry(ZOLSettingsEntry{key, kTypeNumber, value, 0, 1});
}

void ZOLSettings::Load(const ZOLFilePath& path) {
  ZOLGlobals* context = Owner();
  ZOLFile file;
  file.OpenForRead(path);
  uint64_t time = 0, fileSize = 0;
  if (!file.GetTimeAndSize(&time, &fileSize)) Throw(kErrIO);
  ZOLSettingsContainer container(context);
  container.Parse(file, fileSize);
  if (container.kind != kind_) Throw(kErrISet);

  for (uint32_t i = 0; i < container.tagCount; ++i) {
    const ZOLSettingsTag& tag = CheckedTag(container, i);
    const uint32_t payloadSize = tag.size - kSettingsTagBlockHeader;
    ZOLSettingsEntry entry{tag.key, ReadSettingsTagType(container, file, i), 0, 0,
                           uint8_t(IsPersistentWhenLoaded(tag.key))};
    switch (entry.type) {
      case kTypeString:
      case kTypeLocalized:
        entry.value = AsValue(ReadSettingsString(container, file, i));
        entry.type = kTypeString;
        break;
      case kTypeProfile:
        if (payloadSize) {
          ZOLTempBuffer bytes(context, payloadSize);
          ReadPayload(file, tag, bytes.data());
          ZOLProfile* profile = nullptr;
          const uint32_t status = MakeBufferProfile(context, &profile, bytes.data(), payloadSize);
          if (status != kOK) Throw(status);
          entry.value = AsValue(profile);
        }
        break;
      case kTypeNumber: {
        if (payloadSize != 4) Throw(kErrISet);
        uint8_t number[4];
        ReadPayload(file, tag, number);
        entry.value = LoadBE32(number);
        break;
      }
      default:
        if (payloadSize) {
          OwnedBlock block(context, payloadSize);
          ReadPayload(file, tag, block.data());
          entry.value = AsValue(block.Detach());
        }
        entry.size = payloadSize;
        break;
    }
    SetEntry(entry);
  }
}

void ZOLSettings::Save(const ZOLFilePath& path) {
  if (count_ > 1) {
    std::sort(entries_, entries_ + count_, [](const ZOLSettingsEntry& a, const ZOLSettingsEntry& b) {
      return CompareSettingsEntries(a, b) < 0;
    });
  }
  uint64_t fileSize = kSettingsTableStart;
  uint32_t saved = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    ZOLSettingsEntry& e = entries_[i];
    if (!e.persistent) continue;
    const uint64_t size = PayloadSize(e);
    // Every size and offset of the file is a 32-bit field.
    if (size + kSettingsTagBlockHeader > kMax32) Throw(kErrParm);
    e.size = uint32_t(size);
    fileSize += kSettingsTagEntrySize + kSettingsTagBlockHeader + RoundUpTo4(size);
    if (fileSize > kMax32) Throw(kErrParm);
    ++saved;
  }

  std::string out;
  out.reserve(size_t(fileSize));
  std::string header(kSettingsHeaderSize, '\0');
  StoreBE32(reinterpret_cast<uint8_t*>(header.data()), uint32_t(fileSize));
  StoreBE32(reinterpret_cast<uint8_t*>(header.data()) + 8, kSettingsVersion);
  uint16_t date[6];
  CurrentLocalDate(date);
  for (int k = 0; k < 6; ++k) {
    header[24 + 2 * k] = char(date[k] >> 8);
    header[25 + 2 * k] = char(date[k]);
  }
  StoreBE32(reinterpret_cast<uint8_t*>(header.data()) + 36, kind_);
  out += header;
  PutU32(out, saved);
  uint64_t offset = kSettingsTableStart + uint64_t(saved) * kSettingsTagEntrySize;
  for (uint32_t i = 0; i < count_; ++i) {
    const ZOLSettingsEntry& e = entries_[i];
    if (!e.persistent) continue;
    PutU32(out, e.key);
    PutU32(out, uint32_t(offset));
    PutU32(out, e.size + kSettingsTagBlockHeader);
    offset += kSettingsTagBlockHeader + RoundUpTo4(e.size);
  }
  for (uint32_t i = 0; i < count_; ++i)
    if (entries_[i].persistent) PutBlock(out, entries_[i]);

  // A new file, uniquely named in the target's folder, renamed over the target once complete:
  // two saves into one folder never share a temporary, and a failure leaves the target whole.
  ZOLFile file;
  file.CreateForWrite(path, SettingsFileTypeCode(kind_), FourCC("ZOL "));
  file.Write(out.data(), out.size());
  try {
    file.Close();
  } catch (const ZOLException& e) {
    if (IsResourceFailure(e.code)) throw;
    Throw(kErrFlck);
  }
}

}  // namespace zol
