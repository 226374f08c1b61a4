// The application registry through the stand-in host: argument checks, the file the first store
// makes, host paths, paths too long for the host's buffer, and several processes sharing one
// workflow file.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "support/workflow_records.h"
#include "zol/zol_strings.h"
#include "zol/zol_workflow.h"

namespace zoltest {
namespace {

namespace fs = std::filesystem;
using zol::ZOLApplication;
using zol::ZOLString;

uint64_t NowFileTime() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100) +
         116444736000000000ull;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class WorkflowProcs : public EngineBoundaryTest {
 protected:
  void SetUp() override {
    EngineBoundaryTest::SetUp();
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zol-workflow-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = fs::canonical(pattern).string();
    setenv("ZOL_APPDATA_DIR", (root + "/appdata").c_str(), 1);
    config = root + "/appdata/Quenz/Color/BNZOLConfigCache2.lst";
    fs::create_directories(root + "/wf");
    Start();
    reg = Proc1<ZOL_RegisterApplicationProc>("RegisterApplication");
    unreg = Proc1<ZOL_UnRegisterApplicationProc>("UnRegisterApplication");
    count = Proc1<ZOL_ApplicationCountProc>("ApplicationCount");
    list = Proc1<ZOL_GetApplicationsProc>("GetApplications");
    central = Proc1<ZOL_GetCentralConfigStateProc>("GetCentralConfigState");
    get = Proc1<ZOL_GetColorWorkflowProc>("GetColorWorkflow");
    getU = Proc1<ZOL_GetColorWorkflowUProc>("GetColorWorkflowU");
    set = Proc1<ZOL_SetColorWorkflowProc>("SetColorWorkflow");
    setU = Proc1<ZOL_SetColorWorkflowUProc>("SetColorWorkflowU");
    makeUTF8 = Proc1<ZOL_MakeStringUTF8Proc>("MakeStringUTF8");
    utf8 = Proc1<ZOL_StringUTF8Proc>("StringUTF8");
    unrefString = Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString");
  }
  void TearDown() override {
    for (ZOLApplication* a : apps) unreg(a);
    EngineBoundaryTest::TearDown();
    unsetenv("ZOL_APPDATA_DIR");
    fs::remove_all(root);
  }

  ZOLApplication* Register(const char* name, uint32_t kind = 0) {
    ZOLApplication* a = nullptr;
    EXPECT_EQ(reg(&a, name, kind), 0u) << name;
    if (a) apps.push_back(a);
    return a;
  }
  std::string WorkflowFile(const std::string& relative) {
    const std::string path = root + "/wf/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "settings";
    return path;
  }
  std::string StringText(ZOLString* s) {
    std::vector<char> buffer(70000);
    uint32_t needed = 0;
    EXPECT_EQ(utf8(s, buffer.data(), &needed, uint32_t(buffer.size())), 0u);
    return std::string(buffer.data());
  }
  // Another process's store, a clock tick away from anything an object remembers.
  void AgeConfig(int seconds) {
    const auto t = fs::last_write_time(config);
    fs::last_write_time(config, t - std::chrono::seconds(seconds));
  }

  std::string root, config;
  std::vector<ZOLApplication*> apps;
  ZOL_RegisterApplicationProc reg = nullptr;
  ZOL_UnRegisterApplicationProc unreg = nullptr;
  ZOL_ApplicationCountProc count = nullptr;
  ZOL_GetApplicationsProc list = nullptr;
  ZOL_GetCentralConfigStateProc central = nullptr;
  ZOL_GetColorWorkflowProc get = nullptr;
  ZOL_GetColorWorkflowUProc getU = nullptr;
  ZOL_SetColorWorkflowProc set = nullptr;
  ZOL_SetColorWorkflowUProc setU = nullptr;
  ZOL_MakeStringUTF8Proc makeUTF8 = nullptr;
  ZOL_StringUTF8Proc utf8 = nullptr;
  ZOL_UnReferenceStringProc2 unrefString = nullptr;
};

TEST_F(WorkflowProcs, MissingArgumentsAreRefusedBeforeAnythingIsTouched) {
  ZOLApplication* a = reinterpret_cast<ZOLApplication*>(1);
  EXPECT_EQ(reg(nullptr, "App", 0), zol::kErrParm);
  EXPECT_EQ(reg(&a, nullptr, 0), zol::kErrParm);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(reg(&a, "", 0), zol::kErrParm);
  ZOLApplication* app = Register("App");
  char path[260];
  uint32_t s1, s2, changed, n;
  ZOLString* s = nullptr;
  struct Case {
    const char* what;
    uint32_t status;
  } cases[] = {
      {"count without output", count(app, nullptr)},
      {"list without output", list(app, nullptr)},
      {"central state without output", central(app, nullptr)},
      {"workflow without path", get(app, nullptr, &s1, &s2, &changed)},
      {"workflow without state 1", get(app, path, nullptr, &s2, &changed)},
      {"workflow without state 2", get(app, path, &s1, nullptr, &changed)},
      {"workflow without changed", get(app, path, &s1, &s2, nullptr)},
      {"string workflow without path", getU(app, nullptr, &s1, &s2, &changed)},
      {"string workflow without changed", getU(app, &s, &s1, &s2, nullptr)},
      {"store of nothing", set(app, nullptr, 0, 0)},
      {"string store of nothing", setU(app, nullptr, 0, 0)},
      {"count of no application", count(nullptr, &n)},
      {"release of no application", unreg(nullptr)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, zol::kErrParm) << c.what;
  EXPECT_FALSE(fs::exists(config));
  // A live handle of another kind.
  ASSERT_EQ(makeUTF8(&s, "not an application"), 0u);
  EXPECT_EQ(count(reinterpret_cast<ZOLApplication*>(s), &n), zol::kErrGen);
  EXPECT_EQ(setU(app, reinterpret_cast<ZOLString*>(app), 1, 0), zol::kErrGen);
  unrefString(s);
  // A central application stores no state words.
  EXPECT_EQ(set(Register("Central", 1), "/c.csf", 0, 1), zol::kErrParm);
  EXPECT_FALSE(fs::exists(config));
  // A released application is no handle any more.
  ZOLApplication* gone = nullptr;
  ASSERT_EQ(reg(&gone, "Gone", 0), 0u);
  ASSERT_EQ(unreg(gone), 0u);
  EXPECT_EQ(count(gone, &n), zol::kErrGen);
  EXPECT_EQ(unreg(gone), zol::kErrGen);
}

TEST_F(WorkflowProcs, FirstStoreMakesAFileOfOneRecord) {
  ZOLApplication* a = Register("Host A");
  const std::string pa = WorkflowFile("a.csf");
  const uint64_t before = NowFileTime();
  ASSERT_EQ(set(a, pa.c_str(), 0, 0), 0u);
  const uint64_t after = NowFileTime();
  std::vector<WorkflowRecord> records;
  ASSERT_TRUE(DecodeRecords(ReadAll(config), &records));
  ASSERT_EQ(records.size(), 1u);
  const WorkflowRecord& r = records[0];
  EXPECT_EQ(r.name, "Host A");
  EXPECT_EQ(r.kind, 0u);
  EXPECT_EQ(r.state1 + r.state2, 0u);
  EXPECT_EQ(r.module, fs::canonical(ZOL_LIBRARY_PATH).string());
  EXPECT_EQ(r.workflow, pa);
  EXPECT_GE(r.stamp, before);
  EXPECT_LE(r.stamp, after);

  char path[260];
  uint32_t s1 = 9, s2 = 9, changed = 9, n = 0, state = 0;
  ASSERT_EQ(get(a, path, &s1, &s2, &changed), 0u);
  EXPECT_EQ(std::string(path), pa);
  EXPECT_EQ(s1 + s2 + changed, 0u);
  EXPECT_EQ(count(a, &n), 0u);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(central(a, &state), 0u);
  EXPECT_EQ(state, 1u);
  ZOLApplicationList out;
  ASSERT_EQ(list(a, &out), 0u);
  ASSERT_EQ(out.count, 1u);
  EXPECT_STREQ(out.entries[0].name, "Host A");
  EXPECT_EQ(std::string(out.entries[0].workflowPath), pa);

  // A second application that disagrees.
  ZOLApplication* b = Register("Host B");
  ASSERT_EQ(set(b, WorkflowFile("b.csf").c_str(), 0, 0), 0u);
  EXPECT_EQ(central(a, &state), 0u);
  EXPECT_EQ(state, 0u);
  ASSERT_EQ(set(b, pa.c_str(), 0, 0), 0u);
  EXPECT_EQ(central(b, &state), 0u);
  EXPECT_EQ(state, 1u);
}

TEST_F(WorkflowProcs, HostPathsAreConvertedWhole) {
  ZOLApplication* a = Register("Paths");
  // ANSI code page text with the host's separators; state words, so no file is needed.
  ASSERT_EQ(set(a, "\\colour\\caf\xE9.csf", 1, 2), 0u);
  char path[260];
  uint32_t s1 = 0, s2 = 0, changed = 0;
  ASSERT_EQ(get(a, path, &s1, &s2, &changed), 0u);
  EXPECT_STREQ(path, "/colour/caf\xC3\xA9.csf");
  EXPECT_EQ(s1, 1u);
  EXPECT_EQ(s2, 2u);
  // Longer than a 260-byte buffer: stored whole, never as an empty path.
  const std::string longANSI = "/" + std::string(300, 'a') + "/x.csf";
  ASSERT_EQ(set(a, longANSI.c_str(), 5, 0), 0u);
  std::vector<WorkflowRecord> stored;
  ASSERT_TRUE(DecodeRecords(ReadAll(config), &stored));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].workflow, longANSI);
  // A null path with state words stands for an empty one.
  ASSERT_EQ(setU(a, nullptr, 3, 0), 0u);
  AgeConfig(10);
  ASSERT_EQ(get(a, path, &s1, &s2, &changed), 0u);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(s1, 3u);
  // A string path is taken whole, well beyond the 260 bytes of a host buffer.
  const std::string deep = "/" + std::string(250, 'd') + "/" + std::string(250, 'e') + "/\xE2\x82\xAC.csf";
  ZOLString* s = nullptr;
  ASSERT_EQ(makeUTF8(&s, deep.c_str()), 0u);
  ASSERT_EQ(setU(a, s, 4, 0), 0u);
  unrefString(s);
  AgeConfig(20);
  ZOLString* back = nullptr;
  ASSERT_EQ(getU(a, &back, &s1, &s2, &changed), 0u);
  EXPECT_EQ(StringText(back), deep);
  unrefString(back);
  std::vector<WorkflowRecord> records;
  ASSERT_TRUE(DecodeRecords(ReadAll(config), &records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].workflow, deep);
}

TEST_F(WorkflowProcs, PathTooLongForTheHostBufferIsRefusedAndNotForgotten) {
  ZOLApplication* a = Register("Short");
  ASSERT_EQ(set(a, WorkflowFile("short.csf").c_str(), 0, 0), 0u);
  AgeConfig(30);
  const std::string longPath = WorkflowFile(std::string(200, 'd') + "/" + std::string(100, 'e') + "/long.csf");
  ASSERT_GT(longPath.size(), 259u);
  ASSERT_EQ(set(Register("Central", 1), longPath.c_str(), 0, 0), 0u);
  AgeConfig(20);

  char path[260];
  std::memset(path, 'x', sizeof path);
  uint32_t s1 = 9, s2 = 9, changed = 9;
  EXPECT_EQ(get(a, path, &s1, &s2, &changed), zol::kErrStrO);
  for (char c : path) ASSERT_EQ(c, 0);
  EXPECT_EQ(s1 + s2 + changed, 0u);
  // The refused answer was never given, so the change is still news.
  ZOLString* s = nullptr;
  ASSERT_EQ(getU(a, &s, &s1, &s2, &changed), 0u);
  EXPECT_EQ(StringText(s), longPath);
  EXPECT_EQ(changed, 1u);
  unrefString(s);
  ASSERT_EQ(getU(a, &s, &s1, &s2, &changed), 0u);
  EXPECT_EQ(changed, 0u);
  unrefString(s);
  // The host's list leaves such a path out rather than cut it.
  ZOLApplicationList out;
  ASSERT_EQ(list(a, &out), 0u);
  ASSERT_EQ(out.count, 2u);
  EXPECT_STREQ(out.entries[0].name, "Central");
  EXPECT_STREQ(out.entries[0].workflowPath, "");
}

// Exit codes of the processes below.
enum : int { kDone = 0, kStoreFailed = 10, kUnreadable = 20, kTorn = 21, kReadFailed = 22 };

int Writer(ZOL_RegisterApplicationProc reg, ZOL_SetColorWorkflowProc set, const std::string& name,
           const std::string& folder) {
  ZOLApplication* app = nullptr;
  if (reg(&app, name.c_str(), 0) != 0) return kStoreFailed;
  for (int i = 0; i < 200; ++i) {
    const std::string path = folder + "/" + name + "-" + std::to_string(i) + ".csf";
    const uint32_t status = set(app, path.c_str(), 0, 0);
    if (status != 0) {
      std::fprintf(stderr, "%s: store %d answered %s\n", name.c_str(), i, CodeText(status).c_str());
      return kStoreFailed;
    }
  }
  return kDone;
}

// A list entry must be one writer's whole record: its own name and one of its own paths.
bool WholeEntry(const ZOLApplicationEntry& e, const std::string& folder) {
  const std::string name(e.name, strnlen(e.name, sizeof e.name));
  if (name != "writer-0" && name != "writer-1") return false;
  const std::string path(e.workflowPath, strnlen(e.workflowPath, sizeof e.workflowPath));
  const std::string prefix = folder + "/" + name + "-";
  if (path.compare(0, prefix.size(), prefix) != 0 || path.size() < prefix.size() + 5) return false;
  const std::string number = path.substr(prefix.size(), path.size() - prefix.size() - 4);
  if (path.substr(path.size() - 4) != ".csf" || number.empty() || number.size() > 3) return false;
  for (char c : number)
    if (c < '0' || c > '9') return false;
  return std::stoi(number) < 200;
}

int Reader(ZOL_RegisterApplicationProc reg, ZOL_GetApplicationsProc list,
           ZOL_ApplicationCountProc count, ZOL_GetCentralConfigStateProc central,
           const std::string& folder, int stop) {
  ZOLApplication* app = nullptr;
  if (reg(&app, "reader", 0) != 0) return kReadFailed;
  bool seen = false;
  for (int round = 0; round < 1000000; ++round) {
    char b;
    const bool last = ::read(stop, &b, 1) == 0;
    ZOLApplicationList out;
    const uint32_t status = list(app, &out);
    if (status == zol::kErrFnf && !seen) continue;  // before the first store
    if (status != 0) std::fprintf(stderr, "reader: list answered %s\n", CodeText(status).c_str());
    if (status == zol::kErrICfg) return kUnreadable;
    if (status != 0) return kReadFailed;
    seen = true;
    if (out.count > 2) return kTorn;
    for (uint32_t i = 0; i < out.count; ++i)
      if (!WholeEntry(out.entries[i], folder)) return kTorn;
    if (out.count == 2 && std::strcmp(out.entries[0].name, out.entries[1].name) == 0) return kTorn;
    uint32_t n = 0, state = 0;
    const uint32_t counted = count(app, &n), stated = central(app, &state);
    if (counted == zol::kErrICfg || stated == zol::kErrICfg) return kUnreadable;
    if (counted != 0 || stated != 0 || n > 2) return kReadFailed;
    if (last) return kDone;
  }
  return kDone;
}

int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(WorkflowProcs, TwoWritersAndAReaderInThreeProcesses) {
  const std::string folder = root + "/wf";
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  ASSERT_EQ(::fcntl(stop[0], F_SETFL, O_NONBLOCK), 0);
  std::vector<pid_t> writers;
  for (const char* name : {"writer-0", "writer-1"}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(stop[1]);
      ::_exit(Writer(reg, set, name, folder));
    }
    writers.push_back(pid);
  }
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    ::close(stop[1]);
    ::_exit(Reader(reg, list, count, central, folder, stop[0]));
  }
  ::close(stop[0]);
  for (pid_t w : writers) EXPECT_EQ(ExitCodeOf(w), kDone) << "writer";
  ::close(stop[1]);  // the reader makes one more round and stops
  EXPECT_EQ(ExitCodeOf(reader), kDone) << "reader";

  // Neither writer lost its last store to the other's older read.
  std::vector<WorkflowRecord> records;
  ASSERT_TRUE(DecodeRecords(ReadAll(config), &records));
  ASSERT_EQ(records.size(), 2u);
  for (const WorkflowRecord& r : records) EXPECT_EQ(r.workflow, folder + "/" + r.name + "-199.csf");
  EXPECT_NE(records[0].name, records[1].name);
  // Nothing of the writers' temporaries is left beside the file.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(config).parent_path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BNZOLConfigCache2.lst", "BNZOLConfigCache2.lst.lock"}));
}

}  // namespace
}  // namespace zoltest
