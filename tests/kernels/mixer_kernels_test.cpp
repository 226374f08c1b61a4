// The mixer kernels on small fixtures, against their blends recomputed in double precision.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "encoding_test_support.h"
#include "kernels/mixer_kernels.h"

namespace zol {
namespace {

// a + floor(((b - a) k + 16384) / 32768), kept to 16 bits.
uint16_t Blend(double a, double b, double k) {
  // A weight k of 0 gives a and 32768 gives b, rounded to nearest. From 50000 to 20000 at 8192 the
  // step is floor(-7500 + 0.5) = -7500, giving 42500. The cast goes through int64_t because
  // converting a negative double straight to an unsigned type is undefined.
  return uint16_t(int64_t(a + std::floor(((b - a) * k + 16384.0) / 32768.0)) & 0xFFFF);
}
uint16_t Multiply(double p, double q) {
  // When both factors exceed full scale the larger one is the result: 40000 and 50000 give 50000,
  // where the product formula would give 61035.
  if (p > 32768 && q > 32768) return uint16_t(std::max(p, q));
  return uint16_t(std::floor((p * q + 16384.0) / 32768.0));
}

class Mixers : public ::testing::Test {
 protected:
  void SetUp() override { testing::UsePortableKernels(); }
};

TEST_F(Mixers, AlphaKeepsReplacesOrBlends) {
  const uint16_t colour[4] = {0, 50000, 16384, 100};
  // The ramp turns a coverage byte into the share of the pixel that is kept. 0 replaces it with
  // the colour, 8192 keeps a quarter, and 32768 or more leaves it alone, which includes the 40000
  // of entry 2.
  std::vector<uint16_t> ramp(256, 32768);
  ramp[0] = 0;
  ramp[1] = 8192;
  ramp[2] = 40000;
  const uint8_t coverage[4] = {0, 1, 2, 255};
  uint16_t px[16];
  for (int i = 0; i < 4; ++i) {
    px[4 * i] = uint16_t(0x1111 * (i + 1));
    px[4 * i + 1] = 20000;
    px[4 * i + 2] = 65535;
    px[4 * i + 3] = 0;
  }
  ApplyAlphaMixer(coverage, px, 4, colour, ramp.data());
  EXPECT_EQ(px[0], 0x1111) << "pad word kept";
  EXPECT_EQ(px[1], 50000);
  EXPECT_EQ(px[2], 16384);
  EXPECT_EQ(px[3], 100);
  const double p[3] = {20000, 65535, 0};
  for (int k = 0; k < 3; ++k) EXPECT_EQ(px[4 + 1 + k], Blend(colour[1 + k], p[k], 8192)) << k;
  for (int i = 2; i < 4; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(px[4 * i + 1 + k], uint16_t(p[k])) << "unchanged " << i;
}

TEST_F(Mixers, SpotStrengthZeroIsTheMultiplyBlend) {
  const uint16_t colour[4] = {0, 50000, 16384, 16384};
  // A ramp of zeros keeps nothing of the old pixel, so the output is the multiply blend itself.
  // The three channels cover both factors above 32768, a plain product, and 32767.5 rounding up to
  // 32768.
  std::vector<uint16_t> ramp(256, 0);
  uint16_t px[4] = {9, 40000, 20000, 65535};
  const uint8_t g = 3;
  ApplySpotMixer8(&g, px, 1, colour, 0, ramp.data());
  EXPECT_EQ(px[0], 9);
  EXPECT_EQ(px[1], 50000);
  EXPECT_EQ(px[2], 10000);
  EXPECT_EQ(px[3], 32768);
}

TEST_F(Mixers, SpotBlendsTowardsTheTarget) {
  const uint16_t colour[4] = {0, 30000, 45000, 1000};
  std::vector<uint16_t> ramp(256);
  // The last entry is 255 * 128 = 32640, just short of full scale, so coverage 255 still goes
  // through the blend.
  for (int i = 0; i < 256; ++i) ramp[i] = uint16_t(i * 128);
  const double p[3] = {20000, 40000, 60000};
  for (uint16_t s : {uint16_t(0), uint16_t(12000), uint16_t(32768)}) {
    for (uint8_t g : {uint8_t(0), uint8_t(100), uint8_t(255)}) {
      uint16_t px[4] = {1, 20000, 40000, 60000};
      ApplySpotMixer8(&g, px, 1, colour, s, ramp.data());
      const double t = ramp[g];
      for (int k = 0; k < 3; ++k) {
        const double m = Multiply(p[k], colour[1 + k]);
        // Strength moves the target from the product to the colour, and the ramp then blends from
        // that target back to the pixel. For s 12000, g 100 and the first channel, the product is
        // 18311, the target 22592 and the result 21580.
        const double target = s >= 32768 ? colour[1 + k] : s == 0 ? m : Blend(m, colour[1 + k], s);
        const uint16_t expected = t == 0 ? uint16_t(target) : Blend(target, p[k], t);
        EXPECT_EQ(px[1 + k], expected) << "s " << s << " g " << int(g) << " channel " << k;
      }
    }
  }
}

TEST_F(Mixers, SpotFifteenBitCoverageInterpolatesTheRamp) {
  // With a colour of 0 at full strength the target is 0, so the output depends only on the
  // interpolated ramp value and the old pixel.
  const uint16_t colour[4] = {0, 0, 0, 0};
  std::vector<uint16_t> ramp(256);  // exactly 256 entries: reading past them is a fault
  for (int i = 0; i < 256; ++i) ramp[i] = uint16_t(i * 100);
  struct Case {
    uint16_t coverage;
    double t;
  };
  // Coverage is scaled to 255 ramp steps: 16384 falls at 127.5, midway between 12700 and 12800,
  // and gives 12750. Full coverage lands on entry 255, which has no successor to interpolate with.
  const Case cases[] = {{32768, 25500},
                        {16384, double(Blend(12700, 12800, 16384))},
                        {40000, 25500},  // above the domain: treated as full coverage
                        {65535, 25500},
                        {0, 0}};
  for (const Case& c : cases) {
    uint16_t px[4] = {0, 30000, 30000, 30000};
    ApplySpotMixer15(&c.coverage, px, 1, colour, 32768, ramp.data());
    const uint16_t expected = c.t == 0 ? 0 : Blend(0, 30000, c.t);
    EXPECT_EQ(px[1], expected) << "coverage " << c.coverage;
  }
}

TEST_F(Mixers, SpotFullStrengthEqualsAlpha) {
  const uint16_t colour[4] = {0, 1234, 40000, 65535};
  std::vector<uint16_t> ramp(256);
  // Only entry 255 (32895) reaches full scale, so the comparison covers replacing, blending and
  // keeping.
  for (int i = 0; i < 256; ++i) ramp[i] = uint16_t(i * 129);
  std::vector<uint8_t> g(256);
  std::vector<uint16_t> a(1024), b(1024);
  for (int i = 0; i < 256; ++i) {
    g[i] = uint8_t(i);
    for (int k = 0; k < 4; ++k) a[4 * i + k] = b[4 * i + k] = uint16_t(i * 97 + k * 5000);
  }
  // At strength 32768 the spot target is the colour itself, which leaves the same blend as the
  // alpha mixer. The whole buffers are compared, pad words included.
  ApplySpotMixer8(g.data(), a.data(), 256, colour, 32768, ramp.data());
  ApplyAlphaMixer(g.data(), b.data(), 256, colour, ramp.data());
  EXPECT_EQ(a, b);
}

TEST_F(Mixers, TintWeightsAndStrengths) {
  std::vector<uint16_t> table(1024, 0);
  // An entry is a weight followed by three colour words, and the coverage byte picks the entry.
  auto entry = [&](int i, uint16_t w, uint16_t x, uint16_t y, uint16_t z) {
    table[4 * i] = w;
    table[4 * i + 1] = x;
    table[4 * i + 2] = y;
    table[4 * i + 3] = z;
  };
  entry(0, 0, 1000, 2000, 3000);       // weight 0: never applied
  entry(1, 32768, 10000, 50000, 0);    // full weight
  entry(2, 16384, 10000, 50000, 0);    // half weight
  const double p[3] = {30000, 40000, 50000};
  for (uint16_t s : {uint16_t(0), uint16_t(20000), uint16_t(32768)}) {
    for (uint8_t g : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
      uint16_t px[4] = {77, 30000, 40000, 50000};
      ApplyTintMixer(&g, px, 1, table.data(), s);
      EXPECT_EQ(px[0], 77);
      const double w = table[4 * g];
      for (int k = 0; k < 3; ++k) {
        const double c = table[4 * g + 1 + k];
        double expected = p[k];
        if (w != 0) {
          if (s == 0) {
            // At strength 0 the weight only decides whether the entry applies at all: the
            // half-weight entry 2 still gives the full product, 30000 * 10000 / 32768 = 9155.
            expected = Multiply(p[k], c);
          } else {
            const double target = s >= 32768 ? c : Blend(Multiply(p[k], c), c, s);
            expected = w >= 32768 ? target : Blend(p[k], target, w);
          }
        }
        EXPECT_EQ(px[1 + k], uint16_t(expected)) << "s " << s << " entry " << int(g) << " channel " << k;
      }
    }
  }
}

TEST_F(Mixers, CheckerPatternFollowsTheImage) {
  const uint64_t a = 0x0004000300020001ull, b = 0x0008000700060005ull;
  constexpr int kSide = 16;
  std::vector<uint8_t> coverage(kSide * kSide, 0);
  std::vector<uint16_t> px(4 * kSide * kSide, 0xFFFF);
  ApplyCheckerMixer(coverage.data(), px.data(), kSide, kSide, 0, 0, 8, &a, &b);
  for (int r = 0; r < kSide; ++r)
    for (int c = 0; c < kSide; ++c) {
      // Exactly one of row and column being below 8 selects b, so (3, 10) is b while (3, 3) and
      // (10, 10) are a. Coverage 0 copies all eight bytes of the colour, which is why the pad word
      // matches too.
      const bool isB = (r < 8) != (c < 8);
      uint64_t got;
      std::memcpy(&got, &px[4 * (r * kSide + c)], 8);
      EXPECT_EQ(got, isB ? b : a) << r << "," << c << " (pad word included)";
    }
  // A tile at origin (8, 0) continues the same pattern.
  std::vector<uint16_t> tile(4 * 8 * kSide, 0xFFFF);
  ApplyCheckerMixer(coverage.data(), tile.data(), 8, kSide, 8, 0, 8, &a, &b);
  EXPECT_EQ(0, std::memcmp(tile.data(), &px[4 * 8 * kSide], tile.size() * 2));
  // Nothing for empty or negative sizes.
  uint16_t untouched[4] = {1, 2, 3, 4};
  ApplyCheckerMixer(coverage.data(), untouched, 0, 5, 0, 0, 8, &a, &b);
  ApplyCheckerMixer(coverage.data(), untouched, 5, -1, 0, 0, 8, &a, &b);
  EXPECT_EQ(untouched[0], 1);
}

TEST_F(Mixers, CheckerPartialCoverageBlends) {
  const uint64_t a = 0x0000100020003000ull, b = 0;
  const uint8_t coverage[3] = {255, 128, 1};
  uint16_t px[12];
  for (int i = 0; i < 3; ++i) {
    px[4 * i] = 5;
    px[4 * i + 1] = 60000;
    px[4 * i + 2] = 0;
    px[4 * i + 3] = 32768;
  }
  ApplyCheckerMixer(coverage, px, 1, 3, 0, 0, 0, &a, &b);
  uint16_t colour[4];
  // Copying the bytes gives the colour words in the same order as in a pixel, whatever the byte
  // order of the machine.
  std::memcpy(colour, &a, 8);
  EXPECT_EQ(px[1], 60000) << "coverage 255 leaves the pixel";
  for (int i = 1; i < 3; ++i) {
    // Widens the coverage byte to 16 bits by 257 and halves it with rounding, giving the share of
    // the old pixel kept: 1 gives 129, 128 gives 16448 and 255 gives exactly 32768.
    const double w = std::floor((257.0 * coverage[i] + 1) / 2);
    EXPECT_EQ(px[4 * i], 5) << "partial coverage keeps the pad word";
    const double p[3] = {60000, 0, 32768};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(px[4 * i + 1 + k], Blend(colour[1 + k], p[k], w)) << i << " " << k;
  }
}

TEST(TintTable, WeightsFromTheLargestDistance) {
  std::vector<uint16_t> ramp(1024);
  for (int i = 0; i < 256; ++i) {
    ramp[4 * i] = 999;
    ramp[4 * i + 1] = ramp[4 * i + 2] = ramp[4 * i + 3] = 32768;
  }
  // Entry 1 is the farthest from white (16384 away), entry 2 half as far.
  ramp[4 * 1 + 1] = 16384;
  ramp[4 * 2 + 2] = 32768 + 8192;
  std::vector<uint16_t> table(1024);
  BuildTintMixerTable(ramp.data(), 32768, table.data());
  EXPECT_EQ(table[0], 0) << "white weighs nothing";
  EXPECT_EQ(table[1], 32768) << "white keeps its values";
  EXPECT_EQ(table[4], 32768);
  EXPECT_EQ(table[5], 16384);
  EXPECT_EQ(table[8], 16384);
  // Stretched to the largest distance: 32768 - trunc((-8192 * 32768 + 8192) / 16384), the
  // division truncating towards zero.
  EXPECT_EQ(table[10], 32768 + 16383);
  // With 0 as the second argument every entry checked here that differs from white gets full
  // weight, even entry 2 at half the distance, while white still weighs 0.
  BuildTintMixerTable(ramp.data(), 0, table.data());
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[4], 32768);
  EXPECT_EQ(table[8], 32768);
}

TEST(TintTable, AllWhiteRampDividesByNothing) {
  // The largest distance is 0 here and must not be used as a divisor. The table starts at 1, a
  // value neither check accepts, so an entry that was skipped would fail.
  std::vector<uint16_t> ramp(1024, 32768), table(1024, 1);
  BuildTintMixerTable(ramp.data(), 16384, table.data());
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(table[4 * i], 0) << i;
    EXPECT_EQ(table[4 * i + 1], 32768) << i;
  }
}

}  // namespace
}  // namespace zol
