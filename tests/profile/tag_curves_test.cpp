// Curve tags and curve records: 'curv' forms, 'para' sizes, interpolation and equality.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "profile/icc_bytes.h"
#include "profile/tag_curves.h"
#include "support/context_fixture.h"

using namespace zol;
using namespace zoltest;

namespace {

class TagCurvesTest : public ContextTest {};

TEST_F(TagCurvesTest, PlainGammaIsOneU8Fixed8Entry) {
  CTRCTag trc(FourCC("kTRC"));
  trc.SetGamma(2.2, 0.0);
  const std::vector<uint8_t> b = ElementBytes(trc);
  ASSERT_EQ(b.size(), 14u);
  EXPECT_EQ(SigAt(b, 0), "curv");
  // One entry means a gamma in u8Fixed8: 2.2 * 256 = 563.2 is stored as 563, which reads back as
  // about 2.1992.
  EXPECT_EQ(U32At(b, 8), 1u);
  EXPECT_EQ(U16At(b, 12), 563);
}

TEST_F(TagCurvesTest, GammaWithOffsetIsSampledAt256Points) {
  CTRCTag trc(FourCC("kTRC"));
  trc.SetGamma(2.2, 0.1);
  const std::vector<uint8_t> b = ElementBytes(trc);
  ASSERT_EQ(b.size(), 524u);
  EXPECT_EQ(U32At(b, 8), 256u);
  // The offset is first rounded to a 16-bit step: 0.1 becomes 6554 / 65535. Scaling the power by 1
  // - offset then keeps the top entry at 65535, while entry 0 is the offset itself. A lone gamma
  // entry has no room for an offset.
  const double offset = std::round(0.1 * 65535) / 65535;
  for (uint32_t i : {0u, 1u, 128u, 255u}) {
    const double expected =
        std::trunc((std::pow(i / 255.0, 2.2) * (1 - offset) + offset) * 65535 + 0.5);
    EXPECT_EQ(U16At(b, 12 + 2 * i), uint16_t(expected)) << "entry " << i;
  }
  EXPECT_EQ(U16At(b, 12), 6554);
  EXPECT_EQ(U16At(b, 12 + 510), 65535);
}

TEST_F(TagCurvesTest, OneEntryTableBecomesItsGamma) {
  uint16_t entry = 0x0233;
  ProfileCurveTable table{2, 1, &entry};
  CTRCTag trc(FourCC("kTRC"));
  trc.SetCurve(&table, 0.0);
  // A single entry is a gamma, not a sample, so SetCurve turns 563 into 563 / 256 and leaves table
  // null; writing it returns the same word.
  EXPECT_EQ(trc.gamma, 563.0 / 256.0);
  EXPECT_EQ(trc.table, nullptr);
  EXPECT_EQ(U16At(ElementBytes(trc), 12), 0x0233);
}

TEST_F(TagCurvesTest, TableEntriesAreScaledFromTheirWidthAndOffset) {
  // Bytes are normalized by 255 and words by 65535, so byte 128 becomes 32896 while word 32768 is
  // unchanged. An offset of 0.5 squeezes the curve into the upper half: the first entry is
  // trunc(0.5 * 65535 + 0.5) = 32768 and the last stays 65535.
  uint8_t bytes[3] = {0, 128, 255};
  uint16_t words[3] = {0, 32768, 65535};
  ProfileCurveTable byteTable{1, 3, bytes}, wordTable{2, 3, words};
  struct Case {
    ProfileCurveTable* table;
    double offset;
    uint16_t expected[3];
  } cases[] = {
      {&byteTable, 0.0, {0, uint16_t(std::trunc(128 / 255.0 * 65535 + 0.5)), 65535}},
      {&wordTable, 0.0, {0, 32768, 65535}},
      {&wordTable, 0.5, {uint16_t(std::trunc(0.5 * 65535 + 0.5)),
                         uint16_t(std::trunc((0.5 * 32768 / 65535 + 0.5) * 65535 + 0.5)), 65535}},
  };
  for (const Case& c : cases) {
    CTRCTag trc(FourCC("kTRC"));
    trc.SetCurve(c.table, c.offset);
    const std::vector<uint8_t> b = ElementBytes(trc);
    ASSERT_EQ(b.size(), 18u);
    EXPECT_EQ(U32At(b, 8), 3u);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(U16At(b, 12 + 2 * k), c.expected[k]) << "entry " << k << " offset " << c.offset;
  }
}

TEST_F(TagCurvesTest, GammasAndOffsetsThatDoNotFitAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double gamma, offset;
    const char* name;
  } cases[] = {
      {300.0, 0.0, "gamma beyond u8Fixed8"},
      {-1.0, 0.0, "negative gamma"},
      {nan, 0.0, "NaN gamma"},
      {2.2, 1.5, "offset above 1"},
      {2.2, -0.5, "negative offset"},
      {2.2, nan, "NaN offset"},
      {-2.0, 0.1, "negative gamma with offset"},
  };
  for (const Case& c : cases) {
    CTRCTag trc(FourCC("kTRC"));
    trc.SetGamma(c.gamma, c.offset);
    // SetGamma returns normally for these values; the range check comes with GetSize. A gamma of
    // 300, for instance, needs 300 * 256 = 76800, which does not fit 16 bits.
    EXPECT_EQ(CodeOf([&] { trc.GetSize(); }), kErrParm) << c.name;
  }
  uint16_t words[2] = {0, 65535};
  ProfileCurveTable table{2, 2, words};
  CTRCTag trc(FourCC("kTRC"));
  trc.SetCurve(&table, 1.25);
  EXPECT_EQ(CodeOf([&] { trc.GetSize(); }), kErrParm) << "table with an offset above 1";
  CTRCTag largest(FourCC("kTRC"));
  largest.SetGamma(255.99, 0.0);
  EXPECT_EQ(U16At(ElementBytes(largest), 12), 65533);
}

// A decode procedure that squares its input over [min, max].
class SquareDecode : public ZOLCSADecode {
 public:
  double ApplyCSADecode(double minimum, double maximum, double x) const override {
    x = std::fmin(std::fmax(x, minimum), maximum);
    return x * x;
  }
};

// A CIEBasedA space whose Y is twice the input, with a white Y of 2 (so Y/white = input).
class LinearGraySpace : public ZOLCSADescriptor {
 public:
  uint32_t Kind() const override { return 1; }
  uint32_t PrecisionWish() const override { return 2; }
  uint32_t GridSizeWish() const override { return 0; }
  void WhitePoint(double xyz[3]) const override {
    xyz[0] = 1.9284;
    xyz[1] = 2.0;
    xyz[2] = 1.6498;
  }
  void EvaluateCSA(double xyz[3], bool normalized, double a, double, double,
                   double) const override {
    // The tag must ask for normalized evaluation. X and Z are left at 0, so a curve taken from
    // anything but Y would show.
    EXPECT_TRUE(normalized);
    xyz[0] = xyz[2] = 0;
    xyz[1] = 2.0 * a;
  }
};

TEST_F(TagCurvesTest, DecodeAndColourSpaceFormsSample256Entries) {
  SquareDecode decode;
  LinearGraySpace space;
  CTRCTag fromDecode(FourCC("kTRC"));
  fromDecode.decode = &decode;
  fromDecode.decodeDivisor = 0.5;  // values above 1 clamp
  CTRCTag fromSpace(FourCC("kTRC"));
  fromSpace.colorSpace = &space;
  const std::vector<uint8_t> d = ElementBytes(fromDecode);
  const std::vector<uint8_t> s = ElementBytes(fromSpace);
  ASSERT_EQ(d.size(), 524u);
  ASSERT_EQ(s.size(), 524u);
  // x * x / 0.5 passes 1 between entries 180 (0.9965) and 181 (1.0076), so this pair stands on
  // both sides of the clamp.
  for (uint32_t i : {0u, 100u, 180u, 181u, 255u}) {
    const double x = i / 255.0;
    EXPECT_EQ(U16At(d, 12 + 2 * i), uint16_t(std::trunc(std::fmin(x * x / 0.5, 1.0) * 65535 + 0.5)))
        << "decode entry " << i;
    EXPECT_EQ(U16At(s, 12 + 2 * i), uint16_t(std::trunc(x * 65535 + 0.5))) << "space entry " << i;
  }
}

TEST_F(TagCurvesTest, ParametricSizesFollowTheFunctionType) {
  const double p[7] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, -0.5, 0.25};
  // The size is 12 bytes plus 4 per parameter, so type 3 takes 32. Type 5 is not supported: both
  // numbers are 0 and there is nothing to write, hence the continue below.
  struct Case {
    uint16_t type;
    uint32_t parameters;
    uint32_t size;
  } cases[] = {{0, 1, 16}, {1, 3, 24}, {2, 4, 28}, {3, 5, 32}, {4, 7, 40}, {5, 0, 0}};
  for (const Case& c : cases) {
    CParametricCurveTag para(FourCC("rTRC"));
    para.SetFunction(c.type, p);
    EXPECT_EQ(para.ParameterCount(), c.parameters) << "type " << c.type;
    EXPECT_EQ(para.GetSize(), c.size) << "type " << c.type;
    if (c.size == 0) continue;
    const std::vector<uint8_t> b = ElementBytes(para);
    EXPECT_EQ(SigAt(b, 0), "para");
    EXPECT_EQ(U16At(b, 8), c.type);
    EXPECT_EQ(U16At(b, 10), 0);
    // Parameters round half up into s15Fixed16; -0.5 becomes 0xFFFF8000. The cast goes through
    // int32_t because converting a negative double straight to unsigned is undefined.
    for (uint32_t k = 0; k < c.parameters; ++k)
      EXPECT_EQ(U32At(b, 12 + 4 * k), uint32_t(int32_t(std::floor(p[k] * 65536 + 0.5))))
          << "type " << c.type << " parameter " << k;
  }
  CParametricCurveTag unset(FourCC("rTRC"));
  EXPECT_EQ(unset.ParameterCount(), 0u);
  const double huge[1] = {40000.0};
  unset.SetFunction(0, huge);
  EXPECT_EQ(CodeOf([&] { unset.GetSize(); }), kErrParm);
}

TEST_F(TagCurvesTest, InterpolationOfTables) {
  uint8_t two[2] = {0, 255};
  uint16_t three[3] = {0, 65535, 0};
  uint16_t one[1] = {256};
  // The initializers give entry width in bytes, count and entries. Without entries, even with a
  // count of 5, the input comes back. The lone entry 256 stands for gamma 1.0, so returning x
  // agrees with it.
  ProfileCurveTable ramp{1, 2, two}, tent{2, 3, three}, gamma{2, 1, one}, empty{2, 5, nullptr};
  // Outside 0 to 1 the end segments go on instead of clamping: in the tent, x = 1.25 lies at
  // position 2.5, and the last segment gives 1 - 1.5 = -0.5.
  struct Case {
    const ProfileCurveTable* table;
    double x, expected;
    const char* name;
  } cases[] = {
      {&ramp, 0.25, 0.25, "1-byte ramp"},
      {nullptr, 0.3, 0.3, "no table"},
      {&gamma, 0.3, 0.3, "one entry"},
      {&empty, 0.7, 0.7, "no entries"},
      {&tent, 0.25, 0.5, "first segment"},
      {&tent, 0.75, 0.5, "second segment"},
      {&tent, 1.25, -0.5, "extrapolates the last segment"},
      {&tent, -0.25, -0.5, "extrapolates the first segment"},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(InterpolateCurveTable(c.table, c.x), c.expected) << c.name;
}

TEST_F(TagCurvesTest, CurveTableEquality) {
  uint16_t a[2] = {1, 2}, b[2] = {1, 2}, c[2] = {1, 3};
  uint8_t d[2] = {1, 2};
  const ProfileCurveTable ta{2, 2, a}, tb{2, 2, b}, tc{2, 2, c}, td{1, 2, d}, none{2, 0, nullptr},
      none2{1, 7, nullptr}, zeroCount{2, 0, a}, zeroCount2{2, 0, c};
  // Null entries on both sides make width and count irrelevant, and with count 0 the differing
  // arrays are not compared. td holds the same numbers as ta, so only its width sets it apart.
  struct Case {
    const ProfileCurveTable *x, *y;
    bool equal;
    const char* name;
  } cases[] = {{&ta, &tb, true, "same entries"},
               {&ta, &tc, false, "different entries"},
               {&ta, &td, false, "different widths"},
               {&none, &none2, true, "neither has entries"},
               {&ta, &none, false, "one without entries"},
               {&zeroCount, &zeroCount2, true, "count 0 on both sides"}};
  for (const Case& k : cases) {
    EXPECT_EQ(*k.x == *k.y, k.equal) << k.name;
    EXPECT_EQ(*k.y == *k.x, k.equal) << k.name;
  }
}

TEST_F(TagCurvesTest, XYZToLabOfTheWhiteAndOfMidGray) {
  const double white[3] = {0.9642, 1.0, 0.8249};
  double lab[3];
  XYZToLab(white, white, lab);
  EXPECT_NEAR(lab[0], 100.0, 1e-12);
  EXPECT_NEAR(lab[1], 0.0, 1e-12);
  // Scaling the white by 0.18 keeps all three ratios equal, so b is 0 and only the lightness
  // drops, to about 49.5.
  const double gray[3] = {0.9642 * 0.18, 0.18, 0.8249 * 0.18};
  XYZToLab(gray, white, lab);
  EXPECT_NEAR(lab[0], 116 * std::cbrt(0.18) - 16, 1e-9);
  EXPECT_NEAR(lab[2], 0.0, 1e-12);
  // 0.001 lies on the linear part near black, with a slope of about 903.3. A negative Y mirrors
  // the positive curve.
  EXPECT_NEAR(ConvertYToLStar(0.001), 0.9032962962963, 1e-12);
  EXPECT_NEAR(ConvertYToLStar(-0.18), -(116 * std::cbrt(0.18) - 16), 1e-9);
}

TEST_F(TagCurvesTest, CurveRecordsFreeTheirEntriesThroughTheContext) {
  {
    ProfileMatrixTRC rgb(ctx);
    for (auto& t : rgb.trc) {
      t.count = 4;
      t.entries = ctx->AllocBuffer(8);
    }
    ProfileGrayTRC gray(ctx);
    EXPECT_EQ(gray.trc.count, 1u);
    gray.trc.entries = ctx->AllocBuffer(2);
    ProfileLutDescription lut(ctx);
    EXPECT_EQ(lut.inputSpace, FourCC("RGB "));
    EXPECT_EQ(lut.precision, 2u);
    lut.clut = ctx->AllocBuffer(16);
    // Only the CLUT and one output curve get memory here, so destruction also has to cope with a
    // partly filled record.
    lut.outputCurves[3].entries = ctx->AllocBuffer(4);
    // Shows that the buffers are counted while the records live; otherwise a count of zero at
    // teardown would mean nothing.
    EXPECT_GT(alloc.live, 0);
  }
  // The fixture checks at teardown that nothing is left.
}

TEST_F(TagCurvesTest, LutDescriptionEquality) {
  ProfileLutDescription a(ctx), b(ctx);
  // Two input channels with 2 grid points and one output make 2 * 2 * 1 = 4 entries of 2 bytes,
  // the 8 bytes allocated below. The first comparison runs with no CLUT on either side.
  a.inputChannels = b.inputChannels = 2;
  a.outputChannels = b.outputChannels = 1;
  a.gridPoints = b.gridPoints = 2;
  EXPECT_TRUE(a == b);
  a.clut = ctx->AllocBuffer(8);
  b.clut = ctx->AllocBuffer(8);
  const uint16_t entries[4] = {1, 2, 3, 4};
  std::memcpy(a.clut, entries, 8);
  std::memcpy(b.clut, entries, 8);
  EXPECT_TRUE(a == b);
  // Changing the last of the four shows that the comparison reaches the end; it is put back so
  // that the next check differs in the space alone.
  static_cast<uint16_t*>(b.clut)[3] = 5;
  EXPECT_FALSE(a == b) << "CLUT entries differ";
  static_cast<uint16_t*>(b.clut)[3] = 4;
  b.inputSpace = FourCC("CMYK");
  EXPECT_TRUE(a == b) << "spaces take no part";
  // Both matrices get the same NaN, so comparing raw bytes would call them equal; comparing them
  // as doubles does not.
  b.matrix[1][2] = std::numeric_limits<double>::quiet_NaN();
  a.matrix[1][2] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(a == b) << "a NaN never equals";
}

}  // namespace
