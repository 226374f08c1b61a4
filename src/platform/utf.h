// UTF-8 and UTF-16 conversion for the file and path layer. Both directions are total: an
// ill-formed sequence becomes U+FFFD, so a conversion never fails on bad input; only the
// bounded forms of the path layer fail, and then only for length.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zol {

inline constexpr char16_t kReplacementChar = 0xFFFD;

// Each maximal ill-formed subsequence (a stray continuation byte, a truncated sequence, an
// overlong form, an encoded surrogate, a value above U+10FFFF) gives one U+FFFD.
std::u16string UTF8ToUTF16(std::string_view utf8);

// A lone surrogate gives U+FFFD (three bytes).
std::string UTF16ToUTF8(std::u16string_view utf16);

// Number of UTF-8 bytes UTF16ToUTF8 would produce, without producing them.
size_t UTF8LengthOf(std::u16string_view utf16);

// Text in the ANSI code page (Windows-1252) as UTF-16. The five bytes that code page leaves
// undefined map to the C1 controls of the same value, as the system conversion does.
std::u16string Windows1252ToUTF16(std::string_view text);

}  // namespace zol
