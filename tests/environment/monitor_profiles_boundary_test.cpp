// The monitor profile procedures through the stand-in host, over the displays file, the
// registry file and 'vMon': one table of situations answered by "MainMonitorProfile",
// "MonitorProfileN" and 'mRGB' of "ProfileFromCode"; device-model display profiles read from
// their newer copy or converted in memory; a refused allocation answered 'memF'; zolhost monitor.
#include <cstring>

#include "environment/database/database_fixture.h"
#include "support/device_models.h"
#include "support/engine_fixture.h"
#include "support/zolhost_run.h"
#include "zol/zol_monitor.h"
#include "zol/zol_profile.h"
#include "zol/zol_strings.h"

namespace zoltest {
namespace {

using zol::FourCC;

constexpr int64_t kT0 = 1600000000;
constexpr const char* kSRGB = "<sRGB>";  // the built-in sRGB profile answers

class MonitorProcs : public EngineBoundaryTest {
 protected:
  void SetUp() override {
    EngineBoundaryTest::SetUp();
    roots = std::make_unique<DatabaseRoots>();
    setenv("ZOL_DISPLAYS_FILE", Displays().c_str(), 1);
#ifdef ZOL_HAVE_STANDINS
    roots->External().InstallMscms("full");
#endif
    files_ = Files();
  }
  void TearDown() override {
    EngineBoundaryTest::TearDown();
    unsetenv("ZOL_MSCMS_FAIL");
    roots.reset();
  }
  void Bind() {
    mainMonitor = Proc2<ZOL_MainMonitorProfileProc2>("MainMonitorProfile");
    namedMonitor = Proc1<ZOL_MonitorProfileNProc>("MonitorProfileN");
    fromCode = Proc2<ZOL_ProfileFromCodeProc2>("ProfileFromCode");
    description = Proc2<ZOL_ProfileDescriptionProc2>("ProfileDescription");
    utf8 = Proc1<ZOL_StringUTF8Proc>("StringUTF8");
    unrefString = Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString");
    unrefProfile = Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile");
    setOption = Proc2<ZOL_SetOptionProc2>("SetOption");
    ASSERT_TRUE(mainMonitor && namedMonitor && fromCode && description && utf8 && unrefString &&
                unrefProfile && setOption);
    zol::ZOLProfile* srgb = nullptr;
    ASSERT_EQ(fromCode(&srgb, FourCC("sRGB")), 0u);
    srgbDescription = DescriptionOf(srgb);
  }
  std::string Displays() const { return (roots->Root() / "displays.txt").string(); }
  fs::path Local() const { return roots->Root() / "local" / "Quenz" / "Color" / "Profiles"; }
  // The description of an answered profile (released), or the status when there is none.
  std::string DescriptionOf(zol::ZOLProfile* p) {
    if (!p) return "<no profile>";
    zol::ZOLString* s = nullptr;
    std::string text = "<no description>";
    if (description(p, &s) == 0) {
      char buffer[512] = {};
      uint32_t needed = 0;
      if (utf8(s, buffer, &needed, sizeof buffer) == 0) text = buffer;
      unrefString(s);
    }
    unrefProfile(p);
    return text == srgbDescription ? kSRGB : text;
  }
  std::string Answer(uint32_t status, zol::ZOLProfile* p) {
    if (status != 0) {
      if (p) unrefProfile(p);
      return "status " + CodeText(status);
    }
    return DescriptionOf(p);
  }

  // The fixture files, written once per test.
  struct FixtureFiles {
    fs::path rgb, gray, bad, model;
  };
  FixtureFiles Files() {
    FixtureFiles f;
    f.rgb = roots->Root() / "profiles" / "rgb.icc";
    DatabaseRoots::Write(f.rgb, DisplayProfileBytes("Display RGB", "Copyright D"));
    Fixture gray;
    gray.description = "Display Gray";
    gray.colorSpace = Sig("GRAY");
    f.gray = roots->Root() / "profiles" / "gray.icc";
    DatabaseRoots::Write(f.gray, MakeFixture(gray));
    Fixture bad;
    bad.description = "Bad RGB";
    bad.output = false;  // a matrix that cannot be inverted: no use for a display
    f.bad = roots->Root() / "profiles" / "bad.icc";
    DatabaseRoots::Write(f.bad, MakeFixture(bad));
    f.model = roots->ColorDir() / "Mon.cdmp";
#ifdef ZOL_HAVE_STANDINS
    WriteDeviceModel(f.model, DisplayProfileBytes("Service Mon", "Copyright S"), kT0);
#endif
    return f;
  }
  // A path of exactly n bytes to a copy of the RGB fixture.
  std::string PathOfLength(size_t n, const char* folder) {
    const fs::path dir = roots->Root() / folder;
    fs::create_directories(dir);
    const std::string prefix = dir.string() + "/";
    EXPECT_LT(prefix.size() + 5, n);
    const std::string path = prefix + std::string(n - prefix.size() - 4, 'p') + ".icc";
    EXPECT_EQ(path.size(), n);
    fs::copy_file(files_.rgb, path, fs::copy_options::overwrite_existing);
    return path;
  }

  std::unique_ptr<DatabaseRoots> roots;
  FixtureFiles files_;
  std::string srgbDescription;
  ZOL_MainMonitorProfileProc2 mainMonitor = nullptr;
  ZOL_MonitorProfileNProc namedMonitor = nullptr;
  ZOL_ProfileFromCodeProc2 fromCode = nullptr;
  ZOL_ProfileDescriptionProc2 description = nullptr;
  ZOL_StringUTF8Proc utf8 = nullptr;
  ZOL_UnReferenceStringProc2 unrefString = nullptr;
  ZOL_UnReferenceProfileProc2 unrefProfile = nullptr;
  ZOL_SetOptionProc2 setOption = nullptr;

 private:
  SavedVariable displays_{"ZOL_DISPLAYS_FILE"};
};

TEST_F(MonitorProcs, AnswerTheTableOfDisplaysRegistryAndDisplayTest) {
  ASSERT_NE(Start(), nullptr);
  ASSERT_NO_FATAL_FAILURE(Bind());
  const std::string rgb = files_.rgb.string(), gray = files_.gray.string(),
                    bad = files_.bad.string(), model = files_.model.string();
  const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenz\\Color\\Monitor]\n";
  auto monitorKey = [&](const std::string& n, const std::string& value) {
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenz\\Color\\Monitor\\Monitor" + n + "]\n" + value +
           "\n";
  };
  auto profileValue = [](const std::string& path) {
    return "\"Monitor Profile\"=\"" + path + "\"";
  };
  const std::string path259 = PathOfLength(259, "long259");
  const std::string path260 = PathOfLength(260, "long260");
  const std::string path258 = PathOfLength(258, "long258");
  struct Case {
    std::string what;
    std::string displays;
    std::string registry;
    const char* name;  // for MonitorProfileN
    uint32_t vMon;
    std::string main;   // MainMonitorProfile and 'mRGB'
    std::string named;  // MonitorProfileN
  } cases[] = {
      {"an RGB display profile", "DISPLAY=" + rgb, "", nullptr, 1, "Display RGB", "Display RGB"},
      {"the primary display by name", "DISPLAY=" + rgb, "", "Display", 1, "Display RGB",
       "Display RGB"},
      {"a gray display profile", "DISPLAY=" + gray, "", nullptr, 1, kSRGB, "Display Gray"},
      {"a gray display profile, 'vMon' off", "DISPLAY=" + gray, "", nullptr, 0, kSRGB,
       "Display Gray"},
      {"a named display", "DISPLAY=" + rgb + "\nSide=" + gray, "", "Side", 1, "Display RGB",
       "Display Gray"},
      {"an unknown display has no device context", "DISPLAY=" + rgb, "", "Nowhere", 1,
       "Display RGB", kSRGB},
      {"no displays file lines, no registry", "", "", nullptr, 1, kSRGB, kSRGB},
      {"no display profile, no registry", "DISPLAY=", "", nullptr, 1, kSRGB, kSRGB},
      {"the registry's primary monitor", "DISPLAY=",
       key + "\"Primary Monitor\"=dword:00000002\n" + monitorKey("2", profileValue(rgb)), nullptr,
       1, "Display RGB", "Display RGB"},
      {"primary monitor 999", "DISPLAY=",
       key + "\"Primary Monitor\"=dword:000003e7\n" + monitorKey("999", profileValue(rgb)),
       nullptr, 1, "Display RGB", "Display RGB"},
      {"primary monitor 1000", "DISPLAY=",
       key + "\"Primary Monitor\"=dword:000003e8\n" + monitorKey("1000", profileValue(rgb)),
       nullptr, 1, kSRGB, kSRGB},
      {"a primary monitor of another type counts as 0", "DISPLAY=",
       key + "\"Primary Monitor\"=\"2\"\n" + monitorKey("2", profileValue(gray)) +
           monitorKey("0", profileValue(rgb)),
       nullptr, 1, "Display RGB", "Display RGB"},
      {"a profile value of another type", "DISPLAY=",
       monitorKey("0", "\"Monitor Profile\"=dword:00000001"), nullptr, 1, kSRGB, kSRGB},
      {"a registry path of 259 bytes", "DISPLAY=", monitorKey("0", profileValue(path259)),
       nullptr, 1, "Display RGB", "Display RGB"},
      {"a registry path of 260 bytes is too long", "DISPLAY=",
       monitorKey("0", profileValue(path260)), nullptr, 1, kSRGB, kSRGB},
      {"a display path of 258 characters", "DISPLAY=" + path258, "", nullptr, 1, "Display RGB",
       "Display RGB"},
      {"a display path of 259 characters is too long: the registry's", "DISPLAY=" + path259,
       monitorKey("0", profileValue(gray)), nullptr, 1, kSRGB, "Display Gray"},
      {"an unreadable file", "DISPLAY=" + rgb + ".missing", "", nullptr, 1, kSRGB, kSRGB},
      {"a profile failing the display test", "DISPLAY=" + bad, "", nullptr, 1, kSRGB, kSRGB},
      {"a profile failing the display test, 'vMon' off", "DISPLAY=" + bad, "", nullptr, 0,
       "Bad RGB", "Bad RGB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(Displays(), std::ios::binary) << c.displays << "\n";
    roots->External().WriteRegistry(c.registry);
    ASSERT_EQ(setOption(FourCC("vMon"), c.vMon), 0u);
    zol::ZOLProfile* p = reinterpret_cast<zol::ZOLProfile*>(8);
    uint32_t status = mainMonitor(&p);
    EXPECT_EQ(Answer(status, p), c.main) << "MainMonitorProfile";
    p = nullptr;
    status = fromCode(&p, FourCC("mRGB"));
    EXPECT_EQ(Answer(status, p), c.main) << "'mRGB'";
    p = nullptr;
    status = namedMonitor(&p, c.name);
    EXPECT_EQ(Answer(status, p), c.named) << "MonitorProfileN";
  }
  EXPECT_EQ(mainMonitor(nullptr), zol::kErrParm);
  EXPECT_EQ(namedMonitor(nullptr, "DISPLAY"), zol::kErrParm);
  lib.Terminate();
  ExpectNothingHeld("after the engine stopped");
}

#ifdef ZOL_HAVE_STANDINS
TEST_F(MonitorProcs, DeviceModelDisplayProfilesComeFromANewerCopyOrAConversionInMemory) {
  ASSERT_NE(Start(), nullptr);
  ASSERT_NO_FATAL_FAILURE(Bind());
  std::ofstream(Displays(), std::ios::binary) << "DISPLAY=" << files_.model.string() << "\n";
  const fs::path copy = Local() / "Mon.icc";
  DatabaseRoots::Write(copy, DisplayProfileBytes("Copy of Mon", "Copyright C"));
  const std::vector<uint8_t> copyBytes = ReadBytes(copy);
  struct Case {
    const char* what;
    int64_t copyDate;
    const char* failing;  // ZOL_MSCMS_FAIL
    std::string expected;
  } cases[] = {
      {"a newer copy", kT0 + 100, nullptr, "Copy of Mon"},
      {"an older copy: converted", kT0 - 100, nullptr, "* Mon"},
      {"a copy of the same date: converted", kT0, nullptr, "* Mon"},
      // The device-model file itself is then read, and it is no ICC profile.
      {"an older copy and a failing conversion", kT0 - 100, "WcsCreateIccProfile", kSRGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetFileTime(copy, c.copyDate);
    if (c.failing)
      setenv("ZOL_MSCMS_FAIL", c.failing, 1);
    else
      unsetenv("ZOL_MSCMS_FAIL");
    zol::ZOLProfile* p = nullptr;
    uint32_t status = mainMonitor(&p);
    EXPECT_EQ(Answer(status, p), c.expected);
    status = namedMonitor(&p, nullptr);
    EXPECT_EQ(Answer(status, p), c.expected);
    // The lookup writes no copy.
    EXPECT_EQ(ReadBytes(copy), copyBytes);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Local())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Mon.icc"});
  }
}
#endif

// The engine's memory from the host's callback block, refusing one chosen allocation only, so
// that an answer made after the refusal (the sRGB profile) would get its memory.
struct OneRefusal {
  int64_t live = 0;
  int64_t calls = 0;
  int64_t refuse = -1;  // the index of the call to refuse
  static void* Alloc(uint32_t size, void* client) {
    auto* r = static_cast<OneRefusal*>(client);
    if (r->calls++ == r->refuse) return nullptr;
    ++r->live;
    return std::malloc(size);
  }
  static void Free(void* block, void* client) {
    --static_cast<OneRefusal*>(client)->live;
    std::free(block);
  }
};

TEST_F(MonitorProcs, ARefusedAllocationIsAnsweredMemFNotSRGB) {
  OneRefusal allocator;
  ASSERT_NO_FATAL_FAILURE(StartWithCallbacks([&](ZOLCallbacks& b) {
    b.alloc = &OneRefusal::Alloc;
    b.free = &OneRefusal::Free;
    b.clientData = &allocator;
  }));
  ASSERT_NO_FATAL_FAILURE(Bind());
  std::ofstream(Displays(), std::ios::binary) << "DISPLAY=" << files_.rgb.string() << "\n";
  uint32_t refusals = 0;
  for (int64_t k = 0; k < 2000; ++k) {
    allocator.calls = 0;
    allocator.refuse = k;
    zol::ZOLProfile* p = reinterpret_cast<zol::ZOLProfile*>(8);
    const uint32_t status = mainMonitor(&p);
    allocator.refuse = -1;
    const bool refused = allocator.calls > k;
    if (status == 0) {
      EXPECT_EQ(DescriptionOf(p), "Display RGB") << "refusing allocation " << k;
    } else {
      EXPECT_EQ(CodeText(status), CodeText(zol::kErrMemF)) << "refusing allocation " << k;
      EXPECT_EQ(p, nullptr) << k;
      ++refusals;
    }
    if (!refused) break;
  }
  EXPECT_GT(refusals, 0u);
  lib.Terminate();
  EXPECT_EQ(allocator.live, 0);
}

TEST_F(MonitorProcs, ZolhostMonitorPrintsTheAnswer) {
  std::ofstream(Displays(), std::ios::binary)
      << "DISPLAY=" << files_.rgb.string() << "\nSide=" << files_.gray.string() << "\n";
  Outcome r = RunZolhost("monitor");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("description: \"Display RGB\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("colour space: 'RGB '"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("size: " + std::to_string(fs::file_size(files_.rgb))), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ID: "), std::string::npos) << r.out;
  r = RunZolhost("monitor Side");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("description: \"Display Gray\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("colour space: 'GRAY'"), std::string::npos) << r.out;
  r = RunZolhost("monitor Nowhere");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("description: \"sRGB IEC61966-2.1\""), std::string::npos) << r.out;
  r = RunZolhost("monitor A B");
  EXPECT_EQ(r.status, 2) << r.out;
}

}  // namespace
}  // namespace zoltest
