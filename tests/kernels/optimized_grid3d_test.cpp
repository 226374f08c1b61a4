// Three-dimensional grid kernels against references written from the interpolation rules, over
// every 8-bit source pixel, with every slice and table block ending at an inaccessible page.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kernels/kernel_table.h"
#include "kernels/optimized_kernels.h"
#include "kernels/optimized_test_models.h"

namespace zol::test {
namespace {

enum class Coord { Widened, Curves, Lab };
enum class Interp { Multilinear, Tetrahedral };
enum class Out { Curves, Bytes3, Bytes4, Byte1, Gamut, LabXYZ };
enum class Layout { Slices, CurvesSlices, SlicesCurves };

// The portable kernel of a slot, as the portable fill records it.
const KernelSet& PortableSet() {
  static const KernelSet set = [] {
    KernelSet s;
    FillOptimizedKernels(s);
    return s;
  }();
  return set;
}
KernelPtr KernelOf(int s) { return PortableSet().portable[s]; }

struct Case {
  const char* name;
  int slot;
  KernelPtr kernel;
  int n, s;  // nodes per axis, bytes per node
  Coord coord;
  bool reduced;
  Interp interp;
  Out out;
  Layout layout;
  bool wholeKey;  // cache key is the whole pixel (else the channel bytes; gray has none)
};

const Case kCases[] = {
    {"LabToRGB", slot::ApplyLabToRGB, KernelOf(slot::ApplyLabToRGB), 25, 3, Coord::Lab, false, Interp::Multilinear, Out::Curves,
     Layout::SlicesCurves, false},
    {"LabToRGBTetrahedral", slot::ApplyLabToRGBTetrahedral, KernelOf(slot::ApplyLabToRGBTetrahedral), 25, 3, Coord::Lab, true,
     Interp::Tetrahedral, Out::Curves, Layout::SlicesCurves, true},
    {"RGBtoLab", slot::ApplyRGBtoLab, KernelOf(slot::ApplyRGBtoLab), 25, 3, Coord::Curves, false, Interp::Multilinear, Out::Bytes3,
     Layout::CurvesSlices, false},
    {"RGBtoXYZ", slot::ApplyRGBtoXYZ, KernelOf(slot::ApplyRGBtoXYZ), 25, 3, Coord::Curves, false, Interp::Multilinear, Out::LabXYZ,
     Layout::CurvesSlices, false},
    {"RGBtoXYZTetrahedral", slot::ApplyRGBtoXYZTetrahedral, KernelOf(slot::ApplyRGBtoXYZTetrahedral), 25, 3, Coord::Curves, true,
     Interp::Tetrahedral, Out::LabXYZ, Layout::CurvesSlices, true},
    {"RGBtoRGB", slot::ApplyRGBtoRGB, KernelOf(slot::ApplyRGBtoRGB), 16, 3, Coord::Curves, false, Interp::Multilinear, Out::Bytes3,
     Layout::CurvesSlices, false},
    {"RGBtoRGBTetrahedral", slot::ApplyRGBtoRGBTetrahedral, KernelOf(slot::ApplyRGBtoRGBTetrahedral), 16, 3, Coord::Curves, true,
     Interp::Tetrahedral, Out::Bytes3, Layout::CurvesSlices, true},
    {"RGBtoGray", slot::ApplyRGBtoGray, KernelOf(slot::ApplyRGBtoGray), 16, 1, Coord::Curves, false, Interp::Multilinear, Out::Byte1,
     Layout::CurvesSlices, false},
    {"LabToLab", slot::ApplyLabToLab, KernelOf(slot::ApplyLabToLab), 25, 3, Coord::Lab, false, Interp::Multilinear, Out::Bytes3,
     Layout::Slices, false},
    {"LabToXYZ", slot::ApplyLabToXYZ, KernelOf(slot::ApplyLabToXYZ), 25, 3, Coord::Lab, false, Interp::Multilinear, Out::LabXYZ,
     Layout::Slices, false},
    {"RGBtoCMYK", slot::ApplyRGBtoCMYK, KernelOf(slot::ApplyRGBtoCMYK), 25, 4, Coord::Widened, false, Interp::Multilinear,
     Out::Bytes4, Layout::Slices, false},
    {"LabGamut", slot::ApplyLabGamut, KernelOf(slot::ApplyLabGamut), 33, 1, Coord::Lab, false, Interp::Multilinear, Out::Gamut,
     Layout::Slices, false},
    {"RGBGamut", slot::ApplyRGBGamut, KernelOf(slot::ApplyRGBGamut), 32, 1, Coord::Widened, false, Interp::Multilinear, Out::Gamut,
     Layout::Slices, false},
};

int DstSize(const Case& k) {
  switch (k.out) {
    case Out::Byte1:
    case Out::Gamut: return 1;
    case Out::LabXYZ: return 8;
    default: return 4;
  }
}

// Input curves that reach 32768 at byte 255, one shape per channel.
uint16_t InputCurve(int c, int v) {
  static const double kGamma[3] = {1.0, 2.2, 0.6};
  return uint16_t(std::lround(32768.0 * std::pow(v / 255.0, kGamma[c])));
}

// Output curves that tell the channels apart; identity when asked.
uint8_t OutputCurve(int c, int v, bool identity) {
  if (identity) return uint8_t(v);
  switch (c) {
    case 0: return uint8_t(255 - v);
    case 1: return uint8_t(std::lround(255.0 * std::sqrt(v / 255.0)));
    default: return uint8_t(v ^ 0x5A);
  }
}

// The grid, the table block (of the layout the kernel reads) and the kernel of one case.
class Fixture {
 public:
  Fixture(const Case& k, bool identityOutput, std::function<int(int, const int*)> value = {})
      : k_(k),
        grid_(3, k.n, k.s,
              value ? value
                    : std::function<int(int, const int*)>(
                          [n = k.n](int c, const int* idx) { return SmoothNode(c, idx, 3, n); })),
        identity_(identityOutput) {
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v) curves_[c][v] = InputCurve(c, v);
    switch (k.layout) {
      case Layout::Slices: tables_ = MakeSlices(); break;
      case Layout::CurvesSlices: tables_ = MakeCurvesSlices(); break;
      case Layout::SlicesCurves: tables_ = MakeSlicesCurves(); break;
    }
  }

  void Run(const void* src, void* dst, uint32_t count, uint32_t threshold = 0) const {
    if (k_.out == Out::Gamut)
      reinterpret_cast<ZOLGamutKernelFn*>(k_.kernel)(src, dst, count, tables_, threshold);
    else
      reinterpret_cast<ZOLOptimizedKernelFn*>(k_.kernel)(src, dst, count, tables_);
  }

  // The grid coordinate of source byte v on an axis, from the scaling rules.
  int Coordinate(int axis, int v) const {
    const int k = 1024 * (k_.n - 1) - 1;
    int w;
    if (k_.coord == Coord::Lab && axis > 0)
      return k_.reduced ? int((int64_t(v) * 128 * k) / 1024) : v * 128 * (k_.n - 1);
    if (k_.coord == Coord::Curves)
      w = curves_[axis][v];
    else
      w = (v * 257 + 1) / 2;
    return k_.reduced ? int((int64_t(w) * k) / 1024) : w * (k_.n - 1);
  }

  // The continuous node coordinate of source byte v, from what the byte stands for.
  double NodePosition(int axis, int v) const {
    double u;
    if (k_.coord == Coord::Lab && axis > 0)
      u = v / 256.0 * (k_.n - 1);  // node k at byte 256 k / (N - 1)
    else if (k_.coord == Coord::Curves)
      u = curves_[axis][v] / 32768.0 * (k_.n - 1);
    else
      u = v / 255.0 * (k_.n - 1);
    return k_.reduced ? u * (1.0 - 1.0 / (1024.0 * (k_.n - 1))) : u;
  }

  const GuardedGrid& grid() const { return grid_; }
  uint8_t outputCurve(int c, int v) const { return OutputCurve(c, v, identity_); }

 private:
  const void* MakeSlices() {
    return k_.n == 25 ? Slices<25>() : k_.n == 33 ? Slices<33>() : Slices<32>();
  }
  template <int N>
  const void* Slices() {
    auto* t = new GuardedTables<ZOLSliceTables<ZOLGrid3Shape<N, 1>>>();
    keep_.reset(t, [](void* p) { delete static_cast<GuardedTables<ZOLSliceTables<ZOLGrid3Shape<N, 1>>>*>(p); });
    grid_.FillSlices(t->get().slices);
    ValidateTables(t->get());
    return t->ptr();
  }
  template <int N>
  const void* CurvesSlicesN() {
    using T = ZOLCurveSliceTables<ZOLGrid3Shape<N, 1>>;
    auto* t = new GuardedTables<T>();
    keep_.reset(t, [](void* p) { delete static_cast<GuardedTables<T>*>(p); });
    std::memcpy(t->get().curves, curves_, sizeof curves_);
    grid_.FillSlices(t->get().slices);
    ValidateTables(t->get());
    return t->ptr();
  }
  const void* MakeCurvesSlices() { return k_.n == 25 ? CurvesSlicesN<25>() : CurvesSlicesN<16>(); }
  const void* MakeSlicesCurves() {
    auto* t = new GuardedTables<ZOLSliceCurveTables>();
    keep_.reset(t, [](void* p) { delete static_cast<GuardedTables<ZOLSliceCurveTables>*>(p); });
    grid_.FillSlices(t->get().slices);
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v) t->get().outputCurves[c][v] = outputCurve(c, v);
    ValidateTables(t->get());
    return t->ptr();
  }

  Case k_;
  GuardedGrid grid_;
  bool identity_;
  uint16_t curves_[3][256];
  std::shared_ptr<void> keep_;
  const void* tables_ = nullptr;
};

// The expected destination bytes of a pixel from the interpolated node bytes o.
void ExpectedOutput(const Fixture& fx, const Case& k, const int* o, uint8_t pad, uint8_t* out) {
  switch (k.out) {
    case Out::Curves:
      out[0] = 0;
      for (int c = 0; c < 3; ++c) out[c + 1] = fx.outputCurve(c, o[c]);
      break;
    case Out::Bytes3:
      out[0] = 0;
      for (int c = 0; c < 3; ++c) out[c + 1] = uint8_t(o[c]);
      break;
    case Out::Bytes4:
      for (int c = 0; c < 4; ++c) out[c] = uint8_t(o[c]);
      break;
    case Out::Byte1:
    case Out::Gamut:
      out[0] = uint8_t(o[0]);
      break;
    case Out::LabXYZ: {
      // The closed-form kernel converts 8-bit Lab; it is checked against the CIE rules itself.
      const uint32_t lab = PackBytes(pad, o[0], o[1], o[2]);
      uint16_t xyz[4] = {uint16_t(0xBEEF), 0, 0, 0};
      ApplyStandardLabToXYZ(&lab, xyz, 1);
      std::memcpy(out, xyz, 8);
      break;
    }
  }
}

class Grid3Kernels : public ::testing::TestWithParam<Case> {};
// Kernels whose output bytes are the interpolated values themselves (the Lab grids behind the
// XYZ outputs are the same grids as those of the Lab-output kernels).
class Grid3KernelsNear : public ::testing::TestWithParam<Case> {};
std::vector<Case> ByteOutputCases() {
  std::vector<Case> v;
  for (const Case& k : kCases)
    if (k.out != Out::LabXYZ) v.push_back(k);
  return v;
}

// Every source pixel, against the nested rounded steps (or the once-rounded simplex sum).
TEST_P(Grid3Kernels, MatchesRoundingRuleForEverySourcePixel) {
  const Case& k = GetParam();
  Fixture fx(k, /*identityOutput=*/false);
  const int dst = DstSize(k);
  const int outs = k.out == Out::Bytes4 ? 4 : k.s;
  int index[3][256], frac[3][256];
  for (int a = 0; a < 3; ++a)
    for (int v = 0; v < 256; ++v) {
      const int s = fx.Coordinate(a, v);
      index[a][v] = s >> 15, frac[a][v] = s & 32767;
      // No node past the grid may be needed.
      ASSERT_LT(index[a][v] + (frac[a][v] || k.interp == Interp::Tetrahedral ? 1 : 0), k.n)
          << k.name << " axis " << a << " byte " << v;
    }
  std::vector<uint32_t> src(65536);
  std::vector<uint8_t> out(65536 * size_t(dst));
  // For one first-channel byte, the steps along the last axis for every row of both slices and
  // every last-channel byte: line[a][j][v2][c].
  std::vector<int> line(size_t(2) * k.n * 256 * 4);
  auto lineAt = [&](int a, int j, int v2, int c) -> int& {
    return line[((size_t(a) * k.n + size_t(j)) * 256 + size_t(v2)) * 4 + size_t(c)];
  };
  int failures = 0;
  for (int c0 = 0; c0 < 256 && failures < 5; ++c0) {
    for (int i = 0; i < 65536; ++i) src[i] = PackBytes(i * 7 & 255, c0, i >> 8, i & 255);
    std::memset(out.data(), 0xEE, out.size());
    fx.Run(src.data(), out.data(), 65536);
    const int i0 = index[0][c0], f0 = frac[0][c0];
    if (k.interp == Interp::Multilinear) {
      for (int a = 0; a < (f0 ? 2 : 1); ++a)
        for (int j = 0; j < k.n; ++j)
          for (int v2 = 0; v2 < 256; ++v2)
            for (int c = 0; c < outs; ++c) {
              int lo[3] = {i0 + a, j, index[2][v2]}, hi[3] = {i0 + a, j, index[2][v2] + 1};
              const int f2 = frac[2][v2];
              const int x = fx.grid().node(lo, c);
              lineAt(a, j, v2, c) = f2 ? x + FloorDiv32768((fx.grid().node(hi, c) - x) * f2 + 16384) : x;
            }
    }
    for (int i = 0; i < 65536 && failures < 5; ++i) {
      const int v[3] = {c0, i >> 8, i & 255};
      int o[4];
      if (k.interp == Interp::Multilinear) {
        const int i1 = index[1][v[1]], f1 = frac[1][v[1]];
        for (int c = 0; c < outs; ++c) {
          int plane[2];
          for (int a = 0; a < (f0 ? 2 : 1); ++a) {
            const int x = lineAt(a, i1, v[2], c);
            plane[a] = f1 ? x + FloorDiv32768((lineAt(a, i1 + 1, v[2], c) - x) * f1 + 16384) : x;
          }
          o[c] = f0 ? plane[0] + FloorDiv32768((plane[1] - plane[0]) * f0 + 16384) : plane[0];
        }
      } else {
        const int idx[3] = {i0, index[1][v[1]], index[2][v[2]]};
        const int f[3] = {f0, frac[1][v[1]], frac[2][v[2]]};
        RefSimplexFast(fx.grid(), 3, idx, f, outs, o);
      }
      uint8_t expect[8];
      ExpectedOutput(fx, k, o, 0, expect);
      // A computed 'PXYZ' pixel keeps the destination's pad word.
      if (k.out == Out::LabXYZ) std::memset(expect, 0xEE, 2);
      if (std::memcmp(expect, &out[size_t(i) * dst], size_t(dst)) != 0) {
        ADD_FAILURE() << k.name << " source (" << v[0] << ", " << v[1] << ", " << v[2] << ")";
        ++failures;
      }
    }
  }
}

// Against double-precision interpolation at the positions the source bytes stand for.
TEST_P(Grid3KernelsNear, StaysNearExactInterpolation) {
  const Case& k = GetParam();
  Fixture fx(k, /*identityOutput=*/true);
  const int dst = DstSize(k);
  const int outs = k.out == Out::Bytes4 ? 4 : k.s;
  // Three rounded steps stay within 1.5 of the exact value; one rounding within 0.5; the
  // widening and the reduced scale move the position by far less than a node.
  const double tolerance = k.interp == Interp::Multilinear ? 1.6 : 0.8;
  std::mt19937 rng(1234);
  std::vector<uint32_t> src(200000);
  for (auto& p : src) p = rng();
  std::vector<uint8_t> out(src.size() * size_t(dst));
  fx.Run(src.data(), out.data(), uint32_t(src.size()));
  double worst = 0;
  for (size_t i = 0; i < src.size(); ++i) {
    uint8_t b[4];
    std::memcpy(b, &src[i], 4);
    const double u[3] = {fx.NodePosition(0, b[1]), fx.NodePosition(1, b[2]), fx.NodePosition(2, b[3])};
    const int first = (k.out == Out::Bytes3 || k.out == Out::Curves) ? 1 : 0;
    for (int c = 0; c < outs; ++c) {
      const double ref = k.interp == Interp::Multilinear ? RefMultilinearDouble(fx.grid(), 3, u, c)
                                                         : RefSimplexDouble(fx.grid(), 3, u, c);
      const double err = std::abs(out[i * size_t(dst) + size_t(first + c)] - ref);
      worst = std::max(worst, err);
      ASSERT_LE(err, tolerance) << k.name << " pixel (" << int(b[1]) << ", " << int(b[2]) << ", "
                                << int(b[3]) << ") channel " << c << " reference " << ref;
    }
  }
  RecordProperty("worst", std::to_string(worst));
}

// A run of equal pixels is computed once and repeated. Where the key is the channel bytes, a
// pixel that differs only in its pad byte repeats the previous output too: visible in a 'PXYZ'
// destination, whose computed pixels keep their pad word and whose repeated pixels copy it.
TEST_P(Grid3Kernels, RepeatsTheLastResultForAnEqualKey) {
  const Case& k = GetParam();
  Fixture fx(k, false);
  const int dst = DstSize(k);
  const uint32_t src[4] = {PackBytes(1, 200, 17, 90), PackBytes(1, 200, 17, 90),
                           PackBytes(9, 200, 17, 90), PackBytes(1, 3, 17, 90)};
  std::vector<uint8_t> out(4 * size_t(dst));
  for (int i = 0; i < 4 * dst; ++i) out[size_t(i)] = uint8_t(i);
  const std::vector<uint8_t> before = out;
  fx.Run(src, out.data(), 4);
  for (int i = 1; i < 3; ++i) {
    // The output bytes (all but a 'PXYZ' pad word) always equal the first pixel's.
    const int from = k.out == Out::LabXYZ ? 2 : 0;
    EXPECT_EQ(0, std::memcmp(&out[size_t(from)], &out[size_t(i * dst + from)], size_t(dst - from)))
        << k.name << " pixel " << i;
  }
  if (k.out == Out::LabXYZ) {
    auto pad = [&](const std::vector<uint8_t>& b, int i) { return b[size_t(i * dst)]; };
    EXPECT_EQ(pad(out, 0), pad(before, 0)) << k.name << ": a computed pixel keeps its pad word";
    EXPECT_EQ(pad(out, 1), pad(before, 0)) << k.name << ": a repeated pixel copies the pad word";
    // The third pixel differs from the second only in its pad byte.
    EXPECT_EQ(pad(out, 2), k.wholeKey ? pad(before, 2) : pad(before, 0)) << k.name;
    EXPECT_EQ(pad(out, 3), pad(before, 3)) << k.name;
  }
}

TEST_P(Grid3Kernels, CountZeroWritesNothing) {
  const Case& k = GetParam();
  Fixture fx(k, false);
  uint8_t out[8];
  std::memset(out, 0x5C, sizeof out);
  const uint32_t src = PackBytes(0, 1, 2, 3);
  fx.Run(&src, out, 0);
  for (uint8_t b : out) EXPECT_EQ(b, 0x5C) << k.name;
}

INSTANTIATE_TEST_SUITE_P(All, Grid3Kernels, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(All, Grid3KernelsNear, ::testing::ValuesIn(ByteOutputCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- single rules ---------------------------------------------------------------------------

Case CaseNamed(const char* name) {
  for (const Case& k : kCases)
    if (std::string(k.name) == name) return k;
  throw std::invalid_argument(name);
}

// (pad, 255, 128, 128) falls on node (24, 12, 12): only that node decides the result, so a grid
// that is zero elsewhere gives its bytes through the output curves.
TEST(Grid3Rules, LabWhiteReadsOneNode) {
  const Case k = CaseNamed("LabToRGB");
  Fixture fx(k, false, [](int c, const int* idx) {
    return idx[0] == 24 && idx[1] == 12 && idx[2] == 12 ? 40 + 50 * c : 0;
  });
  const uint32_t src = PackBytes(77, 255, 128, 128);
  uint8_t out[4];
  fx.Run(&src, out, 1);
  EXPECT_EQ(out[0], 0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(out[c + 1], fx.outputCurve(c, 40 + 50 * c)) << c;
}

// The reduced scale never hits the a* = 0 node exactly: (255, 128, 128) interpolates between
// nodes 23 and 24 on L and 11 and 12 on a and b.
TEST(Grid3Rules, ReducedScalePositions) {
  const Case k = CaseNamed("LabToRGBTetrahedral");
  Fixture fx(k, false);
  EXPECT_EQ(fx.Coordinate(0, 255), 23 * 32768 + 32736);
  EXPECT_EQ(fx.Coordinate(1, 128), 11 * 32768 + 32752);
  EXPECT_EQ(fx.Coordinate(1, 255), 23 * 32768 + 29664);
}

// With the threshold the gamut byte becomes 0 below 128 and 255 from 128 on.
TEST(Grid3Rules, GamutThresholdSplitsAt128) {
  for (const char* name : {"LabGamut", "RGBGamut"}) {
    const Case k = CaseNamed(name);
    Fixture fx(k, false, [](int, const int* idx) { return (idx[0] * 8 + idx[1] + idx[2]) & 255; });
    std::mt19937 rng(7);
    std::vector<uint32_t> src(50000);
    for (auto& p : src) p = rng();
    std::vector<uint8_t> graded(src.size()), split(src.size());
    fx.Run(src.data(), graded.data(), uint32_t(src.size()), 0);
    fx.Run(src.data(), split.data(), uint32_t(src.size()), 1);
    bool sawLow = false, sawHigh = false;
    for (size_t i = 0; i < src.size(); ++i) {
      ASSERT_EQ(split[i], graded[i] < 128 ? 0 : 255) << name << " graded " << int(graded[i]);
      sawLow |= graded[i] > 0 && graded[i] < 128;
      sawHigh |= graded[i] >= 128 && graded[i] < 255;
    }
    EXPECT_TRUE(sawLow && sawHigh) << name << ": the grid should give graded values";
  }
}

}  // namespace
}  // namespace zol::test
