// "RestrictV2Profile" and "RestrictJPEG2000" called by name through the stand-in host, and
// `zolhost restrict`, as a user runs it: a profile usable as it is comes back itself, a
// version-4 profile is rebuilt into the form asked for, and what cannot be restricted, bad
// handles and bad option lists give their codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "support/zolhost_run.h"
#include "zol/zol_profile.h"
#include "zol/zol_restriction.h"
#include "zol/zol_synthesis.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLProfile;

const ZOLCalRGB kRecord{{2.2, 2.2, 2.2},
                        {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505},
                        {0.9505, 1.0, 1.089},
                        {0, 0, 0}};

class RestrictionBoundary : public StartedEngineTest {
 protected:
  void SetUp() override {
    StartedEngineTest::SetUp();
    char folder[] = "/tmp/zol-restrict-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    dir_ = folder;
  }
  void TearDown() override {
    std::system(("rm -rf '" + dir_ + "'").c_str());
    StartedEngineTest::TearDown();
  }

  ZOLProfile* CalRGB() {
    ZOLProfile* p = nullptr;
    EXPECT_EQ(Proc2<ZOL_MakeCalRGBProc2>("MakeCalRGB")(&p, &kRecord, 1, nullptr), 0u);
    return p;
  }
  ZOLProfileHeader Header(ZOLProfile* p) {
    ZOLProfileHeader h{};
    EXPECT_EQ(Proc2<ZOL_ProfileHeaderProc2>("ProfileHeader")(p, &h), 0u);
    return h;
  }
  // A new profile: p with another version and class.
  ZOLProfile* Edited(ZOLProfile* p, uint32_t version, uint32_t deviceClass) {
    ZOLProfileHeader h = Header(p);
    h.version = version;
    h.deviceClass = deviceClass;
    ZOLProfile* out = nullptr;
    EXPECT_EQ(Proc2<ZOL_SetProfileHeaderProc2>("SetProfileHeader")(&out, p, &h), 0u);
    return out;
  }
  void Unref(ZOLProfile* p) {
    EXPECT_EQ(Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile")(p), 0u);
  }
  std::string WriteFile(ZOLProfile* p, const std::string& name) {
    uint32_t size = 0;
    EXPECT_EQ(Proc2<ZOL_ProfileSizeProc2>("ProfileSize")(p, &size), 0u);
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(Proc2<ZOL_ProfileDataProc2>("ProfileData")(p, bytes.data()), 0u);
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  std::string dir_;
};

TEST_F(RestrictionBoundary, ProfilesComeBackThemselvesOrRebuilt) {
  const auto v2 = Proc2<ZOL_RestrictV2ProfileProc2>("RestrictV2Profile");
  const auto jpx = Proc2<ZOL_RestrictJPEG2000Proc2>("RestrictJPEG2000");
  ASSERT_TRUE(v2 && jpx);
  ZOLProfile* rgb = CalRGB();
  ZOLProfile* v4 = Edited(rgb, 0x04200000, FourCC("mntr"));
  const struct {
    const char* name;
    ZOLProfile* profile;
    bool restrictV2;
    uint32_t unchanged, version, deviceClass;
  } cases[] = {
      {"v2 of a version-2.1 display profile", rgb, true, 1, 0x02100000, FourCC("mntr")},
      {"JPEG 2000 of a version-2.1 display profile", rgb, false, 0, 0x02100000, FourCC("scnr")},
      {"v2 of a version-4 display profile", v4, true, 0, 0x02400000, FourCC("prtr")},
      {"JPEG 2000 of a version-4 display profile", v4, false, 0, 0x02400000, FourCC("scnr")},
  };
  for (const auto& c : cases) {
    ZOLProfile* out = nullptr;
    uint32_t unchanged = 9;
    ASSERT_EQ((c.restrictV2 ? v2 : jpx)(c.profile, &out, &unchanged, nullptr), 0u) << c.name;
    EXPECT_EQ(unchanged, c.unchanged) << c.name;
    ASSERT_NE(out, nullptr) << c.name;
    if (c.unchanged) {
      EXPECT_EQ(out, c.profile) << c.name;
    }
    const ZOLProfileHeader h = Header(out);
    EXPECT_EQ(h.version, c.version) << c.name;
    EXPECT_EQ(h.deviceClass, c.deviceClass) << c.name;
    Unref(out);
  }
  // Both out pointers may be null: only the code comes.
  EXPECT_EQ(v2(v4, nullptr, nullptr, nullptr), 0u);
  ZOLProfile* link = Edited(rgb, 0x04200000, FourCC("link"));
  ZOLProfile* out = rgb;
  EXPECT_EQ(v2(link, &out, nullptr, nullptr), zol::kErrUPro);
  EXPECT_EQ(out, nullptr) << "the result is cleared";
  EXPECT_EQ(jpx(link, nullptr, nullptr, nullptr), zol::kErrUPro);
  // A handle the engine never made, and an option with a bad value.
  uint32_t word = 0;
  EXPECT_NE(v2(reinterpret_cast<ZOLProfile*>(&word), nullptr, nullptr, nullptr), 0u);
  struct {
    uint32_t count;
    ZOLOptionPair pair;
  } bad = {1, {FourCC("lpo "), 7}};
  EXPECT_EQ(jpx(v4, nullptr, nullptr, reinterpret_cast<const ZOLOptionList*>(&bad)),
            zol::kErrParm);
  Unref(link);
  Unref(v4);
  Unref(rgb);
}

TEST_F(RestrictionBoundary, ZolhostWritesTheRestrictedProfileOrSaysItIsUnchanged) {
  ZOLProfile* rgb = CalRGB();
  ZOLProfile* v4 = Edited(rgb, 0x04200000, FourCC("mntr"));
  ZOLProfile* link = Edited(rgb, 0x04200000, FourCC("link"));
  const std::string source = WriteFile(v4, "v4.icc"), linkFile = WriteFile(link, "link.icc");
  Unref(link);
  Unref(v4);
  Unref(rgb);
  const struct {
    const char* form;
    const char* version;
    const char* deviceClass;
  } forms[] = {{"v2", "version: 0x02400000\n", "class: 'prtr'\n"},
               {"jpx", "version: 0x02400000\n", "class: 'scnr'\n"}};
  for (const auto& f : forms) {
    const std::string out = dir_ + "/" + f.form + ".icc";
    const Outcome made = RunZolhost(std::string("restrict ") + f.form + " '" + source + "' '" + out + "'");
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_NE(made.out.find(" bytes, the "), std::string::npos) << made.out;
    const Outcome shown = RunZolhost("profile '" + out + "'");
    ASSERT_EQ(shown.status, 0) << shown.out;
    for (const std::string& line : {std::string(f.version), std::string(f.deviceClass),
                                   std::string("description: \"Modified RGB Display Profile\"\n"),
                                   std::string("  'QZ01' ")})
      EXPECT_NE(shown.out.find(line), std::string::npos) << f.form << " lacks " << line << shown.out;
    // Restricted once, the version-2 form is already what a version-2 reader takes.
    if (std::string(f.form) == "v2") {
      const Outcome again = RunZolhost("restrict v2 '" + out + "' '" + dir_ + "/again.icc'");
      EXPECT_EQ(again.status, 0) << again.out;
      EXPECT_NE(again.out.find("unchanged"), std::string::npos) << again.out;
      std::ifstream none(dir_ + "/again.icc");
      EXPECT_FALSE(none.good()) << "nothing is written for an unchanged profile";
    }
  }
  const Outcome builtIn = RunZolhost("restrict v2 sRGB '" + dir_ + "/x.icc'");
  EXPECT_EQ(builtIn.status, 0) << builtIn.out;
  EXPECT_NE(builtIn.out.find("unchanged"), std::string::npos) << builtIn.out;
  const Outcome refused = RunZolhost("restrict jpx '" + linkFile + "' '" + dir_ + "/y.icc'");
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_NE(refused.out.find("'uPro'"), std::string::npos) << refused.out;
  EXPECT_EQ(RunZolhost("restrict v3 '" + source + "' out.icc").status, 2);
  EXPECT_EQ(RunZolhost("restrict v2 '" + source + "'").status, 2);
}

}  // namespace
}  // namespace zoltest
