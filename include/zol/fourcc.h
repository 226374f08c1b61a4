// Four-character codes: 32-bit values whose bytes, read from the most significant one, are the
// four characters ('RGB ' is 0x52474220). The same form names colour spaces, tags, options,
// pixel packings and error codes.
#pragma once
#include <cstdint>

namespace zol {

consteval uint32_t FourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Runtime form, for codes that arrive as text.
constexpr uint32_t FourCCFromText(const char* s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Writes the four characters and a terminator into out[5].
inline void FourCCToText(uint32_t code, char out[5]) {
  out[0] = char(code >> 24);
  out[1] = char(code >> 16);
  out[2] = char(code >> 8);
  out[3] = char(code);
  out[4] = 0;
}

}  // namespace zol
