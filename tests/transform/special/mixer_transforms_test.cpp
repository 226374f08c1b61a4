// The alpha, checkerboard and tint mixers: their declared sides, the tables their makers build,
// and their blends into the pixels already in the destination.
#include "transform/special/mixer_transforms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "support/context_fixture.h"

namespace zol {
namespace {

using namespace packing;

uint64_t Colour(uint16_t x, uint16_t y, uint16_t z) {
  const uint16_t w[4] = {0, x, y, z};
  uint64_t c;
  std::memcpy(&c, w, 8);
  return c;
}

class MixerTransforms : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
};

TEST_F(MixerTransforms, DeclareGrayToFlatXYZMixers) {
  const uint64_t c = Colour(1, 2, 3);
  std::vector<uint64_t> ramp(256, Colour(32768, 32768, 32768));
  ZOLTransformRef alpha(ZOLAlphaMixerXYZ::Create(ctx, &c, 1.0));
  ZOLTransformRef checker(ZOLCheckerMixerXYZ::Create(ctx, 8, &c, &c));
  ZOLTransformRef tint(ZOLTintMixerXYZ::Create(ctx, ramp.data(), 1.0));
  for (ZOLTransform* t : {alpha.get(), checker.get(), tint.get()}) {
    EXPECT_EQ(t->Kind(), uint32_t(kMixer));
    EXPECT_EQ(t->SourceSpace(), FourCC("GRAY"));
    EXPECT_EQ(t->DestinationSpace(), FourCC("XYZ "));
    EXPECT_EQ(t->SourceFlat(), 0);
    EXPECT_EQ(t->DestinationFlat(), 1);
    EXPECT_EQ(t->NativeSourcePacking(0), kG8K0);
    EXPECT_EQ(t->NativeDestinationPacking(0), kPXYZ);
  }
}

TEST_F(MixerTransforms, AlphaRampAndBlend) {
  const uint64_t c = Colour(1000, 2000, 3000);
  // (alpha, ramp[0], ramp[128], ramp[255]); 127 x 128.50196 = 16319.75 rounds to 16320
  const struct { double alpha; uint16_t r0, r128, r255; } cases[] = {
      {1.0, 0, 16448, 32768}, {0.0, 32768, 32768, 32768}, {0.5, 16384, 24608, 32768}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.alpha);
    ZOLTransformRef t(ZOLAlphaMixerXYZ::Create(ctx, &c, k.alpha));
    const uint16_t* ramp = static_cast<ZOLAlphaMixerXYZ*>(t.get())->Ramp();
    EXPECT_EQ(ramp[0], k.r0);
    EXPECT_EQ(ramp[128], k.r128);
    EXPECT_EQ(ramp[255], k.r255);
  }
  ZOLTransformRef t(ZOLAlphaMixerXYZ::Create(ctx, &c, 1.0));
  const uint8_t coverage[3] = {0, 255, 128};
  std::vector<uint16_t> px = {9, 20000, 20000, 20000, 9, 20000, 20000, 20000,
                              9, 20000, 20000, 20000};
  t->ConvertPacked(coverage, px.data(), 3, kG8K0, kPXYZ, 0);
  // Full coverage lays the colour, none keeps the destination, the middle blends.
  EXPECT_EQ(std::vector<uint16_t>(px.begin() + 1, px.begin() + 4),
            (std::vector<uint16_t>{1000, 2000, 3000}));
  EXPECT_EQ(std::vector<uint16_t>(px.begin() + 5, px.begin() + 8),
            (std::vector<uint16_t>{20000, 20000, 20000}));
  for (int k = 1; k <= 3; ++k) {
    EXPECT_GT(px[8 + k], 1000 * k);
    EXPECT_LT(px[8 + k], 20000);
  }
}

// Pixel (r, c) of a checker over coverage 0 with square size s is colour 2 where (r ^ c) & s.
TEST_F(MixerTransforms, CheckerSquaresFollowTheWholeImageAcrossBands) {
  const uint64_t a = Colour(100, 200, 300), b = Colour(400, 500, 600);
  const uint32_t rows = 16, columns = 20, size = 4;
  ZOLTransformRef t(ZOLCheckerMixerXYZ::Create(ctx, size, &a, &b));
  std::vector<uint8_t> coverage(rows * columns, 0);
  auto run = [&](std::vector<uint64_t>& out, uint32_t row0, uint32_t n, uint32_t column0,
                 uint32_t width) {
    ZOLBufferDescriptor s{}, d{};
    s.packing = kG8K0;
    s.channel[0].address = reinterpret_cast<uint64_t>(coverage.data());
    d.packing = kPXYZ;
    d.channel[0].address = reinterpret_cast<uint64_t>(out.data() + size_t(row0) * width);
    d.originRow = row0;
    d.originColumn = column0;
    t->ConvertDescriptors(s, d, n, width, 0);
  };
  std::vector<uint64_t> whole(rows * columns, 0), banded(rows * columns, 0);
  run(whole, 0, rows, 0, columns);
  run(banded, 0, 7, 0, columns);
  run(banded, 7, rows - 7, 0, columns);
  EXPECT_EQ(banded, whole);
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < columns; ++c)
      ASSERT_EQ(whole[r * columns + c], ((r ^ c) & size) ? b : a) << r << " " << c;
  // A region that starts at column 4 continues the pattern from there.
  std::vector<uint64_t> shifted(columns, 0);
  run(shifted, 0, 1, 4, columns);
  for (uint32_t c = 0; c < columns; ++c)
    ASSERT_EQ(shifted[c], (((c + 4)) & size) ? b : a) << c;
  // Square size 0 is one colour.
  ZOLTransformRef plain(ZOLCheckerMixerXYZ::Create(ctx, 0, &a, &b));
  std::vector<uint64_t> flat(4, 0);
  plain->ConvertPacked(coverage.data(), flat.data(), 4, kG8K0, kPXYZ, 0);
  EXPECT_EQ(flat, std::vector<uint64_t>(4, a));
}

TEST_F(MixerTransforms, TintTableWeighsEntriesByTheirDistanceFromWhite) {
  const uint64_t white = Colour(32768, 32768, 32768);
  // Pure white at strength 0 marks every entry 0 and leaves the destination alone.
  std::vector<uint64_t> ramp(256, white);
  ZOLTransformRef blank(ZOLTintMixerXYZ::Create(ctx, ramp.data(), 0.0));
  const uint16_t* table = static_cast<ZOLTintMixerXYZ*>(blank.get())->Table();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[4 * i], 0) << i;
  std::vector<uint8_t> gray(256);
  for (int i = 0; i < 256; ++i) gray[i] = uint8_t(i);
  std::vector<uint16_t> px(4 * 256), before;
  for (size_t i = 0; i < px.size(); ++i) px[i] = i % 4 ? uint16_t(12345 + i) : 0;
  before = px;
  blank->ConvertPacked(gray.data(), px.data(), 256, kG8K0, kPXYZ, 0);
  EXPECT_EQ(px, before);

  // A gray ramp from black: entry i sits 32768 - 128 i from white; black is the largest.
  for (int i = 0; i < 256; ++i) {
    const uint16_t v = uint16_t(128 * i);
    ramp[i] = Colour(v, v, v);
  }
  ZOLTransformRef t(ZOLTintMixerXYZ::Create(ctx, ramp.data(), 1.0));
  auto* tint = static_cast<ZOLTintMixerXYZ*>(t.get());
  EXPECT_EQ(tint->Strength(), 32768);
  const uint16_t* w = tint->Table();
  EXPECT_EQ(w[0], 32768);
  EXPECT_EQ(w[4 * 128], 16384);             // half as far from white
  EXPECT_EQ(w[4 * 128 + 1], 0);             // stretched to the farthest, black
  EXPECT_EQ(w[4 * 255], 128);
  // At strength 0 every non-white entry has full weight and keeps its colour.
  ZOLTransformRef weak(ZOLTintMixerXYZ::Create(ctx, ramp.data(), 0.0));
  const uint16_t* w0 = static_cast<ZOLTintMixerXYZ*>(weak.get())->Table();
  EXPECT_EQ(w0[4 * 128], 32768);
  EXPECT_EQ(w0[4 * 128 + 2], 16384);
  // Over white, gray 0 gives black and gray 128 half of white.
  uint16_t over[8] = {0, 32768, 32768, 32768, 0, 32768, 32768, 32768};
  const uint8_t g[2] = {0, 128};
  t->ConvertPacked(g, over, 2, kG8K0, kPXYZ, 0);
  EXPECT_EQ(over[2], 0);
  EXPECT_EQ(over[6], 16384);
}

TEST_F(MixerTransforms, SpotCoverageFollowsTheRiseOfLightness) {
  // (Y[0], Y[i], Y[255]) -> coverage[i]; i = 100.
  const struct { uint16_t y0, yi, y255, want; } cases[] = {
      {1000, 1000, 33000, 0},         // at the dark end
      {1000, 500, 33000, 0},          // below it
      {1000, 33000, 33000, 32768},    // at the light end
      {1000, 40000, 33000, 32768},    // above it
      {1000, 17000, 33000, 16384},    // half way
      {0, 1, 3, 10923},               // 32768 / 3 rounds up
      {0, 40000, 60000, 21845},       // (40000 << 15) passes 32 bits
  };
  for (const auto& c : cases) {
    uint16_t y[256], coverage[256];
    for (int i = 0; i < 256; ++i) y[i] = c.y0;
    y[100] = c.yi;
    y[255] = c.y255;
    ASSERT_TRUE(ZOLSpotMixerXYZ::BuildCoverage(y, coverage));
    EXPECT_EQ(coverage[100], c.want) << c.y0 << " " << c.yi << " " << c.y255;
    EXPECT_EQ(coverage[0], 0);
    EXPECT_EQ(coverage[255], 32768);
  }
  uint16_t flat[256], coverage[256];
  for (int i = 0; i < 256; ++i) flat[i] = uint16_t(30000 - i);
  EXPECT_FALSE(ZOLSpotMixerXYZ::BuildCoverage(flat, coverage));
  for (int i = 0; i < 256; ++i) flat[i] = 500;
  EXPECT_FALSE(ZOLSpotMixerXYZ::BuildCoverage(flat, coverage));
}

TEST_F(MixerTransforms, SpotLaysItsColourUnderEightAndFifteenBitCoverage) {
  uint16_t y[256], coverage[256];
  for (int i = 0; i < 256; ++i) y[i] = uint16_t(128 * i);
  ASSERT_TRUE(ZOLSpotMixerXYZ::BuildCoverage(y, coverage));
  const uint64_t c = Colour(4000, 5000, 6000);
  ZOLTransformRef t(new (&ctx->MemoryProcs()) ZOLSpotMixerXYZ(ctx, &c, 1.0, coverage));
  EXPECT_EQ(t->Kind(), uint32_t(kMixer));
  EXPECT_EQ(t->NativeSourcePacking(0), kG15K);
  EXPECT_EQ(t->NativeSourcePacking(1), kG8K0);
  EXPECT_EQ(static_cast<ZOLSpotMixerXYZ*>(t.get())->Strength(), 32768);
  const std::vector<uint16_t> white = {0, 32768, 32768, 32768, 0, 32768, 32768, 32768};
  std::vector<uint16_t> px8 = white, px15 = white;
  const uint8_t g8[2] = {0, 255};
  const uint16_t g15[2] = {0, 32768};
  t->ConvertPacked(g8, px8.data(), 2, kG8K0, kPXYZ, 0);
  t->ConvertPacked(g15, px15.data(), 2, kG15K, kPXYZ, 0);
  const std::vector<uint16_t> want = {0, 4000, 5000, 6000, 0, 32768, 32768, 32768};
  EXPECT_EQ(px8, want);
  EXPECT_EQ(px15, want);
}

}  // namespace
}  // namespace zol
