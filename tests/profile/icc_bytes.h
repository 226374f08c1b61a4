// Test support: tiny big-endian readers over written ICC bytes, and a helper that serializes one
// tag element the way the writer does, checking that it writes exactly the size it announced.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream.h"
#include "profile/writer.h"
#include "support/codes.h"

namespace zoltest {

inline uint8_t U8At(const std::vector<uint8_t>& b, size_t at) { return b.at(at); }
inline uint16_t U16At(const std::vector<uint8_t>& b, size_t at) {
  return uint16_t((b.at(at) << 8) | b.at(at + 1));
}
inline uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t(b.at(at)) << 24) | (uint32_t(b.at(at + 1)) << 16) |
         (uint32_t(b.at(at + 2)) << 8) | uint32_t(b.at(at + 3));
}
inline int32_t S32At(const std::vector<uint8_t>& b, size_t at) { return int32_t(U32At(b, at)); }
inline float F32At(const std::vector<uint8_t>& b, size_t at) {
  const uint32_t bits = U32At(b, at);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}
inline std::string SigAt(const std::vector<uint8_t>& b, size_t at) {
  return std::string(b.begin() + at, b.begin() + at + 4);
}

// The element bytes of a tag: exactly GetSize() bytes; a tag that writes more fails with 'eof '.
inline std::vector<uint8_t> ElementBytes(zol::CProfileTag& tag) {
  const uint32_t size = tag.GetSize();
  std::vector<uint8_t> out(size + 1, 0xEE);  // one guard byte beyond the element
  zol::ZOLPtrStream stream(out.data(), size, true, true);
  tag.Write(stream);
  EXPECT_EQ(stream.position, size) << "the element wrote fewer bytes than it announced";
  EXPECT_EQ(out[size], 0xEE);
  out.pop_back();
  return out;
}

// A finished profile's bytes.
inline std::vector<uint8_t> ProfileBytes(zol::CProfileWriter& writer) {
  std::vector<uint8_t> out;
  writer.Serialize([&](const uint8_t* bytes, uint32_t size) { out.assign(bytes, bytes + size); });
  return out;
}

// Runs f and answers the code of the ZOLException it threw, 0 when it threw none.
}  // namespace zoltest
