// The 15-bit and float reductions to 8 bits: the noise sequence, its seed hand-over, and the
// fixed points of the plain and dithered rules.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>
#include "encoding_test_support.h"
#include "kernels/encoding_kernels.h"
#include "kernels/packing_table.h"

namespace zol {
namespace {

// The first two states also pin the reference itself: 16807, then 16807 squared = 282475249, still
// below the modulus 2147483647. 1043618065 is the well-known check value for 10000 steps from a
// seed of 1.
TEST(DitherGenerator, MatchesTheMinimalStandardSequence) {
  uint32_t x = 1, reference = 1;
  for (int i = 1; i <= 10000; ++i) {
    x = NextDitherState(x);
    reference = testing::ReferenceNext(reference);
    ASSERT_EQ(x, reference) << "step " << i;
    if (i == 1) {
      EXPECT_EQ(x, 16807u);
    }
    if (i == 2) {
      EXPECT_EQ(x, 282475249u);
    }
  }
  EXPECT_EQ(x, 1043618065u);
  EXPECT_EQ(NextDitherState(0), 0u) << "a state of 0 gives no noise";
}

TEST(DitherGenerator, KernelCarriesTheSeedThroughTenThousandPixels) {
  testing::UsePortableKernels();
  std::vector<uint16_t> gray(10000, 16384);
  std::vector<uint8_t> out(10000);
  uint32_t seed = 1;
  DitherGray15ToGray8(gray.data(), out.data(), 10000, &seed);
  EXPECT_EQ(seed, 1043618065u);
  // The same seed gives the same output; split runs continue one sequence.
  std::vector<uint8_t> again(10000);
  uint32_t seed2 = 1;
  // The second call starts from the state that pixel 4000 left in seed2. Resetting the seed
  // between the runs would repeat the noise and break the match with the single run.
  DitherGray15ToGray8(gray.data(), again.data(), 4000, &seed2);
  DitherGray15ToGray8(gray.data() + 4000, again.data() + 4000, 6000, &seed2);
  EXPECT_EQ(out, again);
  EXPECT_EQ(seed2, seed);
}

// The noise is the low 15 bits of the new state, added before the shift. 255 * 16384 = 4177920
// needs 16384 more to reach 128 * 32768, so noise 16807 gives 128 and noise 15089 (from 282475249)
// gives 127.
TEST(DitheredReduction, FirstPixelsFromSeedOne) {
  const uint16_t gray[2] = {16384, 16384};
  uint8_t out[2] = {};
  uint32_t seed = 1;
  DitherGray15ToGray8(gray, out, 2, &seed);
  EXPECT_EQ(out[0], 128);  // noise 16807
  EXPECT_EQ(out[1], 127);  // noise 15089
  EXPECT_EQ(seed, 282475249u);
}

// The a and b channels use only the low 7 bits of their states. Both sums are exactly 16512 = 129
// * 128, so one unit less noise would give 128. The pad word 0xBEEF takes no step and comes out as
// 0.
TEST(DitheredReduction, LabTakesThreeStepsPerPixel) {
  // L with noise 16807, a with 113, b with 89.
  const uint16_t lab[4] = {0xBEEF, 16384, 16384 + 15, 16384 + 39};
  uint8_t out[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint32_t seed = 1;
  DitherLab15ToLab8(lab, out, 1, &seed);
  EXPECT_EQ(seed, 1622650073u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], (255 * 16384 + 16807) >> 15);
  EXPECT_EQ(out[2], (16384 + 15 + 113) >> 7);
  EXPECT_EQ(out[3], (16384 + 39 + 89) >> 7);
}

TEST(DitheredReduction, EmptyRunLeavesSeedAndOutput) {
  uint8_t out = 0x5A;
  const uint16_t in = 32768;
  uint32_t seed = 99;
  DitherGray15ToGray8(&in, &out, 0, &seed);
  DitherLab15ToLab8(&in, &out, 0, &seed);
  DitherFloatRGBToRGB8(&in, &out, 0, &seed);
  EXPECT_EQ(seed, 99u);
  EXPECT_EQ(out, 0x5A);
}

// Adding noise directly to 255 * 64 = 16320 would give 1 from noise 16448 up, so the 0 to 0 range
// for 64 demands that the ends be flattened. The same holds for 32704, which must reach 255 even
// with no noise.
TEST(DitheredReduction, EndsAreCleanAndMiddleIsUnbiased) {
  constexpr int kCount = 20000;
  struct Case {
    uint16_t value;
    int low, high;  // every output lies in [low, high]
  };
  const Case cases[] = {{0, 0, 0}, {64, 0, 0}, {65, 0, 1}, {32704, 255, 255}, {40000, 255, 255},
                        {65535, 255, 255}, {16384, 127, 128}};
  for (const Case& c : cases) {
    std::vector<uint16_t> in(kCount, c.value);
    std::vector<uint8_t> out(kCount);
    uint32_t seed = 12345;
    DitherGray15ToGray8(in.data(), out.data(), kCount, &seed);
    int ones = 0, highs = 0;
    for (uint8_t o : out) {
      ASSERT_GE(o, c.low) << "value " << c.value;
      ASSERT_LE(o, c.high) << "value " << c.value;
      ones += o == 1;
      highs += o == c.high;
    }
    if (c.value == 65) {
      // 1 only when the noise is at least 32258: about 510 in 32768.
      EXPECT_NEAR(double(ones) / kCount, 510.0 / 32768.0, 0.005);
    }
    if (c.value == 16384) {
      EXPECT_NEAR(double(highs) / kCount, 0.5, 0.02);
    }
  }
}

// The thresholds follow (255 v + 16384) >> 15: 64 gives 32704, just short of 32768, and 65 gives
// 32959, so 1. Without the clamp 40000 would give 311, which wraps to 55 in a byte.
TEST(PlainReduction, RoundsToNearestAndClampsOverRange) {
  struct Case {
    uint16_t value;
    uint8_t expected;
  };
  const Case cases[] = {{64, 0}, {65, 1}, {16384, 128}, {32703, 254}, {32704, 255}, {40000, 255}};
  for (const Case& c : cases) {
    uint8_t out = 0;
    ConvertGray15ToGray8(&c.value, &out, 1);
    EXPECT_EQ(out, c.expected) << "value " << c.value;
  }
}

// Neighbouring bytes lie about 128.5 words apart, so rounding to a whole word cannot push a value
// across the midpoint to the next byte.
TEST(PlainReduction, EightBitRoundTripIsExact) {
  testing::UsePortableKernels();
  std::vector<uint8_t> bytes(256), back(256);
  std::vector<uint16_t> words(256);
  for (int i = 0; i < 256; ++i) bytes[i] = uint8_t(i);
  ASSERT_EQ(ConvertPixels(bytes.data(), words.data(), 256, packing::kG8K0, packing::kG15K, 0, nullptr), 1u);
  EXPECT_EQ(words[0], 0);
  EXPECT_EQ(words[255], 32768);
  ASSERT_EQ(ConvertPixels(words.data(), back.data(), 256, packing::kG15K, packing::kG8K0, 0, nullptr), 1u);
  EXPECT_EQ(back, bytes);
}

TEST(FloatReduction, ClampsAndRounds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;
    uint8_t expected;
  };
  // 0.5 * 255 = 127.5 shows that a half rounds up to 128, and NaN must take the low end.
  const Case cases[] = {{-0.5f, 0}, {nan, 0}, {1.5f, 255}, {0.5f, 128}, {1.0f, 255}, {0.0f, 0}};
  for (const Case& c : cases) {
    uint8_t gray = 0xEE;
    FloatGrayToGray8(&c.value, &gray, 1);
    EXPECT_EQ(gray, c.expected) << "gray " << c.value;
    const float rgb[4] = {7.0f, c.value, c.value, c.value};
    uint8_t out[4] = {0xEE, 0, 0, 0};
    FloatRGBToRGB8(rgb, out, 1);
    EXPECT_EQ(out[0], 0) << "pad byte";
    EXPECT_EQ(out[1], c.expected) << "rgb " << c.value;
    // The dithered forms agree at the clamped ends.
    if (c.expected == 0 || c.expected == 255) {
      uint32_t seed = 5;
      DitherFloatRGBToRGB8(rgb, out, 1, &seed);
      EXPECT_EQ(out[3], c.expected) << "dithered rgb " << c.value;
      DitherFloatGrayToGray8(&c.value, &gray, 1, &seed);
      EXPECT_EQ(gray, c.expected) << "dithered gray " << c.value;
    }
  }
}

}  // namespace
}  // namespace zol
