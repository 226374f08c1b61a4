/*
 * Checks the operations that load encoded pixels into a float strip and those that store a strip
 * back, against reference arithmetic in the tests. RunIn carries a source buffer into the strip's
 * block, where At reads it; for output, the block is filled first and RunOut writes it to a
 * destination. Both share the strip's kept count, which they set before the call: 0 for input, the
 * pixel count for output. The last test goes without a Strip and joins an input and an output
 * operation through CallRunPipeline.
 */
#include <cmath>
#include <limits>
#include "kernel_test_util.h"

namespace zol::test {
namespace {

using InputOutputOps = PortableKernels;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A strip with its own block, for calling input and output operations directly.
struct Strip {
  ZOLFloatSampleBlock block;
  uint8_t runs[256] = {};
  // Points at the block and runs of this same object, so a copied Strip would still work on the
  // original's memory. The helpers therefore take a Strip by reference.
  ZOLStripBuffers buffers{&block, runs, 0};
  Strip(uint32_t channels, uint32_t count) : block(channels, int32_t(count)) {}
  float At(uint32_t p, uint32_t c) const { return block.At(p, c); }
  uint32_t stride() const { return block.stride(); }
};

void RunIn(const void* src, Strip& s, uint32_t count, ZOLPixelOpCode code, const ZOLPixelOp* tables = nullptr,
           uint8_t runFlag = 0) {
  ZOLPixelOp op = tables ? *tables : MakeOp(code);
  // The operation is a local copy whose code is replaced, so one set of tables can serve many
  // codes without changing the caller's object.
  op.code = code;
  // Reset on each call, because tests reuse one strip for many runs.
  s.buffers.kept = 0;
  CallRunInputOp(src, &s.buffers, count, s.stride(), &op, runFlag);
}

void RunOut(void* dst, Strip& s, uint32_t count, ZOLPixelOpCode code) {
  const ZOLPixelOp op = MakeOp(code);
  s.buffers.kept = count;
  CallRunOutputOp(dst, &s.buffers, count, s.stride(), &op);
}

// Pre-fills the working block with a marker, so that unwritten channels show.
void Poison(Strip& s) {
  // Covers the full capacity and stride, including lanes that hold no colour channel, since inputs
  // must write zero there.
  for (int i = 0; i < s.block.capacity() * int(s.stride()); ++i) s.block.data()[i] = 77.0f;
}

TEST_F(InputOutputOps, EightBitInputsMapEveryCodeThroughItsChannelTable) {
  std::mt19937 rng(9);
  std::vector<std::vector<float>> tables(15, std::vector<float>(256));
  ZOLPixelOp tableOp = MakeOp(0);
  for (int k = 0; k < 15; ++k) {
    // The mask clears the sign and the top exponent bit, so each entry is finite, not negative and
    // below 2.0. None can equal the 77 marker, and comparing bits is free of NaN trouble.
    for (float& v : tables[k]) v = std::bit_cast<float>(uint32_t(rng()) & 0x3FFFFFFF);
    tableOp.params.inputTables.table[k] = tables[k].data();
  }
  for (uint32_t n = 1; n <= 15; ++n) {
    // Three-channel pixels take four bytes with the pad first, so channel k is read from byte k +
    // 1.
    const bool padded = n == 3;
    const uint32_t bytes = padded ? 4 : n;
    // stride of the working pixel: as the encoding needs, and wider than it needs
    for (uint32_t working : {n, n + 5}) {
      Strip s(working, 256);
      // The count comes from the block and not from the request: with 12 or more channels the
      // wider variant has stride 20, which holds just 192 pixels.
      const uint32_t count = uint32_t(s.block.capacity());
      Poison(s);
      std::vector<uint8_t> src(count * bytes);
      // The factor 7 is odd, so 256 pixels run through all 256 codes in each channel. The step of
      // 37 between bytes gives neighbouring channels different codes, which exposes a swap.
      for (uint32_t p = 0; p < count; ++p)
        for (uint32_t b = 0; b < bytes; ++b) src[p * bytes + b] = uint8_t(p * 7 + b * 37 + 1);
      RunIn(src.data(), s, count, 22 + n, &tableOp);
      for (uint32_t p = 0; p < count; ++p) {
        for (uint32_t k = 0; k < s.stride(); ++k) {
          const uint32_t want = k < n ? Bits(tables[k][src[p * bytes + k + (padded ? 1 : 0)]]) : 0;
          ASSERT_EQ(Bits(s.At(p, k)), want) << n << " channels, stride " << s.stride() << " pixel " << p << " ch " << k;
        }
      }
      EXPECT_EQ(s.buffers.kept, 0u);
    }
  }
}

TEST_F(InputOutputOps, FifteenBitInputsReadEveryWord) {
  struct Case {
    ZOLPixelOpCode code;
    uint32_t channels, words, first;
    bool inverted;
  };
  std::vector<Case> cases;
  for (uint32_t n = 1; n <= 15; ++n) {
    if (n == 3) cases.push_back({40, 3, 4, 1, false});
    else cases.push_back({n <= 4 ? 37 + n : 37 + n, n, n, 0, false});
  }
  // The inverted form has four channels and no pad word, and expects 32768 - v.
  cases.push_back({53, 4, 4, 0, true});
  for (const Case& c : cases) {
    std::vector<uint16_t> src(65536 * c.words);
    // The sum wraps at 65536, so each word position still visits all 16-bit values, but in a
    // different order from its neighbours.
    for (uint32_t v = 0; v < 65536; ++v)
      for (uint32_t w = 0; w < c.words; ++w) src[v * c.words + w] = uint16_t(v + w * 4099);
    Strip s(c.channels, 256);
    for (uint32_t start = 0; start < 65536; start += 256) {
      Poison(s);
      RunIn(src.data() + start * c.words, s, 256, c.code);
      for (uint32_t p = 0; p < 256; ++p) {
        for (uint32_t k = 0; k < s.stride(); ++k) {
          double want = 0;
          if (k < c.channels) {
            // Words above 32768 count as full scale: 40000 reads as 1.0, or as 0 in the inverted
            // form. The clamp has to come before the inversion, or the difference would go below
            // zero.
            const uint32_t v = std::min<uint32_t>(src[(start + p) * c.words + c.first + k], 32768);
            want = (c.inverted ? 32768 - v : v) / 32768.0;
          }
          ASSERT_EQ(double(s.At(p, k)), want) << "code " << c.code << " word " << start + p << " ch " << k;
        }
      }
    }
  }
}

TEST_F(InputOutputOps, SixteenBitInputsScaleToFullRange) {
  struct Case {
    ZOLPixelOpCode code;
    uint32_t channels, words, first;
    bool lab;
  };
  const Case cases[] = {{54, 3, 4, 1, false}, {61, 1, 8, 0, false}, {62, 3, 8, 0, false},
                        {63, 4, 8, 0, false}, {64, 3, 8, 0, true}};
  for (const Case& c : cases) {
    // The filler marks words that carry no sample. In the eight-word layouts it must not reach the
    // strip, where lanes past the channels are expected to be 0.
    std::vector<uint16_t> src(65536 * c.words, 0xABCD);
    for (uint32_t v = 0; v < 65536; ++v)
      for (uint32_t k = 0; k < c.channels; ++k) src[v * c.words + c.first + k] = uint16_t(v + k * 977);
    Strip s(c.channels, 256);
    for (uint32_t start = 0; start < 65536; start += 256) {
      Poison(s);
      RunIn(src.data() + start * c.words, s, 256, c.code);
      for (uint32_t p = 0; p < 256; ++p) {
        for (uint32_t k = 0; k < 4; ++k) {
          double want = 0;
          if (k < c.channels) {
            const double v = src[(start + p) * c.words + c.first + k];
            // 65792 is 2 * 32896, so the neutral a and b code 32896 maps to exactly 0.5, while the
            // top code 65535 stays just below 1.0. L uses the ordinary 65535.
            want = (c.lab && k > 0) ? v / 65792.0 : v / 65535.0;
          }
          ASSERT_NEAR(s.At(p, k), want, 1e-7) << "code " << c.code << " value " << start + p << " ch " << k;
        }
      }
    }
  }
  const uint16_t lab[8] = {65535, 32896, 32896, 0, 1, 2, 3, 4};
  Strip s(3, 1);
  RunIn(lab, s, 1, 64);
  EXPECT_EQ(s.At(0, 0), 1.0f);
  EXPECT_EQ(s.At(0, 1), 0.5f);
  EXPECT_EQ(s.At(0, 2), 0.5f);
}

TEST_F(InputOutputOps, FloatInputsClampOrCopy) {
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {0.25f, -0.1f, 2.5f, 1.0f, kNaN, inf, -inf, 1.9999695f, -0.0f};
  for (float x : values) {
    const float padded[4] = {123.0f, x, x, x};
    struct Case {
      ZOLPixelOpCode code;
      const float* src;
      uint32_t channels;
      double low, high, scale;
      bool clamp;
    };
    // Codes 55 to 57 clamp and 58 to 60 do not. 57 and 60 also scale by 32768 / 65535, so the
    // upper limit of 57, 65535 / 32768, lands on 1.0.
    const Case cases[] = {{55, &x, 1, 0, 1, 1, true},         {56, padded, 3, 0, 1, 1, true},
                          {57, padded, 3, 0, 65535.0 / 32768, 32768.0 / 65535, true},
                          {58, &x, 1, 0, 0, 1, false},        {59, padded, 3, 0, 0, 1, false},
                          {60, padded, 3, 0, 0, 32768.0 / 65535, false}};
    for (const Case& c : cases) {
      Strip s(c.channels, 1);
      Poison(s);
      RunIn(c.src, s, 1, c.code);
      for (uint32_t k = 0; k < 4; ++k) {
        const float got = s.At(0, k);
        if (k >= c.channels) {
          ASSERT_EQ(Bits(got), 0u) << "code " << c.code;
          continue;
        }
        // Unscaled copies are compared by bits, which also covers NaN and the sign of -0.0.
        if (!c.clamp && c.scale == 1) {
          ASSERT_EQ(Bits(got), Bits(x)) << "code " << c.code << " copies bits of " << x;
          continue;
        }
        double v = x;
        if (c.clamp) v = std::isnan(v) ? 0 : std::min(c.high, std::max(c.low, v));
        v *= c.scale;
        // NaN equals nothing, and the difference of two equal infinities is NaN, so neither suits
        // a tolerance. For finite values the tolerance grows with their size.
        if (std::isnan(v)) ASSERT_TRUE(std::isnan(got)) << "code " << c.code;
        else if (std::isinf(v)) ASSERT_EQ(got, float(v)) << "code " << c.code;
        else ASSERT_NEAR(got, v, 2e-7 * std::max(1.0, std::fabs(v))) << "code " << c.code << " x " << x;
      }
    }
  }
  const float big[4] = {0, 2.5f, 2.5f, 2.5f};
  Strip s(3, 1);
  RunIn(big, s, 1, 57);
  EXPECT_EQ(s.At(0, 0), 1.0f) << "the clamped XYZ maximum is exactly 1.0";
  RunIn(big, s, 1, 60);
  EXPECT_FLOAT_EQ(s.At(0, 0), 1.2500191f);
}

// Fills a strip with the given working values at channel k of each pixel.
void FillStrip(Strip& s, const std::vector<float>& values, uint32_t channels) {
  // All colour channels of a pixel get the same value, so one expected word per pixel serves any
  // channel count. The lanes past them hold -5.
  for (uint32_t p = 0; p < values.size(); ++p)
    for (uint32_t k = 0; k < s.stride(); ++k) s.block.At(p, k) = k < channels ? values[p] : -5.0f;
}

TEST_F(InputOutputOps, FifteenBitOutputsRoundHalfUpOverTheWholeDomain) {
  // Working values at every code, at every half step and clearly below it (a value within one
  // float step of the half may round up in the single-precision sum).
  std::vector<float> xs;
  std::vector<uint16_t> want;
  for (uint32_t v = 0; v <= 32768; ++v) {
    xs.push_back(float(v / 32768.0));
    want.push_back(uint16_t(v));
    if (v < 32768) {
      // For v = 0 the sample is 0.5 / 32768, which scales to 0.5 and rounds up to 1; the 0.499
      // entry below must stay at 0.
      const float half = float((v + 0.5) / 32768.0);
      xs.push_back(half);
      want.push_back(uint16_t(v + 1));
      xs.push_back(float((v + 0.499) / 32768.0));
      want.push_back(uint16_t(v));
    }
  }
  // Values above 1.0 cap at 32768, while negative values and NaN give 0. 32767.5 / 32768 is exact
  // in a float and rounds up to full scale without passing it.
  const float odd[] = {1.5f, -0.2f, kNaN, 32767.5f / 32768.0f, 100.0f, -std::numeric_limits<float>::infinity()};
  const uint16_t oddWant[] = {32768, 0, 0, 32768, 32768, 0};
  for (int i = 0; i < 6; ++i) xs.push_back(odd[i]), want.push_back(oddWant[i]);

  struct Case {
    ZOLPixelOpCode code;
    uint32_t channels, words, first;
    bool inverted;
  };
  std::vector<Case> cases;
  for (uint32_t n = 1; n <= 15; ++n) {
    if (n == 3) cases.push_back({67, 3, 4, 1, false});
    else cases.push_back({n <= 4 ? 64 + n : 64 + n, n, n, 0, false});
  }
  cases.push_back({80, 4, 4, 0, true});
  for (const Case& c : cases) {
    Strip s(c.channels, 256);
    for (size_t start = 0; start < xs.size(); start += 256) {
      // There are 3 * 32768 + 1 + 6 = 98311 samples, so the last strip holds only 7 pixels and
      // partial runs are covered too.
      const uint32_t n = uint32_t(std::min<size_t>(256, xs.size() - start));
      FillStrip(s, std::vector<float>(xs.begin() + start, xs.begin() + start + n), c.channels);
      std::vector<uint16_t> dst(n * c.words, 0xEEEE);
      RunOut(dst.data(), s, n, c.code);
      for (uint32_t p = 0; p < n; ++p) {
        for (uint32_t w = 0; w < c.words; ++w) {
          uint16_t expect = 0;  // the pad word
          // Inversion follows rounding. The sample 0.5 / 32768 rounds to 1 and becomes 32767;
          // inverting first would give 32767.5, which rounds up to 32768.
          if (w >= c.first) expect = c.inverted ? uint16_t(32768 - want[start + p]) : want[start + p];
          ASSERT_EQ(dst[p * c.words + w], expect) << "code " << c.code << " x " << xs[start + p] << " word " << w;
        }
      }
    }
  }
}

TEST_F(InputOutputOps, SixteenBitOutputsHitEveryCode) {
  struct Case {
    ZOLPixelOpCode code;
    uint32_t channels, first, zeroTo;
    bool lab;
  };
  const Case cases[] = {{81, 3, 1, 4, false}, {85, 1, 0, 4, false}, {86, 3, 0, 4, false},
                        {87, 4, 0, 4, false}, {88, 3, 0, 4, true}};
  for (const Case& c : cases) {
    // Code 81 packs four words with the pad first. The other codes advance eight words per pixel
    // but write only the first four, with zeros after the last channel.
    const uint32_t words = c.code == 81 ? 4 : 8;
    Strip s(c.channels, 256);
    for (uint32_t start = 0; start < 65536; start += 256) {
      for (uint32_t p = 0; p < 256; ++p)
        for (uint32_t k = 0; k < 4; ++k) {
          const double v = start + p;
          // This is the inverse of the input scaling, so each code must come back unchanged after
          // rounding.
          s.block.At(p, k) = float((c.lab && k > 0) ? v / 65792.0 : v / 65535.0);
        }
      std::vector<uint16_t> dst(256 * words, 0xEEEE);
      RunOut(dst.data(), s, 256, c.code);
      for (uint32_t p = 0; p < 256; ++p) {
        for (uint32_t w = 0; w < words; ++w) {
          uint16_t expect = 0xEEEE;  // words past the first four stay as they were
          if (w < c.first) expect = 0;
          else if (w < c.first + c.channels) expect = uint16_t(start + p);
          else if (w < c.zeroTo) expect = 0;
          ASSERT_EQ(dst[p * words + w], expect) << "code " << c.code << " value " << start + p << " word " << w;
        }
      }
    }
  }
  Strip s(3, 2);
  FillStrip(s, {1.0f, 0.5f}, 3);
  uint16_t lab[16];
  RunOut(lab, s, 2, 88);
  EXPECT_EQ(lab[1], 65535) << "a = 1.0 caps 65792 at 65535";
  // Pixels are eight words apart, so lab[8] and lab[9] are L and a of the second pixel. The sample
  // 0.5 gives 32767.5 for L, rounded up to 32768, and exactly 32896 for a.
  EXPECT_EQ(lab[9], 32896);
  EXPECT_EQ(lab[8], 32768);
}

TEST_F(InputOutputOps, FloatOutputsCopyOrScale) {
  Strip s(3, 3);
  FillStrip(s, {1.0f, 2.0f, kNaN}, 3);
  float one[3];
  // The one-channel copy takes the first lane of each pixel and writes the results side by side,
  // although the strip's pixels are four floats apart.
  RunOut(one, s, 3, 82);
  EXPECT_EQ(one[0], 1.0f);
  EXPECT_EQ(one[1], 2.0f);
  EXPECT_TRUE(std::isnan(one[2]));
  float padded[12];
  std::fill(std::begin(padded), std::end(padded), 9.0f);
  RunOut(padded, s, 3, 83);
  EXPECT_EQ(Bits(padded[0]), 0u);
  EXPECT_EQ(padded[5], 2.0f);
  // Code 84 multiplies by 65535 / 32768, undoing the scale of input codes 57 and 60: 1.0 becomes
  // 1.9999695.
  RunOut(padded, s, 3, 84);
  EXPECT_EQ(Bits(padded[4]), 0u);
  EXPECT_EQ(padded[1], 1.9999695f);
  EXPECT_FLOAT_EQ(padded[5], 3.999939f) << "no clamp";
}

// The integer scalings between encodings: 8 to 15 bits (257 v + 1) >> 1, 15 to 16 bits
// (65535 v + 16384) >> 15, 16 to 15 bits (32768 v + 32767) / 65535, through the pipeline.
TEST_F(InputOutputOps, PipelineScalingsMatchTheIntegerConventions) {
  std::vector<float> table(256);
  // The table holds codes already rounded to 15 bits, so the output step has nothing left to
  // round: v = 1 gives 258 >> 1 = 129, stored as 129 / 32768 and written as 129.
  for (uint32_t v = 0; v < 256; ++v) table[v] = float(((257 * v + 1) >> 1) / 32768.0);
  ZOLPixelOp in8 = MakeOp(opcode::In8Bit1);
  in8.params.inputTables.table[0] = table.data();
  const ZOLPixelOp out15 = MakeOp(opcode::Out15Bit1);
  std::vector<uint8_t> bytes(256);
  for (uint32_t v = 0; v < 256; ++v) bytes[v] = uint8_t(v);
  std::vector<uint16_t> words(256);
  CallRunPipeline(bytes.data(), words.data(), 256, 1, 8, 16, &in8, nullptr, &out15, 0);
  for (uint32_t v = 0; v < 256; ++v) ASSERT_EQ(words[v], (257 * v + 1) >> 1) << "8 to 15, v " << v;

  std::vector<uint16_t> all(65536);
  for (uint32_t v = 0; v < 65536; ++v) all[v] = uint16_t(v);
  std::vector<uint16_t> wide(65536 * 8);
  const ZOLPixelOp in15 = MakeOp(opcode::In15Bit1), outWide = MakeOp(opcode::Out16BitWide1);
  // The sizes 16 and 128 are bits per pixel; 128 is the eight-word layout, which is why the
  // results sit at index v * 8.
  CallRunPipeline(all.data(), wide.data(), 65536, 1, 16, 128, &in15, nullptr, &outWide, 0);
  int mismatches15to16 = 0;
  for (uint32_t v = 0; v < 65536; ++v) {
    // The input operation clamps at 32768, so the reference must do so too; larger words all
    // expect 65535.
    const uint32_t c = std::min<uint32_t>(v, 32768);
    const int32_t want = int32_t((65535 * c + 16384) >> 15);
    ASSERT_LE(std::abs(int32_t(wide[v * 8]) - want), 1) << "15 to 16, v " << v;
    mismatches15to16 += wide[v * 8] != want;
  }
  // The float path rounds in single precision, so a product that lands next to a half may
  // round the other way than the integer formula; that stays rare and within one code.
  EXPECT_LT(mismatches15to16, 100);
  EXPECT_EQ(wide[32768 * 8], 65535);
  // 16384 scales to 32767.5, an exact half that must round up.
  EXPECT_EQ(wide[16384 * 8], 32768);

  std::vector<uint16_t> wideIn(65536 * 8, 0);
  for (uint32_t v = 0; v < 65536; ++v) wideIn[v * 8] = uint16_t(v);
  std::vector<uint16_t> back(65536);
  const ZOLPixelOp inWide = MakeOp(opcode::In16BitWide1);
  CallRunPipeline(wideIn.data(), back.data(), 65536, 1, 128, 16, &inWide, nullptr, &out15, 0);
  int mismatches16to15 = 0;
  for (uint32_t v = 0; v < 65536; ++v) {
    const int32_t want = int32_t((32768u * v + 32767u) / 65535u);
    ASSERT_LE(std::abs(int32_t(back[v]) - want), 1) << "16 to 15, v " << v;
    mismatches16to15 += back[v] != want;
  }
  EXPECT_LT(mismatches16to15, 100);
  EXPECT_EQ(back[65535], 32768);
  // 32768 * 32768 / 65535 is about 16384.25, so the nearest code is 16384.
  EXPECT_EQ(back[32768], 16384);
}

}  // namespace
}  // namespace zol::test
