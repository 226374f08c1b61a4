// "MakeCalCSA" called by name through the stand-in host: a profile from a parsed CIE-based
// colour space record, named by its checksum, and the refusals of the calling pattern with
// nothing left held.
#include <gtest/gtest.h>

#include <string>

#include "support/engine_fixture.h"
#include "synthesis/csa_spaces.h"
#include "zol/zol_csa.h"
#include "zol/zol_profile.h"
#include "zol/zol_strings.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLProfile;

class CalCSAProc : public StartedEngineTest {};

TEST_F(CalCSAProc, MakesANamedProfileFromARecordAndRefusesWhatIsMissing) {
  auto make = Proc2<ZOL_MakeCalCSAProc2>("MakeCalCSA");
  ASSERT_NE(make, nullptr);
  struct Case {
    csa::Space space;
    uint32_t deviceClass, colorSpace;
  };
  for (const Case& c : {Case{csa::RGBByLMN(), FourCC("mntr"), FourCC("RGB ")},
                        Case{csa::CMYKDeviceTable(5, 0, 0), FourCC("scnr"), FourCC("CMYK")}}) {
    csa::Record record(c.space);
    ZOLProfile* p = nullptr;
    ASSERT_EQ(CodeText(make(&p, record.ptr(), 4, nullptr)), "0") << c.space.name;
    ZOLProfileHeader h;
    ASSERT_EQ(Proc2<ZOL_ProfileHeaderProc2>("ProfileHeader")(p, &h), 0u);
    EXPECT_EQ(h.deviceClass, c.deviceClass) << c.space.name;
    EXPECT_EQ(h.colorSpace, c.colorSpace) << c.space.name;
    EXPECT_EQ(h.intent, 1u) << c.space.name;  // 4 asks for 1
    EXPECT_EQ(h.version, 0x02100000u);
    zol::ZOLString* name = nullptr;
    ASSERT_EQ(Proc2<ZOL_ProfileDescriptionProc2>("ProfileDescription")(p, &name), 0u);
    char text[80] = {};
    uint32_t needed = 0;
    ASSERT_EQ(Proc2<ZOL_StringASCIIProc2>("StringASCII")(name, text, &needed, sizeof text), 0u);
    const std::string s = text;
    EXPECT_EQ(s.rfind("Profile ", 0), 0u) << s;
    EXPECT_NE(s.find(" from PostScript CSA"), std::string::npos) << s;
    EXPECT_EQ(Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString")(name), 0u);
    EXPECT_EQ(Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile")(p), 0u);
  }
  csa::Record record(csa::RGBByLMN());
  EXPECT_EQ(make(nullptr, record.ptr(), 1, nullptr), zol::kErrParm);
  ZOLProfile* p = reinterpret_cast<ZOLProfile*>(0x1234);
  EXPECT_EQ(make(&p, nullptr, 1, nullptr), zol::kErrParm);
  EXPECT_EQ(p, nullptr);
  record.get().tableDEF = nullptr;
  record.get().kind = 3;
  p = reinterpret_cast<ZOLProfile*>(0x1234);
  EXPECT_EQ(make(&p, record.ptr(), 1, nullptr), zol::kErrParm);
  EXPECT_EQ(p, nullptr);
}

}  // namespace
}  // namespace zoltest
