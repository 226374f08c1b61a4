// Test support: settings files built byte by byte from the layout of the format (not by the
// engine's writer), for fixtures, byte-exact comparisons and fuzz seeds.
//   format T: file size | 0 | 0x00020000 | 12 zero bytes | date: six u16 | kind | 88 zero bytes
//             | n | n x (key, offset, size) | blocks {type, 0, payload} padded to 4
//   format F: 'QzCs' | 1 | n | n x (key, type, length, payload)
// Everything big-endian.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zoltest {

inline void PutBE(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(char(uint8_t(v >> (8 * i))));
}
inline std::string BE32(uint32_t v) {
  std::string s;
  PutBE(s, v, 4);
  return s;
}
inline uint32_t Code4(const char* c) {
  return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
         (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}
inline std::string UnitsBE(const std::u16string& text) {
  std::string s;
  for (char16_t c : text) PutBE(s, c, 2);
  return s;
}

// One tag: its key, its type and the payload that follows the type and the zero word.
struct SettingsTag {
  uint32_t key;
  uint32_t type;
  std::string payload;
};

inline SettingsTag Ui32Tag(const char* key, uint32_t value) {
  return {Code4(key), Code4("ui32"), BE32(value)};
}
// 'stri': a, u, the ASCII bytes with their 0, the UTF-16 units with their 0. A null text is
// absent (its count 0).
inline SettingsTag StriTag(const char* key, const char* ascii, const char16_t* unicode) {
  std::string a = ascii ? std::string(ascii) + '\0' : std::string();
  std::u16string u = unicode ? std::u16string(unicode) + u'\0' : std::u16string();
  return {Code4(key), Code4("stri"), BE32(uint32_t(a.size())) + BE32(uint32_t(u.size())) + a + UnitsBE(u)};
}
struct LocalizedText {
  uint16_t language;
  uint16_t country;
  std::u16string text;
};
// 'colm': n, a, the ASCII bytes, then per text language, country, c, c units (with the 0).
inline SettingsTag ColmTag(const char* key, const char* ascii,
                           const std::vector<LocalizedText>& texts) {
  std::string a = ascii ? std::string(ascii) + '\0' : std::string();
  std::string p = BE32(uint32_t(texts.size())) + BE32(uint32_t(a.size())) + a;
  for (const LocalizedText& t : texts) {
    PutBE(p, t.language, 2);
    PutBE(p, t.country, 2);
    p += BE32(uint32_t(t.text.size() + 1)) + UnitsBE(t.text + u'\0');
  }
  return {Code4(key), Code4("colm"), p};
}
inline SettingsTag ProfTag(const char* key, const std::string& profileBytes) {
  return {Code4(key), Code4("prof"), profileBytes};
}
inline SettingsTag RawTag(uint32_t key, const char* type, const std::string& bytes) {
  return {key, Code4(type), bytes};
}

struct SettingsDate {
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// A format T file of the tags in order, each block padded to 4.
inline std::string SettingsFileT(const char* kind, const SettingsDate& date,
                                 const std::vector<SettingsTag>& tags,
                                 uint32_t version = 0x00020000) {
  const uint64_t tableEnd = 132 + 12 * tags.size();
  std::string table, blocks;
  for (const SettingsTag& t : tags) {
    const uint64_t size = 8 + t.payload.size();
    table += BE32(t.key) + BE32(uint32_t(tableEnd + blocks.size())) + BE32(uint32_t(size));
    blocks += BE32(t.type) + BE32(0) + t.payload;
    blocks.resize((blocks.size() + 3) & ~size_t(3), '\0');
  }
  std::string out = BE32(uint32_t(tableEnd + blocks.size())) + BE32(0) + BE32(version);
  out.append(12, '\0');
  for (uint16_t f : {date.year, date.month, date.day, date.hour, date.minute, date.second})
    PutBE(out, f, 2);
  out += BE32(Code4(kind));
  out.append(88, '\0');
  return out + BE32(uint32_t(tags.size())) + table + blocks;
}

// A format F file of the tags in order.
inline std::string SettingsFileF(const std::vector<SettingsTag>& tags) {
  std::string out = BE32(Code4("QzCs")) + BE32(1) + BE32(uint32_t(tags.size()));
  for (const SettingsTag& t : tags)
    out += BE32(t.key) + BE32(t.type) + BE32(uint32_t(t.payload.size())) + t.payload;
  return out;
}

// Overwrites four bytes at offset with a big-endian value.
inline void PatchBE32(std::string& bytes, size_t offset, uint32_t v) {
  bytes.replace(offset, 4, BE32(v));
}

}  // namespace zoltest
