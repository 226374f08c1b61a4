// Table tags: 'mft1'/'mft2' sampled from models, and 'mAB '/'mBA ' assembled from parts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "profile/icc_bytes.h"
#include "profile/tag_tables.h"
#include "support/context_fixture.h"

using namespace zol;
using namespace zoltest;

namespace {

// Checks the table tags by setting up a tag, writing it and reading the bytes back, or by
// evaluating its curves and model directly at chosen points. One tag class takes its CLUT from a
// ready table, an ink model, a callback or a PostScript colour space, and with none of these
// writes an identity. The other assembles ready-made curve, matrix and CLUT parts and records
// where each one starts. In both, bad settings must give kErrParm, either from the setter or, for
// fields set directly, from GetSize.
class TagTablesTest : public ContextTest {};

// 'mft2' stores its two 16-bit entry counts at 48 and 50, so its tables start 4 bytes later than
// those of 'mft1', whose tables have a fixed length.
constexpr size_t kMft2Tables = 52;
constexpr size_t kMft1Tables = 48;

TEST_F(TagTablesTest, CountsTheFormatCannotHoldAreRefused) {
  uint16_t longCurve[5000] = {};
  ProfileCurveTable tooLong{2, 5000, longCurve};
  struct Case {
    const char* name;
    std::function<void(CTransformTag&)> change;
  } cases[] = {
      {"input entries 1", [](CTransformTag& t) { t.inputEntries = 1; }},
      {"input entries 4097", [](CTransformTag& t) { t.inputEntries = 4097; }},
      {"output entries 0", [](CTransformTag& t) { t.outputEntries = 0; }},
      {"output entries 70000", [](CTransformTag& t) { t.outputEntries = 70000; }},
      {"five inputs", [](CTransformTag& t) { t.SetInputChannels(5); }},
      {"five inputs set directly", [](CTransformTag& t) { t.inputs = 5; }},
      {"five outputs", [](CTransformTag& t) { t.outputs = 5; }},
      {"grid 256", [](CTransformTag& t) { t.SetGridPoints(256); }},
      {"grid 300 set directly", [](CTransformTag& t) { t.gridPoints[1] = 300; }},
      {"precision 3", [](CTransformTag& t) { t.SetPrecision(3); }},
      {"precision 0 set directly", [](CTransformTag& t) { t.precision = 0; }},
      {"mft1 with 512 entries", [](CTransformTag& t) { t.SetPrecision(1); t.inputEntries = 512; }},
      {"curve of 5000 entries", [&](CTransformTag& t) { t.SetInputCurve(0, &tooLong); }},
      {"input curve slot 4", [](CTransformTag& t) { t.SetInputCurve(4, nullptr); }},
      {"output curve slot 4", [](CTransformTag& t) { t.SetOutputCurve(4, nullptr); }},
      {"input range slot 4", [](CTransformTag& t) { t.SetInputRange(4, 0, 1); }},
      {"matrix beyond s15Fixed16", [](CTransformTag& t) { t.matrix[2][1] = 40000.0; }},
      {"NaN matrix entry", [](CTransformTag& t) { t.matrix[0][0] = std::nan(""); }},
      {"255 points in four inputs pass 32 bits",
       [](CTransformTag& t) {
         // 255^4 is 4228250625, which still fits in 32 bits; only the multiplication by the
         // outputs and the bytes per value overflows. A check of the point count alone would let
         // this case through.
         t.SetInputChannels(4);
         t.SetGridPoints(255);
       }},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh tag, so one bad setting cannot hide behind another. GetSize
    // runs inside the guarded call because fields assigned directly pass no setter that could
    // refuse them.
    CTransformTag tag(FourCC("A2B0"));
    EXPECT_EQ(CodeOf([&] {
                c.change(tag);
                tag.GetSize();
              }),
              kErrParm)
        << c.name;
  }
}

TEST_F(TagTablesTest, DescriptionWithTooManyOutputsIsRefused) {
  ProfileLutDescription d(ctx);
  d.inputChannels = 3;
  d.outputChannels = 5;
  d.gridPoints = 2;
  CTransformTag tag(FourCC("A2B0"));
  // No GetSize here: the description itself must be refused, before a fifth output reaches the
  // tag.
  EXPECT_EQ(CodeOf([&] { tag.SetFromLutDescription(d); }), kErrParm);
}

TEST_F(TagTablesTest, Mft1TablesAre256EntriesWhateverTheCurves) {
  uint8_t ramp[2] = {0, 255};
  ProfileCurveTable curve{1, 2, ramp};
  CTransformTag tag(FourCC("A2B0"));
  tag.SetPrecision(1);
  for (uint32_t c = 0; c < 3; ++c) {
    tag.SetInputCurve(c, &curve);
    tag.SetOutputCurve(c, &curve);
  }
  const std::vector<uint8_t> b = ElementBytes(tag);
  // The 8 is the 2^3 points of the default grid, the first 256 the input entries and the last one
  // the output entries, each times three channels of one byte.
  ASSERT_EQ(b.size(), kMft1Tables + (8 + 256) * 3 + 256 * 3);
  EXPECT_EQ(SigAt(b, 0), "mft1");
  EXPECT_EQ(U8At(b, 8), 3);
  EXPECT_EQ(U8At(b, 9), 3);
  EXPECT_EQ(U8At(b, 10), 2);
  // The two-entry ramp is interpolated to 256 entries, which makes entry k equal to k.
  for (uint32_t k : {0u, 1u, 77u, 255u}) EXPECT_EQ(U8At(b, kMft1Tables + k), k) << "entry " << k;
}

TEST_F(TagTablesTest, Mft2TablesTakeTheLongestCurve) {
  std::vector<uint16_t> entries(4096);
  // A falling curve cannot be mistaken for the identity; the last entry is 65535 - 4095 * 16 = 15,
  // so the subtraction never goes below 0.
  for (uint32_t k = 0; k < 4096; ++k) entries[k] = uint16_t(65535 - k * 16);
  ProfileCurveTable curve{2, 4096, entries.data()};
  CTransformTag tag(FourCC("A2B0"));
  tag.SetInputCurve(0, &curve);
  tag.SetOutputCurve(2, &curve);
  // Setting one curve raises the entry count for the whole group, as all input tables share one
  // length and so do all output tables.
  EXPECT_EQ(tag.inputEntries, 4096u);
  EXPECT_EQ(tag.outputEntries, 4096u);
  const std::vector<uint8_t> b = ElementBytes(tag);
  ASSERT_EQ(b.size(), kMft2Tables + 2 * ((8 + 4096) * 3 + 4096 * 3));
  EXPECT_EQ(SigAt(b, 0), "mft2");
  EXPECT_EQ(U16At(b, 48), 4096);
  EXPECT_EQ(U16At(b, 50), 4096);
  // The curve has as many entries as the table, so every sample falls on an entry and must come
  // back exactly.
  for (uint32_t k : {0u, 1u, 2000u, 4095u})
    EXPECT_EQ(U16At(b, kMft2Tables + 2 * k), entries[k]) << "input entry " << k;
  const size_t identity = kMft2Tables + 2 * 4096;  // input table 1 has no curve
  EXPECT_EQ(U16At(b, identity + 2 * 4095), 65535);
}

TEST_F(TagTablesTest, MatrixIsWrittenRowMajor) {
  CTransformTag tag(FourCC("A2B0"));
  // The values are multiples of 1/8, so the conversion to s15Fixed16 is exact: -0.25 becomes
  // -16384. The asymmetric entries would expose a transposed matrix.
  const double m[3][3] = {{1.5, -0.25, 0}, {0, 1, 0}, {0.125, 0, -2}};
  std::memcpy(tag.matrix, m, sizeof m);
  const std::vector<uint8_t> b = ElementBytes(tag);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(S32At(b, 12 + 4 * i), int32_t(m[i / 3][i % 3] * 65536)) << "element " << i;
}

TEST_F(TagTablesTest, GridOf33WithTheLastInputFastest) {
  CTransformTag tag(FourCC("A2B0"));
  tag.SetGridPoints(33);
  const std::vector<uint8_t> b = ElementBytes(tag);
  // The input tables come first: three channels of two 2-byte entries, 12 bytes, so the CLUT
  // starts at 64.
  const size_t clut = kMft2Tables + 2 * 2 * 3;
  ASSERT_EQ(b.size(), clut + 2 * (33 * 33 * 33 * 3) + 2 * 2 * 3);
  EXPECT_EQ(U8At(b, 10), 33);
  // Without a model each output repeats its input, so a grid index maps to its share of 65535,
  // rounded half up: 5 of 32 is 10239.84 and gives 10240.
  auto value = [](uint32_t i) { return uint16_t(std::floor(i / 32.0 * 65535 + 0.5)); };
  struct Case {
    uint32_t i0, i1, i2;
  } cases[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {5, 17, 32}, {32, 32, 32}};
  for (const Case& c : cases) {
    // The last input varies fastest. For (5, 17, 32) the point is (5 * 33 + 17) * 33 + 32 = 6038,
    // which lies 6 * 6038 bytes into the CLUT.
    const size_t at = clut + 2 * 3 * ((c.i0 * 33 + c.i1) * 33 + c.i2);
    EXPECT_EQ(U16At(b, at), value(c.i0)) << c.i0 << "," << c.i1 << "," << c.i2;
    EXPECT_EQ(U16At(b, at + 2), value(c.i1)) << c.i0 << "," << c.i1 << "," << c.i2;
    EXPECT_EQ(U16At(b, at + 4), value(c.i2)) << c.i0 << "," << c.i1 << "," << c.i2;
  }
}

TEST_F(TagTablesTest, ReadyCLUTIsWrittenUnchanged) {
  ProfileLutDescription d(ctx);
  d.inputChannels = 1;
  d.outputChannels = 3;
  d.gridPoints = 2;
  d.outputSpace = FourCC("Lab ");
  // Two grid points of three 2-byte outputs need 12 bytes.
  d.clut = ctx->AllocBuffer(12);
  // Values next to both ends of the range would change if the table were rescaled or resampled on
  // the way.
  const uint16_t entries[6] = {1, 2, 3, 65533, 65534, 65535};
  std::memcpy(d.clut, entries, sizeof entries);
  CTransformTag tag(FourCC("B2A0"));
  tag.SetFromLutDescription(d);
  EXPECT_EQ(tag.outputSpace, FourCC("Lab "));
  const std::vector<uint8_t> b = ElementBytes(tag);
  ASSERT_EQ(b.size(), kMft2Tables + 2 * (2 + 6 + 6));
  EXPECT_EQ(U8At(b, 8), 1);
  const size_t clut = kMft2Tables + 4;
  for (int k = 0; k < 6; ++k) EXPECT_EQ(U16At(b, clut + 2 * k), entries[k]) << k;
}

TEST_F(TagTablesTest, InputCurvesAreScaledAndClampedToTheirRange) {
  CTransformTag tag(FourCC("A2B0"));
  tag.inputScales[0] = 2.0;
  tag.SetInputRange(0, 0.25, 0.75);
  struct Case {
    // The scale applies before the clamp: 0.2 gives 0.4, while 0.5 gives 1.0 and is cut to 0.75.
    // NaN fails every comparison, so it needs its own path to the lower bound.
    double x, expected;
  } cases[] = {{0.0, 0.25}, {0.2, 0.4}, {0.5, 0.75}, {std::nan(""), 0.25}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(tag.EvaluateInputCurve(0, c.x), c.expected) << c.x;
}

TEST_F(TagTablesTest, GamutOutputCurvesAreSteps) {
  CTransformTag tag(FourCC("gamt"));
  tag.SetReverseCallback([](const double*, double*, uint32_t*) {}, true);
  EXPECT_EQ(tag.precision, 1u);
  EXPECT_EQ(tag.outputs, 1u);
  // A gamut tag answers yes or no, so its output curve jumps at 0.5, with 0.5 itself on the upper
  // side.
  EXPECT_EQ(tag.EvaluateOutputCurve(0, 0.49), 0.0);
  EXPECT_EQ(tag.EvaluateOutputCurve(0, 0.5), 1.0);
}

CMYKPrimariesModel MakeModel() {
  CMYKPrimariesModel m{};
  for (uint32_t p = 0; p < CMYKPrimariesModel::kPrimaryCount; ++p)
    for (uint32_t k = 0; k < 3; ++k) m.primaries[p][k] = 0.05 * p + 0.01 * k + 0.01;
  // A gamma of 1 keeps the mix linear, which the half-tone check below depends on. The primaries
  // differ in every component, so a wrong index shows up.
  m.outputGamma = 1.0;
  return m;
}

TEST_F(TagTablesTest, NeugebauerCornersAreThePrimaries) {
  const CMYKPrimariesModel model = MakeModel();
  CTransformTag tag(FourCC("A2B0"));
  tag.SetNeugebauerModel(&model);
  EXPECT_EQ(tag.inputs, 4u);
  EXPECT_EQ(tag.gridPoints[3], 6u);
  struct Case {
    double cmyk[4];
    uint32_t primary;
    const char* name;
  } cases[] = {{{0, 0, 0, 0}, 0, "paper"}, {{1, 1, 1, 1}, 15, "CMYK"}, {{1, 0, 0, 0}, 2, "cyan"},
               {{0, 0, 0, 1}, 1, "black"},  {{0, 1, 1, 0}, 8, "MY"},     {{1, 0, 1, 1}, 13, "CYK"}};
  for (const Case& c : cases) {
    // EvaluateModel overwrites its argument, inputs going in and outputs coming back in the same
    // array, so the constant case is copied first.
    double v[4] = {c.cmyk[0], c.cmyk[1], c.cmyk[2], c.cmyk[3]};
    tag.EvaluateModel(v);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(v[k], model.primaries[c.primary][k] * 32768.0 / 65535.0, 1e-15) << c.name;
  }
  // Half cyan on bare paper is the mean of primaries 0 and 2: (0.02 + 0.12) / 2 = 0.07 before the
  // encoding factor.
  double half[4] = {0.5, 0, 0, 0};
  tag.EvaluateModel(half);
  EXPECT_NEAR(half[1], (model.primaries[0][1] + model.primaries[2][1]) / 2 * 32768.0 / 65535.0,
              1e-15);
}

TEST_F(TagTablesTest, ForwardCallbackGivesThe16BitLabEncoding) {
  CTransformTag tag(FourCC("A2B0"));
  tag.SetForwardCallback([](const double cmyk[4], double lab[3]) {
    lab[0] = 100.0 * (1 - cmyk[3]);
    lab[1] = 127.0 * cmyk[0];
    lab[2] = -128.0 * cmyk[1];
  });
  EXPECT_EQ(tag.inputs, 4u);
  double v[4] = {1, 1, 0, 0};
  tag.EvaluateModel(v);
  // L* 100 is encoded as 0xFF00, and a* and b* as (value + 128) * 256. So a* 127 gives 65280 and
  // b* -128 gives 0, each divided by 65535.
  EXPECT_DOUBLE_EQ(v[0], 100.0 * 0xFF00 / (100.0 * 0xFFFF));
  EXPECT_DOUBLE_EQ(v[1], 255.0 * 256 / 65535);
  EXPECT_DOUBLE_EQ(v[2], 0.0);
}

TEST_F(TagTablesTest, ReverseCallbackGivesCMYKOrTheGamutFlag) {
  // Being static, the array can be written by a lambda that captures nothing.
  static double seenLab[3];
  auto reverse = [](const double lab[3], double cmyk[4], uint32_t* inGamut) {
    std::memcpy(seenLab, lab, sizeof seenLab);
    for (int k = 0; k < 4; ++k) cmyk[k] = 0.1 * (k + 1);
    // The flag is written only for colours out of gamut, so the caller must preset it to a nonzero
    // value before each call.
    if (lab[1] > 100) *inGamut = 0;
  };
  CTransformTag separation(FourCC("B2A0"));
  separation.SetReverseCallback(reverse, false);
  EXPECT_EQ(separation.outputs, 4u);
  double v[4] = {0.5, 0.5, 1.0, 0};
  separation.EvaluateModel(v);
  // This direction decodes as L* = 100 * v and a* = 256 * v - 128, so 1.0 gives b* 128; the 0xFF00
  // scale of the forward test is not used here.
  EXPECT_DOUBLE_EQ(seenLab[0], 50.0);
  EXPECT_DOUBLE_EQ(seenLab[1], 0.0);
  EXPECT_DOUBLE_EQ(seenLab[2], 128.0);
  EXPECT_DOUBLE_EQ(v[3], 0.4);

  CTransformTag gamut(FourCC("gamt"));
  gamut.SetReverseCallback(reverse, true);
  // 0.99 decodes to a* 125.44, above the callback's limit of 100. The output is the inverse of the
  // flag: 0 inside the gamut, 1 outside.
  double inside[4] = {0.5, 0.5, 0.5, 0}, outside[4] = {0.5, 0.99, 0.5, 0};
  gamut.EvaluateModel(inside);
  gamut.EvaluateModel(outside);
  EXPECT_EQ(inside[0], 0.0);
  EXPECT_EQ(outside[0], 1.0);
}

// An RGB-like CIEBasedABC space under D50 whose XYZ is the input scaled by the white.
class D50Space : public ZOLCSADescriptor {
 public:
  uint32_t kind = 2, precision = 2, grid = 0;
  uint32_t Kind() const override { return kind; }
  uint32_t PrecisionWish() const override { return precision; }
  uint32_t GridSizeWish() const override { return grid; }
  void WhitePoint(double xyz[3]) const override {
    xyz[0] = 0.964202880859375;
    xyz[1] = 1.0;
    xyz[2] = 0.82489013671875;
  }
  void EvaluateCSA(double xyz[3], bool normalized, double a, double b, double c,
                   double) const override {
    lastNormalized = normalized;
    // The factors repeat the white point, so a = b = c = 1 gives exactly the white and must come
    // out as L* 100, a* 0, b* 0.
    xyz[0] = a * 0.964202880859375;
    xyz[1] = b;
    xyz[2] = c * 0.82489013671875;
  }
  // Mutable because EvaluateCSA is const but has to record how it was called.
  mutable bool lastNormalized = false;
};

TEST_F(TagTablesTest, PostScriptSpaceChoosesPrecisionAndGrid) {
  struct Case {
    uint32_t kind, precision, grid;
    // A grid wish of 0 picks a default, 33 for three inputs and 11 for four. A wish of 65 with
    // four inputs also falls back to 11, since 65^4 is nearly 18 million points. A precision wish
    // of 0 becomes 1.
    uint32_t inputs, tagPrecision, tagGrid;
  } cases[] = {{2, 2, 0, 3, 2, 33}, {2, 1, 17, 3, 1, 17}, {4, 2, 0, 4, 2, 11},
               {4, 2, 65, 4, 2, 11}, {3, 0, 3, 3, 1, 3}};
  for (const Case& c : cases) {
    D50Space space;
    space.kind = c.kind;
    space.precision = c.precision;
    space.grid = c.grid;
    CTransformTag tag(FourCC("A2B0"));
    tag.SetPostScriptCSA(&space, FourCC("RGB "));
    EXPECT_EQ(tag.inputs, c.inputs) << "kind " << c.kind;
    EXPECT_EQ(tag.precision, c.tagPrecision) << "kind " << c.kind;
    EXPECT_EQ(tag.gridPoints[0], c.tagGrid) << "kind " << c.kind << " grid " << c.grid;
    EXPECT_EQ(tag.gridPoints[c.inputs - 1], c.tagGrid);
    EXPECT_EQ(tag.inputSpace, FourCC("RGB "));
  }
}

TEST_F(TagTablesTest, PostScriptSpaceSamplesLabAgainstD50) {
  D50Space space;
  CTransformTag tag(FourCC("A2B0"));
  tag.SetPostScriptCSA(&space, FourCC("RGB "));
  double white[4] = {1, 1, 1, 0};
  tag.EvaluateModel(white);
  EXPECT_TRUE(space.lastNormalized);
  EXPECT_NEAR(white[0], 0xFF00 / double(0xFFFF), 1e-9);  // L* 100
  EXPECT_NEAR(white[1], 128.0 * 256 / 65535, 1e-9);      // a* 0
  EXPECT_NEAR(white[2], 128.0 * 256 / 65535, 1e-9);

  tag.SetPrecision(1);
  // Changing the space after SetPostScriptCSA must still take effect, so the model has to look at
  // this field when it is evaluated.
  tag.inputSpace = FourCC("Lab ");
  double lab[4] = {0.5, 0.5, 0.5, 0};
  tag.EvaluateModel(lab);
  EXPECT_FALSE(space.lastNormalized) << "Lab inputs are passed as values";
}

// A white whose cone response is negative cannot be adapted.
class BadWhiteSpace : public D50Space {
 public:
  void WhitePoint(double xyz[3]) const override {
    // The first Bradford cone response is about 0.8951 * -1 + 0.2664 * 0.1 - 0.1614 * 0.1 = -0.88.
    xyz[0] = -1.0;
    xyz[1] = 0.1;
    xyz[2] = 0.1;
  }
};

TEST_F(TagTablesTest, WhiteThatCannotBeAdaptedIsRefused) {
  BadWhiteSpace space;
  CTransformTag tag(FourCC("A2B0"));
  EXPECT_EQ(CodeOf([&] { tag.SetPostScriptCSA(&space, FourCC("RGB ")); }), kErrParm);
}

TEST_F(TagTablesTest, BradfordAdaptationMapsTheSourceWhiteOntoTheDestination) {
  ICC3by4Matrix m;
  ASSERT_TRUE(ComputeBradfordAdaptation(&m, 0.9505, 1.0, 1.089, 0.9642, 1.0, 0.8249));
  double white[3] = {0.9505, 1.0, 1.089};
  m.ApplyToVector(white);
  // The white must map almost exactly, as the adaptation is built from it; the published matrix
  // entries below get a wider tolerance because these whites are rounded to four digits.
  EXPECT_NEAR(white[0], 0.9642, 1e-12);
  EXPECT_NEAR(white[1], 1.0, 1e-12);
  EXPECT_NEAR(white[2], 0.8249, 1e-12);
  // Lindbloom's D65 to D50 Bradford matrix, first row.
  EXPECT_NEAR(m.m[0][0], 1.0478112, 1e-4);
  EXPECT_NEAR(m.m[0][1], 0.0228866, 1e-4);
  EXPECT_NEAR(m.m[0][2], -0.0501270, 1e-4);
}

// ---- 'mAB ' / 'mBA ' -------------------------------------------------------------------------

std::vector<uint8_t> GammaCurveBlob(double gamma) {
  CTRCTag trc(FourCC("rTRC"));
  trc.SetGamma(gamma, 0.0);
  // A 'curv' element with a single gamma entry takes 12 + 2 bytes. That is no multiple of 4, so in
  // a lut tag each such curve fills 16 bytes.
  return ElementBytes(trc);  // 14 bytes
}

TEST_F(TagTablesTest, ATBWithOnlyACurves) {
  const std::vector<uint8_t> curve = GammaCurveBlob(1.8);
  CLutTag tag(ctx, FourCC("mAB "), FourCC("A2B0"));
  tag.SetInputChannels(3);
  tag.SetOutputChannels(3);
  for (uint8_t i = 0; i < 3; ++i) tag.SetACurve(i, curve.data(), uint32_t(curve.size()));
  tag.SetACurve(3, curve.data(), 14);  // beyond the count: ignored
  const std::vector<uint8_t> b = ElementBytes(tag);
  ASSERT_EQ(b.size(), 32u + 3 * 16);
  EXPECT_EQ(SigAt(b, 0), "mAB ");
  EXPECT_EQ(U8At(b, 8), 3);
  EXPECT_EQ(U8At(b, 9), 3);
  // The offset fields stand in the order B curves, matrix, M curves, CLUT, A curves; 0 marks an
  // absent part. The header takes 12 + 5 * 4 = 32 bytes, where the only part begins.
  const uint32_t offsets[5] = {0, 0, 0, 0, 32};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(U32At(b, 12 + 4 * i), offsets[i]) << "offset field " << i;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(SigAt(b, 32 + 16 * i), "curv");
    EXPECT_EQ(U16At(b, 32 + 16 * i + 14), 0) << "padding";
  }
}

TEST_F(TagTablesTest, BToAWithEveryPartInItsPlace) {
  const std::vector<uint8_t> curve = GammaCurveBlob(1.0);  // 14 bytes, padded to 16
  // Three rows of s15Fixed16 with 0x10000 as 1.0, then three offsets; the raw 1, 2 and 3 show that
  // the words are stored unconverted.
  const uint32_t matrix[12] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000, 1, 2, 3};
  const uint8_t grid[3] = {2, 3, 2};
  std::vector<uint16_t> clut(2 * 3 * 2 * 1);
  for (size_t k = 0; k < clut.size(); ++k) clut[k] = uint16_t(1000 * k);
  CLutTag tag(ctx, FourCC("mBA "), FourCC("B2A0"), FourCC("B2A1"));
  // The channel counts must be set before the parts: they decide which curve slots are accepted
  // and how large the CLUT is.
  tag.SetInputChannels(3);
  tag.SetOutputChannels(1);
  for (uint8_t i = 0; i < 3; ++i) {
    tag.SetBCurve(i, curve.data(), 14);
    tag.SetMCurve(i, curve.data(), 14);
  }
  tag.SetACurve(0, curve.data(), 14);
  tag.SetACurve(1, curve.data(), 14);  // one output: one A curve
  tag.SetMatrix(matrix);
  tag.SetCLUT(grid, 2, clut.data());
  EXPECT_EQ(tag.signatureCount, 2u);
  // 16 grid bytes, the precision byte and 3 bytes of padding make 20; then one output of 2 bytes
  // at 2 * 3 * 2 = 12 points, 44 in all.
  EXPECT_EQ(tag.clutPartSize, 20u + 1 * 2 * 12);
  const std::vector<uint8_t> b = ElementBytes(tag);
  // Three padded curves and the 12-word matrix take 48 bytes each, which puts the parts at 32, 80,
  // 128, 176 and 220.
  const uint32_t bAt = 32, matrixAt = bAt + 48, mAt = matrixAt + 48, clutAt = mAt + 48,
                 aAt = clutAt + 44;
  ASSERT_EQ(b.size(), aAt + 16);
  const uint32_t offsets[5] = {bAt, matrixAt, mAt, clutAt, aAt};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(U32At(b, 12 + 4 * i), offsets[i]) << "offset field " << i;
  for (int i = 0; i < 12; ++i) EXPECT_EQ(U32At(b, matrixAt + 4 * i), matrix[i]) << "matrix " << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(U8At(b, clutAt + i), grid[i]);
  for (int i = 3; i < 16; ++i) EXPECT_EQ(U8At(b, clutAt + i), 0) << "grid field " << i;
  EXPECT_EQ(U8At(b, clutAt + 16), 2) << "precision";
  for (size_t k = 0; k < clut.size(); ++k) EXPECT_EQ(U16At(b, clutAt + 20 + 2 * k), clut[k]);
  EXPECT_EQ(SigAt(b, aAt), "curv");
}

TEST_F(TagTablesTest, LutPartsThatCannotBeWrittenAreRefused) {
  // Seventeen valid grid sizes leave the input count, one more than the 16 grid bytes can
  // describe, as the only reason to refuse.
  const uint8_t grid[17] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  const uint8_t data[4] = {};
  CLutTag wide(ctx, FourCC("mAB "), FourCC("A2B0"));
  wide.SetInputChannels(17);
  wide.SetOutputChannels(1);
  EXPECT_EQ(CodeOf([&] { wide.SetCLUT(grid, 1, data); }), kErrParm) << "17 inputs";
  CLutTag precision(ctx, FourCC("mAB "), FourCC("A2B0"));
  precision.SetInputChannels(1);
  precision.SetOutputChannels(1);
  EXPECT_EQ(CodeOf([&] { precision.SetCLUT(grid, 4, data); }), kErrParm) << "precision 4";
  const std::vector<uint8_t> curve = GammaCurveBlob(1.0);
  CLutTag missing(ctx, FourCC("mAB "), FourCC("A2B0"));
  missing.SetInputChannels(3);
  missing.SetOutputChannels(3);
  // Leaving out all B curves is allowed, as the test with only A curves shows; a gap within the
  // set is not, and it is found when the size is computed.
  missing.SetBCurve(0, curve.data(), 14);
  missing.SetBCurve(2, curve.data(), 14);
  EXPECT_EQ(CodeOf([&] { missing.GetSize(); }), kErrParm) << "B curve 1 never set";
}

}  // namespace
