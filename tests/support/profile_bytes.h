// Unit-test support: ICC profile bytes made in the test, and a reading of them that does not
// go through the engine (a few lines of big-endian decoding).
#pragma once
#include "support/corpus.h"
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// The engine's digest computes expected IDs; boundary tests, which see no engine sources, make
// profiles without them.
#if __has_include("core/md5.h")
#include "core/md5.h"
#define ZOLTEST_HAVE_ENGINE_MD5 1
#endif

namespace zoltest {

inline uint32_t BE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint16_t BE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline uint32_t Sig(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

struct Tag {
  uint32_t signature;
  std::vector<uint8_t> data;
};

// Tag data that begins with a type signature.
inline std::vector<uint8_t> Typed(const char (&type)[5], std::vector<uint8_t> rest = {}) {
  rest.insert(rest.begin(), 4, 0);
  PutBE32(rest.data(), Sig(type));
  return rest;
}

// An XYZ tag of one number.
inline std::vector<uint8_t> XYZData(int32_t x, int32_t y, int32_t z) {
  std::vector<uint8_t> v(20, 0);
  PutBE32(v.data(), Sig("XYZ "));
  PutBE32(v.data() + 8, uint32_t(x));
  PutBE32(v.data() + 12, uint32_t(y));
  PutBE32(v.data() + 16, uint32_t(z));
  return v;
}

struct HeaderFields {
  uint32_t version = 0x02100000;
  uint32_t deviceClass = Sig("mntr");
  uint32_t colorSpace = Sig("RGB ");
  uint32_t pcs = Sig("XYZ ");
  uint32_t intent = 0;
  uint32_t flags = 0;
  uint16_t date[6] = {2020, 5, 6, 7, 8, 9};
  uint8_t id[16] = {};
};

// A well-formed profile: header, table in the given order, each tag's data at the next
// multiple of 4.
inline std::vector<uint8_t> MakeProfile(const std::vector<Tag>& tags, const HeaderFields& h = {}) {
  const size_t tableEnd = 132 + 12 * tags.size();
  std::vector<uint8_t> bytes(tableEnd, 0);
  std::vector<uint32_t> offsets;
  for (const Tag& t : tags) {
    while (bytes.size() % 4) bytes.push_back(0);
    offsets.push_back(uint32_t(bytes.size()));
    bytes.insert(bytes.end(), t.data.begin(), t.data.end());
  }
  uint8_t* p = bytes.data();
  PutBE32(p + 4, Sig("test"));
  PutBE32(p + 8, h.version);
  PutBE32(p + 12, h.deviceClass);
  PutBE32(p + 16, h.colorSpace);
  PutBE32(p + 20, h.pcs);
  for (int i = 0; i < 6; ++i) {
    p[24 + 2 * i] = uint8_t(h.date[i] >> 8);
    p[25 + 2 * i] = uint8_t(h.date[i]);
  }
  PutBE32(p + 36, Sig("acsp"));
  PutBE32(p + 40, Sig("APPL"));
  PutBE32(p + 44, h.flags);
  PutBE32(p + 64, h.intent);
  PutBE32(p + 68, 0x0000F6D6);
  PutBE32(p + 72, 0x00010000);
  PutBE32(p + 76, 0x0000D32D);
  std::memcpy(p + 84, h.id, 16);
  for (int i = 100; i < 128; ++i) p[i] = uint8_t(i);  // reserved bytes, to see them kept
  PutBE32(p + 128, uint32_t(tags.size()));
  for (size_t i = 0; i < tags.size(); ++i) {
    PutBE32(p + 132 + 12 * i, tags[i].signature);
    PutBE32(p + 136 + 12 * i, offsets[i]);
    PutBE32(p + 140 + 12 * i, uint32_t(tags[i].data.size()));
  }
  PutBE32(p, uint32_t(bytes.size()));
  return bytes;
}

// A profile of the given size whose table holds exactly these entries.
struct RawEntry {
  uint32_t signature, offset, size;
};
inline std::vector<uint8_t> MakeRawProfile(uint32_t size, uint32_t count,
                                           const std::vector<RawEntry>& entries) {
  std::vector<uint8_t> bytes(size, 0);
  PutBE32(bytes.data(), size);
  PutBE32(bytes.data() + 8, 0x02100000);
  PutBE32(bytes.data() + 36, Sig("acsp"));
  PutBE32(bytes.data() + 128, count);
  for (size_t i = 0; i < entries.size(); ++i) {
    PutBE32(bytes.data() + 132 + 12 * i, entries[i].signature);
    PutBE32(bytes.data() + 136 + 12 * i, entries[i].offset);
    PutBE32(bytes.data() + 140 + 12 * i, entries[i].size);
  }
  return bytes;
}

#ifdef ZOLTEST_HAVE_ENGINE_MD5
// The ICC profile ID, computed here: MD5 of the profile with flags, intent and ID zeroed.
inline std::vector<uint8_t> ExpectedProfileID(std::vector<uint8_t> bytes) {
  bytes.resize(BE32(bytes.data()));
  std::memset(bytes.data() + 44, 0, 4);
  std::memset(bytes.data() + 64, 0, 4);
  std::memset(bytes.data() + 84, 0, 16);
  zol::ZOLMD5 md5;
  md5.Update(bytes.data(), uint32_t(bytes.size()));
  md5.Final();
  return std::vector<uint8_t>(md5.digest, md5.digest + 16);
}

#endif

}  // namespace zoltest
