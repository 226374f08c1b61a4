// The video, film and JPEG 2000 profiles as a host reaches them: ProfileFromCode for the nine
// video codes, MakeDPX over fresh profile folders, the two JPX procedures by name, and
// `zolhost profile CODE` printing each video profile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "environment/database/database_fixture.h"
#include "support/engine_fixture.h"
#include "support/zolhost_run.h"
#include "zol/zol_profile.h"
#include "zol/zol_strings.h"
#include "zol/zol_video_jpx.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLProfile;

ZOLProfile* const kSentinel = reinterpret_cast<ZOLProfile*>(0x1234);

struct VideoCase {
  const char* code;
  const char* description;
};
const VideoCase kVideo[] = {
    {"r6nS", "SDTV NTSC 64-940"},
    {"r6nf", "SDTV NTSC"},
    {"r6ns", "SDTV NTSC 16-235"},
    {"r6pS", "SDTV PAL 64-940"},
    {"r6pf", "SDTV PAL"},
    {"r6ps", "SDTV PAL 16-235"},
    {"r7hS", "HDTV (Rec. 709) 64-940"},
    {"r7hf", "HDTV (Rec. 709)"},
    {"r7hs", "HDTV (Rec. 709) 16-235"},
};

class VideoJPXProcs : public StartedEngineTest {
 protected:
  std::vector<uint8_t> Data(ZOLProfile* p) {
    uint32_t size = 0;
    EXPECT_EQ(Proc2<ZOL_ProfileSizeProc2>("ProfileSize")(p, &size), 0u);
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(Proc2<ZOL_ProfileDataProc2>("ProfileData")(p, bytes.data()), 0u);
    return bytes;
  }
  std::string Description(ZOLProfile* p) {
    zol::ZOLString* s = nullptr;
    if (Proc2<ZOL_ProfileDescriptionProc2>("ProfileDescription")(p, &s) != 0 || !s) return "";
    char text[256] = {};
    uint32_t needed = 0;
    Proc1<ZOL_StringUTF8Proc>("StringUTF8")(s, text, &needed, sizeof text);
    Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString")(s);
    return text;
  }
  void Unref(ZOLProfile* p) { Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile")(p); }
};

TEST_F(VideoJPXProcs, VideoCodesGiveTheirProfilesWithTheSameBytesEachTime) {
  auto fromCode = Proc2<ZOL_ProfileFromCodeProc2>("ProfileFromCode");
  auto header = Proc2<ZOL_ProfileHeaderProc2>("ProfileHeader");
  for (const VideoCase& v : kVideo) {
    ZOLProfile* p = kSentinel;
    ASSERT_EQ(fromCode(&p, zol::FourCCFromText(v.code)), 0u) << v.code;
    ZOLProfileHeader h{};
    ASSERT_EQ(header(p, &h), 0u);
    EXPECT_EQ(h.version, 0x04200000u) << v.code;
    EXPECT_EQ(h.deviceClass, FourCC("scnr")) << v.code;
    EXPECT_EQ(Description(p), v.description) << v.code;
    const std::vector<uint8_t> first = Data(p);
    Unref(p);
    // Made anew once the first is gone: the same bytes.
    ASSERT_EQ(fromCode(&p, zol::FourCCFromText(v.code)), 0u) << v.code;
    EXPECT_EQ(Data(p), first) << v.code;
    Unref(p);
  }
}

TEST_F(VideoJPXProcs, JPXProceduresMakeLabProfilesAndCheckTheirPointers) {
  auto lab = Proc2<ZOL_ProfileFromJPXLabParamsProc2>("ProfileFromJPXLabParams");
  auto jab = Proc2<ZOL_ProfileFromJPXJabParamsProc2>("ProfileFromJPXJabParams");
  const uint8_t depths[3] = {8, 8, 8};
  const ZOLJPXLabParams params = {100, 0, 170, 128, 200, 96, 0x43541964};
  ZOLProfile* p = kSentinel;
  ASSERT_EQ(lab(&p, depths, &params), 0u);
  EXPECT_EQ(Description(p),
            "JPX CIELAB bits/ch:(8,8,8) RL:100 OL:0 Ra:170 Oa:128 Rb:200 Ob:96 IL:6500K");
  Unref(p);
  ASSERT_EQ(lab(&p, depths, nullptr), 0u);
  EXPECT_EQ(Description(p), "JPX CIELAB bits/ch:(8,8,8) default parameters");
  Unref(p);
  p = kSentinel;
  const ZOLJPXLabParams zeroL = {0, 0, 170, 128, 200, 96, 0x00443530};
  EXPECT_EQ(lab(&p, depths, &zeroL), zol::kErrParm);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(lab(nullptr, depths, nullptr), zol::kErrParm);
  EXPECT_EQ(lab(&p, nullptr, nullptr), zol::kErrParm);

  ZOLProfile* ld50 = nullptr;
  ASSERT_EQ(Proc2<ZOL_ProfileFromCodeProc2>("ProfileFromCode")(&ld50, FourCC("LD50")), 0u);
  const uint32_t record[2] = {7, 8};
  ASSERT_EQ(jab(&p, record, nullptr), 0u);
  EXPECT_EQ(p, ld50);
  Unref(p);
  Unref(ld50);
  EXPECT_EQ(jab(&p, nullptr, nullptr), zol::kErrParm);
  EXPECT_EQ(jab(nullptr, record, nullptr), zol::kErrParm);
}

class FilmProcs : public VideoJPXProcs {
 protected:
  DatabaseRoots roots;
};

TEST_F(FilmProcs, MakeDPXFindsInstalledFilmProfilesElseTheEmbeddedOne) {
  auto dpx = Proc2<ZOL_MakeDPXProc2>("MakeDPX");
  ZOLProfile* p = kSentinel;
  ASSERT_EQ(dpx(&p, FourCC("ginp")), 0u);
  EXPECT_EQ(Description(p), "Kodak 5218/7218 Printing Density (by Quenz)");
  const std::vector<uint8_t> embedded = Data(p);
  Unref(p);
  p = kSentinel;
  EXPECT_EQ(dpx(&p, FourCC("gtht")), zol::kErrMisP);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(dpx(&p, FourCC("xxxx")), zol::kErrParm);
  EXPECT_EQ(dpx(nullptr, FourCC("ginp")), zol::kErrParm);
  EXPECT_FALSE(embedded.empty());
}

TEST_F(FilmProcs, AnInstalledTheaterPreviewIsFound) {
  Fixture f;
  f.description = "Kodak 2383 Theater Preview 2 (by Quenz)";
  const std::vector<uint8_t> bytes = MakeFixture(f);
  DatabaseRoots::Write(roots.Shared() / "preview.icc", bytes);
  ZOLProfile* p = nullptr;
  ASSERT_EQ(Proc2<ZOL_MakeDPXProc2>("MakeDPX")(&p, FourCC("gtht")), 0u);
  EXPECT_EQ(Data(p), bytes);
  Unref(p);
}

TEST(ZolhostVideo, PrintsEveryVideoProfile) {
  for (const VideoCase& v : kVideo) {
    const Outcome r = RunZolhost(std::string("profile ") + v.code);
    EXPECT_EQ(r.status, 0) << v.code << "\n" << r.out;
    EXPECT_NE(r.out.find("version: 0x04200000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("description: \"") + v.description + "\""), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("'A2B1'"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("nImp"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace zoltest
