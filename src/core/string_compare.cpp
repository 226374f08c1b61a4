#include "core/string_compare.h"

#include <string_view>

#include "core/encodings.h"
#include "core/globals.h"
#include "core/string.h"

namespace zol {
namespace {

// One side of CompareTextForms: its UTF-16 text when it has one, else its bytes. The end of the
// text reads as 0 and is never passed.
class FormCursor {
 public:
  FormCursor(const char* ascii, const char16_t* unicode)
      : bytes_(reinterpret_cast<const uint8_t*>(ascii)), unicode_(unicode) {}
  bool ReadsUnicode() const { return unicode_ != nullptr; }
  uint16_t Next() {
    if (unicode_) return *unicode_ ? uint16_t(*unicode_++) : 0;
    if (bytes_) return *bytes_ ? uint16_t(*bytes_++) : 0;
    return 0;
  }

 private:
  const uint8_t* bytes_;
  const char16_t* unicode_;
};

// The text a side is sorted by: its localized text, else its Unicode text (may be null).
const char16_t* SortText(const ZOLString& s) {
  const char16_t* localized = s.Localized();
  return localized ? localized : s.Unicode();
}

// An ASCII form is read through the Mac Roman table; without escapes, units that have no
// replacement compare as themselves.
ZOLASCIIApproximator Approximator(const ZOLString& s, const char16_t* sortText) {
  return ZOLASCIIApproximator(sortText, sortText ? nullptr : s.ASCII(), kEncodingMacRoman);
}

constexpr uint16_t FoldCase(uint16_t c) { return c >= 'a' && c <= 'z' ? uint16_t(c - 32) : c; }

}  // namespace

int32_t CompareTextForms(const char* asciiA, const char* asciiB, const char16_t* unicodeA,
                         const char16_t* unicodeB) {
  FormCursor a(asciiA, unicodeA);
  FormCursor b(asciiB, unicodeB);
  for (;;) {
    const uint16_t ua = a.Next();
    const uint16_t ub = b.Next();
    if (ua == 0 && ub == 0) return 0;
    // A UTF-16 unit and a byte of some code page above ASCII cannot be compared by value;
    // the UTF-16 side sorts after.
    if (a.ReadsUnicode() != b.ReadsUnicode() && ua >= 0x80 && ub >= 0x80)
      return a.ReadsUnicode() ? 1 : -1;
    if (ua < ub) return -1;
    if (ua > ub) return 1;
  }
}

int32_t ZOLString::Compare(const ZOLString& other) const {
  ZOLGlobals* context = Owner();
  if (context->compareStrings_) {
    int32_t result = 0;
    const uint32_t status = context->compareStrings_(const_cast<ZOLString*>(this),
                                                     const_cast<ZOLString*>(&other), &result);
    if (status != 0) Throw(status);
    return result;
  }
  const char16_t* textA = SortText(*this);
  const char16_t* textB = SortText(other);
  ZOLASCIIApproximator a = Approximator(*this, textA);
  ZOLASCIIApproximator b = Approximator(other, textB);
  for (;;) {
    const uint16_t ca = FoldCase(a.Next(false));
    const uint16_t cb = FoldCase(b.Next(false));
    if (ca == 0 && cb == 0) break;
    if (ca < cb) return -1;
    if (ca > cb) return 1;
  }
  return CompareTextForms(ASCII(), other.ASCII(), textA, textB);
}

ZOLStringSortKey MakeStringSortKey(const ZOLString& s) {
  ZOLStringSortKey key;
  key.ascii = s.ASCII();
  key.unicode = s.Unicode();
  key.sortText = SortText(s);
  ZOLASCIIApproximator cursor = Approximator(s, key.sortText);
  for (uint16_t c; (c = FoldCase(cursor.Next(false))) != 0;) key.folded.push_back(char16_t(c));
  return key;
}

int32_t CompareStringSortKeys(const ZOLStringSortKey& a, const ZOLStringSortKey& b) {
  // The folded texts end where ZOLString::Compare reads 0, so a proper prefix sorts first there
  // as here.
  const int c = a.folded.compare(b.folded);
  if (c != 0) return c < 0 ? -1 : 1;
  return CompareTextForms(a.ascii, b.ascii, a.sortText, b.sortText);
}

int32_t CompareStringSortKeysExact(const ZOLStringSortKey& a, const ZOLStringSortKey& b) {
  return CompareTextForms(a.ascii, b.ascii, a.unicode, b.unicode);
}

int32_t ZOLString::CompareExact(const ZOLString& other) const {
  return CompareTextForms(ASCII(), other.ASCII(), Unicode(), other.Unicode());
}

bool ZOLString::EqualsASCII(const ZOLString& other) const {
  const char* a = ASCII();
  const char* b = other.ASCII();
  return a && b && std::string_view(a) == std::string_view(b);
}

bool ZOLString::UnicodeMatchesASCII(const ZOLString& other) const {
  const char16_t* u = Unicode();
  const char* ascii = other.ASCII();
  if (!u || !ascii) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(ascii);
  // No byte but 0 maps to U+0000, so texts of different length never match.
  for (;; ++u, ++b) {
    if (*u == 0 && *b == 0) return true;
    if (*u != MacRomanToUnicode(*b) && *u != Windows1252ToUnicode(*b)) return false;
  }
}

}  // namespace zol
