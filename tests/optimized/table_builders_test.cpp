// The table builders and their curve routines: storage and slice sizes, the sampled node
// positions, the quantization of the stored nodes, the shaper curves against small models and
// their edge cases, the over-range grid's exact nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fast_form_support.h"
#include "kernels/kernel_table.h"
#include "model_transform.h"
#include "optimized/curve_routines.h"
#include "optimized/table_builders.h"
#include "support/context_fixture.h"

namespace {

using namespace zol;
using zoltest::ModelTransform;
using zoltest::New;

constexpr uint32_t kRGB = FourCC("RGB "), kLab = FourCC("Lab "), kCMYK = FourCC("CMYK"),
                   kGray = FourCC("GRAY");

class TableBuilders : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
  static std::vector<uint8_t> Slice(ZOLScratch* storage, int i, uint64_t bytes) {
    ZOLScratchMapping m(storage, uint64_t(i) * bytes, bytes, false);
    const auto* p = static_cast<const uint8_t*>(m.Pointer());
    return std::vector<uint8_t>(p, p + bytes);
  }
};

// ---- curve routines ------------------------------------------------------------------------

TEST(CurveRoutines, IdentityInterpolationAndInverseAgreeWithTheirModels) {
  uint16_t id[256];
  MakeIdentityCurve(id);
  EXPECT_EQ(id[0], 0);
  EXPECT_EQ(id[1], 129);
  EXPECT_EQ(id[2], 257);
  EXPECT_EQ(id[255], 32768);
  EXPECT_TRUE(IsCurveNonDecreasing(id));
  // A gamma curve, its 1025-entry sampling and its inverse against double models.
  uint16_t g[256];
  for (int i = 0; i < 256; ++i) g[i] = uint16_t(std::lround(32768.0 * std::pow(i / 255.0, 2.2)));
  uint16_t inverse[1025];
  BuildInverseCurve1025(g, inverse);
  for (int k = 0; k <= 1024; k += 8) {
    const double y = 32 * k / 32768.0;
    const double model = 32768.0 * std::pow(y, 1 / 2.2);
    // The forward curve is linear between its 256 entries: near 0 the inverse of a steep curve
    // is only as fine as those entries.
    EXPECT_NEAR(inverse[k], model, k < 16 ? 600 : 80) << k;
  }
  EXPECT_EQ(InterpolateCurve256(g, 32768), 32768);
  EXPECT_EQ(InterpolateCurve256(g, 0), 0);
  // Halfway between entries 100 and 101, rounded.
  const uint32_t x = (100 * 32768 + 16384) / 255 + 1;
  const uint32_t p = x * 255, f = p & 32767;
  EXPECT_EQ(InterpolateCurve256(g, x), g[100] + (((g[101] - g[100]) * int(f) + 16384) >> 15));
  uint16_t line[1025];
  for (int k = 0; k <= 1024; ++k) line[k] = uint16_t(32 * k);
  EXPECT_EQ(InterpolateCurve1025(line, 12345), 12345);
  InvertCurve1025(line);
  for (int k = 0; k <= 1024; ++k) EXPECT_EQ(line[k], 32 * k);
}

TEST(CurveRoutines, InversionOfAFlatStretchJumpsAcrossIt) {
  // Rises to 16000 over the first quarter, stays there until three quarters, then rises.
  uint16_t t[1025];
  for (int k = 0; k <= 1024; ++k)
    t[k] = uint16_t(k < 256 ? k * 62.5 : k < 768 ? 16000 : 16000 + (k - 768) * 65.5);
  InvertCurve1025(t);
  EXPECT_LE(t[499], 256 * 32 + 32) << "below the plateau: the first quarter";
  EXPECT_GE(t[501], 767 * 32) << "above the plateau: past its end";
  for (int k = 1; k <= 1024; ++k) EXPECT_GE(t[k], t[k - 1]) << k;
}

TEST(CurveRoutines, SmoothingKeepsTheIdentityAndBoundsEverySlope) {
  uint16_t id[256], smooth[256];
  MakeIdentityCurve(id);
  for (uint32_t spread : {2u, 8u}) {
    std::memcpy(smooth, id, sizeof id);
    SmoothCurve(smooth, spread);
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(smooth[i], id[i], 1) << spread << " " << i;
  }
  // A hard step and a curve that is flat at both ends: the result rises by 129 / s to 129 s per
  // entry and runs from 0 to 32768.
  uint16_t step[256], flat[256];
  for (int i = 0; i < 256; ++i) {
    step[i] = i < 128 ? 0 : 32768;
    flat[i] = uint16_t(std::clamp((i - 64) * 256, 0, 32768));
  }
  for (uint16_t* c : {step, flat})
    for (uint32_t spread : {2u, 8u}) {
      uint16_t s[256];
      std::memcpy(s, c, sizeof s);
      SmoothCurve(s, spread);
      EXPECT_LE(s[0], 1);
      EXPECT_GE(s[255], 32767);
      const int minStep = int(129 / spread), maxStep = int(129 * spread);
      for (int i = 1; i < 256; ++i) {
        EXPECT_GE(s[i] - s[i - 1], minStep - 1) << spread << " " << i;
        EXPECT_LE(s[i] - s[i - 1], maxStep + 1) << spread << " " << i;
      }
    }
}

// The ink ramp's Lab results: full ink at entry 0, paper at entry 255.
using Ramp = uint16_t[256][4];

void LinearRamp(Ramp r, const uint16_t ink[3], const uint16_t paper[3]) {
  for (int i = 0; i < 256; ++i) {
    r[i][0] = 0;
    for (int c = 0; c < 3; ++c)
      r[i][c + 1] = uint16_t(std::lround(ink[c] + (paper[c] - double(ink[c])) * i / 255.0));
  }
}

TEST(CurveRoutines, InkShaperOfAFarInkMeasuresItsDistanceIn64Bits) {
  // Black ink on a light paper with opposite a* and b*: the distance from paper reaches
  // 3 x 32768, whose product with 32768 does not fit 32 bits.
  Ramp r;
  const uint16_t ink[3] = {0, 32768, 32768}, paper[3] = {32768, 0, 0};
  LinearRamp(r, ink, paper);
  uint16_t curve[256];
  MakeInkShaperCurve(r, curve);
  const int64_t d0 = 3 * 32768;
  for (int i = 0; i < 256; ++i) {
    const int64_t d = std::abs(r[i][1] - 32768) + r[i][2] + r[i][3];
    EXPECT_EQ(curve[i], 32768 - d * 32768 / d0) << i;
  }
  EXPECT_EQ(curve[0], 0);
  EXPECT_EQ(curve[255], 32768);
}

TEST(CurveRoutines, InkShaperFallsBackToTheIdentity) {
  uint16_t id[256];
  MakeIdentityCurve(id);
  uint16_t curve[256];
  // An ink that changes nothing.
  Ramp none;
  const uint16_t paper[3] = {30000, 16384, 16384};
  LinearRamp(none, paper, paper);
  MakeInkShaperCurve(none, curve);
  EXPECT_EQ(0, std::memcmp(curve, id, sizeof id));
  // A ramp that passes further from paper than the solid ink.
  Ramp far;
  const uint16_t ink[3] = {10000, 16384, 16384};
  LinearRamp(far, ink, paper);
  far[40][1] = 2000;
  MakeInkShaperCurve(far, curve);
  EXPECT_EQ(0, std::memcmp(curve, id, sizeof id));
  // A ramp that goes back towards paper and away again (a falling curve).
  Ramp back;
  LinearRamp(back, ink, paper);
  back[100][1] = back[150][1];
  MakeInkShaperCurve(back, curve);
  EXPECT_EQ(0, std::memcmp(curve, id, sizeof id));
}

TEST(CurveRoutines, QuantizationOfLAndOfAStarBStar) {
  EXPECT_EQ(Quantize15(0), 0);
  EXPECT_EQ(Quantize15(64), 0);
  EXPECT_EQ(Quantize15(65), 1);
  EXPECT_EQ(Quantize15(16384), 128);
  EXPECT_EQ(Quantize15(32768), 255);
  EXPECT_EQ(QuantizeAB(16384), 128);
  EXPECT_EQ(QuantizeAB(32639), 255);
  EXPECT_EQ(QuantizeAB(32704), 255) << "the shift alone gives 256";
  EXPECT_EQ(QuantizeAB(32768), 255);
  EXPECT_EQ(Node16(15), 32768);
  EXPECT_EQ(Node16(1), 2185);
  EXPECT_EQ(Node25(12), 16384);
  EXPECT_EQ(Node25(24), 32768);
  EXPECT_EQ(Node9(8), 32768);
}

TEST(CurveRoutines, OverRangeNodesHitZeroAndOneExactly) {
  float n[32];
  OverRangeNodes(n);
  EXPECT_EQ(n[0], -1.0f);
  EXPECT_EQ(n[3], 0.0f);
  EXPECT_EQ(n[19], 1.0f);
  EXPECT_EQ(n[23], 2.0f);
  EXPECT_EQ(n[31], 6.0f);
  EXPECT_NEAR(n[1], -2.0f / 3, 1e-6);
  EXPECT_NEAR(n[4], 1.0f / 16, 1e-6);
  EXPECT_NEAR(n[20], 1.25f, 1e-6);
  EXPECT_NEAR(n[24], 2.5f, 1e-6);
  for (int i = 1; i < 32; ++i) EXPECT_GT(n[i], n[i - 1]);
}

// ---- builders --------------------------------------------------------------------------------

TEST_F(TableBuilders, StorageSizesAndSlicesOfEveryGrid) {
  struct Size {
    const char* name;
    uint64_t total, slice;
  };
  const Size sizes[] = {
      {"CMYK to CMYK", ZOLOptimizedCMYKtoCMYK::kStorageBytes, ZOLOptimizedCMYKtoCMYK::kSliceBytes},
      {"CMYK to Lab", ZOLOptimizedCMYKtoLab::kStorageBytes, ZOLOptimizedCMYKtoLab::kSliceBytes},
      {"CMYK to RGB", ZOLOptimizedCMYKtoRGB::kStorageBytes, ZOLOptimizedCMYKtoRGB::kSliceBytes},
      {"XYZ to CMYK", ZOLOptimizedXYZtoCMYK::kStorageBytes, ZOLOptimizedXYZtoCMYK::kSliceBytes},
      {"Lab to Lab", ZOLOptimizedLabToLab::kStorageBytes, ZOLOptimizedLabToLab::kSliceBytes},
      {"Lab to RGB", ZOLOptimizedLabToRGB::kStorageBytes, ZOLOptimizedLabToRGB::kSliceBytes},
      {"RGB to CMYK", ZOLOptimizedRGBtoCMYK::kStorageBytes, ZOLOptimizedRGBtoCMYK::kSliceBytes},
      {"RGB to gray", ZOLOptimizedRGBtoGray::kStorageBytes, ZOLOptimizedRGBtoGray::kSliceBytes},
      {"RGB to Lab", ZOLOptimizedRGBtoLab::kStorageBytes, ZOLOptimizedRGBtoLab::kSliceBytes},
      {"over-range", ZOLOptimizedRGBtoRGBOverRange::kStorageBytes,
       ZOLOptimizedRGBtoRGBOverRange::kSliceBytes},
      {"RGB to RGB, 8-bit", ZOLOptimizedRGBtoRGB::Storage8::kTotalBytes,
       ZOLOptimizedRGBtoRGB::Storage8::kSliceBytes},
      {"RGB to RGB, 15-bit", ZOLOptimizedRGBtoRGB::Storage15::kTotalBytes,
       ZOLOptimizedRGBtoRGB::Storage15::kSliceBytes},
  };
  const uint64_t want[][2] = {{262144, 16384}, {19683, 2187}, {26244, 2916}, {62500, 2500},
                              {46875, 1875},   {46875, 1875}, {62500, 2500}, {4096, 256},
                              {46875, 1875},   {393216, 12288}, {12288, 768}, {24576, 1536}};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    EXPECT_EQ(sizes[i].total, want[i][0]) << sizes[i].name;
    EXPECT_EQ(sizes[i].slice, want[i][1]) << sizes[i].name;
  }
  // A built form's storage has that size.
  ZOLTransformRef model(New<ModelTransform>(ctx, kColorTransform, kCMYK, kRGB,
                                            [](const uint16_t*, uint16_t*) {}));
  ZOLTransformRef form(New<ZOLOptimizedCMYKtoRGB>(ctx, uint8_t(0)));
  auto* f = static_cast<ZOLOptimizedCMYKtoRGB*>(form.get());
  BuildCMYKtoRGBTable(f, model.get());
  EXPECT_EQ(f->Storage()->TotalSize(), 26244u);
}

TEST_F(TableBuilders, CMYKtoCMYKSamplesTheSixteenNodesASliceACall) {
  // Each output ink is the input ink of the next channel, so every node says where it was taken.
  auto* m = New<ModelTransform>(ctx, kColorTransform, kCMYK, kCMYK,
                                [](const uint16_t* in, uint16_t* out) {
                                  for (int c = 0; c < 4; ++c) out[c] = in[(c + 1) & 3];
                                });
  ZOLTransformRef model(m);
  ZOLTransformRef form(New<ZOLOptimizedCMYKtoCMYK>(ctx));
  auto* f = static_cast<ZOLOptimizedCMYKtoCMYK*>(form.get());
  BuildCMYKtoCMYKTable(f, model.get());
  EXPECT_EQ(m->calls, std::vector<uint32_t>(16, 4096u));
  for (int i : {0, 7, 15}) {
    const std::vector<uint8_t> s = Slice(f->Storage(), i, 16384);
    for (int n : {0, 1, 17, 300, 4095}) {
      const int mm = n / 256, y = (n / 16) % 16, k = n % 16;
      EXPECT_EQ(s[4 * n + 0], Quantize15(Node16(mm))) << i << " " << n;
      EXPECT_EQ(s[4 * n + 1], Quantize15(Node16(y)));
      EXPECT_EQ(s[4 * n + 2], Quantize15(Node16(k)));
      EXPECT_EQ(s[4 * n + 3], Quantize15(Node16(i)));
    }
  }
}

TEST_F(TableBuilders, CMYKtoRGBLeavesTheFourthByteOfEveryNode) {
  ZOLTransformRef model(New<ModelTransform>(ctx, kColorTransform, kCMYK, kRGB,
                                            [](const uint16_t* in, uint16_t* out) {
                                              out[1] = in[0], out[2] = in[1], out[3] = in[3];
                                            }));
  ZOLTransformRef form(New<ZOLOptimizedCMYKtoRGB>(ctx, uint8_t(1)));
  auto* f = static_cast<ZOLOptimizedCMYKtoRGB*>(form.get());
  f->EnsureStorage();
  {
    ZOLScratchMapping all(f->Storage(), 0, 26244, true);
    std::memset(all.Pointer(), 0xA5, 26244);
  }
  BuildCMYKtoRGBTable(f, model.get());
  for (int i = 0; i < 9; ++i) {
    const std::vector<uint8_t> s = Slice(f->Storage(), i, 2916);
    for (int n = 0; n < 729; ++n) {
      ASSERT_EQ(s[4 * n + 3], 0xA5) << i << " " << n;
      ASSERT_EQ(s[4 * n + 0], Quantize15(Node9(i)));
      ASSERT_EQ(s[4 * n + 2], Quantize15(Node9(n % 9)));
    }
  }
}

TEST_F(TableBuilders, LabNodesStoreAStarAndBStarByTheirOwnRule) {
  // Every node answers a* = b* = 32767 and L* 32768: the stored bytes must be 255, not 0.
  ZOLTransformRef model(New<ModelTransform>(ctx, kColorTransform, kLab, kLab,
                                            [](const uint16_t*, uint16_t* out) {
                                              out[1] = 32768, out[2] = 32767, out[3] = 32704;
                                            }));
  ZOLTransformRef form(New<ZOLOptimizedLabToLab>(ctx));
  auto* f = static_cast<ZOLOptimizedLabToLab*>(form.get());
  BuildLabToLabTable(f, model.get());
  for (int i = 0; i < 25; ++i) {
    const std::vector<uint8_t> s = Slice(f->Storage(), i, 1875);
    for (uint8_t b : s) ASSERT_EQ(b, 255) << i;
  }
}

TEST_F(TableBuilders, ADecreasingNeutralMeasureGivesTheIdentityShaperAndPlainNodes) {
  // RGB to RGB that inverts: the luminance of the neutral ramp falls.
  auto* m = New<ModelTransform>(ctx, kColorTransform, kRGB, kRGB,
                                [](const uint16_t* in, uint16_t* out) {
                                  for (int c = 1; c < 4; ++c) out[c] = uint16_t(32768 - in[c]);
                                });
  m->record = true;
  ZOLTransformRef model(m);
  ZOLTransformRef form(New<ZOLOptimizedRGBtoRGB>(ctx, uint8_t(0)));
  auto* f = static_cast<ZOLOptimizedRGBtoRGB*>(form.get());
  BuildRGBtoRGBTable(f, model.get());
  uint16_t id[256];
  MakeIdentityCurve(id);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(f->MutableTables().curves[c][i], id[i], 1) << i;
  // The grid's samples (after the 256-pixel ramp): R of the first pixel of each slice.
  ASSERT_EQ(m->seen.size(), size_t(4) * (256 + 4096));
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(m->seen[4 * (256 + 256 * i) + 1], Node16(i), 2) << i;
  // Nodes: the 8-bit and the 15-bit storages hold the same results.
  const std::vector<uint8_t> s8 = Slice(f->Storage8Bit(), 5, 768);
  const std::vector<uint8_t> s15 = Slice(f->Storage15Bit(), 5, 1536);
  for (int n = 0; n < 256 * 3; ++n) {
    uint16_t w;
    std::memcpy(&w, &s15[2 * n], 2);
    EXPECT_EQ(s8[n], Quantize15(w)) << n;
  }
}

TEST_F(TableBuilders, AShapedNeutralAxisPutsTheNodesWhereTheMeasureReachesThem) {
  // Gray = (R + G + B) / 3 squared: the RGB to gray grid's nodes cluster towards white.
  auto* m = New<ModelTransform>(ctx, kColorTransform, kRGB, kGray,
                                [](const uint16_t* in, uint16_t* out) {
                                  const double v = (in[1] + in[2] + in[3]) / 3.0 / 32768.0;
                                  out[0] = uint16_t(std::lround(32768.0 * v * v));
                                });
  m->record = true;
  ZOLTransformRef model(m);
  ZOLTransformRef form(New<ZOLOptimizedRGBtoGray>(ctx));
  auto* f = static_cast<ZOLOptimizedRGBtoGray*>(form.get());
  BuildRGBtoGrayTable(f, model.get());
  // Where the measure rises faster than the smoothing's least slope (129 / 2 a step, from gray
  // 0.25 on), the nodes sit where it reaches k / 15; below, the smoothed curve is lifted and the
  // nodes come closer to black.
  for (int i = 1; i < 15; ++i) {
    const double node = m->seen[4 * (256 + 256 * i) + 1] / 32768.0;
    if (i >= 5) {
      EXPECT_NEAR(node, std::sqrt(i / 15.0), 0.02) << i;
    } else if (i < 4) {
      EXPECT_LT(node, std::sqrt(i / 15.0)) << i;
    }
  }
  // And the form reproduces the model within 1.5 codes (the nodes' rounding and the cells'
  // curvature) above node 5; below it the lifted curve and the measure part.
  uint8_t rgb[256][4], gray[256];
  for (int i = 0; i < 256; ++i) rgb[i][0] = 0, rgb[i][1] = rgb[i][2] = rgb[i][3] = uint8_t(i);
  form->ConvertPacked(rgb, gray, 256, packing::kPrgb, packing::kG8K0, 0);
  for (int i = 150; i < 256; ++i)
    EXPECT_NEAR(gray[i], 255.0 * (i / 255.0) * (i / 255.0), 1.5) << i;
}

TEST_F(TableBuilders, OverRangeGridStoresTheFloatResultsAtItsNodes) {
  auto* m = new (&ctx->MemoryProcs()) zoltest::FloatDoubler(ctx);
  m->recordRuns = true;
  ZOLTransformRef model(m);
  ZOLTransformRef form(New<ZOLOptimizedRGBtoRGBOverRange>(ctx, uint8_t(1)));
  auto* f = static_cast<ZOLOptimizedRGBtoRGBOverRange*>(form.get());
  BuildRGBtoRGBOverRangeTable(f, model.get());
  EXPECT_EQ(m->runs, std::vector<uint32_t>(32, 1024u));
  float nodes[32];
  OverRangeNodes(nodes);
  EXPECT_EQ(f->MutableTables().curve[1], 3.0f / 31.0f);
  EXPECT_EQ(f->MutableTables().curve[8], 1.0f);
  for (int i : {0, 3, 19, 31}) {
    const std::vector<uint8_t> s = Slice(f->Storage(), i, 12288);
    float v[3];
    for (int n : {0, 3 * 32 + 19, 1023}) {
      std::memcpy(v, &s[12 * n], 12);
      EXPECT_EQ(v[0], zoltest::FloatDoubler::Rule(nodes[i]));
      EXPECT_EQ(v[1], zoltest::FloatDoubler::Rule(nodes[n / 32]));
      EXPECT_EQ(v[2], zoltest::FloatDoubler::Rule(nodes[n % 32]));
    }
  }
}

}  // namespace
