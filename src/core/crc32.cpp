#include "core/crc32.h"

#include <array>
#include <cstring>

namespace zol {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 16;

using SliceTables = std::array<std::array<uint32_t, 256>, kSlices>;

// Table 0 is the classic byte-at-a-time table. Table k advances a byte through k further zero
// bytes, so that sixteen input bytes are folded with sixteen independent look-ups (slicing).
// The result is bit for bit that of the byte-at-a-time update.
constexpr SliceTables MakeSliceTables() {
  SliceTables t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ kPolynomial : (c >> 1);
    t[0][n] = c;
  }
  for (int k = 1; k < kSlices; ++k) {
    for (uint32_t n = 0; n < 256; ++n) {
      const uint32_t prev = t[k - 1][n];
      t[k][n] = (prev >> 8) ^ t[0][prev & 0xFFu];
    }
  }
  return t;
}

constexpr SliceTables kTables = MakeSliceTables();

inline uint32_t LoadLE32(const uint8_t* p) {
  // The engine runs on little-endian machines only, where this is a plain load.
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

void ZOLCrc32::Update(const void* data, int64_t length) {
  if (length <= 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t remaining = static_cast<uint64_t>(length);
  uint32_t crc = register_;

  while (remaining >= 16) {
    const uint32_t w0 = LoadLE32(p) ^ crc;
    const uint32_t w1 = LoadLE32(p + 4);
    const uint32_t w2 = LoadLE32(p + 8);
    const uint32_t w3 = LoadLE32(p + 12);
    crc = kTables[15][w0 & 0xFF] ^ kTables[14][(w0 >> 8) & 0xFF] ^
          kTables[13][(w0 >> 16) & 0xFF] ^ kTables[12][w0 >> 24] ^
          kTables[11][w1 & 0xFF] ^ kTables[10][(w1 >> 8) & 0xFF] ^
          kTables[9][(w1 >> 16) & 0xFF] ^ kTables[8][w1 >> 24] ^
          kTables[7][w2 & 0xFF] ^ kTables[6][(w2 >> 8) & 0xFF] ^
          kTables[5][(w2 >> 16) & 0xFF] ^ kTables[4][w2 >> 24] ^
          kTables[3][w3 & 0xFF] ^ kTables[2][(w3 >> 8) & 0xFF] ^
          kTables[1][(w3 >> 16) & 0xFF] ^ kTables[0][w3 >> 24];
    p += 16;
    remaining -= 16;
  }
  while (remaining > 0) {
    crc = kTables[0][(crc ^ *p) & 0xFFu] ^ (crc >> 8);
    ++p;
    --remaining;
  }
  register_ = crc;
}

}  // namespace zol
