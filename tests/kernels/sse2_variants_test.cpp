// The documented behaviours of the SSE2 variants where they differ from the portable kernels,
// and the optimized fill of the kernel table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kernels/avx2/avx2_kernels.h"
#include "kernels/encoding_kernels.h"
#include "kernels/float_sample_block.h"
#include "kernels/kernel_table.h"
#include "kernels/memory_kernels.h"
#include "kernels/optimized_kernels.h"
#include "kernels/pipeline_kernels.h"
#include "kernels/sse2_kernels.h"

namespace zol::test {
namespace {

// Pins, case by case, where the SSE2 kernels may give other results than the portable ones, and
// checks which kernel each table slot holds after a fill. The table tests compare the global
// gKernelTable with a KernelSet filled separately. The other tests call the sse2 functions
// directly, many beside the portable function on the same input. Pixel counts such as 3, 5 and 9
// are one more than a vector step, so a single call runs both the step and the remainder, whose
// rules can differ. BuildKernelTable changes state shared by the tests, so the table tests end
// with the portable fill.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- the optimized fill ------------------------------------------------------------------

bool IsSse2Slot(int s) {
  for (int v : kSse2Slots)
    if (v == s) return true;
  return false;
}

// Gathers the candidates of every fill in one local set without touching gKernelTable. A slot that
// has no SSE2 variant must read as null in the result, because the slot test relies on that.
KernelSet AllKernels() {
  KernelSet set;
  FillMemoryKernels(set);
  FillPipelineKernels(set);
  FillEncodingKernels(set);
  FillOptimizedKernels(set);
  FillSse2Kernels(set);
  FillAvx2Kernels(set);
  return set;
}

// Where the processor has AVX2, the slots with an AVX2 variant hold it instead.
TEST(Sse2KernelTable, OptimizedFillInstallsExactlyTheFortySlots) {
  const KernelSet set = AllKernels();
  BuildKernelTable(true);
  int installed = 0;
  for (int s = 0; s < kKernelSlotCount; ++s) {
    const KernelPtr now = gKernelTable.slots[s].load();
    // AVX2 takes precedence over SSE2, so the expected pointer depends on the processor running
    // the test. The SSE2 and portable comparisons below apply only where this is false.
    const bool avx2 = CpuHasAvx2() && set.avx2[s];
    if (avx2) {
      EXPECT_EQ(now, set.avx2[s]) << "slot " << s;
    }
    if (IsSse2Slot(s)) {
      ASSERT_NE(set.sse2[s], nullptr) << "slot " << s << " has no variant";
      if (!avx2) {
        EXPECT_EQ(now, set.sse2[s]) << "slot " << s;
      }
      // Holds whichever variant won: a slot listed in kSse2Slots must not be left on its portable
      // kernel.
      EXPECT_NE(now, set.portable[s]) << "slot " << s;
      ++installed;
    } else {
      EXPECT_EQ(set.sse2[s], nullptr) << "slot " << s << " must keep its portable kernel";
      if (!avx2) {
        EXPECT_EQ(now, set.portable[s]) << "slot " << s;
      }
    }
  }
  // Each slot index is visited once, so a duplicate or out-of-range entry in kSse2Slots would
  // leave this count short.
  EXPECT_EQ(installed, 40);
  auto at = [](int s) { return gKernelTable.slots[s].load(); };
  // Both names must hold the same kernel pointer, while ClutTrilinear4 must hold a different one.
  EXPECT_EQ(at(slot::ClutTrilinear), at(slot::ClutTrilinear3));
  EXPECT_EQ(at(slot::ClutQuadrilinear), at(slot::ClutQuadrilinear3));
  EXPECT_NE(at(slot::ClutTrilinear), at(slot::ClutTrilinear4));
  BuildKernelTable(false);
}

TEST(Sse2KernelTable, PortableFillRestoresEveryPortableKernel) {
  const KernelSet set = AllKernels();
  // The optimized fill comes first so that the portable fill has something to overwrite; on a
  // table already portable the test would prove little.
  BuildKernelTable(true);
  BuildKernelTable(false);
  for (int s = 0; s < kKernelSlotCount; ++s)
    EXPECT_EQ(gKernelTable.slots[s].load(), set.portable[s]) << "slot " << s;
}

// ---- float pipeline edge cases ----------------------------------------------------------

// Runs a processing kernel on pixels of stride 4, channel values given per pixel.
std::vector<float> RunOp(ProcessingKernelFn* kernel, std::vector<float> pixels, const void* params) {
  // Kernels work in place. The vector is taken by value, so one input can be passed to both
  // variants and each starts from the same pixels.
  kernel(pixels.data(), uint32_t(pixels.size() / 4), 4, params);
  return pixels;
}

TEST(Sse2Variants, LabFromFClampsLightnessBelow) {
  ZOLPixelOp op{};
  const std::vector<float> px = {0.2f, -0.1f, 0.3f, 9.0f, 0.2f, -0.1f, 0.3f, 9.0f};
  const auto sse = RunOp(sse2::OpLabFromFSSE2, px, &op);
  const auto ref = RunOp(portable::OpLabFromF, px, &op);
  EXPECT_EQ(sse[0], 0.0f);
  // Lightness scaled to 1 is 1.16 * f - 0.16, so -0.16 is its value at f = 0; f = -0.1 would give
  // -0.276. The portable result stays negative where the SSE2 one stops at 0.
  EXPECT_FLOAT_EQ(ref[0], -0.16f);
  EXPECT_EQ(sse[3], 0.0f) << "pixels in pairs get a fourth word of 0";
  // An odd last pixel is stored as three scalars.
  const auto odd = RunOp(sse2::OpLabFromFSSE2, {0.2f, 0.5f, 0.3f, 9.0f}, &op);
  EXPECT_EQ(odd[3], 9.0f);
}

TEST(Sse2Variants, FFromLabClampsChannelOne) {
  ZOLPixelOp op{};
  const std::vector<float> px = {1.7f, 0.5f, 0.5f, 9.0f};
  EXPECT_EQ(RunOp(sse2::OpFFromLabSSE2, px, &op)[1], 1.0f);
  EXPECT_FLOAT_EQ(RunOp(portable::OpFFromLab, px, &op)[1], 1.0625f);
  // Here even a lone pixel gets a fourth word of 0, unlike OpLabFromF, where the last odd pixel
  // keeps its 9.
  EXPECT_EQ(RunOp(sse2::OpFFromLabSSE2, px, &op)[3], 0.0f);
}

TEST(Sse2Variants, ClampingVariantsTurnNaNIntoTheUpperBound) {
  // These parameters leave 0.5 unchanged, so the difference in the first channel comes from the
  // NaN alone. An SSE minimum returns its second operand when either is NaN, which yields the
  // bound if the bound stands second.
  ZOLVector3Params scale{{0, 0, 0}, {1.0f, 1.0f, 1.0f}};
  const std::vector<float> px = {kNaN, 0.5f, kNaN, 0.0f};
  const auto sse = RunOp(sse2::OpScaleClampSSE2, px, &scale);
  const auto ref = RunOp(portable::OpScaleClamp, px, &scale);
  EXPECT_EQ(sse[0], 1.0f);
  EXPECT_EQ(ref[0], 0.0f);
  EXPECT_EQ(sse[1], 0.5f);
}

// A curve of 2049 samples rising from 0 to 0.5, with one guard entry at each end. Its values are
// half the input, so a table result can be told from a power result. params points into the object
// itself, so a copy would still refer to the original's arrays.
struct CurveFixture {
  std::vector<float> table = std::vector<float>(2051);
  float curve[8] = {1.0f, 1, 0, 0, 0, 0, 0, 0};
  float extension[4] = {2.0f, 1.0f, 0.0f, 0.0f};
  ZOLCurve2049Params params{};
  CurveFixture(uint32_t threshold, float gamma) {
    // Sample i sits at vector index i + 1: sample 1024 is table[1025] = 0.25.
    for (int i = 0; i <= 2048; ++i) table[size_t(i) + 1] = float(i) / 2048.0f * 0.5f;
    table[0] = table[1];
    table[2050] = table[2049];
    curve[0] = gamma;
    // The pointer skips the leading guard, so indices -1 and 2049 are still readable from it.
    params = {0, table.data() + 1, curve, threshold, extension};
  }
};

TEST(Sse2Variants, CurvePowerTakesThePowerBranchAtTheThresholdInsideFourPixelSteps) {
  CurveFixture f(100, 1.0f);
  // Exactly on the threshold, where the two rules part: the power gives (100/2048)^2, about
  // 0.0024, and the table 0.0244. Dividing by 2048 is exact in float, so the comparison is not
  // blurred by rounding.
  const float x = 100.0f / 2048.0f;
  std::vector<float> px(5 * 4, 0.0f);
  for (int p = 0; p < 5; ++p) px[size_t(p) * 4] = x;
  const auto sse = RunOp(sse2::OpCurve2049PowerSSE2, px, &f.params);
  const auto ref = RunOp(portable::OpCurve2049Power, px, &f.params);
  const float power = std::pow(100.0f * (1.0f / 2048.0f), 2.0f);
  const float tableValue = f.table[101];
  for (int p = 0; p < 4; ++p) EXPECT_EQ(sse[size_t(p) * 4], power) << "pixel " << p;
  EXPECT_EQ(sse[16], tableValue) << "the fifth pixel follows the portable rule";
  EXPECT_EQ(ref[0], tableValue);
}

TEST(Sse2Variants, GammaCurveMixesTableAndPowerLanes) {
  CurveFixture f(0, 1.0f);
  // With exponent 1 the power function would return 0.5 for the first pixel, while the table gives
  // 0.25. The inputs 1.5 and -1.5 lie outside the table and come back unchanged, sign included, so
  // one four-pixel step must blend both sources.
  const std::vector<float> px = {0.5f, 0, 0, 0, 1.5f, 0, 0, 0, 0.5f, 0, 0, 0, -1.5f, 0, 0, 0};
  const auto sse = RunOp(sse2::OpGammaCurveSSE2, px, &f.params);
  EXPECT_EQ(sse[0], f.table[1025]) << "from the table";
  EXPECT_EQ(sse[4], 1.5f) << "from the power function";
  EXPECT_EQ(sse[12], -1.5f);
  // Exponent 0.3: every lane from the power function, as the portable kernel.
  CurveFixture g(0, 0.3f);
  const auto a = RunOp(sse2::OpGammaCurveSSE2, px, &g.params);
  const auto b = RunOp(portable::OpGammaCurve, px, &g.params);
  // Exact equality also excludes the table here: 0.5^0.3 is about 0.81, not 0.25.
  for (size_t i = 0; i < px.size(); i += 4) EXPECT_EQ(a[i], b[i]) << "pixel " << i / 4;
}

TEST(Sse2Variants, In15Bit3CutsRunsAt255) {
  BuildKernelTable(false);
  std::vector<uint16_t> src(600 * 4);
  // Only word 1 of each pixel is set, and to the same value, so all pixels are equal and nothing
  // but the run limit can end a run.
  for (size_t p = 0; p < 600; ++p) src[p * 4 + 1] = 1000;
  ZOLFloatSampleBlock block(3, 256);
  uint8_t runs[256];
  ZOLStripBuffers strip{&block, runs, 0};
  sse2::OpIn15Bit3SSE2(src.data(), &strip, 256, 4, 1);
  ASSERT_EQ(strip.kept, 1u);
  // Run entries are bytes, so 255 is the largest value one can hold.
  EXPECT_EQ(runs[0], 255);
  EXPECT_EQ(block.At(0, 0), 1000.0f / 32768.0f);
}

TEST(Sse2Variants, Out15Bit1GivesFullScaleAndNaNAsStated) {
  ZOLFloatSampleBlock block(1, 9);
  for (uint32_t p = 0; p < 9; ++p) block.At(p, 0) = 1.0f;
  uint16_t out[9];
  ZOLStripBuffers strip{&block, nullptr, 9};
  sse2::OpOut15Bit1SSE2(out, &strip, 9, 4, nullptr);
  // 32768 does not fit a signed 16-bit word. SSE2's only pack from 32 to 16 bits saturates as
  // signed, so a plain pack would give 32767.
  for (uint16_t w : out) EXPECT_EQ(w, 32768);
  block.At(0, 0) = kNaN;
  block.At(8, 0) = kNaN;
  sse2::OpOut15Bit1SSE2(out, &strip, 9, 4, nullptr);
  EXPECT_EQ(out[0], 32768) << "inside the eight-pixel step";
  EXPECT_EQ(out[8], 0) << "in the remainder";
}

// ---- converter edge cases ---------------------------------------------------------------

TEST(Sse2Variants, RGB15ToRGB8PadBytesOfPairsCarryTheConvertedPadWord) {
  const uint16_t src[12] = {32768, 0, 0, 0, 32768, 0, 0, 0, 32768, 0, 0, 0};
  uint8_t out[12];
  // The filler shows that the 0 expected in the third pixel's pad byte is really written; an
  // untouched byte would read 0x77.
  std::memset(out, 0x77, sizeof out);
  sse2::ConvertRGB15ToRGB8SSE2(src, out, 3);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[4], 255);
  EXPECT_EQ(out[8], 0);
}

TEST(Sse2Variants, RGB8ToRGB15PadWordsOfPairsCarryTheExpandedPadByte) {
  const uint8_t src[12] = {255, 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9};
  uint16_t out[12];
  for (auto& w : out) w = 0x1234;
  sse2::RGB8ToRGB15SSE2(src, out, 3);
  // The expansion is (v * 257 + 1) >> 1, so 255 gives 65536 >> 1 = 32768. The odd third pixel
  // converts its colours, 7 to 900, but leaves its pad word alone.
  EXPECT_EQ(out[0], 32768);
  EXPECT_EQ(out[4], 32768);
  EXPECT_EQ(out[8], 0x1234);
  EXPECT_EQ(out[9], (7 * 257 + 1) >> 1);
}

TEST(Sse2Variants, FloatToRGB15RoundsHalvesToEven) {
  struct Case {
    float x;
    uint16_t expected, portable;
  };
  // Dividing by 32768 is exact in float, so 2.5 and 3.5 reach the kernel as true halves. Rounding
  // to even gives 2 and 4, rounding up gives 3 and 4; only the first tells the two rules apart.
  const Case cases[] = {{1.0f, 32768, 32768}, {2.5f / 32768, 2, 3}, {3.5f / 32768, 4, 4},
                        {kNaN, 32768, 0}};
  for (const Case& c : cases) {
    alignas(16) float src[4] = {0.0f, c.x, c.x, c.x};
    uint16_t a[4], b[4];
    sse2::FloatRGBToRGB15SSE2(src, a, 1);
    FloatRGBToRGB15(src, b, 1);
    EXPECT_EQ(a[1], c.expected) << c.x;
    EXPECT_EQ(b[1], c.portable) << c.x;
  }
}

TEST(Sse2Variants, FloatToRGB8GivesFullScaleForOneAndNaN) {
  alignas(16) float src[4] = {0.0f, 1.0f, kNaN, 0.0f};
  uint8_t out[4];
  sse2::FloatRGBToRGB8SSE2(src, out, 1);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[0], 0);
}

TEST(Sse2Variants, RGB8ToFloatMultipliesByTheReciprocalOnlyInFourPixelSteps) {
  alignas(16) uint8_t storage[32] = {};
  // One pixel is handled alone to reach the boundary, and the other four then fill one aligned
  // 16-byte step.
  uint8_t* src = storage + 12;  // one pixel before the 16-byte boundary
  for (int p = 0; p < 5; ++p) src[p * 4 + 1] = 3;
  alignas(16) float out[5 * 4] = {};
  sse2::RGB8ToFloatRGBSSE2(src, out, 5);
  EXPECT_EQ(out[1], 3.0f / 255.0f) << "the unaligned first pixel divides";
  // Built from its bits so that the expected product uses the very same factor. The value 3
  // matters: its product and its quotient differ in the last bits, which the final check confirms.
  const float product = 3.0f * std::bit_cast<float>(0x3B808081u);
  EXPECT_EQ(out[5], product);
  EXPECT_NE(product, 3.0f / 255.0f);
}

TEST(Sse2Variants, DitheredFloatToRGB8MatchesThePortableOutputAndSeed) {
  std::vector<float> src(9 * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = float(i % 7) / 6.0f;
  // Both values sit 64 steps of 1/32768 from an end of the range, and must reach 0 and 255 despite
  // the dither.
  src[5] = 64.0f / 32768;
  src[6] = 32704.0f / 32768;
  uint8_t a[36], b[36];
  uint32_t sa = 99, sb = 99;
  sse2::DitherFloatRGBToRGB8SSE2(src.data(), a, 9, &sa);
  DitherFloatRGBToRGB8(src.data(), b, 9, &sb);
  EXPECT_EQ(0, std::memcmp(a, b, 36));
  // The seed is carried out through the pointer, so equal bytes are not enough: a different final
  // seed would make the next call's output diverge.
  EXPECT_EQ(sa, sb);
  EXPECT_EQ(a[5], 0);
  EXPECT_EQ(a[6], 255);
}

// ---- optimized-transform edge cases -------------------------------------------------------

TEST(Sse2Variants, MatrixRGBtoXYZWritesZeroPadAndWhite) {
  ZOLMatrixShaperRGBtoXYZ t{};
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) t.curves[c][v] = uint16_t(v * 32768 / 255);
  // Coefficients are in units of 1/8192: this row sums to 8192, so white keeps Y at 32768.
  t.matrix[1][0] = 2048, t.matrix[1][1] = 4096, t.matrix[1][2] = 2048;  // Y = (r + 2g + b) / 4
  // White gives 32768 * 16383 / 8192 = 65532, above the signed 16-bit range, so a signed
  // saturating store would show up as 32767.
  t.matrix[0][0] = 16383, t.matrix[2][2] = 16383;                        // X, Z near 2.0
  const uint8_t src[20] = {0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255,
                           0, 255, 255, 255, 0, 255, 255, 255};
  uint16_t out[20];
  for (auto& w : out) w = 0xFFFF;
  sse2::ApplyMatrixRGBtoXYZSSE2(src, out, 5, &t);
  for (int p = 0; p < 5; ++p) {
    EXPECT_EQ(out[p * 4], 0) << "pad word, pixel " << p;
    EXPECT_EQ(out[p * 4 + 2], 32768) << "Y of white, pixel " << p;
    EXPECT_EQ(out[p * 4 + 1], 65532) << "X up to 65535 is stored unchanged";
  }
}

TEST(Sse2Variants, CMYKtoXYZFourPixelRepeatKeepsPadWords) {
  std::vector<std::vector<uint8_t>> slices(9, std::vector<uint8_t>(9 * 9 * 9 * 3, 0));
  ZOLCMYKtoLabTables t{};
  for (int c = 0; c < 4; ++c)
    for (int v = 0; v < 256; ++v) t.curves[c][v] = uint16_t((v * 32768 + 127) / 255);
  for (int i = 0; i < 9; ++i) {
    // The bytes wrap modulo 256 and vary with node and slice, so reading a wrong node or slice is
    // likely to change the output.
    for (size_t k = 0; k < slices[size_t(i)].size(); ++k) slices[size_t(i)][k] = uint8_t(k * 7 + i);
    t.slices[i] = slices[size_t(i)].data();
  }
  const uint8_t four[16] = {1, 2, 3, 4, 50, 60, 70, 80, 200, 10, 0, 5, 255, 255, 0, 0};
  uint8_t src[32];
  std::memcpy(src, four, 16);
  std::memcpy(src + 16, four, 16);
  uint16_t a[32], b[32];
  // Every word starts with its own value, so a pad copied along with a repeated result is visible:
  // pixel 4 must keep 0xA010, not take 0xA000 from pixel 0.
  for (int i = 0; i < 32; ++i) a[i] = b[i] = uint16_t(0xA000 + i);
  ApplyCMYKtoXYZ(src, a, 8, &t);
  sse2::ApplyCMYKtoXYZSSE2(src, b, 8, &t);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(a[i], b[i]) << "word " << i;
  for (int p = 4; p < 8; ++p) EXPECT_EQ(b[p * 4], 0xA000 + p * 4) << "pad of pixel " << p;
}

}  // namespace
}  // namespace zol::test
