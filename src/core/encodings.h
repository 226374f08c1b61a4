// Character encodings of 8-bit text: Mac Roman (the default of profile text and of the engine's
// keyed strings), Windows-1252 (profiles of the Microsoft platform), the Japanese ScriptCode text
// of version-2 descriptions (code page 932), the ANSI code page, and UTF-8. Text is turned into
// UTF-16 (char16_t), and the ASCII form of a text is derived by a fixed approximation table.
//
// The functions here work on plain buffers and standard strings; the string objects of the
// engine wrap them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "zol/fourcc.h"

namespace zol {

// Encoding selectors: 'MSFT' selects Windows-1252, every other value Mac Roman.
inline constexpr uint32_t kEncodingMacRoman = FourCC("APPL");
inline constexpr uint32_t kEncodingWindows = FourCC("MSFT");

// The engine's own byte tables. Byte 0 maps to U+0000 in both, and no other byte does.
char16_t MacRomanToUnicode(uint8_t byte);
char16_t Windows1252ToUnicode(uint8_t byte);
char16_t ByteToUnicode(uint8_t byte, uint32_t encoding);

// In the functions below an 8-bit text is the bytes of the view up to its first NUL, or all of
// them when it holds none.

// Each byte through the table of the encoding, one unit per byte. Throws 'parm' when the size
// of the UTF-16 text with its terminator cannot be counted in 64 bits.
std::u16string BytesToUnicode(std::string_view text, uint32_t encoding);

// The ScriptCode text of a version-2 description: script 0 is Mac Roman, script 1 Japanese
// (converted from its code page with invalid characters rejected). Any other script, a missing
// Japanese code page or a failed conversion throws 'gen '; oversized Roman text throws 'parm'.
std::u16string ScriptBytesToUnicode(std::string_view text, uint16_t script);

// The text of 'text' and 'desc' tags: non-ASCII text marked 'MSFT' is read in the ANSI code
// page (through the engine's Windows-1252 table when that is 1252); everything else, and every
// failed conversion, goes through BytesToUnicode. Resource failures pass on.
std::u16string SystemBytesToUnicode(std::string_view text, uint32_t encoding);

// Bytes of a UTF-16 buffer of 2n + 1 units; throws 'parm' when a product overflows 64 bits.
uint32_t MultiByteToWideBufferSize(uint64_t n);

// The ANSI code page of the process: 1252 unless set otherwise (tests set others). Other code
// pages are converted through iconv under the name "CP" and the number.
uint32_t AnsiCodePage();
void SetAnsiCodePage(uint32_t codePage);

// Yields the ASCII approximation of a text character by character: printable ASCII stands for
// itself, units of the replacement table for their replacement, and any other unit either for
// itself (without escapes) or for its escape "[XX]" / "[XXXX]" (with escapes).
class ZOLASCIIApproximator {
 public:
  // The UTF-16 text, when given, is the source; else the 8-bit text through the encoding's table.
  ZOLASCIIApproximator(const char16_t* unicode, const char* bytes, uint32_t encoding)
      : bytes_(reinterpret_cast<const uint8_t*>(bytes)), unicode_(unicode), encoding_(encoding) {}

  // The next character, 0 at the end (the source is not advanced past its terminator).
  uint16_t Next(bool escapes);

 private:
  const uint8_t* bytes_;
  const char16_t* unicode_;
  uint32_t encoding_;
  const char* pending_ = nullptr;
  char escape_[7] = {};  // "[FFFF]" and its terminator
};

// The ASCII form of a UTF-16 text (approximation with escapes); empty for null. Throws 'parm'
// when the form would need 0xFFFFFFFF characters or more.
std::string DeriveASCIIForm(const char16_t* text);

// UTF-8 to UTF-16. Each maximal ill-formed subsequence becomes one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace zol
