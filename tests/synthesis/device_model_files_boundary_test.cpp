// "MakeCDMP" through the stand-in host: the description made from the file name for the names a
// host hands in ('\' separators, no dot, a dot only in a folder), 'uPro' for a file that does
// not convert, 'parm' for a null result.
#include <filesystem>

#include "support/device_models.h"
#include "support/engine_fixture.h"
#include "support/standins.h"
#include "zol/zol_monitor.h"
#include "zol/zol_profile.h"
#include "zol/zol_strings.h"

namespace zoltest {
namespace {

namespace fs = std::filesystem;

#ifdef ZOL_HAVE_STANDINS

class MakeCDMPProc : public StartedEngineTest {
 protected:
  void SetUp() override {
    StartedEngineTest::SetUp();
    env.InstallMscms("full");
    make = Proc2<ZOL_MakeCDMPProc2>("MakeCDMP");
    description = Proc2<ZOL_ProfileDescriptionProc2>("ProfileDescription");
    copyright = Proc2<ZOL_ProfileCopyrightProc2>("ProfileCopyright");
    utf8 = Proc1<ZOL_StringUTF8Proc>("StringUTF8");
    unrefString = Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString");
    unrefProfile = Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile");
    ASSERT_TRUE(make && description && copyright && utf8 && unrefString && unrefProfile);
  }
  std::string Text(uint32_t status, zol::ZOLString* s) {
    if (status != 0) return "status " + CodeText(status);
    char buffer[512] = {};
    uint32_t needed = 0;
    EXPECT_EQ(utf8(s, buffer, &needed, sizeof buffer), 0u);
    unrefString(s);
    return buffer;
  }

  ExternalEnvironment env;
  ZOL_MakeCDMPProc2 make = nullptr;
  ZOL_ProfileDescriptionProc2 description = nullptr;
  ZOL_ProfileCopyrightProc2 copyright = nullptr;
  ZOL_StringUTF8Proc utf8 = nullptr;
  ZOL_UnReferenceStringProc2 unrefString = nullptr;
  ZOL_UnReferenceProfileProc2 unrefProfile = nullptr;
};

std::string WithBackslashes(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

TEST_F(MakeCDMPProc, NamesTheProfileAfterTheFile) {
  const fs::path root = fs::path(env.Root()) / "models";
  const std::vector<uint8_t> service = DisplayProfileBytes("Service text", "Copyright Service");
  struct Case {
    std::string relative;  // the file below root
    bool backslashes;      // handed in with '\' separators
    std::string expected;
  } cases[] = {
      {"My Display.cdmp", false, "* My Display"},
      {"MyDisplay", false, "* MyDisplay"},
      {"dir.v2/Display", false, "* Display"},
      {"dir.v2/Two.Dots.cdmp", false, "* Two.Dots"},
      {"sub/My Display.cdmp", true, "* My Display"},
      {"dir.v2/Display", true, "* Display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative + (c.backslashes ? " with '\\'" : ""));
    WriteDeviceModel(root / c.relative, service);
    const std::string path = (root / c.relative).string();
    zol::ZOLProfile* p = nullptr;
    ASSERT_EQ(make(&p, (c.backslashes ? WithBackslashes(path) : path).c_str()), 0u);
    ASSERT_NE(p, nullptr);
    zol::ZOLString* s = nullptr;
    uint32_t status = description(p, &s);
    EXPECT_EQ(Text(status, s), c.expected);
    status = copyright(p, &s);
    EXPECT_EQ(Text(status, s), "Copyright Service (Modified by Quenz Color Group)");
    unrefProfile(p);
  }
}

TEST_F(MakeCDMPProc, RefusesWhatDoesNotConvert) {
  const fs::path plain = fs::path(env.Root()) / "plain.cdmp";
  WriteBytes(plain, DisplayProfileBytes("Service text", "Copyright Service"));
  zol::ZOLProfile* p = reinterpret_cast<zol::ZOLProfile*>(8);
  EXPECT_EQ(CodeText(make(&p, plain.c_str())), CodeText(zol::kErrUPro));
  EXPECT_EQ(p, nullptr);
  p = reinterpret_cast<zol::ZOLProfile*>(8);
  EXPECT_EQ(CodeText(make(&p, (plain.string() + ".missing").c_str())), CodeText(zol::kErrUPro));
  EXPECT_EQ(p, nullptr);
  p = reinterpret_cast<zol::ZOLProfile*>(8);
  EXPECT_EQ(CodeText(make(&p, nullptr)), CodeText(zol::kErrUPro));
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CodeText(make(nullptr, plain.c_str())), CodeText(zol::kErrParm));
}

#endif  // ZOL_HAVE_STANDINS

}  // namespace
}  // namespace zoltest
