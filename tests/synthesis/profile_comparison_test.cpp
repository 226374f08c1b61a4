// Profile comparison and queries: equivalence by fingerprint, matching by source IDs, the
// match cache and sampling, the sample tolerances, the single-profile queries, and the linear
// RGB maker that stands on the CalRGB extraction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/string.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/calrgb_record.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/profile_bytes.h"
#include "synthesis/maker_procs.h"
#include "synthesis/model_extraction.h"
#include "synthesis/profile_comparison.h"
#include "transform/transform.h"
#include "transform/transform_services.h"
#include "zol/fourcc.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLProfile;
using zol::ZOLProfileRef;
using zol::ZOLTransformRef;

class ProfileComparison : public ContextTest {
 protected:
  ZOLProfileRef Gray(double gamma, double whiteX) {
    ZOLCalGray g{};
    g.gamma = gamma;
    g.white[0] = whiteX, g.white[1] = 1.0, g.white[2] = 0.8249;
    ZOLProfile* p = nullptr;
    EXPECT_EQ(zol::MakeCalGray(ctx, &p, &g, 1, nullptr), 0u);
    return ZOLProfileRef(p);
  }
  // The same profile with its header class replaced.
  ZOLProfileRef WithClass(ZOLProfile* p, uint32_t deviceClass) {
    ZOLProfileHeader h = p->Header();
    h.deviceClass = deviceClass;
    return ZOLProfileRef(p->EditHeader(&h));
  }
  uint32_t Match(ZOLProfile* a, ZOLProfile* b) {
    uint32_t answer = 7;
    EXPECT_EQ(zol::ProfilesMatch(ctx, a, b, &answer), 0u);
    return answer;
  }
};

TEST_F(ProfileComparison, EquivalenceIsIdentityOrEqualFingerprints) {
  ZOLProfileRef srgb(zol::MakeBuiltInSRGBProfile(ctx)), apple(zol::MakeBuiltInAppleRGBProfile(ctx));
  ZOLProfileRef gray = Gray(2.2, 0.9642);
  // A changed description leaves the fingerprint alone.
  const char text[] = "desc\0\0\0\0\0\0\0\x06other\0";
  std::vector<uint8_t> desc(text, text + sizeof text - 1);
  desc.resize(desc.size() + 67 + 4, 0);
  ZOLProfileRef renamed(srgb->EditTag(FourCC("desc"), uint32_t(desc.size()), desc.data()));
  const struct {
    ZOLProfile *a, *b;
    uint32_t answer;
  } cases[] = {{srgb.get(), srgb.get(), 1},
               {srgb.get(), renamed.get(), 1},
               {srgb.get(), apple.get(), 0},
               {srgb.get(), gray.get(), 0}};
  for (const auto& c : cases) {
    uint32_t answer = 7;
    ASSERT_EQ(zol::ProfilesEquivalent(ctx, c.a, c.b, &answer), 0u);
    EXPECT_EQ(answer, c.answer);
  }
  EXPECT_EQ(zol::ProfilesEquivalent(ctx, srgb.get(), apple.get(), nullptr), zol::kErrParm);
  uint32_t answer = 7;
  EXPECT_NE(zol::ProfilesEquivalent(ctx, srgb.get(), reinterpret_cast<ZOLProfile*>(&answer),
                                    &answer),
            0u);
  EXPECT_EQ(answer, 0u);
}

TEST_F(ProfileComparison, MatchingByIdentitySourceIDsCacheAndSampling) {
  ZOLProfileRef srgb(zol::MakeBuiltInSRGBProfile(ctx)), apple(zol::MakeBuiltInAppleRGBProfile(ctx));
  // A profile that records sRGB's ID as its source matches it whatever its data.
  uint8_t id[16];
  srgb->GetOriginalProfileID(id);
  std::vector<uint8_t> qz01 = {'d', 'a', 't', 'a', 0, 0, 0, 0};
  qz01.insert(qz01.end(), id, id + 16);
  ZOLProfileRef derived(apple->AddTag(FourCC("QZ01"), uint32_t(qz01.size()), qz01.data()));
  EXPECT_EQ(Match(srgb.get(), derived.get()), 1u);
  EXPECT_EQ(Match(srgb.get(), apple.get()), 0u);

  // Gray: two displays of equal curves match, a display and a printer never do.
  ZOLProfileRef a = Gray(2.2, 0.9642), b = Gray(2.2, 0.9640);
  ZOLProfileRef printer = WithClass(b.get(), FourCC("prtr"));
  EXPECT_EQ(Match(a.get(), b.get()), 1u);
  EXPECT_EQ(Match(a.get(), printer.get()), 0u);
  EXPECT_EQ(Match(printer.get(), a.get()), 0u);
  EXPECT_EQ(Match(a.get(), Gray(1.0, 0.9642).get()), 0u);

  // The answer is remembered by the second profile under the first one's fingerprint: a
  // planted answer comes back in that order, the reversed order samples again.
  b->CacheMatch(a->GetFingerprint(), false);
  EXPECT_EQ(Match(a.get(), b.get()), 0u);
  EXPECT_EQ(Match(b.get(), a.get()), 1u);
}

TEST(CompareSamples, TheTolerancesOfEachSpace) {
  const struct {
    uint32_t space;
    uint16_t a[4], b[4];
    bool differ;
  } cases[] = {
      {FourCC("CMYK"), {1000, 0, 0, 0}, {1655, 0, 0, 0}, false},
      {FourCC("CMYK"), {1000, 0, 0, 0}, {1656, 0, 0, 0}, true},
      {FourCC("CMYK"), {0, 0, 0, 32768}, {0, 0, 0, 32112}, true},
      {FourCC("RGB "), {0, 100, 100, 100}, {0, 755, 100, 100}, false},
      {FourCC("RGB "), {0, 100, 100, 100}, {0, 100, 100, 756}, true},
      // Lab: dL^2 / 6 + da^2 + db^2 against 65536.
      {FourCC("Lab "), {0, 1000, 16384, 16384}, {0, 1627, 16384, 16384}, false},
      {FourCC("Lab "), {0, 1000, 16384, 16384}, {0, 1628, 16384, 16384}, true},
      {FourCC("Lab "), {0, 1000, 16384, 16384}, {0, 1000, 16640, 16384}, false},
      {FourCC("Lab "), {0, 1000, 16384, 16384}, {0, 1000, 16641, 16384}, true},
      {FourCC("XYZ "), {0, 0, 0, 0}, {0, 30000, 30000, 30000}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zol::CompareSamples(c.a, c.b, c.space, 1), c.differ)
        << std::string(reinterpret_cast<const char*>(&c.space), 4) << " " << c.b[0] << " "
        << c.b[1] << " " << c.b[3];
  const uint16_t g1[2] = {100, 755}, g2[2] = {100, 756};
  EXPECT_FALSE(zol::CompareSamples(g1, g2 + 0, FourCC("GRAY"), 1));
  EXPECT_FALSE(zol::CompareSamples(g1 + 1, g1 + 0, FourCC("GRAY"), 1));
  EXPECT_TRUE(zol::CompareSamples(g2 + 1, g1 + 0, FourCC("GRAY"), 1));
}

TEST_F(ProfileComparison, QueriesAtTheirThresholds) {
  ZOLProfileRef srgb(zol::MakeBuiltInSRGBProfile(ctx));
  // Paper white: the media white's Y below 0.99 of the illuminant's, truncated (64880).
  const int32_t illuminantY = srgb->Header().illuminant[1];
  const int32_t limit = int32_t(illuminantY * 0.99);
  for (int32_t y : {limit - 1, limit}) {
    std::vector<uint8_t> wtpt = {'X', 'Y', 'Z', ' ', 0, 0, 0, 0};
    for (int32_t v : {0xF6D6, y, 0xD32D})
      for (int s = 24; s >= 0; s -= 8) wtpt.push_back(uint8_t(uint32_t(v) >> s));
    ZOLProfileRef p(srgb->EditTag(FourCC("wtpt"), uint32_t(wtpt.size()), wtpt.data()));
    uint32_t answer = 7;
    ASSERT_EQ(zol::QueryProfile(ctx, p.get(), FourCC("spPW"), &answer), 0u);
    EXPECT_EQ(answer, y < limit ? 1u : 0u) << y;
  }
  // Ink black: a relative colorimetric black above L 327.
  for (uint16_t black : {327, 328}) {
    ZOLProfileRef p = Gray(2.2, 0.9642);
    p->sourceBlackPoint = {1, black, 0, 0, 1};
    uint32_t answer = 7;
    ASSERT_EQ(zol::QueryProfile(ctx, p.get(), FourCC("spIK"), &answer), 0u);
    EXPECT_EQ(answer, black > 327 ? 1u : 0u) << black;
  }
  // Display profiles: sRGB passes; a fingerprint that failed before fails at once.
  uint32_t answer = 7;
  ASSERT_EQ(zol::QueryProfile(ctx, srgb.get(), FourCC("vMon"), &answer), 0u);
  EXPECT_EQ(answer, 1u);
  ZOLProfileRef apple(zol::MakeBuiltInAppleRGBProfile(ctx));
  ctx->monitorCheckMemo = apple->GetFingerprint();
  ASSERT_EQ(zol::QueryProfile(ctx, apple.get(), FourCC("vMon"), &answer), 0u);
  EXPECT_EQ(answer, 0u);
  // A printer profile is no display profile.
  ZOLProfileRef cmyk(zol::MakeBuiltInMbt9Profile(ctx));
  ASSERT_EQ(zol::QueryProfile(ctx, cmyk.get(), FourCC("vMon"), &answer), 0u);
  EXPECT_EQ(answer, 0u);
  // Zero is white for inks, not for RGB.
  ASSERT_EQ(zol::QueryProfile(ctx, cmyk.get(), FourCC("enW0"), &answer), 0u);
  EXPECT_EQ(answer, 1u);
  ASSERT_EQ(zol::QueryProfile(ctx, srgb.get(), FourCC("enW0"), &answer), 0u);
  EXPECT_EQ(answer, 0u);
  // Unknown queries leave the answer alone; a missing answer is 'parm'.
  answer = 7;
  EXPECT_EQ(zol::QueryProfile(ctx, srgb.get(), FourCC("what"), &answer), zol::kErrUQry);
  EXPECT_EQ(answer, 7u);
  EXPECT_EQ(zol::QueryProfile(ctx, srgb.get(), FourCC("vMon"), nullptr), zol::kErrParm);
}

// A 256-entry linear 'curv' that ends at top (of full scale).
std::vector<uint8_t> LinearCurveTo(uint16_t top) {
  std::vector<uint8_t> rest = {0, 0, 0, 0, 0, 0, 1, 0};  // reserved, then 256 entries
  for (int i = 0; i < 256; ++i) {
    const uint16_t v = uint16_t(std::lround(i / 255.0 * top));
    rest.push_back(uint8_t(v >> 8));
    rest.push_back(uint8_t(v));
  }
  return Typed("curv", rest);
}

TEST_F(ProfileComparison, DisplayTestHoldsTheWhiteBackToLab) {
  // The device white comes back to L >= 31868 (L* 97.25, Y 0.93 of the white: a curve ending
  // near 60900) or the profile is no display profile;
  // a failure is remembered by fingerprint.
  const struct {
    uint16_t top;  // the curve's end, Y of the device white
    uint32_t answer;
  } cases[] = {{65535, 1}, {61500, 1}, {60500, 0}, {40000, 0}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> curve = LinearCurveTo(c.top);
    ZOLProfileRef p(
        Gray(1.0, 0.9642)->EditTag(FourCC("kTRC"), uint32_t(curve.size()), curve.data()));
    ctx->monitorCheckMemo = 0;
    uint32_t answer = 7;
    ASSERT_EQ(zol::QueryProfile(ctx, p.get(), FourCC("vMon"), &answer), 0u) << c.top;
    EXPECT_EQ(answer, c.answer) << c.top;
    EXPECT_EQ(ctx->monitorCheckMemo, c.answer ? 0u : p->GetFingerprint()) << c.top;
  }
}

TEST_F(ProfileComparison, LinearRGBKeepsThePrimariesAndTheName) {
  ZOLProfile* source = nullptr;
  const ZOLCalRGB record = SRGBRecord(1.8, 2.2, 2.4, 0.01);
  ASSERT_EQ(zol::MakeCalRGB(ctx, &source, &record, 1, nullptr), 0u);
  ZOLProfileRef held(source);
  ZOLProfile* linear = nullptr;
  ASSERT_EQ(zol::MakeLinearRGB(ctx, source, &linear, nullptr), 0u);
  ZOLProfileRef linearHeld(linear);
  ZOLCalRGB a{}, b{};
  uint32_t exact = 0;
  ASSERT_EQ(zol::ExtractCalRGB(ctx, source, &a, &exact), 0u);
  ASSERT_EQ(zol::ExtractCalRGB(ctx, linear, &b, &exact), 0u);
  EXPECT_EQ(exact, 1u);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(b.gamma[c], 1.0, 1e-3);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(b.matrix[i], a.matrix[i], 0.002) << i;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(b.black[i], 0.0, 1e-4);
  zol::ZOLStringRef d(linear->GetDescription()), s(source->GetDescription());
  EXPECT_EQ(std::string(d->ASCII()), std::string(s->ASCII()) + " (linear)");
  EXPECT_FALSE(linear->IsSceneReferred());

  // A scene-referred source gives a scene-referred result.
  const uint8_t ciis[12] = {'s', 'i', 'g', ' ', 0, 0, 0, 0, 's', 'c', 'o', 'e'};
  ZOLProfileRef scene(source->AddTag(FourCC("ciis"), sizeof ciis, ciis));
  ZOLProfile* sceneLinear = nullptr;
  ASSERT_EQ(zol::MakeLinearRGB(ctx, scene.get(), &sceneLinear, nullptr), 0u);
  ZOLProfileRef sceneHeld(sceneLinear);
  EXPECT_TRUE(sceneLinear->IsSceneReferred());

  // Gray is refused and the result cleared.
  ZOLProfileRef gray = Gray(2.2, 0.9642);
  ZOLProfile* none = reinterpret_cast<ZOLProfile*>(&exact);
  EXPECT_EQ(zol::MakeLinearRGB(ctx, gray.get(), &none, nullptr), zol::kErrUPro);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace zoltest
