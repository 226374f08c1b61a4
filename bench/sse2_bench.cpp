// Each SSE2 variant beside the portable kernel of its slot (the ratio of the two is the
// speed-up). The pipeline chains with the SSE2 variants on and off are in pipeline_bench.cpp.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include "kernels/encoding_kernels.h"
#include "kernels/float_sample_block.h"
#include "kernels/kernel_table.h"
#include "kernels/memory_kernels.h"
#include "kernels/optimized_kernels.h"
#include "kernels/pipeline_kernels.h"
#include "kernels/avx2/avx2_kernels.h"
#include "kernels/sse2_kernels.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

// The run arrays in RunIn and RunCompress are 256 bytes, one byte per pixel of this strip, so
// raising this value means enlarging them too.
constexpr uint32_t kStrip = 256;  // pixels of a stride-4 strip

// Call it after the timing loop, when state.iterations() holds the final count. kIsRate then
// divides the total by the elapsed time: 256 pixels over 1,000,000 iterations are 256 megapixels,
// and 0.5 s of run time makes that 512 MP/s.
void Report(benchmark::State& state, uint32_t pixels) {
  state.counters["MP/s"] = benchmark::Counter(double(pixels) * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}

// The generator is seeded afresh in each call, so the portable and the SSE2 variant of a kernel
// get identical samples. The four extra floats keep a four-wide load that starts at the last pixel
// inside the buffer, even at a stride below 4.
std::vector<float> Samples(uint32_t count, uint32_t stride) {
  std::vector<float> v(size_t(count) * stride + 4);
  std::mt19937 rng(3);
  for (auto& x : v) x = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
  return v;
}

// ---- processing operations -------------------------------------------------------------

struct ProcParams {
  ZOLMatrixOffsetParams matrixOffset{};
  ZOLMatrixParams matrix{};
  ZOLVector3Params vector3{};
  ZOLPixelOp op{};
  // Holds 2049 curve entries, at indices 1 to 2049, with one guard entry at each end.
  std::vector<float> table = std::vector<float>(2051);
  float curve[8] = {2.2f, 1, 0, 0, 0, 0, 0, 0};
  float extension[4] = {2.4f, 0.9478673f, 0.0521327f, 0.0f};
  // Points into table, curve and extension of this same object, so a copied ProcParams would still
  // refer to the original's storage.
  ZOLCurve2049Params curveParams{};
  std::vector<uint16_t> grid3, grid4;
  ZOLClutParams clut3{}, clut4{};
  ProcParams() {
    // Each group of three sums to 1, so such a weighted sum of samples in 0..1 stays in that
    // range; the 0.01 offsets can lift it just past 1.
    const float m[9] = {0.8f, 0.15f, 0.05f, 0.1f, 0.85f, 0.05f, 0.02f, 0.1f, 0.88f};
    std::memcpy(matrixOffset.matrix, m, sizeof m);
    std::memcpy(matrix.matrix, m, sizeof m);
    for (float& o : matrixOffset.offsets) o = 0.01f;
    for (float& v : vector3.v) v = 0.9f;
    // The curve is a 1/2.2 power shifted up by one slot: i = 1024 stores 0.5^(1/2.2), about 0.73,
    // in table[1025].
    for (int i = 0; i <= 2048; ++i) table[size_t(i) + 1] = float(std::pow(i / 2048.0, 1 / 2.2));
    // The guards repeat the first and last curve values, so they have to be set after the loop. A
    // read one entry outside the curve then finds the end value instead of zero.
    table[0] = table[1];
    table[2050] = table[2049];
    // The pointer skips the lower guard, so index 0 is the first curve entry while indices -1 and
    // 2049 still lie inside the table.
    curveParams = {1, table.data() + 1, curve, 80, extension};
    std::mt19937 rng(5);
    // The length is the grid points of all inputs multiplied together, times the outputs: 17 * 17
    // * 17 * 3 = 14739 words. It has to agree with gridPoints and outputs, and the vector must not
    // be resized once clut3.grid points into it.
    grid3.resize(17 * 17 * 17 * 3);
    for (auto& g : grid3) g = uint16_t(rng());
    clut3.inputs = 3, clut3.outputs = 3;
    clut3.gridPoints[0] = clut3.gridPoints[1] = clut3.gridPoints[2] = 17;
    clut3.grid = grid3.data();
    grid4.resize(9 * 9 * 9 * 9 * 3);
    for (auto& g : grid4) g = uint16_t(rng());
    clut4.inputs = 4, clut4.outputs = 3;
    for (int k = 0; k < 4; ++k) clut4.gridPoints[k] = 9;
    clut4.grid = grid4.data();
  }
};

// The static object is built on the first call and never moves, so the pointers inside it stay
// valid. The benchmarks call this while evaluating RunProc's arguments, which keeps the
// construction out of the timed loop.
ProcParams& Params() {
  static ProcParams p;
  return p;
}

// The kernel works in place, so each iteration first restores the strip from fresh; otherwise one
// pass's output would be the next pass's input. That 4096-byte copy is timed for both variants and
// pulls their measured ratio a little towards 1.
void RunProc(benchmark::State& state, ProcessingKernelFn* kernel, const void* params) {
  std::vector<float> v = Samples(kStrip, 4);
  const std::vector<float> fresh = v;
  for (auto _ : state) {
    std::memcpy(v.data(), fresh.data(), kStrip * 16);
    kernel(v.data(), kStrip, 4, params);
    benchmark::DoNotOptimize(v.data());
  }
  Report(state, kStrip);
}

// Kernel names are given unqualified, because the macro adds portable:: and sse2::. The params
// expression is pasted into both function bodies, so it is evaluated when a benchmark runs, not
// when it is registered.
#define ZOL_PROC_BENCH(name, portableFn, sse2Fn, params)                                          \
  void BM_##name##_Portable(benchmark::State& s) { RunProc(s, portable::portableFn, params); }     \
  void BM_##name##_SSE2(benchmark::State& s) { RunProc(s, sse2::sse2Fn, params); }                 \
  BENCHMARK(BM_##name##_Portable);                                                                \
  BENCHMARK(BM_##name##_SSE2);

// The last argument has to be the parameter struct that the kernel reads. It travels as const
// void*, so a wrong pairing would still compile.
ZOL_PROC_BENCH(OpMatrixOffset, OpMatrixOffset, OpMatrixOffsetSSE2, &Params().matrixOffset)
ZOL_PROC_BENCH(OpMatrixOffsetClamp, OpMatrixOffsetClamp, OpMatrixOffsetClampSSE2, &Params().matrixOffset)
ZOL_PROC_BENCH(OpMatrixClamp, OpMatrixClamp, OpMatrixClampSSE2, &Params().matrix)
ZOL_PROC_BENCH(OpScaleClamp, OpScaleClamp, OpScaleClampSSE2, &Params().vector3)
ZOL_PROC_BENCH(OpGrayTo3, OpGrayTo3, OpGrayTo3SSE2, &Params().vector3)
ZOL_PROC_BENCH(OpWeightedGray, OpWeightedGray, OpWeightedGraySSE2, &Params().vector3)
ZOL_PROC_BENCH(OpLabFromF, OpLabFromF, OpLabFromFSSE2, &Params().op)
ZOL_PROC_BENCH(OpFFromLab, OpFFromLab, OpFFromLabSSE2, &Params().op)
ZOL_PROC_BENCH(OpCurve2049, OpCurve2049, OpCurve2049SSE2, &Params().curveParams)
ZOL_PROC_BENCH(OpGammaCurve, OpGammaCurve, OpGammaCurveSSE2, &Params().curveParams)
ZOL_PROC_BENCH(OpSignedSqrt, OpSignedSqrt, OpSignedSqrtSSE2, &Params().curveParams)
ZOL_PROC_BENCH(OpCurve2049Power, OpCurve2049Power, OpCurve2049PowerSSE2, &Params().curveParams)
ZOL_PROC_BENCH(ClutTrilinear3, ClutTrilinear, ClutTrilinearSSE2, &Params().clut3)
ZOL_PROC_BENCH(ClutQuadrilinear3, ClutQuadrilinear, ClutQuadrilinearSSE2, &Params().clut4)

void RunClut4(benchmark::State& state, ProcessingKernelFn* kernel) {
  // Four outputs per node need 17 * 17 * 17 * 4 = 19652 words, more than the three-output grid in
  // Params() holds, hence a separate grid.
  static std::vector<uint16_t> grid(17 * 17 * 17 * 4, 1234);
  ZOLClutParams p{};
  p.inputs = 3, p.outputs = 4;
  p.gridPoints[0] = p.gridPoints[1] = p.gridPoints[2] = 17;
  p.grid = grid.data();
  RunProc(state, kernel, &p);
}
void BM_ClutTrilinear4_Portable(benchmark::State& s) { RunClut4(s, portable::ClutTrilinear4); }
void BM_ClutTrilinear4_SSE2(benchmark::State& s) { RunClut4(s, sse2::ClutTrilinear4SSE2); }
BENCHMARK(BM_ClutTrilinear4_Portable);
BENCHMARK(BM_ClutTrilinear4_SSE2);

// ---- input and output operations ----------------------------------------------------------

std::vector<uint16_t> Words(uint32_t n) {
  std::vector<uint16_t> w(n);
  std::mt19937 rng(7);
  // The remainder covers 0 to 32768 inclusive, where 32768 is full scale of the 15-bit encoding.
  // The 16-bit kernels fed from here therefore see only about the lower half of their range.
  for (auto& x : w) x = uint16_t(rng() % 32769);
  return w;
}

// The kernel reads const words and writes to the block, so nothing has to be restored between
// iterations as it is in RunProc.
void RunIn(benchmark::State& state, InputOpFn* kernel, uint8_t runFlag) {
  BuildKernelTable(false);
  const std::vector<uint16_t> src = Words(kStrip * 4);
  ZOLFloatSampleBlock block(4, kStrip);
  uint8_t runs[256];
  ZOLStripBuffers strip{&block, runs, 0};
  for (auto _ : state) {
    kernel(src.data(), &strip, kStrip, 4, runFlag);
    benchmark::DoNotOptimize(block.data());
  }
  Report(state, kStrip);
}

// The portable kernel is passed with its namespace, since it may be an array element such as
// portable::kIn15Bit[0]; only the SSE2 name gets its prefix here.
#define ZOL_IN_BENCH(name, portableFn, sse2Fn)                                                   \
  void BM_##name##_Portable(benchmark::State& s) { RunIn(s, portableFn, 0); }                    \
  void BM_##name##_SSE2(benchmark::State& s) { RunIn(s, sse2::sse2Fn, 0); }                      \
  BENCHMARK(BM_##name##_Portable);                                                               \
  BENCHMARK(BM_##name##_SSE2);

// The portable arrays are indexed by channel count minus one: [0] is paired with the one-channel
// kernel and [2] with the three-channel one.
ZOL_IN_BENCH(OpIn15Bit1, portable::kIn15Bit[0], OpIn15Bit1SSE2)
ZOL_IN_BENCH(OpIn15Bit3, portable::kIn15Bit[2], OpIn15Bit3SSE2)
ZOL_IN_BENCH(OpIn15BitInverted4, portable::OpIn15BitInverted4, OpIn15BitInverted4SSE2)
ZOL_IN_BENCH(OpIn16BitPadded3, portable::OpIn16BitPadded3, OpIn16BitPadded3SSE2)

void RunOut(benchmark::State& state, OutputOpFn* kernel) {
  ZOLFloatSampleBlock block(4, kStrip);
  const std::vector<float> v = Samples(kStrip, 4);
  // Samples returns 1028 floats, but only the strip's own 1024 (4096 bytes) are copied, leaving
  // out the four spare ones.
  std::memcpy(block.data(), v.data(), kStrip * 16);
  // In contrast to RunIn, there is no run array and the last member starts at the full 256 pixels.
  ZOLStripBuffers strip{&block, nullptr, kStrip};
  std::vector<uint16_t> out(kStrip * 4);
  for (auto _ : state) {
    kernel(out.data(), &strip, kStrip, 4, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, kStrip);
}

#define ZOL_OUT_BENCH(name, portableFn, sse2Fn)                                                  \
  void BM_##name##_Portable(benchmark::State& s) { RunOut(s, portableFn); }                      \
  void BM_##name##_SSE2(benchmark::State& s) { RunOut(s, sse2::sse2Fn); }                        \
  BENCHMARK(BM_##name##_Portable);                                                               \
  BENCHMARK(BM_##name##_SSE2);

ZOL_OUT_BENCH(OpOut15Bit1, portable::kOut15Bit[0], OpOut15Bit1SSE2)
ZOL_OUT_BENCH(OpOut15Bit3, portable::kOut15Bit[2], OpOut15Bit3SSE2)
ZOL_OUT_BENCH(OpOut15BitInverted4, portable::OpOut15BitInverted4, OpOut15BitInverted4SSE2)
ZOL_OUT_BENCH(OpOut16BitPadded3, portable::OpOut16BitPadded3, OpOut16BitPadded3SSE2)

void RunCompress(benchmark::State& state, CompressRunsFn* kernel) {
  std::vector<float> v(kStrip * 4);
  // Builds runs of three equal pixels: pixels 0 to 2 hold 0, 3 to 5 hold 1, and after 6 the value
  // returns to 0. Neighbouring runs always differ, so the 256 pixels make 85 runs of three and one
  // single pixel.
  for (uint32_t p = 0; p < kStrip; ++p)
    for (int k = 0; k < 4; ++k) v[p * 4 + k] = float((p / 3) % 7);
  const std::vector<float> fresh = v;
  uint8_t runs[256];
  for (auto _ : state) {
    // The kernel gets the strip as writable memory, so the runs are laid out again before each
    // call; a strip it had already packed would no longer have this pattern.
    std::memcpy(v.data(), fresh.data(), v.size() * 4);
    benchmark::DoNotOptimize(kernel(v.data(), runs, kStrip, 4));
  }
  Report(state, kStrip);
}
void BM_CompressRuns_Portable(benchmark::State& s) { RunCompress(s, portable::CompressRuns); }
void BM_CompressRuns_SSE2(benchmark::State& s) { RunCompress(s, sse2::CompressRunsSSE2); }
BENCHMARK(BM_CompressRuns_Portable);
BENCHMARK(BM_CompressRuns_SSE2);

void RunExpand(benchmark::State& state, ExpandRunsFn* kernel) {
  // With the same value in every sample, expanding leaves the strip as it was, so it needs no
  // restoring between iterations.
  std::vector<float> v(kStrip * 4, 0.5f);
  // A run byte holds the run's length minus one: 64 runs of value 3 stand for 64 * 4 = 256 pixels.
  // The expanded lengths have to add up to kStrip, or the kernel would not fill exactly the strip.
  std::vector<uint8_t> runs(kStrip / 4, 3);
  for (auto _ : state) {
    kernel(v.data(), runs.data(), kStrip / 4, kStrip, 4);
    benchmark::DoNotOptimize(v.data());
  }
  Report(state, kStrip);
}
void BM_ExpandRuns_Portable(benchmark::State& s) { RunExpand(s, portable::ExpandRuns); }
void BM_ExpandRuns_SSE2(benchmark::State& s) { RunExpand(s, sse2::ExpandRunsSSE2); }
BENCHMARK(BM_ExpandRuns_Portable);
BENCHMARK(BM_ExpandRuns_SSE2);

// ---- converters ------------------------------------------------------------------------------

constexpr uint32_t kConvertPixels = 4096;

// srcBytes and dstBytes are sizes per pixel and must fit the kernel's formats. Anything in extra
// is appended to each kernel call, which is how the dither kernels receive their seed pointer.
template <class Fn, class... Extra>
void RunConvert(benchmark::State& state, Fn* kernel, uint32_t srcBytes, uint32_t dstBytes,
                bool floatSource, Extra... extra) {
  // The 16 spare bytes leave room for one whole SSE2 register past the last pixel on either side.
  std::vector<uint8_t> src(size_t(kConvertPixels) * srcBytes + 16), dst(size_t(kConvertPixels) * dstBytes + 16);
  std::mt19937 rng(9);
  if (floatSource) {
    for (size_t i = 0; i + 4 <= src.size(); i += 4) {
      const float f = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
      std::memcpy(&src[i], &f, 4);
    }
  } else {
    for (size_t i = 0; i + 2 <= src.size(); i += 2) {
      // Kernels with 8-bit sources read these same words as plain bytes. On little-endian x86
      // every second byte is then at most 0x80, because no word exceeds 32768.
      const uint16_t w = uint16_t(rng() % 32769);
      std::memcpy(&src[i], &w, 2);
    }
  }
  for (auto _ : state) {
    kernel(src.data(), dst.data(), kConvertPixels, extra...);
    benchmark::DoNotOptimize(dst.data());
  }
  Report(state, kConvertPixels);
}

// sb and db are bytes per pixel, and fl is true for float sources. ConvertRGB15ToRGB8, for
// example, takes 8 and 4: four 16-bit words in, four bytes out.
#define ZOL_CONV_BENCH(name, portableFn, sse2Fn, sb, db, fl)                                     \
  void BM_##name##_Portable(benchmark::State& s) { RunConvert(s, portableFn, sb, db, fl); }      \
  void BM_##name##_SSE2(benchmark::State& s) { RunConvert(s, sse2::sse2Fn, sb, db, fl); }        \
  BENCHMARK(BM_##name##_Portable);                                                               \
  BENCHMARK(BM_##name##_SSE2);

ZOL_CONV_BENCH(ConvertGray15ToGray8, ConvertGray15ToGray8, ConvertGray15ToGray8SSE2, 2, 1, false)
ZOL_CONV_BENCH(ConvertRGB15ToRGB8, ConvertRGB15ToRGB8, ConvertRGB15ToRGB8SSE2, 8, 4, false)
ZOL_CONV_BENCH(Convert15To8x4, Convert15To8xN(4), Convert15To8x4SSE2, 8, 4, false)
ZOL_CONV_BENCH(RGB8ToRGB15, RGB8ToRGB15, RGB8ToRGB15SSE2, 4, 8, false)
ZOL_CONV_BENCH(FloatRGBToRGB8, FloatRGBToRGB8, FloatRGBToRGB8SSE2, 16, 4, true)
ZOL_CONV_BENCH(FloatRGBToRGB15, FloatRGBToRGB15, FloatRGBToRGB15SSE2, 16, 8, true)
ZOL_CONV_BENCH(RGB8ToFloatRGB, RGB8ToFloatRGB, RGB8ToFloatRGBSSE2, 4, 16, false)
ZOL_CONV_BENCH(RGB15ToFloatRGB, RGB15ToFloatRGB, RGB15ToFloatRGBSSE2, 8, 16, false)

void BM_DitherFloatRGBToRGB8_Portable(benchmark::State& s) {
  // The seed lives outside the timed loop and is passed by address, so whatever the kernel writes
  // back carries into the next iteration. Both variants start from 1.
  uint32_t seed = 1;
  RunConvert(s, DitherFloatRGBToRGB8, 16, 4, true, &seed);
}
void BM_DitherFloatRGBToRGB8_SSE2(benchmark::State& s) {
  uint32_t seed = 1;
  RunConvert(s, sse2::DitherFloatRGBToRGB8SSE2, 16, 4, true, &seed);
}
BENCHMARK(BM_DitherFloatRGBToRGB8_Portable);
BENCHMARK(BM_DitherFloatRGBToRGB8_SSE2);

// ---- optimized-transform kernels ---------------------------------------------------------------

std::vector<uint8_t> NoiseBytes(size_t n) {
  // The fixed seed makes equal lengths give equal bytes, so the variants of one kernel are
  // measured on the same pixels.
  std::vector<uint8_t> v(n);
  std::mt19937 rng(10);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

template <class Tables>
void RunOptimized(benchmark::State& state, ZOLOptimizedKernelFn* kernel, const Tables& t,
                  uint32_t srcBytes, uint32_t dstBytes) {
  // These buffers have no spare bytes, unlike those in RunConvert, so a kernel has to finish the
  // last pixels without touching memory beyond them.
  const std::vector<uint8_t> src = NoiseBytes(size_t(kConvertPixels) * srcBytes);
  std::vector<uint8_t> dst(size_t(kConvertPixels) * dstBytes);
  for (auto _ : state) {
    kernel(src.data(), dst.data(), kConvertPixels, &t);
    benchmark::DoNotOptimize(dst.data());
  }
  Report(state, kConvertPixels);
}

struct MatrixTables {
  ZOLMatrixShaperXYZtoRGB xyzToRgb{};
  ZOLMatrixShaperRGBtoXYZ rgbToXyz{};
  ZOLMatrixShaperRGBtoRGB rgbToRgb{};
  // Owns the memory that cmyk.slices points into, so it must not be resized after the constructor.
  std::vector<std::vector<uint8_t>> slices;
  ZOLCMYKtoLabTables cmyk{};
  MatrixTables() {
    const int16_t m[3][3] = {{3000, 1500, 500}, {1200, 2500, 300}, {100, 400, 3500}};
    std::memcpy(xyzToRgb.matrix, m, sizeof m);
    std::memcpy(rgbToXyz.matrix, m, sizeof m);
    std::memcpy(rgbToRgb.matrix, m, sizeof m);
    // Spreads the 256 byte values over the 15-bit scale: 0 gives 0, 128 gives 16448 and 255 gives
    // 32768.
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v)
        rgbToXyz.curves[c][v] = rgbToRgb.curves[c][v] = uint16_t(v * 32768 / 255);
    // The way back to bytes: index 2048 gives 127 and index 4096 gives 255.
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < kMatrixOutputEntries; ++i)
        xyzToRgb.outputTables[c][i] = rgbToRgb.outputTables[c][i] = uint8_t(i * 255 / 4096);
    for (int c = 0; c < 4; ++c)
      for (int v = 0; v < 256; ++v) cmyk.curves[c][v] = uint16_t(v * 32768 / 255);
    // Makes nine equal copies of one noise block of 9 * 9 * 9 * 3 = 2187 bytes. Each copy has its
    // own storage, so a kernel that moves between slices still touches different memory.
    slices.assign(9, NoiseBytes(9 * 9 * 9 * 3));
    for (int i = 0; i < 9; ++i) cmyk.slices[i] = slices[size_t(i)].data();
  }
};
MatrixTables& Tables() {
  static MatrixTables t;
  return t;
}

void BM_ApplyXYZtoMatrixRGB_Portable(benchmark::State& s) { RunOptimized(s, ApplyXYZtoMatrixRGB, Tables().xyzToRgb, 8, 4); }
void BM_ApplyXYZtoMatrixRGB_SSE2(benchmark::State& s) { RunOptimized(s, sse2::ApplyXYZtoMatrixRGBSSE2, Tables().xyzToRgb, 8, 4); }
void BM_ApplyMatrixRGBtoXYZ_Portable(benchmark::State& s) { RunOptimized(s, ApplyMatrixRGBtoXYZ, Tables().rgbToXyz, 4, 8); }
void BM_ApplyMatrixRGBtoXYZ_SSE2(benchmark::State& s) { RunOptimized(s, sse2::ApplyMatrixRGBtoXYZSSE2, Tables().rgbToXyz, 4, 8); }
void BM_ApplyMatrixRGBtoRGB_Portable(benchmark::State& s) { RunOptimized(s, ApplyMatrixRGBtoRGB, Tables().rgbToRgb, 4, 4); }
void BM_ApplyMatrixRGBtoRGB_SSE2(benchmark::State& s) { RunOptimized(s, sse2::ApplyMatrixRGBtoRGBSSE2, Tables().rgbToRgb, 4, 4); }
void BM_ApplyCMYKtoXYZ_Portable(benchmark::State& s) { RunOptimized(s, ApplyCMYKtoXYZ, Tables().cmyk, 4, 8); }
void BM_ApplyCMYKtoXYZ_SSE2(benchmark::State& s) { RunOptimized(s, sse2::ApplyCMYKtoXYZSSE2, Tables().cmyk, 4, 8); }
BENCHMARK(BM_ApplyXYZtoMatrixRGB_Portable);
BENCHMARK(BM_ApplyXYZtoMatrixRGB_SSE2);
BENCHMARK(BM_ApplyMatrixRGBtoXYZ_Portable);
BENCHMARK(BM_ApplyMatrixRGBtoXYZ_SSE2);
BENCHMARK(BM_ApplyMatrixRGBtoRGB_Portable);
BENCHMARK(BM_ApplyMatrixRGBtoRGB_SSE2);
BENCHMARK(BM_ApplyCMYKtoXYZ_Portable);
BENCHMARK(BM_ApplyCMYKtoXYZ_SSE2);

// The AVX2 variant where the processor has it.
void BM_ApplyMatrixRGBtoRGB_AVX2(benchmark::State& s) {
  // Without this test an unsupported processor would stop the whole program with an illegal
  // instruction. SkipWithError only marks the run as failed and does not leave the function, so
  // the return is needed as well.
  if (!CpuHasAvx2()) {
    s.SkipWithError("no AVX2 on this processor");
    return;
  }
  RunOptimized(s, avx2::ApplyMatrixRGBtoRGBAVX2, Tables().rgbToRgb, 4, 4);
}
BENCHMARK(BM_ApplyMatrixRGBtoRGB_AVX2);

// ---- the pipeline chains with the variants on and off -----------------------------------------


}  // namespace
}  // namespace zol
