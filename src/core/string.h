// The engine's string: one reference-counted object with an ASCII form (8-bit text) and any
// number of UTF-16 texts, each tagged with a language and a country. Strings are made once and
// never change; every maker assembles a complete payload first and then wraps it.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/pooled.h"
#include "zol/fourcc.h"

namespace zol {

class ZOLGlobals;

// Language and country codes: two ASCII letters packed as first x 256 + second; 0 is none.
constexpr uint16_t PackCode(char first, char second) {
  return uint16_t((uint8_t(first) << 8) | uint8_t(second));
}
inline constexpr uint16_t kLanguageEnglish = PackCode('e', 'n');
inline constexpr uint16_t kCountryUS = PackCode('U', 'S');

// The other member of the language's alias pair ("no"/"nb", "he"/"iw"), else the language.
uint16_t AlternateLanguage(uint16_t language);

struct ZOLLocalizedText {
  uint16_t language;
  uint16_t alternateLanguage;
  uint16_t country;
  uint16_t reserved;
  char16_t* text;  // NUL-terminated, owned
};
static_assert(sizeof(ZOLLocalizedText) == 16);

// The forms of a string. A plain record: it owns its memory (all of it from the context's
// data-block allocation) but frees it only through Clear, so that builders and strings decide
// who owns it.
struct ZOLStringPayload {
  char* ascii = nullptr;  // NUL-terminated, owned; null when there is no ASCII form
  uint32_t count = 0;     // localized texts in use
  uint32_t capacity = 0;  // records allocated
  ZOLLocalizedText* texts = nullptr;

  // Grows the record array to exactly n records; 'memF' when n records exceed 32 bits of bytes.
  void Reserve(ZOLGlobals* context, uint32_t n);
  // Stores a copy of text; null does nothing. Every maker sets the ASCII form at most once.
  void SetASCII(ZOLGlobals* context, const char* text);
  // Appends a copy of text with its tags; null does nothing. The array grows by one record.
  void AddLocalized(ZOLGlobals* context, const char16_t* text, uint16_t language,
                    uint16_t country);
  void AddUnicode(ZOLGlobals* context, const char16_t* text) { AddLocalized(context, text, 0, 0); }
  void Clear(ZOLGlobals* context) noexcept;

  // The first text tagged with language and country, else the first of the language, else the
  // first whose alias is the language; null when none.
  const char16_t* FindText(uint16_t language, uint16_t country) const;
  // The English (US) text, else the first one; null without records.
  const char16_t* Unicode() const;
  // More than one record, or one record with a language or a country.
  bool HasLocalizedForms() const;
  // Sets the ASCII form to the approximation, with escapes, of Unicode().
  void DeriveASCII(ZOLGlobals* context);
};

// Assembles a payload; frees it on destruction unless it was detached.
class ZOLStringBuilder {
 public:
  explicit ZOLStringBuilder(ZOLGlobals* context) : context_(context) {}
  // Takes ownership of a payload made elsewhere.
  ZOLStringBuilder(ZOLGlobals* context, const ZOLStringPayload& adopted)
      : context_(context), payload_(adopted) {}
  ~ZOLStringBuilder() {
    if (owns_) payload_.Clear(context_);
  }
  ZOLStringBuilder(const ZOLStringBuilder&) = delete;
  ZOLStringBuilder& operator=(const ZOLStringBuilder&) = delete;

  ZOLStringPayload& Payload() { return payload_; }
  ZOLGlobals* Context() const { return context_; }
  bool Owns() const { return owns_; }
  // Hands the payload out; the builder no longer frees it.
  ZOLStringPayload Detach() {
    owns_ = false;
    return payload_;
  }

 private:
  bool owns_ = true;
  ZOLGlobals* context_;
  ZOLStringPayload payload_;
};

class ZOLString : public ZOLPooled {
 public:
  // Takes the builder's payload once the object exists; a failure before that leaves the
  // payload with the builder, which frees it.
  ZOLString(ZOLGlobals* context, ZOLStringBuilder& builder);
  ~ZOLString() override;

  const char* ASCII() const { return payload_.ascii; }
  // The text for the context's language and country options; null when none fits.
  const char16_t* Localized() const;
  const char16_t* Unicode() const { return payload_.Unicode(); }
  bool HasASCII() const { return ASCII() != nullptr; }
  bool HasLocalized() const { return Localized() != nullptr; }
  bool HasUnicode() const { return Unicode() != nullptr; }
  const ZOLStringPayload& Payload() const { return payload_; }

  // Copy-out of a form into buffer (may be null) of size characters: at most size - 1
  // characters and a terminator; needed (may be null) gets the characters copied + 1, which is
  // size + 1 when the form did not fit. A missing form throws 'noA ', 'noL ' or 'noU '; a form
  // that did not fit throws 'strO' after the terminated prefix is written.
  void CopyASCII(char* buffer, uint32_t* needed, uint32_t size) const;
  void CopyLocalized(char16_t* buffer, uint32_t* needed, uint32_t size) const;
  void CopyUnicode(char16_t* buffer, uint32_t* needed, uint32_t size) const;

  // Ordering for lists shown to the host: the host's comparison procedure when it has one,
  // else the case-folded ASCII approximations with an exact tie-break. Answers -1, 0 or 1, or
  // the host's result.
  int32_t Compare(const ZOLString& other) const;
  // CompareTextForms over both ASCII forms and both Unicode texts.
  int32_t CompareExact(const ZOLString& other) const;
  bool Equals(const ZOLString& other) const { return CompareExact(other) == 0; }
  // Both have ASCII forms and they are byte-equal.
  bool EqualsASCII(const ZOLString& other) const;
  // This string's Unicode text equals the other's ASCII form, each byte read through the Mac
  // Roman or the Windows-1252 table.
  bool UnicodeMatchesASCII(const ZOLString& other) const;

 private:
  ZOLStringPayload payload_;
};

// Holds one counted reference: adopts on construction, releases on destruction.
using ZOLStringRef = ZOLRef<ZOLString>;

// A non-null, non-empty text of bytes 32..126 only.
bool IsPrintableASCII(const char* text);

// Makers: each answers a new reference to a new string and, when it fails, throws and leaves
// nothing allocated.

// Copies of the given forms, deriving nothing: the UTF-16 text becomes one record without
// language or country.
ZOLString* CreateString(ZOLGlobals* context, const char* ascii, const char16_t* unicode);
// Takes over the payload's memory; the payload is freed when the object cannot be made.
ZOLString* CreateStringFromPayload(ZOLGlobals* context, const ZOLStringPayload& payload);
// A new string with the same forms as source: its ASCII form and each of its texts with their
// language and country, in order; nothing is derived.
ZOLString* CreateStringCopy(ZOLGlobals* context, const ZOLString& source);
// One UTF-16 record; the ASCII form is the given one when it is printable ASCII, else derived
// from the UTF-16 text.
ZOLString* CreateStringFromUnicode(ZOLGlobals* context, const char16_t* unicode,
                                   const char* ascii);
// 8-bit text through the Mac Roman table ('MSFT': Windows-1252); the ASCII form is derived.
ZOLString* CreateStringFromBytes(ZOLGlobals* context, const char* bytes, uint32_t encoding);
// The ScriptCode text of a version-2 description (script 0 Roman, 1 Japanese).
ZOLString* CreateStringFromScriptBytes(ZOLGlobals* context, const char* bytes, uint16_t script,
                                       const char* ascii);
// The text of 'text' and 'desc' tags: 'MSFT' text that is not printable ASCII is read in the
// ANSI code page.
ZOLString* CreateStringFromSystemBytes(ZOLGlobals* context, const char* bytes,
                                       uint32_t encoding);

}  // namespace zol
