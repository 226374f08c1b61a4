// Text tags: 'text', 'desc' and 'mluc' decoded into engine strings, and the profile's
// description, copyright and other texts read through them.
//
// Every count and length read from a tag is combined with the others in 64 bits and checked
// against the tag's size before any buffer is sized by it, so a lying count costs nothing.
#include "profile/text_tags.h"

#include <cstring>
#include <memory>

#include "core/exception.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/stream.h"
#include "core/string.h"
#include "profile/big_endian.h"
#include "profile/profile.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

constexpr uint32_t kTypeText = FourCC("text");
constexpr uint32_t kTypeDesc = FourCC("desc");
constexpr uint32_t kTypeMluc = FourCC("mluc");

// 'text': type, reserved, then the bytes.
constexpr uint32_t kTextHeader = 8;
// 'mluc': type, reserved, count, record size, then the records.
constexpr uint32_t kMlucMinimum = 28;
constexpr uint32_t kMlucRecords = 16;
constexpr uint32_t kMlucMinRecordSize = 12;
// 'desc': type, reserved, ASCII count, then the parts; a well-formed tag is A + 2U + 90 bytes.
constexpr uint32_t kDescMinimum = 13;
constexpr uint32_t kDescASCII = 12;
constexpr uint64_t kDescFixedBytes = 90;
constexpr uint32_t kScriptCodeBytes = 67;

// The lenient reading of a 'desc' tag: the NUL-terminated bytes from offset 12, when a NUL lies
// in bytes 13 to the end.
ZOLString* DecodeDescriptionBytes(ZOLGlobals* context, const uint8_t* tag, uint32_t size,
                                  uint32_t platform) {
  if (size < kDescMinimum) Throw(kErrBPro);
  if (!std::memchr(tag + kDescMinimum, 0, size - kDescMinimum)) Throw(kErrBPro);
  return CreateStringFromSystemBytes(context, reinterpret_cast<const char*>(tag + kDescASCII),
                                     platform);
}

// The strict reading of a 'desc' tag; null when the tag does not follow the layout, so that
// the caller reads it leniently. Stream overruns throw 'eof '.
ZOLString* DecodeStrictDescription(ZOLGlobals* context, const uint8_t* tag, uint32_t size) {
  ZOLPtrStream stream(tag, size);
  if (stream.ReadU32() != kTypeDesc || stream.ReadU32() != 0) return nullptr;
  const uint64_t asciiCount = stream.ReadU32();
  if (asciiCount < 2) return nullptr;
  // The ASCII part must lie inside the tag, end in its NUL and hold no earlier one.
  if (asciiCount > size - kDescASCII) return nullptr;
  const char* ascii = reinterpret_cast<const char*>(tag + kDescASCII);
  if (ascii[asciiCount - 1] != 0 || strnlen(ascii, asciiCount) != asciiCount - 1) return nullptr;
  stream.position = kDescASCII + asciiCount;

  stream.ReadU32();  // Unicode language code, not used
  const uint64_t unicodeCount = stream.ReadU32();
  if (uint64_t(size) != asciiCount + 2 * unicodeCount + kDescFixedBytes) return nullptr;

  if (unicodeCount == 0) {
    const uint16_t script = stream.ReadU16();
    const uint8_t count = stream.ReadU8();
    uint8_t scriptText[kScriptCodeBytes + 1] = {};
    stream.Read(kScriptCodeBytes, scriptText);
    if (count < 1 || count > kScriptCodeBytes || scriptText[0] == 0) return nullptr;
    return CreateStringFromScriptBytes(context, reinterpret_cast<const char*>(scriptText),
                                       script, ascii);
  }

  // The size check above bounds the count by the tag: the buffer is at most the tag's size.
  const uint64_t units = unicodeCount + 1;
  ZOLTempBuffer buffer(context, units * sizeof(char16_t));
  char16_t* text = reinterpret_cast<char16_t*>(buffer.data());
  for (uint64_t i = 0; i < unicodeCount; ++i) {
    text[i] = char16_t(stream.ReadU16());
    if (text[i] == 0 && i + 1 < unicodeCount) return nullptr;
  }
  text[unicodeCount] = 0;

  // A byte order mark: big-endian text is kept, little-endian text is swapped.
  char16_t* start = text;
  if (*start == 0xFEFF) {
    ++start;
  } else if (*start == 0xFFFE) {
    ++start;
    for (char16_t* p = start; *p; ++p) *p = char16_t((*p >> 8) | (*p << 8));
  }
  if (*start == 0) return nullptr;

  stream.ReadU16();  // ScriptCode code
  if (stream.ReadU8() > kScriptCodeBytes) return nullptr;

  // A Unicode part that only widens the 8-bit ASCII bytes (each byte taken unsigned or
  // sign-extended) is no Unicode text: the bytes are read in the platform's encoding instead.
  bool equal = true;
  bool wide = false;
  size_t i = 0;
  for (; start[i] && ascii[i]; ++i) {
    const uint16_t unit = start[i];
    const uint8_t byte = uint8_t(ascii[i]);
    const uint16_t extended = uint16_t(int16_t(int8_t(byte)));
    if (unit != byte && unit != extended) {
      equal = false;
      break;
    }
    if (unit > 0x7F) wide = true;
  }
  if (equal && start[i] == 0 && ascii[i] == 0 && wide) return nullptr;
  return CreateStringFromUnicode(context, start, ascii);
}

uint32_t TagType(const uint8_t* tag, uint32_t size) { return size >= 4 ? LoadBE32(tag) : 0; }

}  // namespace

ZOLString* DecodeTextType(ZOLGlobals* context, const uint8_t* tag, uint32_t size,
                          uint32_t platform) {
  if (size < kTextHeader + 1) Throw(kErrBPro);
  const uint64_t length = size - kTextHeader;
  ZOLTempBuffer text(context, length + 1);
  std::memcpy(text.data(), tag + kTextHeader, length);
  text.data()[length] = 0;
  return CreateStringFromSystemBytes(context, reinterpret_cast<const char*>(text.data()),
                                     platform);
}

ZOLString* DecodeMultiLocalizedUnicodeType(ZOLGlobals* context, const uint8_t* tag,
                                           uint32_t size) {
  if (size < kMlucMinimum) Throw(kErrBPro);
  const uint64_t count = LoadBE32(tag + 8);
  const uint64_t recordSize = LoadBE32(tag + 12);
  const uint64_t recordBytes = count * recordSize;  // two 32-bit factors: no 64-bit overflow
  if (recordBytes > 0xFFFFFFFFu || recordBytes + kMlucRecords > 0xFFFFFFFFu) Throw(kErrBPro);
  if (recordSize < kMlucMinRecordSize) Throw(kErrBPro);
  const uint64_t recordsEnd = kMlucRecords + recordBytes;
  if (count == 0 || size < recordsEnd) Throw(kErrBPro);

  ZOLStringBuilder builder(context);
  ZOLStringPayload& payload = builder.Payload();
  payload.Reserve(context, uint32_t(count));
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* record = tag + kMlucRecords + i * recordSize;
    const uint16_t language = LoadBE16(record);
    const uint16_t country = LoadBE16(record + 2);
    const uint64_t length = LoadBE32(record + 4);
    const uint64_t offset = LoadBE32(record + 8);
    if (length & 1) Throw(kErrBPro);
    if (offset < recordsEnd) Throw(kErrBPro);
    if (offset + length > 0xFFFFFFFFu || offset + length > size) Throw(kErrBPro);
    if (length >= 0xFFFFFFFEu) Throw(kErrBPro);
    const uint64_t units = length / 2;
    ZOLTempBuffer buffer(context, length + 2);
    char16_t* text = reinterpret_cast<char16_t*>(buffer.data());
    for (uint64_t u = 0; u < units; ++u) text[u] = char16_t(LoadBE16(tag + offset + 2 * u));
    text[units] = 0;
    payload.AddLocalized(context, text, language, country);
  }
  payload.DeriveASCII(context);
  return CreateStringFromPayload(context, builder.Detach());
}

ZOLString* DecodeTextDescriptionType(ZOLGlobals* context, const uint8_t* tag, uint32_t size,
                                     uint32_t platform) {
  if (size < kDescMinimum) Throw(kErrBPro);
  try {
    if (ZOLString* strict = DecodeStrictDescription(context, tag, size)) return strict;
  } catch (const ZOLException& e) {
    if (IsResourceFailure(e.code)) throw;
  }
  return DecodeDescriptionBytes(context, tag, size, platform);
}

ZOLString* DecodeTextTag(ZOLGlobals* context, const uint8_t* tag, uint32_t size,
                         uint32_t platform, uint32_t defaultType) {
  if (size < 4) Throw(kErrBPro);
  uint32_t type = LoadBE32(tag);
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (type) {
      case kTypeDesc:
        return DecodeTextDescriptionType(context, tag, size, platform);
      case kTypeMluc:
        return DecodeMultiLocalizedUnicodeType(context, tag, size);
      case kTypeText:
        return DecodeTextType(context, tag, size, platform);
      default:
        type = defaultType;  // the bytes are read as if they were of the default type
    }
  }
  Throw(kErrBPro);
}

ZOLString* DecodeProfileDescription(ZOLGlobals* context, const uint8_t* tag, uint32_t size,
                                    uint32_t platform) {
  ZOLStringRef text;
  try {
    text.Reset(DecodeTextTag(context, tag, size, platform, kTypeDesc));
  } catch (const ZOLException& e) {
    if (e.code == kErrBPro) Throw(kErrBDes);
    throw;
  }
  auto empty8 = [](const char* s) { return s && !*s; };
  auto empty16 = [](const char16_t* s) { return s && !*s; };
  if (empty8(text->ASCII()) || empty16(text->Unicode()) || empty16(text->Localized()))
    Throw(kErrBDes);
  return text.Detach();
}

ZOLString* DecodeProfileDescriptionPair(ZOLGlobals* context, const uint8_t* desc,
                                        const uint8_t* dscm, uint32_t descSize,
                                        uint32_t dscmSize, uint32_t platform) {
  if (descSize != 0 && TagType(desc, descSize) == kTypeDesc && dscmSize != 0 &&
      TagType(dscm, dscmSize) == kTypeMluc) {
    ZOLStringRef d(DecodeProfileDescription(context, desc, descSize, platform));
    try {
      ZOLStringRef m(DecodeProfileDescription(context, dscm, dscmSize, platform));
      // The 'mluc' text says the same and adds its localized forms.
      if (m->Equals(*d.get())) return m.Detach();
    } catch (const ZOLException& e) {
      if (IsResourceFailure(e.code)) throw;
    }
    return d.Detach();
  }
  if (descSize != 0) return DecodeProfileDescription(context, desc, descSize, platform);
  if (dscmSize != 0) return DecodeProfileDescription(context, dscm, dscmSize, platform);
  Throw(kErrBPro);
}

// ---- the profile's texts --------------------------------------------------------------------

ZOLString* ZOLProfile::GetDescription() {
  const ZOLProfileTagEntry* desc = FindTagEntry(FourCC("desc"));
  const ZOLProfileTagEntry* dscm = FindTagEntry(FourCC("dscm"));
  const uint32_t descSize = desc ? desc->size : 0;
  const uint32_t dscmSize = dscm ? dscm->size : 0;
  const uint32_t platform = Header().platform;
  if (descSize != 0 && dscmSize != 0) {
    ZOLProfileDataLock descLock(this, desc->offset, descSize);
    ZOLProfileDataLock dscmLock(this, dscm->offset, dscmSize);
    return DecodeProfileDescriptionPair(Owner(), descLock.Data(), dscmLock.Data(), descSize,
                                        dscmSize, platform);
  }
  const ZOLProfileTagEntry* one = descSize != 0 ? desc : (dscmSize != 0 ? dscm : nullptr);
  if (!one) Throw(kErrBPro);
  ZOLProfileDataLock lock(this, one->offset, one->size);
  return DecodeProfileDescription(Owner(), lock.Data(), one->size, platform);
}

ZOLString* ZOLProfile::GetCopyright() {
  const ZOLProfileTagEntry* cprt = FindTagEntry(FourCC("cprt"));
  if (!cprt || cprt->size < kTextHeader + 1) Throw(kErrBPro);
  ZOLProfileDataLock lock(this, cprt->offset, cprt->size);
  return DecodeTextTag(Owner(), lock.Data(), cprt->size, Header().platform, kTypeText);
}

ZOLString* ZOLProfile::ReadTextTag(uint32_t signature) {
  const ZOLProfileTagEntry* entry = FindTagEntry(signature);
  if (!entry || entry->size < kTextHeader + 1) return nullptr;
  try {
    ZOLProfileDataLock lock(this, entry->offset, entry->size);
    return DecodeTextTag(Owner(), lock.Data(), entry->size, Header().platform, kTypeDesc);
  } catch (const ZOLException& e) {
    if (IsResourceFailure(e.code)) throw;
    return nullptr;
  }
}

}  // namespace zol
