// Test support: the bytes of a profile the engine made, with its tag table read here in a few
// lines of big-endian decoding, independent of the engine's own reader.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "support/profile_bytes.h"

namespace zoltest {

struct MadeProfile {
  struct Entry {
    uint32_t signature, offset, size;
  };

  std::vector<uint8_t> bytes;
  std::vector<Entry> table;

  explicit MadeProfile(zol::ZOLProfile* profile) {
    bytes.resize(profile->ProfileSize());
    profile->Read(0, bytes.size(), bytes.data());
    Parse();
  }
  explicit MadeProfile(std::vector<uint8_t> b) : bytes(std::move(b)) { Parse(); }

  uint32_t HeaderU32(uint32_t at) const { return BE32(bytes.data() + at); }
  const Entry* Find(uint32_t signature) const {
    for (const Entry& e : table)
      if (e.signature == signature) return &e;
    return nullptr;
  }
  std::vector<uint32_t> Signatures() const {
    std::vector<uint32_t> s;
    for (const Entry& e : table) s.push_back(e.signature);
    return s;
  }
  // Big-endian numbers at an offset inside a tag's data; 0 past its end.
  uint32_t U32(uint32_t signature, uint32_t at) const {
    const Entry* e = Find(signature);
    return e && at + 4 <= e->size ? BE32(bytes.data() + e->offset + at) : 0;
  }
  uint16_t U16(uint32_t signature, uint32_t at) const {
    const Entry* e = Find(signature);
    return e && at + 2 <= e->size ? BE16(bytes.data() + e->offset + at) : 0;
  }
  uint8_t U8(uint32_t signature, uint32_t at) const {
    const Entry* e = Find(signature);
    return e && at < e->size ? bytes[e->offset + at] : 0;
  }
  // The ASCII text of a version-2 'desc' element.
  std::string DescASCII(uint32_t signature) const {
    const Entry* e = Find(signature);
    if (!e || e->size < 12 || U32(signature, 0) != Sig("desc")) return "<none>";
    const uint32_t n = U32(signature, 8);
    if (n == 0 || 12 + n > e->size) return "<bad>";
    return std::string(reinterpret_cast<const char*>(bytes.data() + e->offset + 12), n - 1);
  }

 private:
  void Parse() {
    if (bytes.size() < 132) return;
    const uint32_t n = BE32(bytes.data() + 128);
    for (uint32_t i = 0; i < n && 132 + 12 * (i + 1) <= bytes.size(); ++i) {
      const uint8_t* p = bytes.data() + 132 + 12 * i;
      table.push_back({BE32(p), BE32(p + 4), BE32(p + 8)});
    }
  }
};

inline std::string SigText(uint32_t s) {
  std::string t(4, ' ');
  for (int i = 0; i < 4; ++i) t[i] = char(s >> (24 - 8 * i));
  return t;
}

}  // namespace zoltest
