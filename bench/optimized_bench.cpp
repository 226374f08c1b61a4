// Throughput of the optimized-transform kernels, in megapixels per second, on a noise image
// (every pixel differs: no cache hits) and a smooth photograph-like image (gradients with flat
// runs). The 8-bit RGB to RGB matrix-shaper and RGB to CMYK grid kernels are set against Little
// CMS 2 converting the same pixels with an equivalent transform, when it is available.
//
// Then the whole path on real profiles (FastPath/...): the transform made from two profiles,
// its fast form from the optimization choice, applied to the same pixels as Little CMS 2 with
// its default optimisation (LittleCMS/...), single-threaded: RGB8 to RGB8 through two
// matrix/TRC profiles, RGB8 to CMYK8 and CMYK8 to RGB8 through a press profile's tables, and
// RGB16 to RGB16 and float RGB to RGB (the fast forms are 8-bit: those rows run the unoptimized
// transform, as labelled). Creation rows time making and optimizing a transform against Little
// CMS's create; the thread rows (...Threads/) split the noise image's rows over 1, 2, 4 and 8
// threads of a pool, the engine's and Little CMS's alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "band_pool.h"
#include "core/globals.h"
#include "core/pooled.h"
#include "core/startup.h"
#include "kernels/kernel_table.h"
#include "kernels/optimized_kernels.h"
#include "kernels/packing_table.h"
#include "optimized/optimized_services.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "transform/transform_services.h"

#if ZOL_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace {

using namespace zol;

constexpr int kWidth = 1024, kHeight = 1024;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

uint32_t Pack(int b0, int b1, int b2, int b3) {
  uint8_t p[4] = {uint8_t(b0), uint8_t(b1), uint8_t(b2), uint8_t(b3)};
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// 4-byte images: channel bytes in 1..3 for 'prgb'/'plab', 0..3 for 'cmyk'.
const std::vector<uint32_t>& NoiseImage() {
  static const std::vector<uint32_t> img = [] {
    std::mt19937 rng(42);
    std::vector<uint32_t> v(kPixels);
    for (auto& p : v) p = rng();
    return v;
  }();
  return img;
}

// Smooth gradients and soft shapes, quantised so that neighbours are often equal.
const std::vector<uint32_t>& SmoothImage() {
  static const std::vector<uint32_t> img = [] {
    std::vector<uint32_t> v(kPixels);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const double u = double(x) / kWidth, w = double(y) / kHeight;
        const double r = 0.5 + 0.4 * std::sin(3.0 * u + 1.0) * std::cos(2.0 * w);
        const double g = 0.4 + 0.3 * std::sin(5.0 * w + 2.0 * u);
        const double b = 0.3 + 0.25 * std::cos(4.0 * u * w + 1.0);
        const double k = 0.2 + 0.2 * std::sin(2.0 * u - w);
        v[size_t(y) * kWidth + size_t(x)] =
            Pack(int(255 * k), int(255 * r), int(255 * g), int(255 * b));
      }
    return v;
  }();
  return img;
}

const std::vector<uint32_t>& Image(int which) { return which ? SmoothImage() : NoiseImage(); }

// 'PXYZ' and 'fRGB' versions of the images.
std::vector<uint16_t> XYZImage(int which) {
  const auto& src = Image(which);
  std::vector<uint16_t> v(kPixels * 4);
  for (size_t i = 0; i < kPixels; ++i) {
    uint8_t b[4];
    std::memcpy(b, &src[i], 4);
    v[4 * i] = 0;
    for (int c = 0; c < 3; ++c) v[4 * i + 1 + c] = uint16_t(b[c + 1] * 140);
  }
  return v;
}

std::vector<float> FloatImage(int which) {
  const auto& src = Image(which);
  std::vector<float> v(kPixels * 4);
  for (size_t i = 0; i < kPixels; ++i) {
    uint8_t b[4];
    std::memcpy(b, &src[i], 4);
    v[4 * i] = 0;
    for (int c = 0; c < 3; ++c) v[4 * i + 1 + c] = b[c + 1] / 255.0f * 1.6f - 0.3f;
  }
  return v;
}

void SetRate(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  state.SetLabel(state.range(0) ? "smooth" : "noise");
}

// ---- models ----------------------------------------------------------------------------------

double SRGBToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// sRGB (D65) to a wide-gamut RGB with Adobe RGB primaries; both relative to D65 white.
constexpr double kSRGBtoWide[3][3] = {
    {0.7152, 0.2848, 0.0000}, {0.0000, 1.0000, 0.0000}, {0.0000, 0.0412, 0.9588}};

// sRGB byte triple to CIE Lab (D50-relative, the profile connection space of the lcms path).
void SRGBToLab(double r, double g, double b, double lab[3]) {
  const double R = SRGBToLinear(r), G = SRGBToLinear(g), B = SRGBToLinear(b);
  // sRGB to D50 XYZ (Bradford-adapted), white-relative.
  const double X = (0.4361 * R + 0.3851 * G + 0.1431 * B) / 0.9642;
  const double Y = 0.2225 * R + 0.7169 * G + 0.0606 * B;
  const double Z = (0.0139 * R + 0.0971 * G + 0.7141 * B) / 0.8249;
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : (903.2963 * t + 16.0) / 116.0; };
  lab[0] = 116.0 * f(Y) - 16.0;
  lab[1] = 500.0 * (f(X) - f(Y));
  lab[2] = 200.0 * (f(Y) - f(Z));
}

// A synthetic Lab to CMYK separation.
void LabToCMYK(const double lab[3], double cmyk[4]) {
  const double d = 1.0 - std::clamp(lab[0] / 100.0, 0.0, 1.0);
  cmyk[0] = std::clamp(d * 0.8 - lab[1] / 300.0 - lab[2] / 600.0 + 0.1, 0.0, 1.0);
  cmyk[1] = std::clamp(d * 0.8 + lab[1] / 250.0, 0.0, 1.0);
  cmyk[2] = std::clamp(d * 0.8 + lab[2] / 250.0, 0.0, 1.0);
  cmyk[3] = std::clamp((d - 0.4) * 1.4, 0.0, 1.0);
}

// ---- table blocks ---------------------------------------------------------------------------

struct Grid {
  std::vector<std::vector<uint8_t>> slices;
  template <size_t K>
  void Point(const uint8_t* (&out)[K]) const {
    for (size_t i = 0; i < K; ++i) out[i] = slices[i].data();
  }
};

// A grid of dims axes (3 or 4), n nodes, s bytes per node from node(idx, out).
template <class F>
Grid MakeGrid(int dims, int n, int s, F node) {
  Grid g;
  size_t sliceNodes = dims == 3 ? size_t(n) * n : size_t(n) * n * n;
  for (int i = 0; i < n; ++i) {
    std::vector<uint8_t> slice(sliceNodes * size_t(s));
    for (size_t k = 0; k < sliceNodes; ++k) {
      int idx[4] = {i, 0, 0, 0};
      size_t r = k;
      for (int d = dims - 1; d >= 1; --d) idx[d] = int(r % size_t(n)), r /= size_t(n);
      node(idx, &slice[k * size_t(s)]);
    }
    g.slices.push_back(std::move(slice));
  }
  return g;
}

uint8_t Byte(double v) { return uint8_t(std::lround(255.0 * std::clamp(v, 0.0, 1.0))); }

struct Blocks {
  ZOLMatrixShaperRGBtoRGB matrixRGB;
  ZOLMatrixShaperRGBtoXYZ matrixToXYZ;
  ZOLMatrixShaperXYZtoRGB matrixFromXYZ;
  Grid rgbToCMYKGrid, rgbToRGBGrid, labToRGBGrid, cmykToCMYKGrid, cmykToRGBGrid, cmykToLabGrid,
      gamutGrid, rgbToLabGrid;
  ZOLRGBtoCMYKTables rgbToCMYK;
  ZOLXYZtoCMYKTables xyzToCMYK;
  ZOLRGBtoRGBTables rgbToRGB;
  ZOLRGBtoLabTables rgbToLab;
  ZOLLabToRGBTables labToRGB;
  ZOLCMYKtoCMYKTables cmykToCMYK;
  ZOLCMYKtoRGBTables cmykToRGB;
  ZOLCMYKtoLabTables cmykToLab;
  ZOLRGBGamutTables rgbGamut;
  ZOLOverRangeTables overRange;
  std::vector<std::vector<float>> overRangeSlices;

  Blocks() {
    // Matrix shaper: sRGB curves in 15 bits, the matrix in 2.13, gamma 1.8 output tables.
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v)
        matrixRGB.curves[c][v] = matrixToXYZ.curves[c][v] =
            uint16_t(std::lround(32768.0 * SRGBToLinear(v / 255.0)));
    const double toXYZ[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    const double fromXYZ[3][3] = {{2.0414, -0.5649, -0.3447}, {-0.9693, 1.8760, 0.0416}, {0.0134, -0.1184, 1.0154}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        matrixRGB.matrix[r][c] = int16_t(std::lround(8192.0 * kSRGBtoWide[r][c]));
        matrixToXYZ.matrix[r][c] = int16_t(std::lround(8192.0 * toXYZ[r][c]));
        matrixFromXYZ.matrix[r][c] = int16_t(std::lround(8192.0 * fromXYZ[r][c]));
      }
    for (int c = 0; c < 3; ++c)
      for (int t = 0; t < kMatrixOutputEntries; ++t)
        matrixRGB.outputTables[c][t] = matrixFromXYZ.outputTables[c][t] = Byte(std::pow(t / 4096.0, 1.0 / 1.8));

    // RGB to CMYK over sRGB -> Lab -> the synthetic separation.
    rgbToCMYKGrid = MakeGrid(3, 25, 4, [](const int* idx, uint8_t* out) {
      double lab[3], cmyk[4];
      SRGBToLab(idx[0] / 24.0, idx[1] / 24.0, idx[2] / 24.0, lab);
      LabToCMYK(lab, cmyk);
      for (int c = 0; c < 4; ++c) out[c] = Byte(cmyk[c]);
    });
    rgbToCMYKGrid.Point(rgbToCMYK.slices);
    rgbToCMYKGrid.Point(xyzToCMYK.slices);
    ValidateTables(rgbToCMYK);

    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v)
        rgbToRGB.curves[c][v] = rgbToLab.curves[c][v] = uint16_t(std::lround(32768.0 * v / 255.0));
    rgbToRGBGrid = MakeGrid(3, 16, 3, [](const int* idx, uint8_t* out) {
      for (int c = 0; c < 3; ++c) out[c] = Byte(std::pow(idx[c] / 15.0, 0.9 + 0.1 * c));
    });
    rgbToRGBGrid.Point(rgbToRGB.slices);
    rgbToLabGrid = MakeGrid(3, 25, 3, [](const int* idx, uint8_t* out) {
      double lab[3];
      SRGBToLab(idx[0] / 24.0, idx[1] / 24.0, idx[2] / 24.0, lab);
      out[0] = Byte(lab[0] / 100.0), out[1] = uint8_t(std::clamp(lab[1] + 128.0, 0.0, 255.0));
      out[2] = uint8_t(std::clamp(lab[2] + 128.0, 0.0, 255.0));
    });
    rgbToLabGrid.Point(rgbToLab.slices);
    labToRGBGrid = MakeGrid(3, 25, 3, [](const int* idx, uint8_t* out) {
      out[0] = Byte(idx[0] / 24.0 + (idx[1] - 12) / 60.0);
      out[1] = Byte(idx[0] / 24.0 - (idx[1] - 12) / 80.0);
      out[2] = Byte(idx[0] / 24.0 - (idx[2] - 12) / 50.0);
    });
    labToRGBGrid.Point(labToRGB.slices);
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v) labToRGB.outputCurves[c][v] = uint8_t(v);

    cmykToCMYKGrid = MakeGrid(4, 16, 4, [](const int* idx, uint8_t* out) {
      for (int c = 0; c < 4; ++c) out[c] = Byte(idx[c] / 15.0 * (0.9 + 0.02 * idx[3] / 15.0));
    });
    cmykToCMYKGrid.Point(cmykToCMYK.slices);
    cmykToRGBGrid = MakeGrid(4, 9, 4, [](const int* idx, uint8_t* out) {
      const double k = 1.0 - idx[3] / 8.0;
      for (int c = 0; c < 3; ++c) out[c] = Byte((1.0 - idx[c] / 8.0) * k);
      out[3] = 0;
    });
    cmykToRGBGrid.Point(cmykToRGB.slices);
    cmykToLabGrid = MakeGrid(4, 9, 3, [](const int* idx, uint8_t* out) {
      const double d = (idx[0] + idx[1] + idx[2]) / 24.0 * 0.7 + idx[3] / 8.0 * 0.3;
      out[0] = Byte(1.0 - d), out[1] = uint8_t(128 + 8 * (idx[1] - idx[0])), out[2] = uint8_t(128 + 8 * (idx[2] - idx[1]));
    });
    cmykToLabGrid.Point(cmykToLab.slices);
    for (int c = 0; c < 4; ++c)
      for (int v = 0; v < 256; ++v) cmykToLab.curves[c][v] = uint16_t(std::lround(32768.0 * v / 255.0));
    gamutGrid = MakeGrid(3, 32, 1, [](const int* idx, uint8_t* out) {
      out[0] = uint8_t(idx[0] + idx[1] + idx[2] < 60 ? 255 : 0);
    });
    gamutGrid.Point(rgbGamut.slices);

    const double knots[8] = {0, 3, 19, 23, 25, 27, 29, 31};
    for (int k = 0; k < 8; ++k) overRange.curve[k] = float(knots[k] / 31.0);
    overRange.curve[8] = overRange.curve[7];
    for (int i = 0; i < 32; ++i) {
      overRangeSlices.emplace_back(ZOLOverRangeTables::kSliceFloats);
      for (size_t j = 0; j < ZOLOverRangeTables::kSliceFloats; ++j)
        overRangeSlices.back()[j] = float(i) / 31.0f + float(j % 97) / 970.0f;
      overRange.slices[i] = overRangeSlices.back().data();
    }
    ValidateTables(overRange);
  }
};

const Blocks& TheBlocks() {
  static const Blocks b;
  return b;
}

// ---- the engine's kernels -------------------------------------------------------------------

template <class Src, class Kernel>
void RunKernel(benchmark::State& state, const Src& src, size_t dstBytes, Kernel kernel) {
  std::vector<uint8_t> dst(kPixels * dstBytes);
  for (auto _ : state) {
    kernel(src.data(), dst.data());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

template <ZOLOptimizedKernelFn* Fn, class Block>
void Bench8(benchmark::State& state, const Block Blocks::*block, size_t dstBytes) {
  const Block* t = &(TheBlocks().*block);
  RunKernel(state, Image(int(state.range(0))), dstBytes,
            [&](const void* s, void* d) { Fn(s, d, uint32_t(kPixels), t); });
}

void BM_MatrixRGBtoRGB(benchmark::State& s) { Bench8<ApplyMatrixRGBtoRGB>(s, &Blocks::matrixRGB, 4); }
void BM_MatrixRGBtoXYZ(benchmark::State& s) { Bench8<ApplyMatrixRGBtoXYZ>(s, &Blocks::matrixToXYZ, 8); }
void BM_RGBtoCMYK(benchmark::State& s) { Bench8<ApplyRGBtoCMYK>(s, &Blocks::rgbToCMYK, 4); }
void BM_RGBtoRGB(benchmark::State& s) { Bench8<ApplyRGBtoRGB>(s, &Blocks::rgbToRGB, 4); }
void BM_RGBtoRGBTetrahedral(benchmark::State& s) { Bench8<ApplyRGBtoRGBTetrahedral>(s, &Blocks::rgbToRGB, 4); }
void BM_RGBtoLab(benchmark::State& s) { Bench8<ApplyRGBtoLab>(s, &Blocks::rgbToLab, 4); }
void BM_RGBtoXYZ(benchmark::State& s) { Bench8<ApplyRGBtoXYZ>(s, &Blocks::rgbToLab, 8); }
void BM_LabToRGB(benchmark::State& s) { Bench8<ApplyLabToRGB>(s, &Blocks::labToRGB, 4); }
void BM_LabToRGBTetrahedral(benchmark::State& s) { Bench8<ApplyLabToRGBTetrahedral>(s, &Blocks::labToRGB, 4); }
void BM_CMYKtoCMYK(benchmark::State& s) { Bench8<ApplyCMYKtoCMYK>(s, &Blocks::cmykToCMYK, 4); }
void BM_CMYKtoRGB(benchmark::State& s) { Bench8<ApplyCMYKtoRGB>(s, &Blocks::cmykToRGB, 4); }
void BM_CMYKtoRGBSimplex(benchmark::State& s) { Bench8<ApplyCMYKtoRGBSimplex>(s, &Blocks::cmykToRGB, 4); }
void BM_CMYKtoXYZ(benchmark::State& s) { Bench8<ApplyCMYKtoXYZ>(s, &Blocks::cmykToLab, 8); }
void BM_CMYKtoXYZSimplex(benchmark::State& s) { Bench8<ApplyCMYKtoXYZSimplex>(s, &Blocks::cmykToLab, 8); }

void BM_RGBGamut(benchmark::State& state) {
  const auto* t = &TheBlocks().rgbGamut;
  RunKernel(state, Image(int(state.range(0))), 1,
            [&](const void* s, void* d) { ApplyRGBGamut(s, d, uint32_t(kPixels), t, 1); });
}

void BM_StandardLabToXYZ(benchmark::State& state) {
  RunKernel(state, Image(int(state.range(0))), 8,
            [&](const void* s, void* d) { ApplyStandardLabToXYZ(s, d, uint32_t(kPixels)); });
}

void BM_XYZtoMatrixRGB(benchmark::State& state) {
  const auto* t = &TheBlocks().matrixFromXYZ;
  const auto src = XYZImage(int(state.range(0)));
  RunKernel(state, src, 4, [&](const void* s, void* d) { ApplyXYZtoMatrixRGB(s, d, uint32_t(kPixels), t); });
}

void BM_XYZtoCMYK(benchmark::State& state) {
  const auto* t = &TheBlocks().xyzToCMYK;
  const auto src = XYZImage(int(state.range(0)));
  RunKernel(state, src, 4, [&](const void* s, void* d) { ApplyXYZtoCMYK(s, d, uint32_t(kPixels), t); });
}

template <ZOLOptimizedKernelFn* Fn>
void BenchOverRange(benchmark::State& state) {
  const auto* t = &TheBlocks().overRange;
  const auto src = FloatImage(int(state.range(0)));
  RunKernel(state, src, 16, [&](const void* s, void* d) { Fn(s, d, uint32_t(kPixels), t); });
}
void BM_OverRange(benchmark::State& s) { BenchOverRange<ApplyRGBtoRGBOverRange>(s); }
void BM_OverRangeTetrahedral(benchmark::State& s) { BenchOverRange<ApplyRGBtoRGBOverRangeTetrahedral>(s); }

#define ZOL_BENCH_IMAGES(fn) BENCHMARK(fn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)

ZOL_BENCH_IMAGES(BM_MatrixRGBtoRGB);
ZOL_BENCH_IMAGES(BM_RGBtoCMYK);
ZOL_BENCH_IMAGES(BM_MatrixRGBtoXYZ);
ZOL_BENCH_IMAGES(BM_XYZtoMatrixRGB);
ZOL_BENCH_IMAGES(BM_RGBtoRGB);
ZOL_BENCH_IMAGES(BM_RGBtoRGBTetrahedral);
ZOL_BENCH_IMAGES(BM_RGBtoLab);
ZOL_BENCH_IMAGES(BM_RGBtoXYZ);
ZOL_BENCH_IMAGES(BM_LabToRGB);
ZOL_BENCH_IMAGES(BM_LabToRGBTetrahedral);
ZOL_BENCH_IMAGES(BM_XYZtoCMYK);
ZOL_BENCH_IMAGES(BM_RGBGamut);
ZOL_BENCH_IMAGES(BM_StandardLabToXYZ);
ZOL_BENCH_IMAGES(BM_CMYKtoCMYK);
ZOL_BENCH_IMAGES(BM_CMYKtoRGB);
ZOL_BENCH_IMAGES(BM_CMYKtoRGBSimplex);
ZOL_BENCH_IMAGES(BM_CMYKtoXYZ);
ZOL_BENCH_IMAGES(BM_CMYKtoXYZSimplex);
ZOL_BENCH_IMAGES(BM_OverRange);
ZOL_BENCH_IMAGES(BM_OverRangeTetrahedral);

// ---- Little CMS 2 on the same pixels -------------------------------------------------------

#if ZOL_HAVE_LCMS2

struct LcmsTransform {
  cmsHTRANSFORM xf = nullptr;
  ~LcmsTransform() {
    if (xf) cmsDeleteTransform(xf);
  }
};

// sRGB to a matrix/TRC RGB profile with Adobe RGB primaries and gamma 1.8.
cmsHTRANSFORM LcmsMatrixShaper() {
  static LcmsTransform t = [] {
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE wide = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    LcmsTransform r;
    r.xf = cmsCreateTransform(srgb, TYPE_ARGB_8, wide, TYPE_ARGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCloseProfile(srgb);
    cmsCloseProfile(wide);
    return r;
  }();
  return t.xf;
}

// Samples the synthetic separation for the output profile's Lab to CMYK table.
int SampleSeparation(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  const double lab[3] = {in[0] * 100.0 / 65535.0, in[1] / 257.0 - 128.0, in[2] / 257.0 - 128.0};
  double cmyk[4];
  LabToCMYK(lab, cmyk);
  for (int c = 0; c < 4; ++c) out[c] = cmsUInt16Number(std::lround(65535.0 * cmyk[c]));
  return 1;
}

// A CMYK output profile whose BToA0 is one Lab to CMYK grid, built with the pipeline API.
cmsHPROFILE LcmsCMYKProfile() {
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(h, 4.3);
  cmsSetDeviceClass(h, cmsSigOutputClass);
  cmsSetColorSpace(h, cmsSigCmykData);
  cmsSetPCS(h, cmsSigLabData);
  cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipeline* toCMYK = cmsPipelineAlloc(nullptr, 3, 4);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 33, 3, 4, nullptr);
  cmsStageSampleCLut16bit(clut, SampleSeparation, nullptr, 0);
  cmsPipelineInsertStage(toCMYK, cmsAT_BEGIN, clut);
  cmsWriteTag(h, cmsSigBToA0Tag, toCMYK);
  cmsWriteTag(h, cmsSigBToA1Tag, toCMYK);
  cmsPipelineFree(toCMYK);
  return h;
}

cmsHTRANSFORM LcmsRGBtoCMYK() {
  static LcmsTransform t = [] {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE cmyk = LcmsCMYKProfile();
    LcmsTransform r;
    r.xf = cmsCreateTransform(srgb, TYPE_ARGB_8, cmyk, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
    return r;
  }();
  return t.xf;
}

void RunLcms(benchmark::State& state, cmsHTRANSFORM xf) {
  if (!xf) {
    state.SkipWithError("Little CMS could not build the transform");
    return;
  }
  RunKernel(state, Image(int(state.range(0))), 4,
            [&](const void* s, void* d) { cmsDoTransform(xf, s, d, cmsUInt32Number(kPixels)); });
}

void BM_Lcms2_MatrixRGBtoRGB(benchmark::State& s) { RunLcms(s, LcmsMatrixShaper()); }
void BM_Lcms2_RGBtoCMYK(benchmark::State& s) { RunLcms(s, LcmsRGBtoCMYK()); }

ZOL_BENCH_IMAGES(BM_Lcms2_MatrixRGBtoRGB);
ZOL_BENCH_IMAGES(BM_Lcms2_RGBtoCMYK);

#endif

// ---- the whole path on real profiles --------------------------------------------------------

enum class Path { RGB8toRGB8, RGB8toCMYK8, CMYK8toRGB8, RGB16toRGB16, FloatRGBtoRGB };

const char* PathName(Path p) {
  switch (p) {
    case Path::RGB8toRGB8:
      return "RGB8toRGB8_matrixTRC";
    case Path::RGB8toCMYK8:
      return "RGB8toCMYK8_LUT";
    case Path::CMYK8toRGB8:
      return "CMYK8toRGB8_LUT";
    case Path::RGB16toRGB16:
      return "RGB16toRGB16_matrixTRC_unoptimized";
    case Path::FloatRGBtoRGB:
      return "FloatRGBtoRGB_matrixTRC_unoptimized";
  }
  return "";
}

// The fast forms are 8-bit: the 16-bit and float paths run the transform as built.
bool EightBit(Path p) { return p != Path::RGB16toRGB16 && p != Path::FloatRGBtoRGB; }

struct Engine {
  ZOLGlobals* ctx = nullptr;
  ZOLProfile* srgb = nullptr;
  ZOLProfile* apple = nullptr;
  ZOLProfile* press = nullptr;
  Engine() {
    BuildKernelTable(true);
    CreateEngineContext(&ctx, nullptr, nullptr);
    srgb = MakeBuiltInSRGBProfile(ctx);
    apple = MakeBuiltInAppleRGBProfile(ctx);
    press = MakeBuiltInMbt9Profile(ctx);
  }
  static Engine& Get() {
    static Engine e;
    return e;
  }
  std::pair<ZOLProfile*, ZOLProfile*> Profiles(Path p) const {
    if (p == Path::RGB8toCMYK8) return {srgb, press};
    if (p == Path::CMYK8toRGB8) return {press, srgb};
    return {srgb, apple};
  }
  ZOLTransform* Make(Path p) const {
    auto [a, b] = Profiles(p);
    ZOLTransformBuildOptions o;
    o.rle = 1;
    return BuildColorTransform(a, b, 1, o, 0, 0, kColorTransform);
  }
};

uint32_t Packing(Path p, bool source) {
  switch (p) {
    case Path::CMYK8toRGB8:
      return source ? packing::kCmyk8 : packing::kPrgb;
    case Path::RGB8toCMYK8:
      return source ? packing::kPrgb : packing::kCmyk8;
    case Path::RGB16toRGB16:
      return packing::kPRGB;
    case Path::FloatRGBtoRGB:
      return packing::kFRGB;
    default:
      return packing::kPrgb;
  }
}

uint32_t BytesPerPixel(Path p) {
  return p == Path::FloatRGBtoRGB ? 16 : p == Path::RGB16toRGB16 ? 8 : 4;
}

// RGB pixels carry a pad byte first; the noise image's pad bytes are cleared.
std::vector<uint8_t> PathImage(Path p, int which) {
  const auto& img = Image(which);
  std::vector<uint8_t> v(kPixels * 4);
  std::memcpy(v.data(), img.data(), v.size());
  if (p != Path::CMYK8toRGB8)
    for (size_t i = 0; i < kPixels; ++i) v[4 * i] = 0;
  return v;
}

std::vector<uint16_t> Widened(const std::vector<uint8_t>& img, bool fifteenBit) {
  std::vector<uint16_t> out(img.size());
  for (size_t i = 0; i < img.size(); ++i)
    out[i] = fifteenBit ? uint16_t((img[i] * 32768u + 127) / 255) : uint16_t(img[i] * 257u);
  return out;
}

std::vector<float> Floats(const std::vector<uint8_t>& img) {
  std::vector<float> out(img.size());
  for (size_t i = 0; i < img.size(); ++i) out[i] = float(img[i]) / 255.0f;
  return out;
}

// A path's source pixels in the engine's packing (15-bit words for 'PRGB', floats for 'fRGB').
template <class T>
std::vector<uint8_t> Bytes(const std::vector<T>& v) {
  std::vector<uint8_t> b(v.size() * sizeof(T));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

std::vector<uint8_t> EngineSource(Path p, int which) {
  const std::vector<uint8_t> img = PathImage(p, which);
  if (p == Path::RGB16toRGB16) return Bytes(Widened(img, true));
  if (p == Path::FloatRGBtoRGB) return Bytes(Floats(img));
  return img;
}

void SetPathLabel(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
}

// Bands of rows run on the calling thread alone or on a pool kept for the whole benchmark.
// The processor time of every band is added up: "CPUms/image" beside the wall-clock rate.
struct Bands {
  std::unique_ptr<zolbench::BandPool> pool;
  uint32_t n;
  zolbench::CpuTally cpu;
  explicit Bands(uint32_t threads) : n(threads ? threads : 1) {
    if (n > 1) pool = std::make_unique<zolbench::BandPool>(n);
  }
  template <class F>
  void Run(F&& f) {
    if (!pool) {
      cpu.Measure([&] { f(0u, uint32_t(kHeight)); });
      return;
    }
    pool->Run([&](uint32_t i) {
      const zolbench::Band b = zolbench::BandOf(i, n, uint32_t(kHeight));
      if (b.rows) cpu.Measure([&] { f(b.first, b.rows); });
    });
  }
  void Report(benchmark::State& state) const {
    state.counters["CPUms/image"] = cpu.MillisecondsPer(double(state.iterations()));
  }
};

// The engine's path: the 8-bit paths through the fast form of the optimization choice.
void FastPathOn(benchmark::State& state, Path p, int which, uint32_t threads) {
  Engine& e = Engine::Get();
  ZOLTransformRef exact(e.Make(p));
  ZOLTransformRef fast(EightBit(p) ? MakeOptimizedTransform(exact.get(), 0) : nullptr);
  ZOLTransform* t = EightBit(p) ? fast.get() : exact.get();
  const std::vector<uint8_t> in = EngineSource(p, which);
  std::vector<uint8_t> out(kPixels * BytesPerPixel(p));
  const size_t rowBytes = size_t(kWidth) * BytesPerPixel(p);
  Bands bands(threads);
  // Locked once under the engine lock, as the host's procedures lock a transform, and applied
  // outside it by every thread.
  std::optional<ZOLPooledLockGuard> locked;
  {
    ZOLLockGuard engine(e.ctx->EngineLock());
    locked.emplace(t);
  }
  for (auto _ : state) {
    bands.Run([&](uint32_t first, uint32_t rows) {
      t->ApplyPackedBuffers(in.data() + first * rowBytes, out.data() + first * rowBytes,
                            uint32_t(rows) * uint32_t(kWidth), Packing(p, true), Packing(p, false), 0);
    });
    benchmark::ClobberMemory();
  }
  {
    ZOLLockGuard engine(e.ctx->EngineLock());
    locked.reset();
  }
  SetPathLabel(state);
  bands.Report(state);
}

void FastPath(benchmark::State& state, Path p, int which) { FastPathOn(state, p, which, 1); }

void FastCreate(benchmark::State& state, Path p) {
  Engine& e = Engine::Get();
  for (auto _ : state) {
    // The last round's transform is released, so each round builds anew (the profiles keep
    // what they cache) and optimizes.
    ZOLTransformRef exact(e.Make(p));
    ZOLTransformRef fast(MakeOptimizedTransform(exact.get(), 0));
    benchmark::DoNotOptimize(fast.get());
  }
}

#if ZOL_HAVE_LCMS2
std::vector<uint8_t> ProfileBytes(ZOLProfile* p) {
  std::vector<uint8_t> b(p->ProfileSize());
  p->Read(0, b.size(), b.data());
  return b;
}

// Little CMS's formats for the same pixels: 16-bit words where the engine has 15-bit ones.
cmsUInt32Number LcmsPathFormat(Path p, bool source) {
  if (p == Path::RGB16toRGB16) return TYPE_ARGB_16;
  if (p == Path::FloatRGBtoRGB)
    return FLOAT_SH(1) | COLORSPACE_SH(PT_RGB) | EXTRA_SH(1) | CHANNELS_SH(3) | BYTES_SH(4) |
           SWAPFIRST_SH(1);
  return Packing(p, source) == packing::kCmyk8 ? TYPE_CMYK_8_REV : TYPE_ARGB_8;
}

std::vector<uint8_t> LcmsSource(Path p, int which) {
  const std::vector<uint8_t> img = PathImage(p, which);
  if (p == Path::RGB16toRGB16) return Bytes(Widened(img, false));
  if (p == Path::FloatRGBtoRGB) return Bytes(Floats(img));
  return img;
}

struct LcmsPair {
  cmsHPROFILE a = nullptr, z = nullptr;
  explicit LcmsPair(Path p) {
    auto [s, d] = Engine::Get().Profiles(p);
    const std::vector<uint8_t> sb = ProfileBytes(s), db = ProfileBytes(d);
    a = cmsOpenProfileFromMem(sb.data(), cmsUInt32Number(sb.size()));
    z = cmsOpenProfileFromMem(db.data(), cmsUInt32Number(db.size()));
  }
  ~LcmsPair() {
    cmsCloseProfile(a);
    cmsCloseProfile(z);
  }
  // No cache of the last colour: the transform may be shared by threads.
  cmsHTRANSFORM Make(Path p) const {
    return cmsCreateTransform(a, LcmsPathFormat(p, true), z, LcmsPathFormat(p, false),
                              INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  }
};

void LcmsPathOn(benchmark::State& state, Path p, int which, uint32_t threads) {
  LcmsPair pair(p);
  cmsHTRANSFORM t = pair.Make(p);
  if (!t) {
    state.SkipWithError("Little CMS made no transform");
    return;
  }
  const std::vector<uint8_t> in = LcmsSource(p, which);
  const size_t pixelBytes = in.size() / kPixels;
  std::vector<uint8_t> out(in.size());
  const size_t rowBytes = size_t(kWidth) * pixelBytes;
  Bands bands(threads);
  for (auto _ : state) {
    bands.Run([&](uint32_t first, uint32_t rows) {
      cmsDoTransform(t, in.data() + first * rowBytes, out.data() + first * rowBytes,
                     cmsUInt32Number(uint64_t(rows) * kWidth));
    });
    benchmark::ClobberMemory();
  }
  cmsDeleteTransform(t);
  SetPathLabel(state);
  bands.Report(state);
}

void LcmsPath(benchmark::State& state, Path p, int which) { LcmsPathOn(state, p, which, 1); }

void LcmsCreate(benchmark::State& state, Path p) {
  LcmsPair pair(p);
  for (auto _ : state) {
    cmsHTRANSFORM t = pair.Make(p);
    benchmark::DoNotOptimize(t);
    cmsDeleteTransform(t);
  }
}
#endif

constexpr Path kPaths[] = {Path::RGB8toRGB8, Path::RGB8toCMYK8, Path::CMYK8toRGB8,
                           Path::RGB16toRGB16, Path::FloatRGBtoRGB};

const int kPathsRegistered = [] {
  for (Path p : kPaths) {
    for (int which : {0, 1}) {
      const std::string tail = std::string(PathName(p)) + (which ? "/smooth" : "/noise");
      benchmark::RegisterBenchmark(("FastPath/" + tail).c_str(),
                                   [=](benchmark::State& s) { FastPath(s, p, which); })
          ->Unit(benchmark::kMillisecond);
#if ZOL_HAVE_LCMS2
      benchmark::RegisterBenchmark(("LittleCMS/" + tail).c_str(),
                                   [=](benchmark::State& s) { LcmsPath(s, p, which); })
          ->Unit(benchmark::kMillisecond);
#endif
    }
    if (!EightBit(p)) continue;
    benchmark::RegisterBenchmark(("FastPathCreate/" + std::string(PathName(p))).c_str(),
                                 [=](benchmark::State& s) { FastCreate(s, p); })
        ->Unit(benchmark::kMicrosecond);
#if ZOL_HAVE_LCMS2
    benchmark::RegisterBenchmark(("LittleCMSCreate/" + std::string(PathName(p))).c_str(),
                                 [=](benchmark::State& s) { LcmsCreate(s, p); })
        ->Unit(benchmark::kMicrosecond);
#endif
  }
  // Thread scaling on the noise image: the rows split into 1, 2, 4 and 8 bands on a pool of
  // threads kept for the whole run, the same transform shared by every thread; wall-clock time.
  for (Path p : kPaths) {
    const std::string tail = std::string(PathName(p)) + "/noise";
    auto* engine = benchmark::RegisterBenchmark(
        ("FastPathThreads/" + tail).c_str(),
        [=](benchmark::State& s) { FastPathOn(s, p, 0, uint32_t(s.range(0))); });
    engine->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
#if ZOL_HAVE_LCMS2
    auto* lcms = benchmark::RegisterBenchmark(
        ("LittleCMSThreads/" + tail).c_str(),
        [=](benchmark::State& s) { LcmsPathOn(s, p, 0, uint32_t(s.range(0))); });
    lcms->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif
  }
  return 0;
}();

}  // namespace
