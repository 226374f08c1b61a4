// The built-in profile catalogue: header facts of every embedded profile against the catalogue
// (and against Little CMS reading the same bytes), the code tables, sharing while referenced,
// and the colorants of the matrix profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/string.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/builtin_header.h"
#include "support/context_fixture.h"
#include "support/profile_bytes.h"

#if ZOL_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace zol {
namespace {

using namespace zoltest;

// The catalogue's entries for the profiles that are embedded.
struct Entry {
  const char* code;
  const char* description;
  const char* deviceClass;
  const char* space;
  const char* pcs;
  uint32_t size;
  const char* platform;  // "" for none
  std::vector<const char*> tags;
};

const std::vector<Entry>& Catalogue() {
  static const std::vector<Entry> entries = {
      {"LD50", "Lab D50", "spac", "Lab ", "Lab ", 1972, "APPL", {"cprt", "desc", "wtpt", "A2B0", "B2A0"}},
      {"pXYZ", "PCS XYZ", "spac", "XYZ ", "XYZ ", 612, "APPL", {"cprt", "desc", "wtpt", "A2B0", "B2A0"}},
      {"fXYZ", "Flat XYZ", "spac", "XYZ ", "XYZ ", 612, "APPL", {"cprt", "desc", "wtpt", "A2B0", "B2A0"}},
      {"aRGB", "Apple RGB", "mntr", "RGB ", "XYZ ", 552, "APPL",
       {"desc", "cprt", "wtpt", "bkpt", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"}},
      {"QZ98", "Quenz RGB (1998)", "mntr", "RGB ", "XYZ ", 560, "APPL",
       {"desc", "cprt", "wtpt", "bkpt", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"}},
      {"cmat", "ColorMatch RGB", "mntr", "RGB ", "XYZ ", 560, "APPL",
       {"desc", "cprt", "wtpt", "bkpt", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"}},
      {"lrRG", "Linear ROMM-RGB", "mntr", "RGB ", "XYZ ", 496, "",
       {"desc", "cprt", "wtpt", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"}},
      {"GG18", "Gray Gamma 1.8", "mntr", "GRAY", "XYZ ", 408, "APPL", {"desc", "cprt", "wtpt", "bkpt", "kTRC"}},
      {"GG22", "Gray Gamma 2.2", "mntr", "GRAY", "XYZ ", 408, "APPL", {"desc", "cprt", "wtpt", "bkpt", "kTRC"}},
  };
  return entries;
}

uint32_t Code(const char* s) { return FourCCFromText(s); }

class BuiltInProfilesTest : public ContextTest {};

TEST_F(BuiltInProfilesTest, EveryEmbeddedProfileHasTheCataloguesHeader) {
  for (const Entry& e : Catalogue()) {
    ZOLProfileRef p(MakeBuiltInProfile(ctx, Code(e.code)));
    ASSERT_TRUE(p) << e.code;
    ExpectCatalogueHeader(*p.get(), e.code, e.size, e.deviceClass, e.space, e.pcs, e.description);
    const ZOLProfileHeader& h = p->Header();
    EXPECT_EQ(h.platform, *e.platform ? Code(e.platform) : 0u) << e.code;
    EXPECT_EQ(h.cmm, Code("QUNZ")) << e.code;
    EXPECT_EQ(h.creator, Code("QUNZ")) << e.code;
    EXPECT_EQ(std::vector<uint8_t>(h.profileID, h.profileID + 16), std::vector<uint8_t>(16, 0))
        << e.code << ": version-2 profiles carry an ID of zeros";
    ASSERT_EQ(p->TagCount(), e.tags.size()) << e.code;
    for (const char* tag : e.tags) EXPECT_NE(p->FindTagEntry(Code(tag)), nullptr) << e.code << tag;
    ZOLStringRef copyright(p->GetCopyright());
    EXPECT_NE(copyright->ASCII(), nullptr) << e.code;
  }
  // The 16-bit twin of Lab D50.
  ZOLProfileRef lab16(MakeBuiltInLabD50Profile(ctx, 1));
  ASSERT_TRUE(lab16);
  EXPECT_EQ(lab16->ProfileSize(), 488u);
  EXPECT_EQ(lab16->GetTagType(Code("A2B0")), Code("mft2"));
  ZOLProfileRef lab8(MakeBuiltInLabD50Profile(ctx, 0));
  EXPECT_EQ(lab8->GetTagType(Code("A2B0")), Code("mft1"));
}

TEST_F(BuiltInProfilesTest, GammaCurvesAndWhitesAreTheCataloguesNumbers) {
  struct Gamma {
    const char* code;
    const char* tag;
    uint16_t gamma;
  } gammas[] = {{"aRGB", "rTRC", 0x01CD}, {"QZ98", "gTRC", 0x0233}, {"cmat", "bTRC", 0x01CD},
                {"lrRG", "rTRC", 0x0100}, {"GG18", "kTRC", 0x01CD}, {"GG22", "kTRC", 0x0233}};
  for (const Gamma& g : gammas) {
    ZOLProfileRef p(MakeBuiltInProfile(ctx, Code(g.code)));
    const ZOLProfileTagEntry* e = p->FindTagEntry(Code(g.tag));
    ASSERT_NE(e, nullptr) << g.code;
    ASSERT_EQ(e->size, 14u) << g.code;
    uint8_t bytes[14];
    p->Read(e->offset, sizeof bytes, bytes);
    EXPECT_EQ(BE32(bytes), Sig("curv")) << g.code;
    EXPECT_EQ(BE32(bytes + 8), 1u) << g.code;
    EXPECT_EQ(BE16(bytes + 12), g.gamma) << g.code;
  }
  int32_t white[3];
  ZOLProfileRef gray(MakeBuiltInProfile(ctx, Code("GG22")));
  gray->GetMediaWhitePoint(white);
  EXPECT_EQ(white[0], 0xF354);
  EXPECT_EQ(white[1], 0x10000);
  EXPECT_EQ(white[2], 0x116CF);
}

TEST_F(BuiltInProfilesTest, MatrixProfilesColorantsSumToTheD50White) {
  for (const char* code : {"aRGB", "QZ98", "cmat", "lrRG"}) {
    ZOLProfileRef p(MakeBuiltInProfile(ctx, Code(code)));
    int32_t sum[3] = {0, 0, 0};
    for (const char* tag : {"rXYZ", "gXYZ", "bXYZ"}) {
      int32_t xyz[3];
      ASSERT_TRUE(p->ReadXYZTag(Code(tag), xyz)) << code;
      for (int i = 0; i < 3; ++i) sum[i] += xyz[i];
    }
    // D50 as 0.9642, 1.0, 0.8249 in s15.16; the tables round each colorant.
    const double d50[3] = {0.9642, 1.0, 0.8249};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(sum[i] / 65536.0, d50[i], 3e-4) << code << i;
    EXPECT_TRUE(p->IsInputCapable()) << code;
    EXPECT_TRUE(p->IsOutputCapable()) << code;
    EXPECT_TRUE(p->IsMatrixTRCRGB()) << code;
  }
}

TEST_F(BuiltInProfilesTest, AProfileIsSharedWhileReferencedAndParsedAgainAfter) {
  ZOLProfileRef first(MakeBuiltInProfile(ctx, Code("cmat")));
  ZOLProfileRef second(MakeBuiltInColorMatchRGBProfile(ctx));
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first->RefCount(), 2u);
  second.Reset(nullptr);
  first.Reset(nullptr);
  ZOLProfileRef again(MakeBuiltInProfile(ctx, Code("cmat")));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->RefCount(), 1u);
}

TEST_F(BuiltInProfilesTest, CodesOutsideTheCatalogueAnswerNoProfile) {
  for (const char* code : {"none", "mbt4", "MBT5", "LD5O", "grgb", "SRGB", "dg10"})
    EXPECT_EQ(MakeBuiltInProfile(ctx, Code(code)), nullptr) << code;
  // The video codes go to the video profile maker.
  ZOLProfileRef video(MakeBuiltInProfile(ctx, Code("r7hf")));
  ASSERT_TRUE(video);
  EXPECT_EQ(video->Header().version, 0x04200000u);
}

TEST_F(BuiltInProfilesTest, CodeTablesListTheirCodesInOrderAndCheckTheIndex) {
  const char* listed[] = {"LD50", "sRGB", "aRGB", "QZ98", "cmat", "GG18", "GG22",
                          "DG10", "DG15", "DG20", "DG25", "DG30", "mbt5", "mbt9"};
  const char* unlisted[] = {"sGra", "rRGB", "esRG", "sYC8", "esY8"};
  ASSERT_EQ(CountListedBuiltInProfiles(), 14u);
  ASSERT_EQ(CountUnlistedBuiltInProfiles(), 5u);
  for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(GetListedBuiltInProfileCode(i), Code(listed[i])) << i;
  for (uint32_t i = 0; i < 5; ++i)
    EXPECT_EQ(GetUnlistedBuiltInProfileCode(i), Code(unlisted[i])) << i;
  for (uint32_t bad : {14u, 15u, 0xFFFFFFFFu})
    EXPECT_EQ(GuardStatus([&] { GetListedBuiltInProfileCode(bad); }), kErrParm) << bad;
  for (uint32_t bad : {5u, 0x80000000u})
    EXPECT_EQ(GuardStatus([&] { GetUnlistedBuiltInProfileCode(bad); }), kErrParm) << bad;
}

TEST_F(BuiltInProfilesTest, LittleCMSReadsTheSameProfiles) {
#if !ZOL_HAVE_LCMS2
  GTEST_SKIP() << "Little CMS is not installed";
#else
  for (const Entry& e : Catalogue()) {
    ZOLProfileRef p(MakeBuiltInProfile(ctx, Code(e.code)));
    std::vector<uint8_t> bytes(p->ProfileSize());
    p->Read(0, bytes.size(), bytes.data());
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    ASSERT_NE(h, nullptr) << e.code;
    EXPECT_EQ(uint32_t(cmsGetColorSpace(h)), Code(e.space)) << e.code;
    EXPECT_EQ(uint32_t(cmsGetDeviceClass(h)), Code(e.deviceClass)) << e.code;
    char text[256] = {};
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
    EXPECT_STREQ(text, e.description) << e.code;
    EXPECT_EQ(bool(cmsIsMatrixShaper(h)), std::string(e.space) != "Lab " &&
                                              std::string(e.space) != "XYZ ")
        << e.code;
    cmsCloseProfile(h);
  }
#endif
}

}  // namespace
}  // namespace zol
