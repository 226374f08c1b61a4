// Facts answered on the profile: directions of use, colorants, model kinds, scene reference,
// over-range whites and the caches of the transform-based answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "core/exception.h"
#include "kernels/kernel_table.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/context_fixture.h"
#include "support/profile_bytes.h"

namespace zol {
namespace {

using namespace zoltest;

std::vector<uint8_t> Curve() { return Typed("curv", {0, 0, 0, 0, 0, 0, 0, 1, 1, 0}); }

std::vector<Tag> MatrixTRC(int32_t red[3], int32_t green[3], int32_t blue[3]) {
  return {{Sig("rXYZ"), XYZData(red[0], red[1], red[2])},
          {Sig("gXYZ"), XYZData(green[0], green[1], green[2])},
          {Sig("bXYZ"), XYZData(blue[0], blue[1], blue[2])},
          {Sig("rTRC"), Curve()},
          {Sig("gTRC"), Curve()},
          {Sig("bTRC"), Curve()}};
}

// A colorant table of the given PCS values.
std::vector<uint8_t> ColorantTable(const std::vector<std::pair<std::string, std::array<uint16_t, 3>>>& c) {
  std::vector<uint8_t> v = Typed("clrt", {0, 0, 0, 0});
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(c.size() >> s));
  for (const auto& [name, pcs] : c) {
    std::string n = name;
    n.resize(32, 'x');  // no terminator: the reader sets the last byte to 0
    v.insert(v.end(), n.begin(), n.end());
    for (uint16_t x : pcs) {
      v.push_back(uint8_t(x >> 8));
      v.push_back(uint8_t(x));
    }
  }
  return v;
}

class ProfileFactsTest : public ContextTest {
 protected:
  ZOLProfile* Open(const std::vector<uint8_t>& bytes) {
    kept_.push_back(bytes);
    return MakeMemoryProfileWrap(ctx, kept_.back().data(), uint32_t(bytes.size()));
  }
  ZOLProfile* Open(const std::vector<Tag>& tags, const HeaderFields& h) {
    return Open(MakeProfile(tags, h));
  }
  std::list<std::vector<uint8_t>> kept_;
};

TEST_F(ProfileFactsTest, DirectionsOfUseFollowClassTagsAndTheMatrix) {
  int32_t r[3] = {0x6FA2, 0x38F5, 0x0390}, g[3] = {0x6299, 0xB785, 0x18DA},
          b[3] = {0x24A0, 0x0F84, 0xB6CF};
  int32_t gEqualsR[3] = {0x6FA2, 0x38F5, 0x0390};
  HeaderFields mntr;
  HeaderFields link;
  link.deviceClass = Sig("link");
  HeaderFields abst;
  abst.deviceClass = Sig("abst");
  HeaderFields gray;
  gray.colorSpace = Sig("GRAY");
  HeaderFields named;
  named.deviceClass = Sig("nmcl");
  const std::vector<uint8_t> lut = Typed("mft2", std::vector<uint8_t>(40, 0));
  struct Case {
    const char* what;
    std::vector<Tag> tags;
    HeaderFields header;
    bool input, output;
  } cases[] = {
      {"matrix/TRC display", MatrixTRC(r, g, b), mntr, true, true},
      {"matrix/TRC with two equal colorants", MatrixTRC(r, gEqualsR, b), mntr, true, false},
      {"device link with A2B0", {{Sig("A2B0"), lut}}, link, true, false},
      {"device link with B2A0 only", {{Sig("B2A0"), lut}}, link, false, false},
      {"abstract with A2B0", {{Sig("A2B0"), lut}}, abst, true, false},
      {"display with A2B1 only", {{Sig("A2B1"), lut}}, mntr, true, false},
      {"display with B2A2 only", {{Sig("B2A2"), lut}}, mntr, false, true},
      {"gray with kTRC", {{Sig("kTRC"), Curve()}}, gray, true, true},
      {"RGB missing bTRC", {{Sig("rXYZ"), XYZData(1, 2, 3)}}, mntr, false, false},
      {"named colour class", {{Sig("A2B0"), lut}, {Sig("B2A0"), lut}}, named, false, false},
  };
  for (const Case& c : cases) {
    ZOLProfileRef p(Open(c.tags, c.header));
    EXPECT_EQ(p->IsInputCapable(), c.input) << c.what;
    EXPECT_EQ(p->IsOutputCapable(), c.output) << c.what;
  }
}

TEST_F(ProfileFactsTest, ModelKindsFollowSpaceAndTables) {
  const std::vector<uint8_t> lut = Typed("mft2", std::vector<uint8_t>(40, 0));
  HeaderFields rgb, gray, lab, n6;
  gray.colorSpace = Sig("GRAY");
  lab.colorSpace = Sig("Lab ");
  n6.colorSpace = Sig("6CLR");
  ZOLProfileRef matrixRGB(Open({{Sig("rTRC"), Curve()}}, rgb));
  ZOLProfileRef tableRGB(Open({{Sig("B2A1"), lut}}, rgb));
  ZOLProfileRef trcGray(Open({{Sig("kTRC"), Curve()}}, gray));
  ZOLProfileRef labSpace(Open({{Sig("A2B0"), lut}}, lab));
  ZOLProfileRef six(Open({{Sig("A2B0"), lut}}, n6));
  EXPECT_TRUE(matrixRGB->IsMatrixTRCRGB());
  EXPECT_FALSE(tableRGB->IsMatrixTRCRGB());
  EXPECT_TRUE(trcGray->IsTRCGray());
  EXPECT_FALSE(matrixRGB->IsTRCGray());
  EXPECT_TRUE(six->IsNColor());
  EXPECT_FALSE(labSpace->IsNColor());
}

TEST_F(ProfileFactsTest, OverRangeStartsAboveAWhiteOfOne) {
  HeaderFields h;
  struct Case {
    int32_t y;
    uint32_t code;
  } cases[] = {{0x10000, 0}, {0x10001, Sig("mwpy")}, {0xFFFF, 0}, {0x20000, Sig("mwpy")}};
  for (const Case& c : cases) {
    ZOLProfileRef p(Open({{Sig("wtpt"), XYZData(0xF6D6, c.y, 0xD32D)}}, h));
    EXPECT_EQ(p->GetOverRangeCode(), c.code) << c.y;
  }
}

TEST_F(ProfileFactsTest, SceneReferenceIsDecidedByImageStateWhiteOrDescription) {
  auto ciis = [](const char (&state)[5]) {
    std::vector<uint8_t> v = Typed("sig ", {0, 0, 0, 0});
    for (char ch : std::string(state, 4)) v.push_back(uint8_t(ch));
    return v;
  };
  auto desc = [](const std::string& text) {
    std::vector<uint8_t> v = Typed("desc", {0, 0, 0, 0, 0, 0, 0, uint8_t(text.size() + 1)});
    v.insert(v.end(), text.begin(), text.end());
    v.resize(v.size() + 1 + 4 + 4 + 3 + 67, 0);
    return v;
  };
  HeaderFields rgb, cmyk;
  cmyk.colorSpace = Sig("CMYK");
  const std::vector<uint8_t> white = XYZData(0xF6D6, 0x10000, 0xD32D);
  struct Case {
    const char* what;
    std::vector<Tag> tags;
    HeaderFields h;
    bool scene;
  } cases[] = {
      {"'scoe' with a white of 1.0", {{Sig("ciis"), ciis("scoe")}, {Sig("wtpt"), white}}, rgb,
       true},
      {"'rhoc' with an HDTV description",
       {{Sig("ciis"), ciis("rhoc")}, {Sig("desc"), desc("HDTV (Rec. 709) 16-235")}}, rgb, false},
      {"HDTV description, no image state",
       {{Sig("desc"), desc("HDTV (Rec. 709) 16-235")}, {Sig("wtpt"), white}}, rgb, true},
      {"white above 1.0", {{Sig("wtpt"), XYZData(0xF6D6, 0x10001, 0xD32D)}}, rgb, true},
      {"plain display", {{Sig("desc"), desc("My display")}, {Sig("wtpt"), white}}, rgb, false},
      {"not RGB", {{Sig("ciis"), ciis("scoe")}}, cmyk, false},
  };
  for (const Case& c : cases) {
    ZOLProfileRef p(Open(c.tags, c.h));
    EXPECT_EQ(p->IsSceneReferred(), c.scene) << c.what;
  }
}

TEST_F(ProfileFactsTest, ColorantTablesInXYZAreConvertedToLab) {
  BuildKernelTable(false);
  HeaderFields rgbXYZ;
  rgbXYZ.pcs = Sig("XYZ ");
  // u1.15 XYZ: the D50 white and the D50 XYZ of sRGB's red and blue primaries.
  auto e = [](double v) { return uint16_t(std::lround(v * 32768)); };
  ZOLProfileRef p(Open({{Sig("clrt"), ColorantTable({{"W", {e(0.9642), e(1.0), e(0.8249)}},
                                                     {"R", {e(0.4361), e(0.2225), e(0.0139)}},
                                                     {"B", {e(0.1431), e(0.0606), e(0.7141)}}})}},
                       rgbXYZ));
  ZOLProfileColorants out{};
  ASSERT_TRUE(p->ReadColorantTable(&out));
  // 'plab': L* 0..100 as 0..255, a* and b* + 128; the Lab of the three colours by the CIE
  // formulas, within 2 units.
  const double lab[3][3] = {{100, 0, 0}, {54.29, 80.81, 69.89}, {29.57, 68.30, -112.03}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(out.entries[i].lab[1], lab[i][0] * 255 / 100, 2) << i;
    EXPECT_NEAR(out.entries[i].lab[2], lab[i][1] + 128, 2) << i;
    EXPECT_NEAR(out.entries[i].lab[3], std::max(lab[i][2] + 128, 0.0), 2) << i;
  }
}

TEST_F(ProfileFactsTest, ColorantTablesAreUsedOnlyWhenTheyMatchTheSpace) {
  HeaderFields rgbLab;
  rgbLab.pcs = Sig("Lab ");
  ZOLProfileRef p(Open({{Sig("clrt"), ColorantTable({{"R", {65535, 0, 32896}},
                                                     {"G", {257, 128, 129}},
                                                     {"B", {0, 65535, 256}}})}},
                       rgbLab));
  ZOLProfileColorants out;
  std::memset(&out, 0xAB, sizeof out);
  ASSERT_TRUE(p->ReadColorantTable(&out));
  EXPECT_EQ(out.count, 3u);
  EXPECT_EQ(std::string(out.entries[0].name), std::string(31, 'x').replace(0, 1, "R"));
  // (v + 128) / 257 for each of L, a, b; the pad byte stays as it was.
  const uint8_t expected[3][3] = {{255, 0, 128}, {1, 0, 1}, {0, 255, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out.entries[i].lab[0], 0xAB);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out.entries[i].lab[1 + c], expected[i][c]) << i;
  }

  // Three colorants on a CMYK profile do not match it: the table is ignored and the names of
  // the space are written before the Lab values (which need a transform) are asked for.
  HeaderFields cmyk;
  cmyk.colorSpace = Sig("CMYK");
  cmyk.deviceClass = Sig("prtr");
  ZOLProfileRef q(Open({{Sig("clrt"), ColorantTable({{"A", {0, 0, 0}}, {"B", {0, 0, 0}},
                                                     {"C", {0, 0, 0}}})}},
                       cmyk));
  std::memset(&out, 0, sizeof out);
  EXPECT_FALSE(q->ReadColorantTable(&out));
  EXPECT_EQ(out.count, 0u);
  const uint32_t status = GuardStatus([&] { q->GetColorants(&out); });
  EXPECT_NE(status, 0u);
  EXPECT_EQ(out.count, 4u);
  const char* names[] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(out.entries[i].name, names[i]);
}

TEST_F(ProfileFactsTest, ColorantsOfSpacesWithoutAnEightBitLayoutAreNamedThenRefused) {
  HeaderFields lab;
  lab.colorSpace = Sig("Lab ");
  lab.deviceClass = Sig("spac");
  ZOLProfileRef p(Open({{Sig("wtpt"), XYZData(1, 2, 3)}}, lab));
  ZOLProfileColorants out{};
  EXPECT_EQ(GuardStatus([&] { p->GetColorants(&out); }), kErrUSpc);
  ASSERT_EQ(out.count, 3u);
  EXPECT_STREQ(out.entries[0].name, "Colorant 1");
  EXPECT_STREQ(out.entries[2].name, "Colorant 3");

  HeaderFields link;
  link.deviceClass = Sig("link");
  ZOLProfileRef l(Open({{Sig("wtpt"), XYZData(1, 2, 3)}}, link));
  EXPECT_EQ(GuardStatus([&] { l->GetColorants(&out); }), kErrBPro);
}

TEST_F(ProfileFactsTest, BlackPointsAreCachedPerRoleIntentAndOptions) {
  HeaderFields absolute;
  absolute.intent = 3;
  ZOLProfileRef p(Open({{Sig("wtpt"), XYZData(1, 2, 3)}}, absolute));
  // Absolute colorimetric needs no black point: 0, and the cache stays empty.
  EXPECT_EQ(p->GetSourceBlackPoint(3, 0, 0), 0u);
  EXPECT_EQ(p->GetSourceBlackPoint(4, 0, 0), 0u);  // 4: the header's intent, here 3
  EXPECT_EQ(p->sourceBlackPoint.valid, 0u);

  // A remembered answer is given back for the same intent and options only.
  p->sourceBlackPoint = {1, 1234, 7, 8, 1};
  EXPECT_EQ(p->GetSourceBlackPoint(1, 7, 8), 1234u);
  EXPECT_EQ(p->GetSourceBlackPoint(0x101, 7, 8), 1234u);  // only the low three bits count
  EXPECT_NE(GuardStatus([&] { p->GetSourceBlackPoint(1, 7, 9); }), 0u);  // recomputed
  EXPECT_EQ(p->sourceBlackPoint.blackL, 1234u);  // a failed detection stores nothing

  // The destination role reads bits 8 to 10 when bit 15 is set.
  p->destinationBlackPoint = {1, 999, 0, 0, 2};
  EXPECT_EQ(p->GetDestinationBlackPoint(0x8000 | (2 << 8) | 1, 0, 0), 999u);
  EXPECT_EQ(p->GetDestinationBlackPoint(2, 0, 0), 999u);
  EXPECT_NE(GuardStatus([&] { p->GetDestinationBlackPoint(0x8000 | (1 << 8) | 2, 0, 0); }), 0u);
}

TEST_F(ProfileFactsTest, HeaderIntentsAboveAbsoluteSelectPerceptual) {
  for (uint32_t intent : {4u, 7u, 0x12345678u}) {
    HeaderFields h;
    h.intent = intent;
    ZOLProfileRef p(Open({{Sig("wtpt"), XYZData(1, 2, 3 + int32_t(intent & 0xFF))}}, h));
    p->sourceBlackPoint = {1, 4321, 0, 0, 0};
    p->destinationBlackPoint = {1, 2468, 0, 0, 0};
    EXPECT_EQ(p->GetSourceBlackPoint(4, 0, 0), 4321u) << intent;
    EXPECT_EQ(p->GetDestinationBlackPoint(4, 0, 0), 2468u) << intent;
  }
}

TEST_F(ProfileFactsTest, TriStatesAnswerFromTheCacheAndStayUnknownAfterAnError) {
  HeaderFields h;
  ZOLProfileRef p(Open({{Sig("wtpt"), XYZData(1, 2, 3)}}, h));
  struct Case {
    const char* what;
    uint32_t ZOLProfile::*state;
    bool (ZOLProfile::*ask)();
  } cases[] = {
      {"ColorMatch RGB", &ZOLProfile::likeColorMatchRGB, &ZOLProfile::IsColorMatchRGBLike},
      {"sRGB", &ZOLProfile::likeSRGB, &ZOLProfile::IsSRGBLike},
      {"ink black", &ZOLProfile::canSimulateInkBlack, &ZOLProfile::CanSimulateInkBlack},
  };
  ZOLProfile* raw = p.get();
  // The profile has no transform: the tests that need one fail, and an error leaves the state
  // unknown. Paper white needs only the white; a profile without a transform is no display
  // profile. Those answer and keep their answer.
  EXPECT_TRUE(raw->CanSimulatePaperWhite());
  EXPECT_EQ(raw->canSimulatePaperWhite, 1u);
  EXPECT_FALSE(raw->IsValidMonitorProfile());
  EXPECT_EQ(raw->validMonitorProfile, 2u);
  for (const Case& c : cases) {
    EXPECT_NE(GuardStatus([&] { (raw->*c.ask)(); }), 0u) << c.what;
    EXPECT_EQ(raw->*c.state, 0u) << c.what;
    raw->*c.state = 1;
    EXPECT_TRUE((raw->*c.ask)()) << c.what;
    raw->*c.state = 2;
    EXPECT_FALSE((raw->*c.ask)()) << c.what;
  }
  // Zero-is-white: CMYK without a transform; other spaces that need none answer no.
  HeaderFields cmyk;
  cmyk.colorSpace = Sig("CMYK");
  ZOLProfileRef c(Open({{Sig("wtpt"), XYZData(1, 2, 4)}}, cmyk));
  EXPECT_TRUE(c->IsZeroWhite());
  EXPECT_EQ(c->zeroIsWhite, 1u);
  EXPECT_FALSE(p->IsZeroWhite());
  EXPECT_EQ(p->zeroIsWhite, 2u);
  // Gray inversion is remembered with the key it was computed for.
  p->grayInverted = 1;
  p->grayInvertedIntent = 2;
  p->grayInvertedOption = 5;
  EXPECT_TRUE(p->IsGrayInverted(2, 5));
  // Another key asks again: a profile that is not gray is never inverted, and the new answer
  // replaces the remembered one.
  EXPECT_FALSE(p->IsGrayInverted(1, 5));
  EXPECT_EQ(p->grayInverted, 2u);
  EXPECT_EQ(p->grayInvertedIntent, 1u);
}

TEST_F(ProfileFactsTest, FlatXYZIsRecognisedByItsFingerprint) {
  ZOLProfileRef flat(MakeBuiltInFlatXYZProfile(ctx));
  ZOLProfileRef pcs(MakeBuiltInPCSXYZProfile(ctx));
  ASSERT_TRUE(flat && pcs);
  EXPECT_TRUE(flat->IsFlatXYZ());
  EXPECT_FALSE(pcs->IsFlatXYZ());
  EXPECT_EQ(ctx->FlatXYZFingerprint(), flat->GetFingerprint());
}

}  // namespace
}  // namespace zol
