// FindDirectory through the stand-in host, with every root pointed at a fresh folder.
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include "support/engine_fixture.h"
#include "support/standins.h"
#include "zol/zol_strings.h"

namespace zoltest {
namespace {

namespace fs = std::filesystem;
using zol::FourCC;

class Folders : public EngineBoundaryTest {
 protected:
  void SetUp() override {
    EngineBoundaryTest::SetUp();
    root = fs::temp_directory_path() / ("zol-folders-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    setenv("ZOL_APPDATA_DIR", (root / "appdata").c_str(), 1);
    setenv("ZOL_COMMON_FILES_DIR", (root / "common").c_str(), 1);
    setenv("ZOL_COLOR_DIR", (root / "system" / "color").c_str(), 1);
    // The system colour directory is the colour service's answer.
    external = std::make_unique<ExternalEnvironment>();
#ifdef ZOL_HAVE_STANDINS
    external->InstallMscms("full");
#endif
    Start();
    find = Proc2<ZOL_FindDirectoryProc2>("FindDirectory");
  }
  void TearDown() override {
    EngineBoundaryTest::TearDown();
    unsetenv("ZOL_APPDATA_DIR");
    unsetenv("ZOL_COMMON_FILES_DIR");
    unsetenv("ZOL_COLOR_DIR");
    external.reset();
    fs::remove_all(root);
  }
  static bool AllZero(const char* b) {
    for (int i = 0; i < 260; ++i)
      if (b[i]) return false;
    return true;
  }
  fs::path root;
  std::unique_ptr<ExternalEnvironment> external;
  ZOL_FindDirectoryProc2 find = nullptr;
};

TEST_F(Folders, EveryCodeWithAndWithoutCreate) {
  struct Case {
    const char* code;
    std::string relative;  // below the temporary root
  } cases[] = {
      {"qunz", "appdata/Quenz"},
      {"gQun", "common/Quenz"},
      {"qCol", "appdata/Quenz/Color"},
      {"gQC ", "common/Quenz/Color"},
      {"qPro", "common/Quenz/Color/Profiles"},  // the per-user variant is the shared folder
      {"gQP ", "common/Quenz/Color/Profiles"},
      {"cSet", "appdata/Quenz/Color/Settings"},
      {"gCS ", "common/Quenz/Color/Settings"},
      {"proo", "appdata/Quenz/Color/Proofing"},
      {"gPS ", "common/Quenz/Color/Proofing"},
      {"sPro", "system/color"},
      {"gSP ", "system/color"},
  };
  for (const auto& c : cases) {
    fs::remove_all(root / "appdata");
    fs::remove_all(root / "common");
    fs::remove_all(root / "system");
    char out[260];
    std::memset(out, 'x', sizeof out);
    const uint32_t code = zol::FourCCFromText(c.code);
    EXPECT_EQ(find(out, code, 0), zol::kErrFnf) << c.code;
    EXPECT_TRUE(AllZero(out)) << c.code;
    EXPECT_FALSE(fs::exists(root / c.relative)) << c.code;
    EXPECT_EQ(find(out, code, 1), 0u) << c.code;
    EXPECT_EQ(std::string(out), (root / c.relative).string() + "/") << c.code;
    EXPECT_TRUE(fs::is_directory(root / c.relative)) << c.code;
    // Now it exists: found without creating.
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(find(out, code, 0), 0u) << c.code;
    EXPECT_EQ(std::string(out), (root / c.relative).string() + "/") << c.code;
  }
}

TEST_F(Folders, RefusalsClearTheBuffer) {
  char out[260];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(find(out, FourCC("xxxx"), 1), zol::kErrParm);
  EXPECT_TRUE(AllZero(out));
  EXPECT_EQ(find(nullptr, FourCC("qCol"), 1), zol::kErrParm);
  // A root that itself does not fit a path buffer: no folder there.
  const std::string deep = (root / std::string(200, 'd') / std::string(60, 'e')).string();
  setenv("ZOL_APPDATA_DIR", deep.c_str(), 1);
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(find(out, FourCC("qCol"), 1), zol::kErrFnf);
  EXPECT_TRUE(AllZero(out));
}

// A root of 250 bytes: its vendor folder "<root>/Quenz/" still fits the 260 bytes with the
// terminator, its "Color" folder "<root>/Quenz/Color/" does not. Both methods refuse that path
// with 'strO' instead of answering an empty text; FindDirectoryU leaves *out alone.
TEST_F(Folders, APathLongOnlyByItsLastLevelIsRefusedWithStrO) {
  const std::string base = root.string() + "/";
  ASSERT_LT(base.size(), 200u);
  const std::string longRoot = base + std::string(250 - base.size(), 'r');
  ASSERT_EQ(longRoot.size(), 250u);
  fs::create_directories(longRoot);
  setenv("ZOL_APPDATA_DIR", longRoot.c_str(), 1);
  auto findU = Proc1<ZOL_FindDirectoryUProc>("FindDirectoryU");
  auto utf8 = Proc1<ZOL_StringUTF8Proc>("StringUTF8");
  auto unref = Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString");
  struct Case {
    const char* code;
    uint32_t status;
    std::string path;  // on success
  } cases[] = {
      {"qunz", 0, longRoot + "/Quenz/"},
      {"qCol", zol::kErrStrO, ""},
  };
  for (const Case& c : cases) {
    char out[260];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(find(out, zol::FourCCFromText(c.code), 1), c.status) << c.code;
    EXPECT_EQ(std::string(out, strnlen(out, sizeof out)), c.path) << c.code;
    if (c.status) {
      EXPECT_TRUE(AllZero(out)) << c.code;
    }

    zol::ZOLString* const kUntouched = reinterpret_cast<zol::ZOLString*>(8);
    zol::ZOLString* s = kUntouched;
    EXPECT_EQ(findU(&s, zol::FourCCFromText(c.code), 1), c.status) << c.code;
    if (c.status) {
      EXPECT_EQ(s, kUntouched) << c.code;
      continue;
    }
    ASSERT_NE(s, kUntouched);
    char text[512] = {};
    uint32_t needed = 0;
    EXPECT_EQ(utf8(s, text, &needed, sizeof text), 0u) << c.code;
    EXPECT_EQ(std::string(text), c.path) << c.code;
    EXPECT_EQ(unref(s), 0u);
  }
}

TEST_F(Folders, NoEngineAnswersParmAndClears) {
  lib.Terminate();
  TheHost().Reset();
  ASSERT_EQ(lib.InitDelayed(TheHost().Lookup()), 1u);
  find = Proc2<ZOL_FindDirectoryProc2>("FindDirectory");
  char out[260];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(find(out, FourCC("qCol"), 1), zol::kErrParm);
  EXPECT_TRUE(AllZero(out));
}

TEST_F(Folders, FindDirectoryUAnswersAStringOwnedByTheHost) {
  auto findU = Proc1<ZOL_FindDirectoryUProc>("FindDirectoryU");
  auto utf8 = Proc1<ZOL_StringUTF8Proc>("StringUTF8");
  auto unref = Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString");
  zol::ZOLString* s = nullptr;
  ASSERT_EQ(findU(&s, FourCC("sPro"), 1), 0u);
  ASSERT_NE(s, nullptr);
  char buf[512];
  uint32_t needed = 0;
  EXPECT_EQ(utf8(s, buf, &needed, sizeof buf), 0u);
  EXPECT_EQ(std::string(buf), (root / "system" / "color").string() + "/");
  EXPECT_EQ(unref(s), 0u);
  // Failures leave the out pointer alone.
  zol::ZOLString* untouched = reinterpret_cast<zol::ZOLString*>(8);
  EXPECT_EQ(findU(&untouched, FourCC("xxxx"), 1), zol::kErrParm);
  EXPECT_EQ(findU(&untouched, FourCC("qunz"), 0), zol::kErrFnf);
  EXPECT_EQ(untouched, reinterpret_cast<zol::ZOLString*>(8));
  EXPECT_EQ(findU(nullptr, FourCC("qunz"), 1), zol::kErrParm);
}

TEST_F(Folders, DirectModulePathIsKeptAndAnswered) {
  auto set = Proc2<ZOL_SetPathToDirectCallExternalCMMProc2>("SetPathToDirectCallExternalCMM");
  auto get = Proc2<ZOL_GetDirectExternalCMMPathProc2>("GetDirectExternalCMMPath");
  auto make = Proc1<ZOL_MakeStringUTF8Proc>("MakeStringUTF8");
  auto utf8 = Proc1<ZOL_StringUTF8Proc>("StringUTF8");
  auto unref = Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString");
  // Before any path: success, out untouched.
  zol::ZOLString* out = reinterpret_cast<zol::ZOLString*>(8);
  EXPECT_EQ(get(&out), 0u);
  EXPECT_EQ(out, reinterpret_cast<zol::ZOLString*>(8));
  EXPECT_EQ(get(nullptr), zol::kErrParm);
  zol::ZOLString* path = nullptr;
  ASSERT_EQ(make(&path, "/opt/cmm/libmodule.so"), 0u);
  EXPECT_EQ(set(path), 0u);
  EXPECT_EQ(unref(path), 0u);
  out = nullptr;
  ASSERT_EQ(get(&out), 0u);
  ASSERT_NE(out, nullptr);
  char buf[260];
  uint32_t needed = 0;
  EXPECT_EQ(utf8(out, buf, &needed, sizeof buf), 0u);
  EXPECT_STREQ(buf, "/opt/cmm/libmodule.so");
  EXPECT_EQ(unref(out), 0u);
  // A null string enables the module with an empty path; a stale handle is refused.
  EXPECT_EQ(set(nullptr), 0u);
  EXPECT_EQ(set(path), zol::kErrGen);
}

}  // namespace
}  // namespace zoltest
