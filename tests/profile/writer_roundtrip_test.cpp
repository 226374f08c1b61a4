// Written profiles re-open through the engine's profile model with their tags intact, and an
// independent reader (Little CMS, test-only) reads the same bytes: every tag's raw data, the
// typed tags it knows, and the sampled tables within a stated tolerance of their models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "profile/icc_bytes.h"
#include "profile/profile.h"
#include "profile/tag_basic.h"
#include "profile/tag_curves.h"
#include "profile/tag_mpet.h"
#include "profile/tag_tables.h"
#include "core/string.h"
#include "profile/writer.h"
#include "support/context_fixture.h"

#if ZOL_HAVE_LCMS2
#include <lcms2.h>
#endif

using namespace zol;
using namespace zoltest;

namespace {

// Each test builds tag objects, adds them to a CProfileWriter and passes the same list to
// ExpectReopens. That helper compares every entry of the tag table with the element bytes its tag
// produces, first through the engine's profile class and then through Little CMS. Where that
// library is compiled in, most tests go on to read typed values from the bytes and compare them
// with numbers worked out from the inputs. The last tests copy tags from one profile into another
// with CCloneTag. The fixed date keeps the headers independent of the clock.
constexpr ZOLDateTime kDate{2024, 5, 6, 7, 8, 9};

class WriterRoundTripTest : public ContextTest {
 protected:
  // Re-opens the written profile and checks each tag reads back as its own element bytes.
  void ExpectReopens(CProfileWriter& writer, const std::vector<CProfileTag*>& tags) {
    // The writer is serialised here and finished separately below, so the size check also shows
    // that both ways produce equally long profiles. A failing ASSERT leaves only this helper, and
    // the calling test goes on.
    const std::vector<uint8_t> bytes = ProfileBytes(writer);
    ZOLProfileRef profile(writer.Finish());
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->ProfileSize(), bytes.size());
    EXPECT_EQ(profile->Header().deviceClass, writer.Header().deviceClass);
    EXPECT_EQ(profile->Header().version, writer.Header().version);
    // The date is six 16-bit fields, 12 bytes in all.
    EXPECT_EQ(std::memcmp(profile->Header().dateTime, writer.Header().dateTime, 12), 0);
    // Counts table entries, not tags: a tag with three signatures adds three. Comparing the sum
    // with TagCount at the end shows that the table holds nothing extra.
    uint32_t entries = 0;
    for (CProfileTag* tag : tags) {
      const std::vector<uint8_t> element = ElementBytes(*tag);
      for (uint32_t s = 0; s < tag->signatureCount; ++s, ++entries) {
        const uint32_t signature = tag->signatures[s];
        // Four characters and the closing NUL.
        char name[5];
        FourCCToText(signature, name);
        // The size must match before the bytes are compared, since the lock and the comparison
        // both use the element's length.
        ASSERT_EQ(profile->FindTagSize(signature), element.size()) << name;
        const uint32_t offset = profile->FindTagOffset(signature);
        EXPECT_EQ(offset % 4, 0u) << name;
        // Data is read only while the lock is in scope.
        ZOLProfileDataLock lock(profile.get(), offset, uint32_t(element.size()));
        EXPECT_EQ(std::memcmp(lock.Data(), element.data(), element.size()), 0) << name;
        // Entries are expected to share data exactly when their tag has more than one signature.
        EXPECT_EQ(profile->IsTagDataShared(signature), tag->signatureCount > 1) << name;
      }
    }
    EXPECT_EQ(profile->TagCount(), entries);
    ExpectOutsideReaderAgrees(bytes, tags);
  }

  void ExpectOutsideReaderAgrees(const std::vector<uint8_t>& bytes,
                                 const std::vector<CProfileTag*>& tags) {
#if ZOL_HAVE_LCMS2
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    ASSERT_NE(h, nullptr) << "Little CMS refuses the profile";
    for (CProfileTag* tag : tags) {
      const std::vector<uint8_t> element = ElementBytes(*tag);
      for (uint32_t s = 0; s < tag->signatureCount; ++s) {
        const auto signature = cmsTagSignature(tag->signatures[s]);
        char name[5];
        FourCCToText(tag->signatures[s], name);
        ASSERT_TRUE(cmsIsTag(h, signature)) << name;
        // Eight spare bytes let a stored tag that is longer than expected return a larger count.
        // With an exact buffer the library would cut it to fit, and the sizes would seem equal.
        std::vector<uint8_t> raw(element.size() + 8);
        const cmsUInt32Number n =
            cmsReadRawTag(h, signature, raw.data(), cmsUInt32Number(raw.size()));
        ASSERT_EQ(n, element.size()) << name;
        EXPECT_EQ(std::memcmp(raw.data(), element.data(), n), 0) << name;
      }
    }
    cmsCloseProfile(h);
#else
    (void)bytes;
    (void)tags;
    // The skip returns from this helper only, but it marks the running test as skipped, so a run
    // without the library does not pass for a full one.
    GTEST_SKIP() << "Little CMS is not installed: the outside reading is skipped";
#endif
  }
};

#if ZOL_HAVE_LCMS2
// Closes the profile at the end of the scope, including when an ASSERT returns early. The handle
// is null if the library refused the bytes, so tests check it before reading.
struct LcmsProfile {
  explicit LcmsProfile(const std::vector<uint8_t>& b)
      : h(cmsOpenProfileFromMem(b.data(), cmsUInt32Number(b.size()))) {}
  ~LcmsProfile() {
    if (h) cmsCloseProfile(h);
  }
  cmsHPROFILE h;
};
#endif

TEST_F(WriterRoundTripTest, MatrixTRCDisplayProfile) {
  CDescriptionTag desc("ZOL test RGB", u"ZOL test RGB \u00E9");
  CCopyrightTag cprt(uint16_t(2024));
  const double d50[3] = {0.9642, 1.0, 0.8249};
  CXYZTag wtpt(FourCC("wtpt"), d50, true);
  CXYZTag red(FourCC("rXYZ"), 0.4361, 0.2225, 0.0139);
  CXYZTag green(FourCC("gXYZ"), 0.3851, 0.7169, 0.0971);
  CXYZTag blue(FourCC("bXYZ"), 0.1431, 0.0606, 0.7141);
  // One curve under three signatures gives three table entries with shared data, so the nine tags
  // make eleven entries.
  CTRCTag trc(FourCC("rTRC"), FourCC("gTRC"), FourCC("bTRC"));
  trc.SetGamma(2.2, 0.0);
  const double bradford[9] = {1.0478, 0.0229, -0.0501, 0.0295, 0.9905, -0.0171, -0.0092, 0.0151, 0.7519};
  CChromaticAdaptationTag chad(bradford);
  CTechnologyTag tech(FourCC("CRT "));
  CProfileWriter writer(ctx, FourCC("mntr"), FourCC("RGB "), FourCC("XYZ "), 0, &kDate);
  const std::vector<CProfileTag*> tags = {&desc, &cprt, &wtpt, &red, &green, &blue, &trc, &chad, &tech};
  // Tags are added by address and asked for their bytes again at each serialisation, so they must
  // live as long as the writer is used.
  for (CProfileTag* t : tags) writer.AddTag(t);
  ExpectReopens(writer, tags);

#if ZOL_HAVE_LCMS2
  const std::vector<uint8_t> bytes = ProfileBytes(writer);
  LcmsProfile p(bytes);
  ASSERT_NE(p.h, nullptr);
  EXPECT_EQ(cmsGetColorSpace(p.h), cmsSigRgbData);
  EXPECT_EQ(cmsGetDeviceClass(p.h), cmsSigDisplayClass);
  // cmsReadTag returns a pointer that belongs to the open profile. The test must not free it, nor
  // use it after p is closed.
  auto* white = static_cast<cmsCIEXYZ*>(cmsReadTag(p.h, cmsSigMediaWhitePointTag));
  ASSERT_NE(white, nullptr);
  // 0.9642 x 65536 is 63189.8, stored as 63190, which equals 31595 / 32768.
  EXPECT_NEAR(white->X, 31595.0 / 32768.0, 1.0 / 65536);
  auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(p.h, cmsSigRedTRCTag));
  ASSERT_NE(curve, nullptr);
  // The gamma is stored in steps of 1/256: 2.2 x 256 is 563.2, kept as 563, so the curve's
  // exponent is about 2.1992 and not 2.2.
  EXPECT_NEAR(cmsEvalToneCurveFloat(curve, 0.5f), std::pow(0.5, 563.0 / 256.0), 1e-3);
  auto* mat = static_cast<const cmsFloat64Number*>(cmsReadTag(p.h, cmsSigChromaticAdaptationTag));
  ASSERT_NE(mat, nullptr);
  // Index 2 is the first row's third value. It is negative, so the check also covers the sign; the
  // tolerance is one step of the 16-bit fraction.
  EXPECT_NEAR(mat[2], -0.0501, 1.0 / 65536);
  auto* mlu = static_cast<cmsMLU*>(cmsReadTag(p.h, cmsSigProfileDescriptionTag));
  ASSERT_NE(mlu, nullptr);
  char text[64] = {};
  cmsMLUgetASCII(mlu, "en", "US", text, sizeof text);
  EXPECT_STREQ(text, "ZOL test RGB");
  auto* sig = static_cast<cmsSignature*>(cmsReadTag(p.h, cmsSigTechnologyTag));
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(*sig, cmsSignature(FourCC("CRT ")));
  // The profile is usable: device white goes to the D50 white.
  cmsHPROFILE xyz = cmsCreateXYZProfile();
  cmsHTRANSFORM t = cmsCreateTransform(p.h, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  ASSERT_NE(t, nullptr);
  const double in[3] = {1, 1, 1};
  double out[3];
  cmsDoTransform(t, in, out, 1);
  // For device white Y is the sum of the three colorants' Y values: 0.2225 + 0.7169 + 0.0606 =
  // 1.0.
  EXPECT_NEAR(out[1], 1.0, 2e-3);
  cmsDeleteTransform(t);
  cmsCloseProfile(xyz);
#endif
}

// Lab of the test model: XYZ = input scaled by D50, so the white goes to L* 100.
class D50LinearSpace : public ZOLCSADescriptor {
 public:
  uint32_t Kind() const override { return 2; }
  uint32_t PrecisionWish() const override { return 2; }
  // SetPostScriptCSA takes this as the size of the sampled grid, which the test asserts before it
  // relies on it.
  uint32_t GridSizeWish() const override { return 17; }
  void WhitePoint(double xyz[3]) const override {
    xyz[0] = 0.964202880859375;
    xyz[1] = 1.0;
    xyz[2] = 0.82489013671875;
  }
  // The weights in each row add up to 1, so a = b = c = 1 gives exactly the values of WhitePoint.
  // Changing one weight alone would move white away from L* 100.
  void EvaluateCSA(double xyz[3], bool, double a, double b, double c, double) const override {
    xyz[0] = (0.5 * a + 0.3 * b + 0.2 * c) * 0.964202880859375;
    xyz[1] = 0.25 * a + 0.7 * b + 0.05 * c;
    xyz[2] = (0.05 * a + 0.1 * b + 0.85 * c) * 0.82489013671875;
  }
};

TEST_F(WriterRoundTripTest, SampledLut16InputProfile) {
  D50LinearSpace space;
  // The same table is listed under three signatures, so a large element also goes through the
  // shared-data check.
  CTransformTag a2b0(FourCC("A2B0"), FourCC("A2B1"), FourCC("A2B2"));
  a2b0.SetPostScriptCSA(&space, FourCC("RGB "));
  ASSERT_EQ(a2b0.gridPoints[0], 17u);
  CDescriptionTag description("sampled RGB", nullptr);
  CXYZTag wtpt(FourCC("wtpt"), 0.9642, 1.0, 0.8249);
  CProfileWriter writer(ctx, FourCC("scnr"), FourCC("RGB "), FourCC("Lab "), 0, &kDate);
  const std::vector<CProfileTag*> tags = {&description, &wtpt, &a2b0};
  for (CProfileTag* t : tags) writer.AddTag(t);
  ExpectReopens(writer, tags);

#if ZOL_HAVE_LCMS2
  const std::vector<uint8_t> bytes = ProfileBytes(writer);
  LcmsProfile p(bytes);
  ASSERT_NE(p.h, nullptr);
  auto* lut = static_cast<cmsPipeline*>(cmsReadTag(p.h, cmsSigAToB0Tag));
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(cmsPipelineInputChannels(lut), 3u);
  EXPECT_EQ(cmsPipelineOutputChannels(lut), 3u);
  // Trilinear interpolation of a 17-point grid of L*, a*, b* (encoded as fractions) stays within
  // 0.004 of the model away from black, where the cube root is steepest.
  constexpr double kTolerance = 0.004;
  // Sixteen steps span each axis, so 1, 0.5 and 0.25 fall on grid points (0.5 x 16 = 8), while 0.9
  // x 16 = 14.4 falls between two and needs interpolation.
  const double points[][3] = {{1, 1, 1}, {0.5, 0.5, 0.5}, {0.9, 0.2, 0.4}, {0.3, 0.8, 0.6}, {0.25, 0.25, 0.9}};
  for (const auto& pt : points) {
    const cmsFloat32Number in[3] = {float(pt[0]), float(pt[1]), float(pt[2])};
    cmsFloat32Number out[3];
    cmsPipelineEvalFloat(in, out, lut);
    // EvaluateModel replaces the inputs in place with the encoded result. The fourth slot is
    // unused by a three-channel space and is set to 0.
    double model[4] = {pt[0], pt[1], pt[2], 0};
    a2b0.EvaluateModel(model);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(out[k], model[k], kTolerance) << pt[0] << "," << pt[1] << "," << pt[2] << " channel " << k;
  }
#endif
}

TEST_F(WriterRoundTripTest, LutAToBWithParametricCurvesAndMLUC) {
  // Function 0 is a plain power, so an exponent of 1 leaves values unchanged.
  const double gamma[1] = {1.0};
  CParametricCurveTag para(FourCC("rTRC"));
  para.SetFunction(0, gamma);
  // Only the bytes of this curve are used, embedded in the table tag below; the curve itself is
  // never added to the writer.
  const std::vector<uint8_t> curve = ElementBytes(para);
  const uint8_t grid[3] = {2, 2, 2};
  std::vector<uint16_t> clut(8 * 3);
  // The first input varies slowest: bit 4 of i belongs to input 0, bit 2 to input 1 and bit 1 to
  // input 2. Each output depends on one input, which keeps the expected values easy to work out.
  for (uint32_t i = 0; i < 8; ++i) {
    clut[3 * i + 0] = (i & 4) ? 65535 : 0;
    clut[3 * i + 1] = (i & 2) ? 40000 : 1000;
    clut[3 * i + 2] = (i & 1) ? 20000 : 30000;
  }
  CLutTag a2b0(ctx, FourCC("mAB "), FourCC("A2B0"));
  a2b0.SetInputChannels(3);
  a2b0.SetOutputChannels(3);
  // The curves on both sides are identities, so the table alone decides the result.
  for (uint8_t i = 0; i < 3; ++i) {
    a2b0.SetACurve(i, curve.data(), uint32_t(curve.size()));
    a2b0.SetBCurve(i, curve.data(), uint32_t(curve.size()));
  }
  a2b0.SetCLUT(grid, 2, clut.data());
  CDescriptionMLUCTag desc(ctx, "ZOL version 4 table");
  CCopyrightMLUCTag cprt(ctx, uint16_t(2024));
  CXYZTag wtpt(FourCC("wtpt"), 0.9642, 1.0, 0.8249);
  ZOLProfileHeader header;
  {
    // A short-lived writer supplies a filled-in header. Its version is then raised to 4.3 and the
    // real writer is made from the changed copy.
    CProfileWriter base(ctx, FourCC("scnr"), FourCC("RGB "), FourCC("Lab "), 0, &kDate);
    header = base.Header();
  }
  header.version = 0x04300000;
  CProfileWriter writer(ctx, header);
  const std::vector<CProfileTag*> tags = {&desc, &cprt, &wtpt, &a2b0};
  for (CProfileTag* t : tags) writer.AddTag(t);
  ExpectReopens(writer, tags);

#if ZOL_HAVE_LCMS2
  const std::vector<uint8_t> bytes = ProfileBytes(writer);
  LcmsProfile p(bytes);
  ASSERT_NE(p.h, nullptr);
  EXPECT_NEAR(cmsGetProfileVersion(p.h), 4.3, 1e-9);
  auto* mlu = static_cast<cmsMLU*>(cmsReadTag(p.h, cmsSigCopyrightTag));
  ASSERT_NE(mlu, nullptr);
  char text[80] = {};
  cmsMLUgetASCII(mlu, "en", "US", text, sizeof text);
  EXPECT_EQ(std::string(text), std::string("Copyright 2024 ") + kCopyrightOwner);
  auto* lut = static_cast<cmsPipeline*>(cmsReadTag(p.h, cmsSigAToB0Tag));
  ASSERT_NE(lut, nullptr);
  // At the middle of the cube each output is the mean of its two table values: (1000 + 40000) / 2
  // = 20500 and (30000 + 20000) / 2 = 25000.
  struct Case {
    float in[3];
    float out[3];
  } cases[] = {{{0, 0, 0}, {0, 1000 / 65535.f, 30000 / 65535.f}},
               {{1, 1, 1}, {1, 40000 / 65535.f, 20000 / 65535.f}},
               {{0.5f, 0.5f, 0.5f}, {0.5f, 20500 / 65535.f, 25000 / 65535.f}}};
  for (const Case& c : cases) {
    float out[3];
    cmsPipelineEvalFloat(c.in, out, lut);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.out[k], 1e-4) << c.in[0] << " channel " << k;
  }
#endif
}

TEST_F(WriterRoundTripTest, DeviceLinkWithMultiProcessElements) {
  static const uint8_t grid[3] = {2, 2, 2};
  // Output k repeats bit 2 - k of the node index, so each corner maps to itself: node 5, binary
  // 101, gives (65535, 0, 65535).
  std::vector<uint16_t> samples(8 * 3);
  for (uint32_t i = 0; i < 8; ++i)
    for (uint32_t k = 0; k < 3; ++k) samples[3 * i + k] = ((i >> (2 - k)) & 1) ? 65535 : 0;
  CMpetTag d2b0(ctx, FourCC("mpet"), FourCC("D2B0"));
  d2b0.SetInputChannels(3);
  d2b0.SetOutputChannels(3);
  // The elements, curves and segments are made with new and handed on through AddElement, SetCurve
  // and AddSegment; the test deletes none of them.
  auto* cvst = new CCvstMpetElement(ctx, 3, 3);
  const float identity[4] = {1.0f, 1.0f, 0.0f, 0.0f};  // (1 x + 0)^1 + 0
  for (uint32_t i = 0; i < 3; ++i) {
    // A curve of a single segment has no break points, hence the null pointer.
    auto* curf = new CCurfSubElement(ctx, 1, nullptr);
    curf->AddSegment(new CParfSegment(ctx, 0, identity));
    cvst->SetCurve(curf, i);
  }
  auto* clut = new CCLUTMpetElement(ctx, 3, 3);
  clut->SetTable(grid, samples.data(), 0.5f, 0.25f);  // the cube onto [0.25, 0.75]
  d2b0.AddElement(cvst);
  d2b0.AddElement(clut);
  CProfileSequenceDescriptionTag pseq;
  CDescriptionTag desc("link", nullptr);
  CTransformTag a2b0(FourCC("A2B0"));  // identity 3 x 3 table of 2 points
  CProfileWriter writer(ctx, FourCC("link"), FourCC("RGB "), FourCC("RGB "), 0, &kDate);
  const std::vector<CProfileTag*> tags = {&desc, &a2b0, &d2b0, &pseq};
  for (CProfileTag* t : tags) writer.AddTag(t);
  ExpectReopens(writer, tags);

#if ZOL_HAVE_LCMS2
  const std::vector<uint8_t> bytes = ProfileBytes(writer);
  LcmsProfile p(bytes);
  ASSERT_NE(p.h, nullptr);
  auto* seq = static_cast<cmsSEQ*>(cmsReadTag(p.h, cmsSigProfileSequenceDescTag));
  ASSERT_NE(seq, nullptr);
  // The sequence tag gets no data from the test, so two descriptions is what it holds by default.
  EXPECT_EQ(seq->n, 2u);
  auto* lut = static_cast<cmsPipeline*>(cmsReadTag(p.h, cmsSigDToB0Tag));
  ASSERT_NE(lut, nullptr);
  const float in[3] = {0.5f, 0.0f, 1.0f};
  float out[3];
  cmsPipelineEvalFloat(in, out, lut);
  // The table's scale and offset turn x into 0.5x + 0.25: inputs 0.5, 0 and 1 give 0.5, 0.25 and
  // 0.75.
  EXPECT_NEAR(out[0], 0.5f, 1e-5);
  EXPECT_NEAR(out[1], 0.25f, 1e-5);
  EXPECT_NEAR(out[2], 0.75f, 1e-5);
#endif
}

TEST_F(WriterRoundTripTest, ClonesCarryTagsOverByteForByte) {
  CDescriptionTag desc("source", nullptr);
  CXYZTag wtpt(FourCC("wtpt"), 0.9642, 1.0, 0.8249);
  CTRCTag trc(FourCC("kTRC"));
  trc.SetGamma(1.8, 0.0);
  CProfileWriter source(ctx, FourCC("mntr"), FourCC("GRAY"), FourCC("XYZ "), 0, &kDate);
  // The list type is spelled out because the three addresses have different pointer types, from
  // which no common element type can be deduced.
  for (CProfileTag* t : std::initializer_list<CProfileTag*>{&desc, &wtpt, &trc}) source.AddTag(t);
  ZOLProfileRef profile(source.Finish());
  ASSERT_TRUE(profile);

  // The gray curve is stored as 'curv', so asking for it as 'para' finds the tag but not the
  // wanted type.
  struct Case {
    uint32_t signature, wantedType;
    bool usable;
    const char* name;
  } cases[] = {{FourCC("wtpt"), FourCC("XYZ "), true, "same type"},
               {FourCC("kTRC"), FourCC("para"), false, "another type"},
               {FourCC("bkpt"), FourCC("XYZ "), false, "absent tag"}};
  for (const Case& c : cases) {
    CCloneTag clone(profile.get(), c.signature, c.wantedType);
    EXPECT_EQ(clone.usable != 0, c.usable) << c.name;
  }

  // The clones refer to the opened profile by plain pointer, so it is declared first and outlives
  // them.
  CCloneTag white(profile.get(), FourCC("wtpt"), FourCC("XYZ "));
  CCloneTag curve(profile.get(), FourCC("kTRC"), FourCC("curv"));
  // The comparison is with the tag object that was first written, so it covers writing, opening
  // and cloning together.
  EXPECT_EQ(ElementBytes(white), ElementBytes(wtpt));
  CProfileWriter copy(ctx, FourCC("mntr"), FourCC("GRAY"), FourCC("XYZ "), 0, &kDate);
  copy.AddTag(&desc);
  copy.AddTag(&white);
  copy.AddTag(&curve);
  ExpectReopens(copy, {&desc, &white, &curve});
}

TEST_F(WriterRoundTripTest, CloneRebuildsADescriptionOfAnotherTypeAsDesc) {
  CDescriptionMLUCTag mluc(ctx, "Version four text");
  CProfileWriter source(ctx, FourCC("mntr"), FourCC("GRAY"), FourCC("XYZ "), 0, &kDate);
  source.AddTag(&mluc);
  ZOLProfileRef profile(source.Finish());
  ASSERT_TRUE(profile);
  // Confirms that the source really holds 'mluc'. If it held 'desc', the clone below would be a
  // plain copy and the rebuilding would go untested.
  ASSERT_EQ(profile->GetTagType(FourCC("desc")), FourCC("mluc"));

  CCloneTag clone(profile.get(), FourCC("desc"), FourCC("desc"));
  ASSERT_TRUE(clone.usable);
  CDescriptionTag expected("Version four text", nullptr);
  // The rebuilt element must equal, byte for byte, a 'desc' tag made directly from the same ASCII
  // text.
  EXPECT_EQ(ElementBytes(clone), ElementBytes(expected));
  // The rebuilt tag reads back as the same text in a version-2 profile.
  CProfileWriter copy(ctx, FourCC("mntr"), FourCC("GRAY"), FourCC("XYZ "), 0, &kDate);
  copy.AddTag(&clone);
  ZOLProfileRef written(copy.Finish());
  ASSERT_TRUE(written);
  EXPECT_EQ(written->GetTagType(FourCC("desc")), FourCC("desc"));
  ZOLStringRef text(written->ReadTextTag(FourCC("desc")));
  ASSERT_TRUE(text);
  EXPECT_STREQ(text->ASCII(), "Version four text");
  // A wanted type other than 'desc' is never rebuilt.
  CCloneTag other(profile.get(), FourCC("desc"), FourCC("text"));
  EXPECT_FALSE(other.usable);
}

}  // namespace
