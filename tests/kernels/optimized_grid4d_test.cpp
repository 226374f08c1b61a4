// Four-dimensional CMYK grid kernels against references written from the interpolation rules,
// on a lattice of telling ink values and on random pixels, with every slice and table block
// ending at an inaccessible page.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kernels/kernel_table.h"
#include "kernels/optimized_kernels.h"
#include "kernels/optimized_test_models.h"

namespace zol::test {
namespace {

KernelPtr KernelOf(int s) {
  static const KernelSet set = [] {
    KernelSet k;
    FillOptimizedKernels(k);
    return k;
  }();
  return set.portable[s];
}

enum class Coord { Widened, Curves, CurvesReduced, Bytes1028 };
enum class Out { Bytes4, Bytes3, Gamut, LabXYZ };

struct Case {
  const char* name;
  KernelPtr kernel;
  int n, s, outs;  // nodes per ink, bytes per node, node bytes interpolated
  Coord coord;
  bool simplex;
  Out out;
};

const Case kCases[] = {
    {"CMYKtoCMYK", KernelOf(slot::ApplyCMYKtoCMYK), 16, 4, 4, Coord::Widened, false, Out::Bytes4},
    {"CMYKGamut", KernelOf(slot::ApplyCMYKGamut), 16, 1, 1, Coord::Widened, false, Out::Gamut},
    {"CMYKtoLab", KernelOf(slot::ApplyCMYKtoLab), 9, 3, 3, Coord::Curves, false, Out::Bytes3},
    {"CMYKtoXYZ", KernelOf(slot::ApplyCMYKtoXYZ), 9, 3, 3, Coord::Curves, false, Out::LabXYZ},
    {"CMYKtoXYZSimplex", KernelOf(slot::ApplyCMYKtoXYZSimplex), 9, 3, 3, Coord::CurvesReduced,
     true, Out::LabXYZ},
    {"CMYKtoRGB", KernelOf(slot::ApplyCMYKtoRGB), 9, 4, 3, Coord::Widened, false, Out::Bytes3},
    {"CMYKtoRGBSimplex", KernelOf(slot::ApplyCMYKtoRGBSimplex), 9, 4, 3, Coord::Bytes1028, true,
     Out::Bytes3},
};

int DstSize(const Case& k) { return k.out == Out::Gamut ? 1 : k.out == Out::LabXYZ ? 8 : 4; }

// Ink curves reaching 32768 at 255, one shape per ink.
uint16_t InkCurve(int c, int v) {
  static const double kGamma[4] = {1.0, 1.8, 0.7, 1.3};
  return uint16_t(std::lround(32768.0 * std::pow(v / 255.0, kGamma[c])));
}

// A synthetic CMYK model: each ink darkens its own channel, K all of them.
int CMYKModelNode(int c, const int* idx, int n) {
  const double x[4] = {double(idx[0]) / (n - 1), double(idx[1]) / (n - 1),
                       double(idx[2]) / (n - 1), double(idx[3]) / (n - 1)};
  const double k = 1.0 - 0.85 * x[3];
  const double v = c < 3 ? (1.0 - 0.9 * x[c] - 0.05 * x[(c + 1) % 3]) * k
                         : 0.3 * x[0] + 0.3 * x[1] + 0.2 * x[2] + 0.6 * x[3];
  return int(std::lround(255.0 * std::clamp(v, 0.0, 1.0)));
}

class Fixture {
 public:
  explicit Fixture(const Case& k)
      : k_(k), grid_(4, k.n, k.s, [n = k.n](int c, const int* idx) { return CMYKModelNode(c, idx, n); }) {
    for (int c = 0; c < 4; ++c)
      for (int v = 0; v < 256; ++v) curves_[c][v] = InkCurve(c, v);
    if (k.coord == Coord::Curves || k.coord == Coord::CurvesReduced) {
      auto* t = new GuardedTables<ZOLCMYKCurveSliceTables>();
      keep_.reset(t, [](void* p) { delete static_cast<GuardedTables<ZOLCMYKCurveSliceTables>*>(p); });
      std::memcpy(t->get().curves, curves_, sizeof curves_);
      grid_.FillSlices(t->get().slices);
      ValidateTables(t->get());
      tables_ = t->ptr();
    } else if (k.n == 16) {
      tables_ = Slices<16>();
    } else {
      tables_ = Slices<9>();
    }
  }

  void Run(const void* src, void* dst, uint32_t count, uint32_t threshold = 0) const {
    if (k_.out == Out::Gamut)
      reinterpret_cast<ZOLGamutKernelFn*>(k_.kernel)(src, dst, count, tables_, threshold);
    else
      reinterpret_cast<ZOLOptimizedKernelFn*>(k_.kernel)(src, dst, count, tables_);
  }

  int Coordinate(int ink, int v) const {
    switch (k_.coord) {
      case Coord::Widened: return (v * 257 + 1) / 2 * (k_.n - 1);
      case Coord::Curves: return curves_[ink][v] * 8;
      case Coord::CurvesReduced: return int(int64_t(curves_[ink][v]) * 32767 / 4096);
      default: return v * 1028;
    }
  }

  double NodePosition(int ink, int v) const {
    switch (k_.coord) {
      case Coord::Widened: return v / 255.0 * (k_.n - 1);
      case Coord::Curves: return curves_[ink][v] / 32768.0 * 8;
      case Coord::CurvesReduced: return curves_[ink][v] / 32768.0 * 8 * (32767.0 / 32768.0);
      default: return v * 1028.0 / 32768.0;
    }
  }

  const GuardedGrid& grid() const { return grid_; }

 private:
  template <int N>
  const void* Slices() {
    using T = ZOLSliceTables<ZOLGrid4Shape<N, 1>>;
    auto* t = new GuardedTables<T>();
    keep_.reset(t, [](void* p) { delete static_cast<GuardedTables<T>*>(p); });
    grid_.FillSlices(t->get().slices);
    ValidateTables(t->get());
    return t->ptr();
  }

  Case k_;
  GuardedGrid grid_;
  uint16_t curves_[4][256];
  std::shared_ptr<void> keep_;
  const void* tables_ = nullptr;
};

void Expected(const Case& k, const int* o, uint16_t padWord, uint8_t* out) {
  switch (k.out) {
    case Out::Bytes4:
      for (int c = 0; c < 4; ++c) out[c] = uint8_t(o[c]);
      break;
    case Out::Bytes3:
      out[0] = 0;
      for (int c = 0; c < 3; ++c) out[c + 1] = uint8_t(o[c]);
      break;
    case Out::Gamut:
      out[0] = uint8_t(o[0]);
      break;
    case Out::LabXYZ: {
      const uint32_t lab = PackBytes(0, o[0], o[1], o[2]);
      uint16_t xyz[4] = {padWord, 0, 0, 0};
      ApplyStandardLabToXYZ(&lab, xyz, 1);
      std::memcpy(out, xyz, 8);
      break;
    }
  }
}

// A lattice of ink values around nodes and cell edges, then random pixels.
std::vector<uint32_t> SamplePixels() {
  static const int kValues[] = {0, 1, 2, 15, 16, 17, 31, 32, 33, 64, 127, 128, 129, 200, 254, 255};
  std::vector<uint32_t> px;
  for (int c : kValues)
    for (int m : kValues)
      for (int y : kValues)
        for (int k : kValues) px.push_back(PackBytes(c, m, y, k));
  std::mt19937 rng(99);
  for (int i = 0; i < 400000; ++i) px.push_back(rng());
  return px;
}

class Grid4Kernels : public ::testing::TestWithParam<Case> {};
// Kernels whose output bytes are the interpolated values themselves (the Lab grids behind the
// XYZ outputs are the same grids as those of the Lab-output kernels).
class Grid4KernelsNear : public ::testing::TestWithParam<Case> {};
std::vector<Case> ByteOutputCases() {
  std::vector<Case> v;
  for (const Case& k : kCases)
    if (k.out != Out::LabXYZ) v.push_back(k);
  return v;
}

TEST_P(Grid4Kernels, MatchesRoundingRuleOnSampledInks) {
  const Case& k = GetParam();
  Fixture fx(k);
  int index[4][256], frac[4][256];
  for (int a = 0; a < 4; ++a)
    for (int v = 0; v < 256; ++v) {
      const int s = fx.Coordinate(a, v);
      index[a][v] = s >> 15, frac[a][v] = s & 32767;
      ASSERT_LT(index[a][v] + (frac[a][v] || k.simplex ? 1 : 0), k.n) << k.name << " ink " << a << " byte " << v;
    }
  const std::vector<uint32_t> src = SamplePixels();
  const int dst = DstSize(k);
  std::vector<uint8_t> out(src.size() * size_t(dst), 0xEE);
  fx.Run(src.data(), out.data(), uint32_t(src.size()));
  int failures = 0;
  for (size_t i = 0; i < src.size() && failures < 5; ++i) {
    uint8_t b[4];
    std::memcpy(b, &src[i], 4);
    const int idx[4] = {index[0][b[0]], index[1][b[1]], index[2][b[2]], index[3][b[3]]};
    const int f[4] = {frac[0][b[0]], frac[1][b[1]], frac[2][b[2]], frac[3][b[3]]};
    int o[4];
    if (k.simplex) {
      RefSimplexFast(fx.grid(), 4, idx, f, k.outs, o);
    } else {
      for (int c = 0; c < k.outs; ++c) o[c] = RefMultilinearFast(fx.grid(), 4, idx, f, c);
    }
    uint8_t expect[8];
    Expected(k, o, 0xEEEE, expect);
    if (std::memcmp(expect, &out[i * size_t(dst)], size_t(dst)) != 0) {
      ADD_FAILURE() << k.name << " pixel (" << int(b[0]) << ", " << int(b[1]) << ", " << int(b[2])
                    << ", " << int(b[3]) << ")";
      ++failures;
    }
  }
}

TEST_P(Grid4KernelsNear, StaysNearExactInterpolation) {
  const Case& k = GetParam();
  Fixture fx(k);
  const std::vector<uint32_t> src = SamplePixels();
  const int dst = DstSize(k);
  std::vector<uint8_t> out(src.size() * size_t(dst));
  fx.Run(src.data(), out.data(), uint32_t(src.size()));
  // Four rounded steps stay within 2 of the exact value; one rounding within 0.5.
  const double tolerance = k.simplex ? 0.75 : 2.0;
  const int first = k.out == Out::Bytes3 ? 1 : 0;
  for (size_t i = 0; i < src.size(); ++i) {
    uint8_t b[4];
    std::memcpy(b, &src[i], 4);
    double u[4];
    for (int a = 0; a < 4; ++a) u[a] = fx.NodePosition(a, b[a]);
    for (int c = 0; c < k.outs; ++c) {
      const double ref = k.simplex ? RefSimplexDouble(fx.grid(), 4, u, c)
                                   : RefMultilinearDouble(fx.grid(), 4, u, c);
      ASSERT_LE(std::abs(out[i * size_t(dst) + size_t(first + c)] - ref), tolerance)
          << k.name << " pixel (" << int(b[0]) << ", " << int(b[1]) << ", " << int(b[2]) << ", "
          << int(b[3]) << ") channel " << c;
    }
  }
}

// The key is the whole pixel: a run of equal pixels repeats the previous destination pixel (a
// 'PXYZ' one with its pad word), and any changed byte is computed again.
TEST_P(Grid4Kernels, RepeatsTheLastResultForTheSamePixel) {
  const Case& k = GetParam();
  Fixture fx(k);
  const int dst = DstSize(k);
  const uint32_t src[4] = {PackBytes(10, 20, 30, 40), PackBytes(10, 20, 30, 40),
                           PackBytes(10, 20, 30, 41), PackBytes(10, 20, 30, 40)};
  std::vector<uint8_t> out(4 * size_t(dst));
  for (int i = 0; i < 4 * dst; ++i) out[size_t(i)] = uint8_t(0x80 + i);
  const std::vector<uint8_t> before = out;
  fx.Run(src, out.data(), 4);
  const int from = k.out == Out::LabXYZ ? 2 : 0;
  EXPECT_EQ(0, std::memcmp(&out[size_t(from)], &out[size_t(dst + from)], size_t(dst - from))) << k.name;
  EXPECT_EQ(0, std::memcmp(&out[size_t(from)], &out[size_t(3 * dst + from)], size_t(dst - from))) << k.name;
  if (k.out == Out::Bytes3) {
    EXPECT_EQ(out[0], 0) << k.name;
  }
  if (k.out == Out::LabXYZ) {
    EXPECT_EQ(out[size_t(dst)], before[0]) << k.name << ": a repeated pixel copies the pad word";
    EXPECT_EQ(out[size_t(2 * dst)], before[size_t(2 * dst)]) << k.name << ": computed keeps its own";
    EXPECT_EQ(out[size_t(3 * dst)], before[size_t(3 * dst)]) << k.name;
  }
}

INSTANTIATE_TEST_SUITE_P(All, Grid4Kernels, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(All, Grid4KernelsNear, ::testing::ValuesIn(ByteOutputCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Full ink (255, 255, 255, 255) falls on node (15, 15, 15, 15) with fraction 0 on every ink:
// a grid that is zero elsewhere gives that node's bytes.
TEST(Grid4Rules, FullInkReadsTheLastNode) {
  GuardedGrid grid(4, 16, 4, [](int c, const int* idx) {
    return idx[0] == 15 && idx[1] == 15 && idx[2] == 15 && idx[3] == 15 ? 11 * (c + 1) : 0;
  });
  GuardedTables<ZOLCMYKtoCMYKTables> t;
  grid.FillSlices(t.get().slices);
  const uint32_t src = PackBytes(255, 255, 255, 255);
  uint8_t out[4];
  ApplyCMYKtoCMYK(&src, out, 1, t.ptr());
  for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], 11 * (c + 1)) << c;
}

TEST(Grid4Rules, GamutThresholdSplitsAt128) {
  GuardedGrid grid(4, 16, 1, [](int, const int* idx) { return (idx[0] * 16 + idx[1] * 3 + idx[2] + idx[3]) & 255; });
  GuardedTables<ZOLCMYKGamutTables> t;
  grid.FillSlices(t.get().slices);
  std::mt19937 rng(5);
  std::vector<uint32_t> src(50000);
  for (auto& p : src) p = rng();
  std::vector<uint8_t> graded(src.size()), split(src.size());
  ApplyCMYKGamut(src.data(), graded.data(), uint32_t(src.size()), t.ptr(), 0);
  ApplyCMYKGamut(src.data(), split.data(), uint32_t(src.size()), t.ptr(), 1);
  int middling = 0;
  for (size_t i = 0; i < src.size(); ++i) {
    ASSERT_EQ(split[i], graded[i] < 128 ? 0 : 255) << "graded " << int(graded[i]);
    middling += graded[i] > 0 && graded[i] < 255;
  }
  EXPECT_GT(middling, 1000);
}

}  // namespace
}  // namespace zol::test
