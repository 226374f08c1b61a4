// The lightness tables, the 8-bit Lab / white-relative XYZ conversions and the matrix-and-curve
// kernels, against the CIE rules and a matrix/gamma RGB model in double precision.
#include <gtest/gtest.h>

#include <random>

#include "core/exception.h"
#include "kernels/kernel_table.h"
#include "kernels/optimized_kernels.h"
#include "kernels/optimized_test_models.h"

namespace zol::test {
namespace {

// Checks integer color kernels by filling their table blocks from a known model, running them over
// exhaustive or seeded random pixels, and comparing the output with results worked out here in
// doubles or 64-bit integers. Packed pixels hold a pad byte and then three channels; XYZ pixels
// hold a pad word and then X, Y and Z, with 32768 as white. A computed XYZ pixel keeps the pad
// word already in the destination, while a repeated pixel is copied whole, so pads are preset to
// tell the two paths apart. The last tests cover table refusal and kernel slots.
struct PXYZ {
  uint16_t pad, x, y, z;
};

// ---- lightness tables ------------------------------------------------------------------------

TEST(LightnessTables, FollowTheCIERules) {
  const uint16_t* yOfL = YOfLightnessTable();
  for (int i = 0; i < kYOfLightnessEntries; ++i) {
    // Entry i stands for L* = 100 i / 1024 and holds Y with 32768 at white. The table runs past L*
    // 100, so the reference is capped at what 16 bits can hold.
    const double want = std::min(65535.0, 32768.0 * RefYOfLightness(100.0 * i / 1024.0));
    ASSERT_LE(std::abs(yOfL[i] - want), 0.5) << "Y(L*) entry " << i;
  }
  const uint16_t* lOfY = LightnessOfYTable();
  for (int i = 0; i < kLightnessOfYEntries; ++i)
    ASSERT_LE(std::abs(lOfY[i] - 327.68 * RefLightnessOfY(i / 1024.0)), 0.5) << "L*(Y) entry " << i;
  EXPECT_EQ(yOfL[1024], 32768);
  // Entry 1333 is L* 130.18, where Y is about 2.001 and 32768 Y would be about 65570, so it is the
  // first entry held at the cap.
  EXPECT_EQ(yOfL[1333], 65535);
  EXPECT_EQ(lOfY[1024], 32768);
  // Y = 2 gives L* = 116 x 1.25992 - 16 = 130.15, and 130.15 x 327.68 rounds to 42648.
  EXPECT_EQ(lOfY[2048], 42648);
}

// ---- 8-bit Lab to white-relative XYZ ---------------------------------------------------------

TEST(StandardLabToXYZ, MatchesCIEForEveryLabPixel) {
  std::vector<uint32_t> src(65536);
  std::vector<PXYZ> out(65536);
  double worst = 0;
  for (int l = 0; l < 256; ++l) {
    // One call covers the 65536 a/b pairs of one lightness. Neighbours always differ in b, so
    // within a call no pixel repeats the one before it and the copy path stays out of this test.
    for (int i = 0; i < 65536; ++i) src[size_t(i)] = PackBytes(0, l, i >> 8, i & 255);
    ApplyStandardLabToXYZ(src.data(), out.data(), 65536);
    for (int i = 0; i < 65536; ++i) {
      double ref[3];
      RefLabToXYZ(l * 100.0 / 255.0, (i >> 8) - 128.0, (i & 255) - 128.0, ref);
      const uint16_t got[3] = {out[size_t(i)].x, out[size_t(i)].y, out[size_t(i)].z};
      for (int c = 0; c < 3; ++c) {
        // The lightness is held in 15 bits and the tables step by 1/1024 of L* 100: about one
        // unit per 600 of the value, plus rounding.
        const double err = std::abs(got[c] - ref[c]);
        // The error is kept as a share of the allowance, so 1.0 is the limit. At white the
        // allowance is 1 + 32768 / 600, about 55.6 units.
        worst = std::max(worst, err / (1.0 + ref[c] / 600.0));
        ASSERT_LE(err, 1.0 + ref[c] / 600.0)
            << "Lab (" << l << ", " << (i >> 8) << ", " << (i & 255) << ") channel " << c
            << " reference " << ref[c];
      }
    }
  }
  RecordProperty("worst", std::to_string(worst));
}

TEST(StandardLabToXYZ, KnownPixels) {
  struct Case {
    int l, a, b;
    uint16_t x, y, z;
  };
  // Neutral white and black must come out exact. The last case has b* = -128, which puts the Z
  // lightness at 100 + 74.24 = 174.24, where Y is about 4.4, so Z saturates at 65535 while X and Y
  // stay at white.
  const Case cases[] = {{255, 128, 128, 32768, 32768, 32768},
                        {0, 128, 128, 0, 0, 0},
                        {255, 128, 0, 32768, 32768, 65535}};
  for (const Case& c : cases) {
    const uint32_t src = PackBytes(3, c.l, c.a, c.b);
    PXYZ out{0x1234, 0, 0, 0};
    ApplyStandardLabToXYZ(&src, &out, 1);
    EXPECT_EQ(out.x, c.x) << c.l << " " << c.a << " " << c.b;
    EXPECT_EQ(out.y, c.y) << c.l << " " << c.a << " " << c.b;
    EXPECT_EQ(out.z, c.z) << c.l << " " << c.a << " " << c.b;
    EXPECT_EQ(out.pad, 0x1234) << "a computed pixel keeps its pad word";
  }
}

TEST(StandardLabToXYZ, RepeatedChannelsCopyThePreviousPixel) {
  // Pixels 0 and 1 differ only in byte 0, which the repeat test must ignore; pixel 2 shares byte 0
  // with pixel 1 but has another lightness, so it must be computed.
  const uint32_t src[3] = {PackBytes(1, 90, 100, 110), PackBytes(2, 90, 100, 110),
                           PackBytes(2, 91, 100, 110)};
  PXYZ out[3] = {{0xA, 0, 0, 0}, {0xB, 0, 0, 0}, {0xC, 0, 0, 0}};
  ApplyStandardLabToXYZ(src, out, 3);
  EXPECT_EQ(out[1].pad, 0xA);
  EXPECT_EQ(out[1].x, out[0].x);
  EXPECT_EQ(out[1].z, out[0].z);
  EXPECT_EQ(out[2].pad, 0xC);
  EXPECT_NE(out[2].y, out[0].y);
}

// ---- white-relative XYZ through the Lab grid ---------------------------------------------------

// A grid whose node bytes are 10 x the node index on each axis (and a constant fourth byte)
// interpolates linearly, so the output bytes are 10 x the grid position of the XYZ pixel's Lab,
// rounded: a direct view of the XYZ to Lab conversion and the grid scaling.
TEST(XYZSources, LandOnTheCIELabPosition) {
  // With 25 nodes per axis the largest node value is 10 x 24 = 240, so it fits a byte. The
  // constant 77 must come through interpolation unchanged.
  GuardedGrid grid(3, 25, 4, [](int c, const int* idx) { return c < 3 ? 10 * idx[c] : 77; });
  GuardedGrid grid3(3, 25, 3, [](int c, const int* idx) { return 10 * idx[c]; });
  GuardedTables<ZOLXYZtoCMYKTables> cmyk;
  grid.FillSlices(cmyk.get().slices);
  GuardedTables<ZOLXYZtoRGBTables> rgb;
  grid3.FillSlices(rgb.get().slices);
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 3; ++c) rgb.get().outputCurves[c][v] = uint8_t(v);
  ValidateTables(cmyk.get());
  ValidateTables(rgb.get());

  std::mt19937 rng(3);
  std::vector<PXYZ> src(100000);
  for (auto& p : src) p = {uint16_t(rng()), uint16_t(rng()), uint16_t(rng()), uint16_t(rng())};
  src[0] = {0, 32768, 32768, 32768};
  src[1] = {0, 0, 0, 0};
  src[2] = {0, 65535, 65535, 65535};
  const uint32_t n = uint32_t(src.size());
  std::vector<uint32_t> outCMYK(n), outRGB(n), outTetra(n);
  ApplyXYZtoCMYK(src.data(), outCMYK.data(), n, cmyk.ptr());
  ApplyXYZtoRGB(src.data(), outRGB.data(), n, rgb.ptr());
  ApplyXYZtoRGBTetrahedral(src.data(), outTetra.data(), n, rgb.ptr());
  for (uint32_t i = 0; i < n; ++i) {
    const double ly = RefLightnessOfY(src[i].y / 32768.0);
    const double lx = RefLightnessOfY(src[i].x / 32768.0);
    const double lz = RefLightnessOfY(src[i].z / 32768.0);
    // 15-bit Lab positions in 0..1: L* / 100, (a* + 128) / 256, (b* + 128) / 256, clamped.
    const double pos[3] = {std::min(ly, 100.0) / 100.0,
                           std::clamp((500.0 / 116.0 * (lx - ly) + 128.0) / 256.0, 0.0, 1.0),
                           std::clamp((200.0 / 116.0 * (ly - lz) + 128.0) / 256.0, 0.0, 1.0)};
    uint8_t c4[4], r[4], t[4];
    std::memcpy(c4, &outCMYK[i], 4);
    std::memcpy(r, &outRGB[i], 4);
    std::memcpy(t, &outTetra[i], 4);
    for (int c = 0; c < 3; ++c) {
      const double want = 240.0 * pos[c];
      const double wantReduced = want * (24575.0 / 24576.0);
      // Rounding to a byte takes 0.5 of the tolerance, which leaves 0.1 for the lightness table
      // and the fixed-point steps. The CMYK bytes start at byte 0, the RGB channels at byte 1.
      ASSERT_LE(std::abs(c4[c] - want), 0.6) << "XYZ to CMYK pixel " << i << " channel " << c;
      ASSERT_LE(std::abs(r[c + 1] - want), 0.6) << "XYZ to RGB pixel " << i << " channel " << c;
      ASSERT_LE(std::abs(t[c + 1] - wantReduced), 0.6) << "tetrahedral pixel " << i << " channel " << c;
    }
    ASSERT_EQ(c4[3], 77);
    ASSERT_EQ(r[0], 0);
  }
  // The white lands on node (24, 12, 12) exactly.
  uint8_t white[4];
  std::memcpy(white, &outCMYK[0], 4);
  EXPECT_EQ(white[0], 240);
  EXPECT_EQ(white[1], 120);
  EXPECT_EQ(white[2], 120);
}

// ---- matrix and curves -----------------------------------------------------------------------

// A matrix/gamma RGB model: gamma 2.2 source, a 3x3 matrix with negative terms, gamma 1.8
// destination. Curves give 15-bit linear light, coefficients are 2.13 fixed point, so a row sum
// of 1.0 is output-table index 4096.
constexpr double kMatrix[3][3] = {{1.20, -0.15, -0.05}, {-0.04, 1.06, -0.02}, {0.01, -0.08, 1.07}};

double SourceLinear(int v) { return std::pow(v / 255.0, 2.2); }
// The clamp comes before the power because std::pow of a negative base with a fractional exponent
// is NaN, and the negative matrix terms can make x negative. The result stays unrounded so that
// errors can be measured against it.
double DestinationByte(double x) { return 255.0 * std::pow(std::clamp(x, 0.0, 1.0), 1.0 / 1.8); }

// Rounding the coefficients can leave a row short of 8192: the first becomes 9830, -1229 and -410,
// which add to 8191. For white the sum is 8191 x 32768, and the 32768 added by the row rule brings
// it to 4096 x 65536, so white still reaches index 4096.
void FillModel(ZOLMatrixShaperRGBtoRGB& m) {
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) m.curves[c][v] = uint16_t(std::lround(32768.0 * SourceLinear(v)));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.matrix[r][c] = int16_t(std::lround(8192.0 * kMatrix[r][c]));
  for (int c = 0; c < 3; ++c)
    for (int t = 0; t < kMatrixOutputEntries; ++t)
      m.outputTables[c][t] = uint8_t(std::lround(DestinationByte(t / 4096.0)));
}

// The row rule: (sum + 32768) >> 16 in wide arithmetic, clamped to 0..4096.
int RowIndex(const int16_t* m, int64_t a, int64_t b, int64_t c) {
  const int64_t sum = m[0] * a + m[1] * b + m[2] * c + 32768;
  // Division truncates toward zero, so the negative branch builds the floor by hand: a sum of -1
  // gives -(65536 / 65536) = -1, as an arithmetic shift would. The clamp then makes it 0.
  const int64_t t = sum >= 0 ? sum / 65536 : -((-sum + 65535) / 65536);
  return int(std::clamp<int64_t>(t, 0, 4096));
}

TEST(MatrixRGBtoRGB, FollowsTheRowRuleForEveryPixel) {
  GuardedTables<ZOLMatrixShaperRGBtoRGB> t;
  FillModel(t.get());
  const auto& m = t.get();
  std::vector<uint32_t> src(65536), out(65536);
  for (int r = 0; r < 256; ++r) {
    // Byte 0 cycles through 0 to 3 while the expected pixel ignores it, so a pad byte that leaked
    // into a channel would show.
    for (int i = 0; i < 65536; ++i) src[size_t(i)] = PackBytes(i & 3, r, i >> 8, i & 255);
    ApplyMatrixRGBtoRGB(src.data(), out.data(), 65536, t.ptr());
    for (int i = 0; i < 65536; ++i) {
      const int64_t in[3] = {m.curves[0][r], m.curves[1][i >> 8], m.curves[2][i & 255]};
      uint8_t want[4] = {0, 0, 0, 0};
      for (int k = 0; k < 3; ++k) want[k + 1] = m.outputTables[k][RowIndex(m.matrix[k], in[0], in[1], in[2])];
      uint32_t w;
      std::memcpy(&w, want, 4);
      ASSERT_EQ(out[size_t(i)], w) << "pixel (" << r << ", " << (i >> 8) << ", " << (i & 255) << ")";
    }
  }
}

TEST(MatrixRGBtoRGB, StaysNearTheModel) {
  GuardedTables<ZOLMatrixShaperRGBtoRGB> t;
  FillModel(t.get());
  std::mt19937 rng(11);
  std::vector<uint32_t> src(200000), out(200000);
  for (auto& p : src) p = rng();
  ApplyMatrixRGBtoRGB(src.data(), out.data(), uint32_t(src.size()), t.ptr());
  for (size_t i = 0; i < src.size(); ++i) {
    uint8_t s[4], o[4];
    std::memcpy(s, &src[i], 4);
    std::memcpy(o, &out[i], 4);
    for (int k = 0; k < 3; ++k) {
      const double lin = kMatrix[k][0] * SourceLinear(s[1]) + kMatrix[k][1] * SourceLinear(s[2]) +
                         kMatrix[k][2] * SourceLinear(s[3]);
      // The 1/4096 steps of the output index are coarse only where the 1/1.8 power is steep.
      const double want = DestinationByte(lin);
      // The slack is one byte plus the change over a single index step: about 3.5 at lin = 0,
      // where that step moves the output by 2.5, and about 1.03 just below lin = 1.
      const double slack = 1.0 + (DestinationByte(lin + 1.0 / 4096) - want);
      ASSERT_LE(std::abs(o[k + 1] - want), slack) << "pixel " << i << " channel " << k;
    }
  }
}

// Out-of-range rows clamp to the ends of the output tables, also where three products leave the
// range of a 32-bit sum (full curves with the largest coefficients).
TEST(MatrixKernels, ClampRowsOutsideTheTables) {
  // A single coefficient fills the whole matrix and a single value fills the curves, so each row
  // is three equal products and the result does not depend on the input bytes.
  struct Case {
    const char* what;
    int16_t coefficient;
    uint16_t curve;
    int index;  // output-table index
    uint16_t xyz;
  };
  // In the second case each coefficient is 2.0 and each curve value 1.0, so a row is 6.0 and
  // clamps to 4096 or 65535. In the third, one product is 2147385345, which still fits a signed
  // 32-bit integer, but three of them make 6442156035.
  const Case cases[] = {
      {"negative row", -8192, 32768, 0, 0},
      {"row past 1.0", 16384, 32768, 4096, 65535},
      {"sum past 2^31", 32767, 65535, 4096, 65535},
      {"sum below -2^31", -32768, 65535, 0, 0},
  };
  for (const Case& c : cases) {
    GuardedTables<ZOLMatrixShaperRGBtoRGB> t;
    GuardedTables<ZOLMatrixShaperRGBtoXYZ> x;
    for (int k = 0; k < 3; ++k) {
      for (int v = 0; v < 256; ++v) t.get().curves[k][v] = x.get().curves[k][v] = c.curve;
      for (int j = 0; j < 3; ++j) t.get().matrix[k][j] = x.get().matrix[k][j] = c.coefficient;
      // Only the two end entries are distinctive; the 100 everywhere between them exposes an index
      // that stops one short of either end.
      for (int v = 0; v < kMatrixOutputEntries; ++v)
        t.get().outputTables[k][v] = uint8_t(v == 0 ? 11 : v == 4096 ? 222 : 100);
    }
    const uint32_t src = PackBytes(0, 200, 200, 200);
    uint8_t rgb[4];
    ApplyMatrixRGBtoRGB(&src, rgb, 1, t.ptr());
    for (int k = 1; k < 4; ++k) EXPECT_EQ(rgb[k], c.index ? 222 : 11) << c.what;
    PXYZ out{0x55, 1, 1, 1};
    ApplyMatrixRGBtoXYZ(&src, &out, 1, x.ptr());
    EXPECT_EQ(out.x, c.xyz) << c.what;
    EXPECT_EQ(out.z, c.xyz) << c.what;
    EXPECT_EQ(out.pad, 0x55) << c.what;
  }
}

TEST(MatrixRGBtoXYZ, FollowsTheRowRuleAndCache) {
  GuardedTables<ZOLMatrixShaperRGBtoXYZ> t;
  auto& m = t.get();
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) m.curves[c][v] = uint16_t(std::lround(32768.0 * SourceLinear(v)));
  const double sRGBtoXYZ[3][3] = {{0.4361, 0.3851, 0.1431}, {0.2225, 0.7169, 0.0606}, {0.0139, 0.0971, 0.7141}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.matrix[r][c] = int16_t(std::lround(8192.0 * sRGBtoXYZ[r][c]));
  std::mt19937 rng(2);
  std::vector<uint32_t> src(100000);
  for (auto& p : src) p = rng();
  src[1] = src[0] ^ PackBytes(0xFF, 0, 0, 0);  // differs only in the pad byte
  std::vector<PXYZ> out(src.size());
  // Numbering the pads makes a copy visible: pixel 1 must end with the 0 of pixel 0, while
  // computed pixels keep their own index.
  for (size_t i = 0; i < out.size(); ++i) out[i].pad = uint16_t(i);
  ApplyMatrixRGBtoXYZ(src.data(), out.data(), uint32_t(src.size()), t.ptr());
  EXPECT_EQ(out[1].pad, 0) << "a repeated pixel copies the previous pad word";
  for (size_t i = 0; i < src.size(); ++i) {
    uint8_t s[4];
    std::memcpy(s, &src[i], 4);
    const uint16_t got[3] = {out[i].x, out[i].y, out[i].z};
    for (int k = 0; k < 3; ++k) {
      // A 2.13 coefficient times a 15-bit curve value has 28 fraction bits. Dropping 13 leaves
      // 32768 for 1.0, and the 4096 added is half of 8192, for rounding.
      const int64_t sum = int64_t(m.matrix[k][0]) * m.curves[0][s[1]] +
                          int64_t(m.matrix[k][1]) * m.curves[1][s[2]] +
                          int64_t(m.matrix[k][2]) * m.curves[2][s[3]] + 4096;
      ASSERT_EQ(got[k], std::clamp<int64_t>(sum >= 0 ? sum / 8192 : -1, 0, 65535)) << i << " " << k;
      // And near the model in double precision.
      const double want = 32768.0 * (sRGBtoXYZ[k][0] * SourceLinear(s[1]) +
                                     sRGBtoXYZ[k][1] * SourceLinear(s[2]) + sRGBtoXYZ[k][2] * SourceLinear(s[3]));
      // Coefficient rounding is at most half of 1/8192, or 2 units at full scale, for each of
      // three channels. With about half a unit each for curve rounding and the final rounding the
      // total is near 7, inside the limit of 8.
      ASSERT_LE(std::abs(got[k] - want), 8.0) << i << " " << k;
    }
    if (i != 1) {
      ASSERT_EQ(out[i].pad, uint16_t(i));
    }
  }
}

// XYZ words straight into the matrix; pixels that differ in the pad word only are repeated.
TEST(XYZtoMatrixRGB, FollowsTheRowRule) {
  GuardedTables<ZOLMatrixShaperXYZtoRGB> t;
  auto& m = t.get();
  const double xyzToRGB[3][3] = {{3.1339, -1.6169, -0.4906}, {-0.9788, 1.9161, 0.0335}, {0.0719, -0.2290, 1.4052}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.matrix[r][c] = int16_t(std::lround(8192.0 * xyzToRGB[r][c]));
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < kMatrixOutputEntries; ++v) m.outputTables[c][v] = uint8_t((v * 255 + 2048) / 4096);
  std::mt19937 rng(8);
  std::vector<PXYZ> src(100000);
  // The channels stop at 39999, about 1.22 times white, so rows can land inside the output table
  // as well as beyond its ends.
  for (auto& p : src) p = {uint16_t(rng()), uint16_t(rng() % 40000), uint16_t(rng() % 40000), uint16_t(rng() % 40000)};
  src[1] = src[0];
  src[1].pad ^= 0xFFFF;
  std::vector<uint32_t> out(src.size());
  ApplyXYZtoMatrixRGB(src.data(), out.data(), uint32_t(src.size()), t.ptr());
  for (size_t i = 0; i < src.size(); ++i) {
    uint8_t want[4] = {0, 0, 0, 0};
    for (int k = 0; k < 3; ++k) want[k + 1] = m.outputTables[k][RowIndex(m.matrix[k], src[i].x, src[i].y, src[i].z)];
    uint32_t w;
    std::memcpy(&w, want, 4);
    ASSERT_EQ(out[i], w) << i;
  }
}

// ---- table checks ----------------------------------------------------------------------------

template <class T>
void ExpectRefused(const T& t, const char* what) {
  // Reaching ADD_FAILURE means no exception came. Only ZOLException is caught, so another
  // exception type escapes and fails the calling test.
  try {
    ValidateTables(t);
    ADD_FAILURE() << what << " was accepted";
  } catch (const ZOLException& e) {
    EXPECT_EQ(e.code, kErrParm) << what;
  }
}

// A zeroed block with its slices set must be accepted, and one null slice refused. The last slice
// is the one cleared, so a check that stops early is noticed. The slices share a single byte, so
// validation has no nodes to read behind them.
template <class T>
void CheckSliceBlock(const char* what) {
  static const uint8_t node[1] = {0};
  T t{};
  for (auto& s : t.slices) s = node;
  EXPECT_NO_THROW(ValidateTables(t)) << what;
  t.slices[std::size(t.slices) - 1] = nullptr;
  ExpectRefused(t, what);
}

// Pins the curve limit from both sides: 32768 throughout is accepted, 32769 in the very last entry
// is refused.
template <class T>
void CheckCurveBlock(const char* what) {
  static const uint8_t node[1] = {0};
  T t{};
  for (auto& s : t.slices) s = node;
  for (auto& curve : t.curves)
    for (auto& v : curve) v = 32768;
  EXPECT_NO_THROW(ValidateTables(t)) << what;
  t.curves[std::size(t.curves) - 1][255] = 32769;
  ExpectRefused(t, what);
  // The bad curve value must be removed first, or the second refusal would prove nothing about the
  // null slice.
  t.curves[std::size(t.curves) - 1][255] = 0;
  t.slices[0] = nullptr;
  ExpectRefused(t, what);
}

TEST(TableChecks, RefuseMissingSlicesAndCurvesPastTheGrid) {
  CheckSliceBlock<ZOLLabToLabTables>("Lab to Lab");
  CheckSliceBlock<ZOLRGBtoCMYKTables>("RGB to CMYK");
  CheckSliceBlock<ZOLLabGamutTables>("Lab gamut");
  CheckSliceBlock<ZOLRGBGamutTables>("RGB gamut");
  CheckSliceBlock<ZOLCMYKtoCMYKTables>("CMYK to CMYK");
  CheckSliceBlock<ZOLCMYKGamutTables>("CMYK gamut");
  CheckSliceBlock<ZOLCMYKtoRGBTables>("CMYK to RGB");
  CheckSliceBlock<ZOLLabToRGBTables>("Lab to RGB");
  CheckCurveBlock<ZOLRGBtoLabTables>("RGB to Lab");
  CheckCurveBlock<ZOLRGBtoRGBTables>("RGB to RGB");
  CheckCurveBlock<ZOLRGBtoGrayTables>("RGB to gray");
  CheckCurveBlock<ZOLCMYKtoLabTables>("CMYK to Lab");
}

// ---- kernel table --------------------------------------------------------------------------

TEST(OptimizedKernelSlots, PortableFillRecordsEveryKernel) {
  KernelSet set;
  FillOptimizedKernels(set);
  // Six slots are tied to their exact functions, among them the first and last of the range; the
  // loops below then ask only that the whole range is filled without repeats.
  const std::pair<int, KernelPtr> expected[] = {
      {slot::ApplyXYZtoMatrixRGB, reinterpret_cast<KernelPtr>(&ApplyXYZtoMatrixRGB)},
      {slot::ApplyMatrixRGBtoRGB, reinterpret_cast<KernelPtr>(&ApplyMatrixRGBtoRGB)},
      {slot::ApplyStandardLabToXYZ, reinterpret_cast<KernelPtr>(&ApplyStandardLabToXYZ)},
      {slot::ApplyRGBtoRGBOverRange, reinterpret_cast<KernelPtr>(&ApplyRGBtoRGBOverRange)},
      {slot::ApplyRGBtoCMYK, reinterpret_cast<KernelPtr>(&ApplyRGBtoCMYK)},
      {slot::ApplyCMYKGamut, reinterpret_cast<KernelPtr>(&ApplyCMYKGamut)},
  };
  for (const auto& [s, fn] : expected) EXPECT_EQ(set.portable[s], fn) << "slot " << s;
  for (int s = slot::ApplyXYZtoMatrixRGB; s <= slot::ApplyCMYKGamut; ++s) {
    EXPECT_NE(set.portable[s], nullptr) << "slot " << s;
    for (int t = slot::ApplyXYZtoMatrixRGB; t < s; ++t)
      EXPECT_NE(set.portable[s], set.portable[t]) << "slots " << t << " and " << s;
  }
  // The neighbours just outside the range must still be null, so the fill may not write beyond its
  // own slots.
  EXPECT_EQ(set.portable[slot::ApplyXYZtoMatrixRGB - 1], nullptr);
  EXPECT_EQ(set.portable[slot::ApplyCMYKGamut + 1], nullptr);
}

}  // namespace
}  // namespace zol::test
