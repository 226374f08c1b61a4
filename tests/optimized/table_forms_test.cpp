// The forms without grids, applied through the transform application: the gray tables byte for
// byte, the matrix-and-curve forms against an exact-integer model of their kernels' rule on
// random records, and the closed-form Lab to XYZ against its kernel.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fast_form_support.h"
#include "support/context_fixture.h"

namespace {

using namespace zol;
using zoltest::New;

// Applies the forms that have no grid through ConvertPacked and compares what they write with
// independently computed values. The gray forms get a patterned table, which their output must
// repeat byte for byte. The matrix forms are built from records that RandomRecord fills, and Sum
// followed by TableIndexModel or XYZWordModel recomputes each compared channel in integers. The
// Lab to XYZ form is compared with a direct call of its kernel, then with two known colors. The
// record generators have fixed seeds, so a failing record comes back on every run.
constexpr uint32_t kG8k0 = FourCC("g8k0"), kPrgb = FourCC("prgb"), kPXYZ = FourCC("PXYZ"),
                   kPlab = FourCC("plab");

class TableForms : public zoltest::ContextTest {
 protected:
  // Pixel n holds gray n, so after a conversion the output of pixel n lies at the offset of table
  // entry n and the whole output can be compared with the whole table.
  std::vector<uint8_t> AllGrays() {
    std::vector<uint8_t> v(256);
    for (int i = 0; i < 256; ++i) v[size_t(i)] = uint8_t(i);
    return v;
  }
};

TEST_F(TableForms, GrayToGrayWritesItsTableEntry) {
  ZOLTransformRef form(New<ZOLOptimizedGrayToGray>(ctx));
  auto* f = static_cast<ZOLOptimizedGrayToGray*>(form.get());
  EXPECT_EQ(f->NativeSourcePacking(0), kG8k0);
  EXPECT_EQ(f->NativeDestinationPacking(0), kG8k0);
  // 167 is odd, so the 256 entries are all different and a lookup at a wrong index cannot return
  // the right byte.
  for (int i = 0; i < 256; ++i) f->MutableTable()[i] = uint8_t((i * 167 + 13) & 255);
  std::vector<uint8_t> in = AllGrays(), out(256);
  // Reversing separates a pixel's value from its position: pixel 0 holds 255 and must give 102,
  // while a lookup by position would give 13.
  std::reverse(in.begin(), in.end());
  f->ConvertPacked(in.data(), out.data(), 256, kG8k0, kG8k0, 0);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(out[size_t(i)], uint8_t((in[size_t(i)] * 167 + 13) & 255));
}

TEST_F(TableForms, GrayTo32WritesFourBytesInTheDestinationsEightBitPacking) {
  struct Case {
    uint32_t space;
    uint32_t packing;
  };
  // 3CLR and YCbr share a packing, so the form has to report its space separately from its
  // packing.
  const Case cases[] = {{FourCC("3CLR"), FourCC("pabc")}, {FourCC("4CLR"), FourCC("abcd")},
                        {FourCC("CMYK"), FourCC("cmyk")}, {FourCC("Lab "), FourCC("plab")},
                        {FourCC("RGB "), FourCC("prgb")}, {FourCC("YCbr"), FourCC("pabc")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.space);
    ZOLTransformRef form(New<ZOLOptimizedGrayTo32>(ctx, c.space));
    auto* f = static_cast<ZOLOptimizedGrayTo32*>(form.get());
    EXPECT_EQ(f->DestinationSpace(), c.space);
    EXPECT_EQ(f->TablePacking(), c.packing);
    // The product alone repeats every 256 bytes, that is every 64 grays. The added block number
    // tells the blocks apart: byte 0 is 0, byte 256 is 1.
    for (int i = 0; i < 256 * 4; ++i) f->MutableTable()[i] = uint8_t(i * 7 + i / 256);
    const std::vector<uint8_t> in = AllGrays();
    std::vector<uint8_t> out(1024);
    f->ConvertPacked(in.data(), out.data(), 256, kG8k0, c.packing, 0);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(out[size_t(i)], uint8_t(i * 7 + i / 256)) << i;
  }
  // Construction itself must throw, so ADD_FAILURE is reached only when a space is accepted.
  for (uint32_t bad : {FourCC("GRAY"), FourCC("2CLR"), FourCC("XYZ "), FourCC("5CLR")}) {
    try {
      ZOLTransformRef form(New<ZOLOptimizedGrayTo32>(ctx, bad));
      ADD_FAILURE() << bad << " was accepted";
    } catch (const ZOLException& e) {
      EXPECT_EQ(e.code, kErrParm) << bad;
    }
  }
}

TEST_F(TableForms, GrayToXYZWritesItsPixelAndKeepsTheSourcesFlag) {
  for (uint8_t flat : {0, 1}) {
    ZOLTransformRef form(New<ZOLOptimizedGrayToXYZ>(ctx, flat));
    auto* f = static_cast<ZOLOptimizedGrayToXYZ*>(form.get());
    EXPECT_EQ(f->DestinationFlat(), flat);
    EXPECT_EQ(f->NativeDestinationPacking(0), kPXYZ);
    // An entry takes eight bytes, so the product repeats every 32 grays; the block number, 0 to 7,
    // keeps entries 32 apart different.
    for (int i = 0; i < 2048; ++i) f->MutableTable()[i] = uint8_t(i * 31 + (i >> 8));
    const std::vector<uint8_t> in = AllGrays();
    std::vector<uint8_t> out(2048);
    f->ConvertPacked(in.data(), out.data(), 256, kG8k0, kPXYZ, 0);
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(out[size_t(i)], uint8_t(i * 31 + (i >> 8))) << i;
  }
}

// ---- matrix forms against the rule: 64-bit row sums, rounded shifts, clamps, table lookups ----

int64_t Sum(const int16_t* m, int64_t a, int64_t b, int64_t c) {
  return m[0] * a + m[1] * b + m[2] * c;
}

// Rounds sum / 65536 and clamps it to 0..4096, so an output table needs 4097 entries. A
// coefficient of 8192 with a value of 32768 gives exactly 4096, the last entry. C++ division
// truncates towards zero, hence the correction for a negative remainder: -40000 floors to -1 and
// is then clamped to 0.
int TableIndexModel(int64_t sum) {
  const int64_t t = (sum + 32768) / 65536 - ((sum + 32768) % 65536 < 0 ? 1 : 0);  // floor
  return int(t < 0 ? 0 : t > 4096 ? 4096 : t);
}

// The same rounding with a divisor of 8192, clamped to a 16-bit word. A coefficient of 8192
// therefore acts as a factor of one: 32768 comes out as 32768.
uint16_t XYZWordModel(int64_t sum) {
  const int64_t t = (sum + 4096) / 8192 - ((sum + 4096) % 8192 < 0 ? 1 : 0);
  return uint16_t(t < 0 ? 0 : t > 65535 ? 65535 : t);
}

// The requires tests let one function fill records with or without curves and output tables. Curve
// values run up to 39999, past 32768, so the sums also cover inputs above that level.
template <class R>
void RandomRecord(R& r, std::mt19937& rng) {
  if constexpr (requires { r.curves; })
    for (auto& c : r.curves)
      for (auto& v : c) v = uint16_t(rng() % 40000);
  // Covers the whole int16_t range; negative coefficients make sums that reach the lower clamp.
  for (auto& row : r.matrix)
    for (auto& v : row) v = int16_t(int(rng() % 65536) - 32768);
  if constexpr (requires { r.outputTables; })
    for (auto& t : r.outputTables)
      for (auto& v : t) v = uint8_t(rng());
}

// After the division by 8 a coefficient is at most 4096 in size, so a row can still reach an index
// of about 7500 and meet the upper clamp as well as the inside of the table.
TEST_F(TableForms, MatrixRGBtoRGBFollowsCurvesMatrixAndOutputTables) {
  std::mt19937 rng(21);
  auto record = std::make_unique<ZOLMatrixShaperRGBtoRGB>();
  RandomRecord(*record, rng);
  // Keep some sums inside the table so that not every entry is a clamp.
  for (int c = 0; c < 3; ++c)
    for (int j = 0; j < 3; ++j) record->matrix[c][j] = int16_t(record->matrix[c][j] / 8);
  ZOLTransformRef form(New<ZOLOptimizedMatrixRGBtoRGB>(ctx, *record));
  const std::vector<uint8_t> in = zoltest::RandomPixels(kPrgb, 4000, 4);
  // The 0xEE fill shows that the form itself writes the zero expected in byte 0 of each pixel.
  std::vector<uint8_t> out(4 * 4000, 0xEE);
  form->ConvertPacked(in.data(), out.data(), 4000, kPrgb, kPrgb, 0);
  for (size_t i = 0; i < 4000; ++i) {
    const uint8_t* p = &in[4 * i];
    const int64_t r = record->curves[0][p[1]], g = record->curves[1][p[2]],
                  b = record->curves[2][p[3]];
    ASSERT_EQ(out[4 * i], 0) << i;
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(out[4 * i + 1 + c],
                record->outputTables[c][TableIndexModel(Sum(record->matrix[c], r, g, b))])
          << "pixel " << i << " channel " << c;
  }
}

TEST_F(TableForms, MatrixRGBtoXYZGivesRoundedClampedWordsAndKeepsTheFlag) {
  std::mt19937 rng(22);
  ZOLMatrixShaperRGBtoXYZ record{};
  RandomRecord(record, rng);
  // Both flags run with the same record, so the flag may change what the form reports but not the
  // words it writes.
  for (uint8_t flat : {0, 1}) {
    ZOLTransformRef form(New<ZOLOptimizedMatrixRGBtoXYZ>(ctx, record, flat));
    EXPECT_EQ(form->DestinationFlat(), flat);
    const std::vector<uint8_t> in = zoltest::RandomPixels(kPrgb, 3000, 5);
    std::vector<uint8_t> out(8 * 3000, 0);
    form->ConvertPacked(in.data(), out.data(), 3000, kPrgb, kPXYZ, 0);
    for (size_t i = 0; i < 3000; ++i) {
      const uint8_t* p = &in[4 * i];
      const int64_t r = record.curves[0][p[1]], g = record.curves[1][p[2]],
                    b = record.curves[2][p[3]];
      for (int k = 0; k < 3; ++k) {
        uint16_t w;
        // The three results start at byte 2 of the eight-byte pixel; the first word is not
        // compared.
        std::memcpy(&w, &out[8 * i + 2 + 2 * k], 2);
        // The vector variant of this kernel rounds its float sums and may land one word off.
        ASSERT_LE(std::abs(int(w) - int(XYZWordModel(Sum(record.matrix[k], r, g, b)))), 1)
            << "pixel " << i << " word " << k;
      }
    }
  }
}

// The source words enter the matrix directly, without curves. The coefficients keep their full
// range here: 32767 times 65535 alone gives an index near 32766, far beyond the clamp at 4096.
TEST_F(TableForms, XYZtoMatrixRGBReadsTheThreeWordsAndKeepsTheFlag) {
  std::mt19937 rng(23);
  auto record = std::make_unique<ZOLMatrixShaperXYZtoRGB>();
  RandomRecord(*record, rng);
  for (uint8_t flat : {0, 1}) {
    ZOLTransformRef form(New<ZOLOptimizedXYZtoMatrixRGB>(ctx, *record, flat));
    EXPECT_EQ(form->SourceFlat(), flat);
    EXPECT_EQ(form->NativeSourcePacking(0), kPXYZ);
    const std::vector<uint8_t> in = zoltest::RandomPixels(kPXYZ, 3000, 6);
    std::vector<uint8_t> out(4 * 3000, 0xEE);
    form->ConvertPacked(in.data(), out.data(), 3000, kPXYZ, kPrgb, 0);
    for (size_t i = 0; i < 3000; ++i) {
      uint16_t w[4];
      std::memcpy(w, &in[8 * i], 8);
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(
            out[4 * i + 1 + c],
            record->outputTables[c][TableIndexModel(Sum(record->matrix[c], w[1], w[2], w[3]))])
            << "pixel " << i << " channel " << c;
    }
  }
}

TEST_F(TableForms, StandardLabToXYZIsItsKernelOnFlatXYZ) {
  ZOLTransformRef form(New<ZOLStandardLabToXYZ>(ctx));
  EXPECT_EQ(form->NativeSourcePacking(0), kPlab);
  EXPECT_EQ(form->NativeDestinationPacking(0), kPXYZ);
  EXPECT_EQ(form->DestinationFlat(), 1);
  EXPECT_EQ(form->SourceFlat(), 0);
  const std::vector<uint8_t> in = zoltest::RandomPixels(kPlab, 5000, 8);
  // Both buffers start as zeros, so the comparison of whole buffers also holds for bytes that
  // neither call writes.
  std::vector<uint8_t> expected(8 * 5000, 0), actual(8 * 5000, 0);
  gKernelTable.Get<ZOLStandardLabToXYZFn>(slot::ApplyStandardLabToXYZ)(in.data(), expected.data(),
                                                                       5000);
  form->ConvertPacked(in.data(), actual.data(), 5000, kPlab, kPXYZ, 0);
  EXPECT_EQ(expected, actual);
  // The white and a mid gray of 8-bit Lab land where the CIE formula puts them.
  const uint8_t white[4] = {0, 255, 128, 128}, gray[4] = {0, 128, 128, 128};
  uint16_t w[4] = {}, g[4] = {};
  form->ConvertPacked(white, w, 1, kPlab, kPXYZ, 0);
  form->ConvertPacked(gray, g, 1, kPlab, kPXYZ, 0);
  for (int k = 1; k < 4; ++k) EXPECT_NEAR(w[k], 32768, 2) << k;
  // L* is about 50.2, which lies on the cubic part of the formula: y is about 0.186 and the
  // expected word about 6089.
  const double l = 100.0 * 128 / 255, y = std::pow((l + 16) / 116, 3);
  EXPECT_NEAR(g[2], 32768 * y, 8);
}

}  // namespace
