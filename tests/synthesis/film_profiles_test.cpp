// MakeDPX: film profiles found by description in the profile database of fresh folders, and the
// embedded printing-density profile when the database has none.
#include "synthesis/film_profiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/string.h"
#include "environment/database/database_fixture.h"
#include "profile/profile.h"
#include "support/context_fixture.h"
#include "support/lcms_oracle.h"
#include "synthesis/colour_model.h"
#include "synthesis/made_profile.h"
#include "synthesis/video_jpx_procs.h"

namespace zoltest {
namespace {

constexpr char kPrintingDensity[] = "Kodak 5218/7218 Printing Density (by Quenz)";
constexpr char kPreview2[] = "Kodak 2383 Theater Preview 2 (by Quenz)";
constexpr char kPreview[] = "Kodak 2383 Theater Preview (by Quenz)";

class FilmProfiles : public ContextTest {
 protected:
  // A profile file of the description in the shared profile folder; its bytes.
  std::vector<uint8_t> Install(const std::string& description, const std::string& file) {
    Fixture f;
    f.description = description;
    f.deviceClass = Sig("scnr");
    const std::vector<uint8_t> bytes = MakeFixture(f);
    DatabaseRoots::Write(roots.Shared() / file, bytes);
    return bytes;
  }
  std::vector<uint8_t> BytesOf(zol::ZOLProfile* p) {
    std::vector<uint8_t> b(p->ProfileSize());
    p->Read(0, b.size(), b.data());
    return b;
  }

  DatabaseRoots roots;
};

TEST_F(FilmProfiles, WithoutInstalledProfilesPrintingDensityIsEmbeddedAndPreviewIsMissing) {
  zol::ZOLProfile* density = nullptr;
  ASSERT_EQ(zol::MakeDPX(ctx, &density, Sig("ginp")), 0u);
  ASSERT_NE(density, nullptr);
  zol::ZOLProfileRef held(density);
  const MadeProfile made(density);
  EXPECT_EQ(made.HeaderU32(4), Sig("QUNZ"));
  EXPECT_EQ(made.HeaderU32(8), 0x04200000u);
  EXPECT_EQ(made.HeaderU32(12), Sig("scnr"));
  EXPECT_EQ(made.HeaderU32(16), Sig("RGB "));
  EXPECT_EQ(made.HeaderU32(20), Sig("XYZ "));
  EXPECT_EQ(made.HeaderU32(24), (2006u << 16) | 11u);
  EXPECT_EQ(made.HeaderU32(28), 21u << 16);
  EXPECT_EQ(made.HeaderU32(40), 0u);
  EXPECT_EQ(made.HeaderU32(64), 1u);
  EXPECT_EQ(made.HeaderU32(80), Sig("QUNZ"));
  // The profile carries its ID.
  EXPECT_EQ(std::vector<uint8_t>(made.bytes.begin() + 84, made.bytes.begin() + 100),
            ExpectedProfileID(made.bytes));
  const std::vector<uint32_t> order = {Sig("cprt"), Sig("desc"), Sig("A2B0"), Sig("A2B2"),
                                       Sig("A2B1"), Sig("B2A0"), Sig("B2A2"), Sig("B2A1"),
                                       Sig("wtpt"), Sig("tech")};
  EXPECT_EQ(made.Signatures(), order);
  EXPECT_EQ(made.Find(Sig("A2B0"))->offset, made.Find(Sig("A2B2"))->offset);
  EXPECT_EQ(made.Find(Sig("B2A0"))->offset, made.Find(Sig("B2A2"))->offset);
  EXPECT_EQ(made.U32(Sig("cprt"), 0), Sig("mluc"));
  EXPECT_EQ(made.U32(Sig("desc"), 0), Sig("mluc"));
  EXPECT_EQ(made.U32(Sig("tech"), 8), Sig("mpfs"));
  // wtpt (17.689437866210938, 18.346176147460938, 15.13385009765625) in s15Fixed16.
  EXPECT_EQ(made.U32(Sig("wtpt"), 8), 0x0011B07Fu);
  EXPECT_EQ(made.U32(Sig("wtpt"), 12), 0x0012589Fu);
  EXPECT_EQ(made.U32(Sig("wtpt"), 16), 0x000F2244u);
  zol::ZOLStringRef description(density->GetDescription());
  EXPECT_STREQ(description->ASCII(), kPrintingDensity);
  std::printf("[ figures  ] embedded printing-density profile: %zu bytes\n", made.bytes.size());
  EXPECT_TRUE(density->IsSceneReferred());

  // Forward: 1024-entry A curves, a 2x2x2 16-bit table, type-4 M curves, a matrix, identity B.
  for (uint32_t sig : {Sig("A2B0"), Sig("A2B1")}) {
    const model::LutElement lut(made, sig);
    EXPECT_EQ(lut.type, Sig("mAB "));
    EXPECT_EQ(model::FirstCurve(made, sig, lut.aOffset).word, 1024u);
    EXPECT_EQ(lut.grid[0] * 100 + lut.grid[1] * 10 + lut.grid[2], 222);
    EXPECT_EQ(lut.precision, 2);
    const model::CurveHead m = model::FirstCurve(made, sig, lut.mOffset);
    EXPECT_EQ(m.type, Sig("para"));
    EXPECT_EQ(m.word, 4u);
    EXPECT_EQ(lut.matrix.size(), 12u);
    EXPECT_EQ(model::FirstCurve(made, sig, lut.bOffset).word, 0u);
  }
  // Backward: identity B curves, a matrix, M curves (sampled for the perceptual element, the
  // 0.1 power for the colorimetric one), a table (larger for the perceptual element), A curves.
  const model::LutElement b2a0(made, Sig("B2A0")), b2a1(made, Sig("B2A1"));
  EXPECT_EQ(b2a0.type, Sig("mBA "));
  EXPECT_EQ(b2a1.type, Sig("mBA "));
  EXPECT_EQ(model::FirstCurve(made, Sig("B2A0"), b2a0.bOffset).word, 0u);
  EXPECT_EQ(model::FirstCurve(made, Sig("B2A1"), b2a1.bOffset).word, 0u);
  const model::CurveHead m0 = model::FirstCurve(made, Sig("B2A0"), b2a0.mOffset);
  EXPECT_EQ(m0.type, Sig("curv"));
  EXPECT_EQ(m0.word, 2048u);
  const model::CurveHead m1 = model::FirstCurve(made, Sig("B2A1"), b2a1.mOffset);
  EXPECT_EQ(m1.type, Sig("para"));
  EXPECT_EQ(m1.word, 0u);
  EXPECT_EQ(made.U32(Sig("B2A1"), b2a1.mOffset + 12), 6554u);  // gamma 0.100006103515625
  EXPECT_EQ(b2a1.grid[0], 2);
  EXPECT_GT(b2a0.grid[0], 2);
  EXPECT_NE(b2a0.aOffset, 0u);
  EXPECT_NE(b2a1.aOffset, 0u);

  // The same embedded profile again, as one object while it is held.
  zol::ZOLProfile* again = nullptr;
  ASSERT_EQ(zol::MakeDPX(ctx, &again, Sig("ginp")), 0u);
  EXPECT_EQ(again, density);
  again->Release();

  zol::ZOLProfile* preview = reinterpret_cast<zol::ZOLProfile*>(uintptr_t(1));
  EXPECT_EQ(zol::MakeDPX(ctx, &preview, Sig("gtht")), zol::kErrMisP);
  EXPECT_EQ(preview, nullptr);
}

TEST_F(FilmProfiles, InstalledProfilesAreFoundByTheirDescriptions) {
  const std::vector<uint8_t> density = Install(kPrintingDensity, "density.icc");
  const std::vector<uint8_t> older = Install(kPreview, "preview.icc");
  zol::ZOLProfile* p = nullptr;
  ASSERT_EQ(zol::MakeDPX(ctx, &p, Sig("ginp")), 0u);
  EXPECT_EQ(BytesOf(p), density);
  p->Release();
  // Only the older theater preview is installed: it is taken.
  ASSERT_EQ(zol::MakeDPX(ctx, &p, Sig("gtht")), 0u);
  EXPECT_EQ(BytesOf(p), older);
  p->Release();
}

TEST_F(FilmProfiles, TheNewerTheaterPreviewComesFirst) {
  Install(kPreview, "a-preview.icc");
  const std::vector<uint8_t> newer = Install(kPreview2, "b-preview2.icc");
  zol::ZOLProfile* p = nullptr;
  ASSERT_EQ(zol::MakeDPX(ctx, &p, Sig("gtht")), 0u);
  EXPECT_EQ(BytesOf(p), newer);
  p->Release();
}

TEST_F(FilmProfiles, OtherCodesAndNullResultsAreParameterErrors) {
  zol::ZOLProfile* p = reinterpret_cast<zol::ZOLProfile*>(uintptr_t(1));
  EXPECT_EQ(zol::MakeDPX(ctx, &p, Sig("r7hf")), zol::kErrParm);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(zol::MakeDPX(ctx, &p, 0), zol::kErrParm);
  EXPECT_EQ(zol::MakeDPX(ctx, nullptr, Sig("ginp")), zol::kErrParm);
}

#if ZOL_HAVE_LCMS2

// Little CMS reads the embedded profile: code values go to XYZ and back.
TEST_F(FilmProfiles, LittleCMSTakesTheEmbeddedProfileThereAndBack) {
  zol::ZOLProfile* density = nullptr;
  ASSERT_EQ(zol::MakeDPX(ctx, &density, Sig("ginp")), 0u);
  zol::ZOLProfileRef held(density);
  lcms::Profile p(BytesOf(density));
  ASSERT_TRUE(p);
  // From half a percent of the top exposure up: below it the sampled M curves of the
  // perceptual element are too coarse for the steep start of the 0.1 power.
  double worst = 0;
  for (int code = 340; code <= 1023; code += 17) {
    const float in[3] = {code / 1023.0f, (code * 0.8f) / 1023.0f, (code * 0.9f) / 1023.0f};
    for (auto [forward, backward] :
         {std::pair{cmsSigAToB1Tag, cmsSigBToA1Tag}, std::pair{cmsSigAToB0Tag, cmsSigBToA0Tag}}) {
      float xyz[3], back[3];
      ASSERT_TRUE(p.EvalTag(forward, in, xyz));
      ASSERT_TRUE(p.EvalTag(backward, xyz, back));
      for (int c = 0; c < 3; ++c) {
        worst = std::max(worst, std::fabs(back[c] - in[c]) * 1023.0);
        EXPECT_NEAR(back[c] * 1023.0, in[c] * 1023.0, 1.0) << code << " channel " << c;
      }
    }
  }
  std::printf("[ figures  ] printing density A2B -> B2A round trip: max %.3f codes of 1023\n",
              worst);
}

#endif  // ZOL_HAVE_LCMS2

}  // namespace
}  // namespace zoltest
