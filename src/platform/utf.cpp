#include "platform/utf.h"
#include "core/encodings.h"

namespace zol {

namespace {

// The 0x80..0x9F row of Windows-1252; the rest of the code page equals Latin-1.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// The conversions of the engine's character encodings serve the path layer too.
std::u16string UTF8ToUTF16(std::string_view utf8) { return Utf8ToUtf16(utf8); }

std::string UTF16ToUTF8(std::u16string_view utf16) { return Utf16ToUtf8(utf16); }

size_t UTF8LengthOf(std::u16string_view utf16) {
  size_t n = 0;
  for (size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    if (u < 0x80) {
      n += 1;
    } else if (u < 0x800) {
      n += 2;
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
               utf16[i + 1] <= 0xDFFF) {
      n += 4;  // a surrogate pair
      ++i;
    } else {
      n += 3;  // other BMP units, and an unpaired surrogate as U+FFFD
    }
  }
  return n;
}

std::u16string Windows1252ToUTF16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) {
    const uint8_t b = uint8_t(c);
    out.push_back(b >= 0x80 && b <= 0x9F ? k1252High[b - 0x80] : char16_t(b));
  }
  return out;
}

}  // namespace zol
