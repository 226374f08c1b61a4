#include "core/encodings.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "core/exception.h"

namespace zol {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the iconv target below names the machine's UTF-16 byte order");
constexpr const char* kUtf16Native = "UTF-16LE";

using ByteTable = std::array<char16_t, 256>;

// Mac OS Roman, bytes 0x80..0xFF. Two bytes keep their pre-8.5 meaning: 0xBD is the ohm sign
// (not capital omega) and 0xDB the currency sign (not the euro).
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x2126, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// Windows-1252, bytes 0x80..0x9F. The euro byte and the two caron letters 0x8E and 0x9E stand
// for the control unit of the same value, as do the five undefined bytes; stored descriptions
// were written with these values.
constexpr char16_t kWindows1252C1[32] = {
    0x0080, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x008E, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178,  // 98
};

constexpr ByteTable MakeMacRoman() {
  ByteTable t{};
  for (int b = 0; b < 128; ++b) t[b] = char16_t(b);
  for (int b = 0; b < 128; ++b) t[128 + b] = kMacRomanHigh[b];
  t[0x11] = 0x2318;  // the command key sign of the Macintosh character set
  return t;
}

constexpr ByteTable MakeWindows1252() {
  ByteTable t{};
  for (int b = 0; b < 256; ++b) t[b] = char16_t(b);
  for (int b = 0; b < 32; ++b) t[0x80 + b] = kWindows1252C1[b];
  return t;
}

constexpr ByteTable kMacRoman = MakeMacRoman();
constexpr ByteTable kWindows1252 = MakeWindows1252();

constexpr bool OnlyByteZeroMapsToZero(const ByteTable& t) {
  if (t[0] != 0) return false;
  for (int b = 1; b < 256; ++b) {
    if (t[b] == 0) return false;
  }
  return true;
}
// The string comparison relies on this: texts of different length never match.
static_assert(OnlyByteZeroMapsToZero(kMacRoman) && OnlyByteZeroMapsToZero(kWindows1252));

struct Replacement {
  char16_t unit;
  const char* text;
};

// Sorted by unit for the binary search of the approximator.
constexpr Replacement kReplacements[] = {
    {0x00A0, " "},   {0x00A1, "!"},   {0x00A9, "(C)"}, {0x00AA, "a"},  {0x00AB, "<<"},
    {0x00AC, "!"},   {0x00AE, "(R)"}, {0x00B0, "dg"},  {0x00B1, "+-"}, {0x00B7, "."},
    {0x00BA, "o"},   {0x00BB, ">>"},  {0x00BF, "?"},   {0x00C0, "A"},  {0x00C1, "A"},
    {0x00C2, "A"},   {0x00C3, "A"},   {0x00C4, "A"},   {0x00C5, "A"},  {0x00C6, "AE"},
    {0x00C7, "C"},   {0x00C8, "E"},   {0x00C9, "E"},   {0x00CA, "E"},  {0x00CB, "E"},
    {0x00CC, "I"},   {0x00CD, "I"},   {0x00CE, "I"},   {0x00CF, "I"},  {0x00D1, "N"},
    {0x00D2, "O"},   {0x00D3, "O"},   {0x00D4, "O"},   {0x00D5, "O"},  {0x00D6, "O"},
    {0x00D8, "O"},   {0x00D9, "U"},   {0x00DA, "U"},   {0x00DB, "U"},  {0x00DC, "U"},
    {0x00DD, "Y"},   {0x00E0, "a"},   {0x00E1, "a"},   {0x00E2, "a"},  {0x00E3, "a"},
    {0x00E4, "a"},   {0x00E5, "a"},   {0x00E6, "ae"},  {0x00E7, "c"},  {0x00E8, "e"},
    {0x00E9, "e"},   {0x00EA, "e"},   {0x00EB, "e"},   {0x00EC, "i"},  {0x00ED, "i"},
    {0x00EE, "i"},   {0x00EF, "i"},   {0x00F1, "n"},   {0x00F2, "o"},  {0x00F3, "o"},
    {0x00F4, "o"},   {0x00F5, "o"},   {0x00F6, "o"},   {0x00F7, "/"},  {0x00F8, "o"},
    {0x00F9, "u"},   {0x00FA, "u"},   {0x00FB, "u"},   {0x00FC, "u"},  {0x00FD, "y"},
    {0x00FF, "y"},   {0x0131, "i"},   {0x0152, "OE"},  {0x0153, "oe"}, {0x0178, "Y"},
    {0x2013, "-"},   {0x2014, "-"},   {0x2018, "'"},   {0x2019, "'"},  {0x201A, ","},
    {0x201C, "\""},  {0x201D, "\""},  {0x201E, ",,"},  {0x2022, "."},  {0x2026, "..."},
    {0x2039, "<"},   {0x203A, ">"},   {0x2044, "/"},   {0x2122, "TM"}, {0x2206, "d"},
    {0x2211, "S"},   {0x2260, "!="},  {0x2264, "<="},  {0x2265, ">="}, {0x2318, "#"},
    {0xFB01, "fi"},  {0xFB02, "fl"},
};
constexpr int kReplacementCount = int(sizeof kReplacements / sizeof kReplacements[0]);
static_assert(kReplacementCount == 97);

constexpr bool ReplacementsSorted() {
  for (int i = 1; i < kReplacementCount; ++i) {
    if (kReplacements[i - 1].unit >= kReplacements[i].unit) return false;
  }
  return true;
}
static_assert(ReplacementsSorted());

const char* FindReplacement(uint16_t unit) {
  // Signed bounds: for a unit below the first row, high drops to -1 and ends the search instead
  // of wrapping around to a huge index.
  int low = 0;
  int high = kReplacementCount - 1;
  while (high >= low) {
    const int middle = (low + high) / 2;
    const uint16_t rowUnit = kReplacements[middle].unit;
    if (rowUnit == unit) return kReplacements[middle].text;
    if (rowUnit < unit) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return nullptr;
}

std::string_view TextPart(std::string_view view) {
  const size_t end = view.find('\0');
  return end == std::string_view::npos ? view : view.substr(0, end);
}

bool AllPrintableASCII(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (c < 32 || c > 126) return false;
  }
  return true;
}

std::atomic<uint32_t> gAnsiCodePage{1252};

class IconvHandle {
 public:
  explicit IconvHandle(const char* from) : cd_(iconv_open(kUtf16Native, from)) {}
  ~IconvHandle() {
    if (valid()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

std::string IconvName(uint32_t codePage) { return "CP" + std::to_string(codePage); }

bool IsCodePageValid(uint32_t codePage) { return IconvHandle(IconvName(codePage).c_str()).valid(); }

// Converts the text from a code page into a UTF-16 buffer of bufferBytes bytes, which must also
// hold the terminator. Invalid or incomplete characters make the conversion fail, as does a
// text that does not fit.
bool ConvertFromCodePage(uint32_t codePage, std::string_view text, uint32_t bufferBytes,
                         std::u16string& out) {
  IconvHandle cd(IconvName(codePage).c_str());
  if (!cd.valid()) return false;
  const size_t units = bufferBytes / sizeof(char16_t);
  if (units == 0) return false;
  std::u16string buffer(units, u'\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* outPtr = reinterpret_cast<char*>(buffer.data());
  size_t outLeft = (units - 1) * sizeof(char16_t);  // room for the terminator
  if (iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft) == size_t(-1)) return false;
  if (iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft) == size_t(-1)) return false;
  const size_t written = (units - 1) - outLeft / sizeof(char16_t);
  buffer.resize(written);
  out = std::move(buffer);
  return true;
}

// The Japanese ScriptCode text: Mac Japanese when the system has it, else code page 932.
uint32_t JapaneseCodePage() { return IsCodePageValid(10001) ? 10001 : 932; }

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(char16_t(cp));
  } else {
    cp -= 0x10000;
    out.push_back(char16_t(0xD800 | (cp >> 10)));
    out.push_back(char16_t(0xDC00 | (cp & 0x3FF)));
  }
}

}  // namespace

char16_t MacRomanToUnicode(uint8_t byte) { return kMacRoman[byte]; }
char16_t Windows1252ToUnicode(uint8_t byte) { return kWindows1252[byte]; }

char16_t ByteToUnicode(uint8_t byte, uint32_t encoding) {
  return encoding == kEncodingWindows ? kWindows1252[byte] : kMacRoman[byte];
}

std::u16string BytesToUnicode(std::string_view view, uint32_t encoding) {
  const std::string_view text = TextPart(view);
  const uint64_t length = text.size();
  if (length > std::numeric_limits<uint64_t>::max() / 2 - 1) Throw(kErrParm);
  const ByteTable& table = encoding == kEncodingWindows ? kWindows1252 : kMacRoman;
  std::u16string out(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = table[uint8_t(text[i])];
  return out;
}

std::u16string ScriptBytesToUnicode(std::string_view view, uint16_t script) {
  const std::string_view text = TextPart(view);
  switch (script) {
    case 0: {
      const uint64_t length = text.size();
      if (length >= 0xFFFFFFFFu || (length + 1) * 2 > 0xFFFFFFFFu) Throw(kErrParm);
      return BytesToUnicode(text, kEncodingMacRoman);
    }
    case 1: {
      const uint32_t codePage = JapaneseCodePage();
      std::u16string out;
      if (!ConvertFromCodePage(codePage, text, MultiByteToWideBufferSize(text.size()), out)) {
        Throw(kErrGen);
      }
      return out;
    }
    default:
      Throw(kErrGen);
  }
}

std::u16string SystemBytesToUnicode(std::string_view view, uint32_t encoding) {
  const std::string_view text = TextPart(view);
  if (!text.empty() && !AllPrintableASCII(text) && encoding == kEncodingWindows) {
    try {
      const uint32_t codePage = AnsiCodePage();
      if (codePage == 1252) return BytesToUnicode(text, kEncodingWindows);
      std::u16string out;
      if (ConvertFromCodePage(codePage, text, MultiByteToWideBufferSize(text.size()), out)) {
        return out;
      }
    } catch (const ZOLException& e) {
      if (IsResourceFailure(e.code)) throw;
    }
  }
  return BytesToUnicode(text, encoding);
}

uint32_t MultiByteToWideBufferSize(uint64_t n) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  if (n > (kMax - 1) / 2) Throw(kErrParm);
  const uint64_t units = 2 * n + 1;
  if (units > kMax / 2) Throw(kErrParm);
  return uint32_t(units * 2);
}

uint32_t AnsiCodePage() { return gAnsiCodePage.load(std::memory_order_relaxed); }
void SetAnsiCodePage(uint32_t codePage) {
  gAnsiCodePage.store(codePage, std::memory_order_relaxed);
}

uint16_t ZOLASCIIApproximator::Next(bool escapes) {
  if (pending_ != nullptr) {
    if (*pending_ != '\0') return uint8_t(*pending_++);
    pending_ = nullptr;
  }

  uint16_t u;
  if (unicode_ != nullptr) {
    if (*unicode_ == 0) return 0;
    u = *unicode_++;
  } else {
    if (bytes_ == nullptr || *bytes_ == 0) return 0;
    u = ByteToUnicode(*bytes_++, encoding_);
  }

  if (u >= 32 && u <= 126) return u;

  if (const char* replacement = FindReplacement(u)) {
    pending_ = replacement + 1;
    return uint8_t(replacement[0]);
  }
  if (!escapes) return u;

  std::snprintf(escape_, sizeof escape_, u <= 0xFF ? "[%02X]" : "[%X]", unsigned(u));
  pending_ = escape_ + 1;
  return '[';
}

std::string DeriveASCIIForm(const char16_t* text) {
  uint64_t count = 0;
  {
    ZOLASCIIApproximator cursor(text, nullptr, kEncodingMacRoman);
    while (cursor.Next(true) != 0) ++count;
  }
  if (count >= 0xFFFFFFFFu) Throw(kErrParm);
  std::string out;
  out.reserve(count);
  ZOLASCIIApproximator cursor(text, nullptr, kEncodingMacRoman);
  for (uint64_t i = 0; i < count; ++i) out.push_back(char(cursor.Next(true)));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  const size_t n = utf8.size();
  // Paths and names are mostly ASCII: the leading ASCII run is widened in one pass.
  size_t i = 0;
  while (i < n && uint8_t(utf8[i]) < 0x80) ++i;
  std::u16string out(i, u'\0');
  for (size_t k = 0; k < i; ++k) out[k] = char16_t(uint8_t(utf8[k]));
  if (i == n) return out;
  out.reserve(n);
  while (i < n) {
    const uint8_t b0 = uint8_t(utf8[i]);
    if (b0 < 0x80) {
      out.push_back(char16_t(b0));
      ++i;
      continue;
    }
    // Lead byte: number of continuation bytes, and the range allowed for the first of them,
    // which excludes overlong forms, encoded surrogates and values above U+10FFFF.
    int need;
    uint8_t low = 0x80, high = 0xBF;
    uint32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool complete = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n || uint8_t(utf8[j]) < low || uint8_t(utf8[j]) > high) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (uint8_t(utf8[j]) & 0x3F);
      low = 0x80;
      high = 0xBF;
    }
    if (complete) {
      AppendUtf16(out, cp);
    } else {
      out.push_back(u'\uFFFD');
    }
    i = j;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  const size_t n = utf16.size();
  // The leading ASCII run is narrowed in one pass; the rest unit by unit.
  size_t ascii = 0;
  while (ascii < n && utf16[ascii] < 0x80) ++ascii;
  std::string out(ascii, '\0');
  for (size_t k = 0; k < ascii; ++k) out[k] = char(utf16[k]);
  if (ascii == n) return out;
  out.reserve(n + (n - ascii) * 2);
  for (size_t i = ascii; i < n; ++i) {
    const uint32_t u = utf16[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

}  // namespace zol
