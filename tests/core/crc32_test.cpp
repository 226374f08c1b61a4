#include "core/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zol {
namespace {

// Bit-by-bit CRC over the reflected polynomial, with the register handed in and out unchanged:
// the standard CRC-32 is ~BitwiseCrc(0xFFFFFFFF, ...), the engine's is BitwiseCrc(0x1BADBABE, ...)
// with 0 reported as 1.
uint32_t BitwiseCrc(uint32_t reg, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    reg ^= data[i];
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return reg;
}

uint32_t EngineReference(const uint8_t* data, size_t n) {
  const uint32_t reg = BitwiseCrc(0x1BADBABE, data, n);
  return reg == 0 ? 1 : reg;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

TEST(Crc32Reference, ComputesTheStandardCheckValue) {
  // Anchors the test's own reference: the published check value of CRC-32 over "123456789".
  const char* text = "123456789";
  EXPECT_EQ(~BitwiseCrc(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
}

TEST(Crc32, FreshObjectReportsTheSeed) {
  ZOLCrc32 crc;
  EXPECT_EQ(crc.Value(), 0x1BADBABEu);
}

TEST(Crc32, AbcGivesTheEngineFingerprint) {
  ZOLCrc32 crc;
  crc.Update("abc", 3);
  EXPECT_EQ(crc.Value(), 0xB3E8D2B6u);
}

TEST(Crc32, NonPositiveLengthChangesNothing) {
  ZOLCrc32 crc;
  crc.Update("abc", 0);
  crc.Update("abc", -5);
  EXPECT_EQ(crc.Value(), 0x1BADBABEu);
}

TEST(Crc32, MatchesBitwiseReferenceForEveryLengthAndAlignment) {
  const std::vector<uint8_t> data = RandomBytes(4096 + 16, 1234);
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t n = 0; n <= 300; ++n) {
      ZOLCrc32 crc;
      crc.Update(data.data() + offset, int64_t(n));
      ASSERT_EQ(crc.Value(), EngineReference(data.data() + offset, n))
          << "offset " << offset << " length " << n;
    }
  }
  ZOLCrc32 big;
  big.Update(data.data() + 3, 4096);
  EXPECT_EQ(big.Value(), EngineReference(data.data() + 3, 4096));
}

TEST(Crc32, SplitUpdatesContinueTheSameChecksum) {
  const std::vector<uint8_t> data = RandomBytes(1000, 99);
  const uint32_t whole = EngineReference(data.data(), data.size());
  for (size_t split : {size_t(1), size_t(7), size_t(15), size_t(16), size_t(17), size_t(500)}) {
    ZOLCrc32 crc;
    size_t pos = 0;
    while (pos < data.size()) {
      const size_t n = std::min(split, data.size() - pos);
      crc.Update(data.data() + pos, int64_t(n));
      (void)crc.Value();  // reading the value must not disturb the register
      pos += n;
    }
    EXPECT_EQ(crc.Value(), whole) << "pieces of " << split;
  }
}

TEST(Crc32, RegisterOfZeroIsReportedAsOneAndStaysZeroInside) {
  // Feeding the register's own bytes (low byte first) clears a reflected CRC register.
  const uint8_t clear[4] = {0xBE, 0xBA, 0xAD, 0x1B};
  ZOLCrc32 crc;
  crc.Update(clear, 4);
  EXPECT_EQ(BitwiseCrc(0x1BADBABE, clear, 4), 0u);
  EXPECT_EQ(crc.Value(), 1u);

  // The reported 1 is not fed back: the register continues from 0.
  const uint8_t more[3] = {'x', 'y', 'z'};
  crc.Update(more, 3);
  EXPECT_EQ(crc.Value(), BitwiseCrc(0, more, 3));
}

TEST(Crc32, ResetStartsOver) {
  ZOLCrc32 crc;
  crc.Update("some bytes", 10);
  crc.Reset();
  crc.Update("abc", 3);
  EXPECT_EQ(crc.Value(), 0xB3E8D2B6u);
}

}  // namespace
}  // namespace zol
