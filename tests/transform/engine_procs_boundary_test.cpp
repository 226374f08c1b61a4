// EngineCount, EngineInfo and SetEngine through the stand-in host, with ZOL_SYSTEM_DIR and
// ZOL_REGISTRY_FILE pointed at a fresh folder.
#include <memory>
#include <string>

#include "support/engine_fixture.h"
#include "support/standins.h"
#include "zol/zol_engines.h"
#include "zol/zol_strings.h"

namespace zoltest {
namespace {

using zol::FourCC;

// Runs the engine list calls through procedures looked up by name, as a plug-in would reach them.
// A test first prepares the environment, then calls Begin, which starts the engine and fills the
// procedure pointers; NameAt and the tests use those pointers, so they work only after Begin. One
// test covers the bare built-in engine, the other a list with each sort of entry.
class EngineProcs : public EngineBoundaryTest {
 protected:
  void SetUp() override {
    EngineBoundaryTest::SetUp();
    env = std::make_unique<ExternalEnvironment>();
  }
  // Kept apart from SetUp so that a test can install the service and write the registry before the
  // engine starts.
  void Begin() {
    Start();
    count = Proc2<ZOL_EngineCountProc2>("EngineCount");
    info = Proc2<ZOL_EngineInfoProc2>("EngineInfo");
    set = Proc2<ZOL_SetEngineProc2>("SetEngine");
    utf8 = Proc1<ZOL_StringUTF8Proc>("StringUTF8");
    unref = Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString");
  }
  // The base class shuts down first, while the environment still exists; only then is it removed.
  void TearDown() override {
    EngineBoundaryTest::TearDown();
    env.reset();
  }
  // Returns an empty string if no name came back. The reference from EngineInfo is given back
  // through UnReferenceString once the text is copied.
  std::string NameAt(uint32_t index) {
    zol::ZOLString* name = nullptr;
    EXPECT_EQ(info(index, &name, nullptr, nullptr), 0u);
    if (!name) return {};
    char buf[300] = {};
    uint32_t needed = 0;
    EXPECT_EQ(utf8(name, buf, &needed, sizeof buf), 0u);
    EXPECT_EQ(unref(name), 0u);
    return buf;
  }

  std::unique_ptr<ExternalEnvironment> env;
  ZOL_EngineCountProc2 count = nullptr;
  ZOL_EngineInfoProc2 info = nullptr;
  ZOL_SetEngineProc2 set = nullptr;
  ZOL_StringUTF8Proc utf8 = nullptr;
  ZOL_UnReferenceStringProc2 unref = nullptr;
};

TEST_F(EngineProcs, WithoutTheColourServiceOnlyTheBuiltInEngine) {
  Begin();
  uint32_t n = 0;
  ASSERT_EQ(count(&n), 0u);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(NameAt(0), "Quenz (ZOL)");
  EXPECT_EQ(count(nullptr), zol::kErrParm);
  uint32_t kind = 5, cmm = 5;
  zol::ZOLString* name = reinterpret_cast<zol::ZOLString*>(8);
  // With one entry, index 1 is the first past the end; the preset values show that all three
  // outputs are cleared.
  EXPECT_EQ(info(1, &name, &kind, &cmm), zol::kErrParm);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(kind, 0u);
  EXPECT_EQ(cmm, 0u);
  EXPECT_EQ(set(FourCC("icm2"), 0, nullptr, nullptr), zol::kErrUCMS);
  EXPECT_EQ(set(0, 0, nullptr, nullptr), 0u);
}

#ifdef ZOL_HAVE_STANDINS
TEST_F(EngineProcs, ColourServiceRegisteredModuleAndDirectModule) {
  env->InstallMscms("full");
  env->WriteRegistry(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ICMatchers]\n"
      "\"ALFA\"=\"" + StandInPath("cmm/alpha.cmm") + "\"\n");
  Begin();
  auto setPath = Proc2<ZOL_SetPathToDirectCallExternalCMMProc2>("SetPathToDirectCallExternalCMM");
  auto make = Proc1<ZOL_MakeStringUTF8Proc>("MakeStringUTF8");
  zol::ZOLString* path = nullptr;
  ASSERT_EQ(make(&path, StandInPath("dcmm/direct.cmm").c_str()), 0u);
  ASSERT_EQ(setPath(path), 0u);
  // The caller's reference is dropped before the list is read, and the direct module must still
  // appear as the last entry.
  EXPECT_EQ(unref(path), 0u);
  uint32_t n = 0;
  ASSERT_EQ(count(&n), 0u);
  // This has to stop the test on failure, because the loop below uses n to index arrays of four.
  ASSERT_EQ(n, 4u);
  const char* names[] = {"Quenz (ZOL)", "Microsoft ICM", "Alpha Matcher", "Direct CMM"};
  const uint32_t kinds[] = {0, FourCC("icm2"), FourCC("icm2"), FourCC("dcmm")};
  const uint32_t ids[] = {0, 0, FourCC("ALFA"), 0};
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(NameAt(i), names[i]) << i;
    uint32_t kind = 9, cmm = 9;
    EXPECT_EQ(info(i, nullptr, &kind, &cmm), 0u);
    EXPECT_EQ(kind, kinds[i]) << i;
    EXPECT_EQ(cmm, ids[i]) << i;
  }
  // Kind and id both match a listed entry; the two options read back below show that SetEngine
  // stores them as CMS and CMM.
  EXPECT_EQ(set(FourCC("icm2"), FourCC("ALFA"), nullptr, nullptr), 0u);
  auto getOption = Proc2<ZOL_GetOptionProc2>("GetOption");
  uint32_t value = 0;
  EXPECT_EQ(getOption(FourCC("CMS "), &value), 0u);
  EXPECT_EQ(value, FourCC("icm2"));
  EXPECT_EQ(getOption(FourCC("CMM "), &value), 0u);
  EXPECT_EQ(value, FourCC("ALFA"));
  // A refused kind leaves both options as they were.
  EXPECT_EQ(set(FourCC("nope"), 7, nullptr, nullptr), zol::kErrUCMS);
  EXPECT_EQ(getOption(FourCC("CMM "), &value), 0u);
  EXPECT_EQ(value, FourCC("ALFA"));
}
#endif

}  // namespace
}  // namespace zoltest
