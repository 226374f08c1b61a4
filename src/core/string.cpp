#include "core/string.h"

#include <cstring>
#include <limits>
#include <string>

#include "core/encodings.h"
#include "core/globals.h"
#include "core/statics.h"

namespace zol {
namespace {

constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

template <class Char>
uint64_t TextLength(const Char* text) {
  uint64_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The copy-out rule shared by the three forms. The count runs one ahead of what is copied, so
// a text that does not fit reports size + 1, not its full length: callers that want the full
// length ask with no buffer and the largest size.
template <class Char>
void CopyOut(const Char* text, Char* buffer, uint32_t* needed, uint32_t size) {
  uint64_t n = 0;
  const Char* p = text;
  for (; *p != 0; ++p) {
    ++n;
    if (n >= size) break;
    if (buffer) buffer[n - 1] = *p;
  }
  const bool truncated = *p != 0;
  if (buffer && size >= 1) buffer[truncated ? size - 1 : n] = 0;
  if (needed) *needed = uint32_t(n + 1);
  if (truncated) Throw(kErrStrO);
}

}  // namespace

uint16_t AlternateLanguage(uint16_t language) {
  for (size_t i = 0; i < std::size(kLanguageAliases); i += 2) {
    if (kLanguageAliases[i] == language) return kLanguageAliases[i + 1];
    if (kLanguageAliases[i + 1] == language) return kLanguageAliases[i];
  }
  return language;
}

void ZOLStringPayload::Reserve(ZOLGlobals* context, uint32_t n) {
  if (capacity >= n) return;
  if (uint64_t(n) * sizeof(ZOLLocalizedText) > kMax32) Throw(kErrMemF);
  auto* grown =
      static_cast<ZOLLocalizedText*>(context->AllocBuffer(uint64_t(n) * sizeof(ZOLLocalizedText)));
  if (count) std::memcpy(grown, texts, count * sizeof(ZOLLocalizedText));
  for (uint32_t i = count; i < n; ++i) grown[i] = ZOLLocalizedText{0, 0, 0, 0, nullptr};
  context->FreeBuffer(texts);
  texts = grown;
  capacity = n;
}

void ZOLStringPayload::SetASCII(ZOLGlobals* context, const char* text) {
  if (!text) return;
  const uint64_t length = std::strlen(text);
  if (length + 1 > kMax32) Throw(kErrParm);
  auto* copy = static_cast<char*>(context->AllocBuffer(length + 1));
  std::memcpy(copy, text, length + 1);
  ascii = copy;
}

void ZOLStringPayload::AddLocalized(ZOLGlobals* context, const char16_t* text, uint16_t language,
                                    uint16_t country) {
  if (!text) return;
  const uint64_t bytes = (TextLength(text) + 1) * sizeof(char16_t);
  if (uint64_t(count) + 1 > kMax32 || bytes > kMax32) Throw(kErrParm);
  Reserve(context, count + 1);
  auto* copy = static_cast<char16_t*>(context->AllocBuffer(bytes));
  std::memcpy(copy, text, bytes);
  texts[count] = ZOLLocalizedText{language, AlternateLanguage(language), country, 0, copy};
  ++count;
}

void ZOLStringPayload::Clear(ZOLGlobals* context) noexcept {
  context->FreeBuffer(ascii);
  ascii = nullptr;
  for (uint32_t i = 0; i < count; ++i) context->FreeBuffer(texts[i].text);
  context->FreeBuffer(texts);
  texts = nullptr;
  count = capacity = 0;
}

const char16_t* ZOLStringPayload::FindText(uint16_t language, uint16_t country) const {
  for (uint32_t i = 0; i < count; ++i)
    if (texts[i].language == language && texts[i].country == country) return texts[i].text;
  for (uint32_t i = 0; i < count; ++i)
    if (texts[i].language == language) return texts[i].text;
  for (uint32_t i = 0; i < count; ++i)
    if (texts[i].alternateLanguage == language) return texts[i].text;
  return nullptr;
}

const char16_t* ZOLStringPayload::Unicode() const {
  if (count == 0) return nullptr;
  if (const char16_t* english = FindText(kLanguageEnglish, kCountryUS)) return english;
  return texts[0].text;
}

bool ZOLStringPayload::HasLocalizedForms() const {
  return count > 1 || (count == 1 && (texts[0].language != 0 || texts[0].country != 0));
}

void ZOLStringPayload::DeriveASCII(ZOLGlobals* context) {
  const std::string derived = DeriveASCIIForm(Unicode());
  SetASCII(context, derived.c_str());
}

ZOLString::ZOLString(ZOLGlobals* context, ZOLStringBuilder& builder)
    : ZOLPooled(context, nullptr), payload_(builder.Detach()) {}

ZOLString::~ZOLString() { payload_.Clear(Owner()); }

const char16_t* ZOLString::Localized() const {
  const ZOLOptions& options = Owner()->options;
  return payload_.FindText(options.language, options.country);
}

void ZOLString::CopyASCII(char* buffer, uint32_t* needed, uint32_t size) const {
  const char* text = ASCII();
  if (!text) Throw(kErrNoA);
  CopyOut(text, buffer, needed, size);
}

void ZOLString::CopyLocalized(char16_t* buffer, uint32_t* needed, uint32_t size) const {
  const char16_t* text = Localized();
  if (!text) Throw(kErrNoL);
  CopyOut(text, buffer, needed, size);
}

void ZOLString::CopyUnicode(char16_t* buffer, uint32_t* needed, uint32_t size) const {
  const char16_t* text = Unicode();
  if (!text) Throw(kErrNoU);
  CopyOut(text, buffer, needed, size);
}

bool IsPrintableASCII(const char* text) {
  if (!text || !*text) return false;
  for (const char* p = text; *p; ++p)
    if (uint8_t(*p) < 32 || uint8_t(*p) > 126) return false;
  return true;
}

ZOLString* CreateStringFromPayload(ZOLGlobals* context, const ZOLStringPayload& payload) {
  ZOLStringBuilder owner(context, payload);
  return new (&context->MemoryProcs()) ZOLString(context, owner);
}

ZOLString* CreateStringCopy(ZOLGlobals* context, const ZOLString& source) {
  const ZOLStringPayload& from = source.Payload();
  ZOLStringBuilder builder(context);
  ZOLStringPayload& to = builder.Payload();
  to.SetASCII(context, from.ascii);
  if (from.count) to.Reserve(context, from.count);
  for (uint32_t i = 0; i < from.count; ++i)
    to.AddLocalized(context, from.texts[i].text, from.texts[i].language, from.texts[i].country);
  return new (&context->MemoryProcs()) ZOLString(context, builder);
}

ZOLString* CreateString(ZOLGlobals* context, const char* ascii, const char16_t* unicode) {
  ZOLStringBuilder builder(context);
  builder.Payload().SetASCII(context, ascii);
  builder.Payload().AddUnicode(context, unicode);
  return new (&context->MemoryProcs()) ZOLString(context, builder);
}

ZOLString* CreateStringFromUnicode(ZOLGlobals* context, const char16_t* unicode,
                                   const char* ascii) {
  ZOLStringBuilder builder(context);
  ZOLStringPayload& payload = builder.Payload();
  payload.AddUnicode(context, unicode);
  if (IsPrintableASCII(ascii))
    payload.SetASCII(context, ascii);
  else
    payload.DeriveASCII(context);
  return new (&context->MemoryProcs()) ZOLString(context, builder);
}

ZOLString* CreateStringFromBytes(ZOLGlobals* context, const char* bytes, uint32_t encoding) {
  if (!bytes) Throw(kErrParm);
  const std::u16string text = BytesToUnicode(bytes, encoding);
  return CreateStringFromUnicode(context, text.c_str(), nullptr);
}

ZOLString* CreateStringFromScriptBytes(ZOLGlobals* context, const char* bytes, uint16_t script,
                                       const char* ascii) {
  if (!bytes) Throw(kErrParm);
  const std::u16string text = ScriptBytesToUnicode(bytes, script);
  return CreateStringFromUnicode(context, text.c_str(), ascii);
}

ZOLString* CreateStringFromSystemBytes(ZOLGlobals* context, const char* bytes,
                                       uint32_t encoding) {
  if (!bytes) Throw(kErrParm);
  // Every road of the conversion (the ANSI code page, or the byte table when that fails)
  // ends in a UTF-16 text whose ASCII form is derived.
  const std::u16string text = SystemBytesToUnicode(bytes, encoding);
  return CreateStringFromUnicode(context, text.c_str(), nullptr);
}

}  // namespace zol
