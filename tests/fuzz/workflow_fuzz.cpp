// libFuzzer target: bytes from the fuzzer as the colour-workflow file. Each input is written as
// the file and read the ways the host asks for it: the count, the host's list, the central
// state and the workflow of a few applications (twice, the second time from what the object
// remembers). Every failure must be a code, and no allocation may grow with a length the file
// claims rather than with its size; the sanitizers and the small allocation limit catch the rest.
//
// Unless the command line says otherwise the target runs with a small per-allocation limit and
// short inputs (a file of sixteen applications is a few kilobytes), and when it fuzzes a corpus folder it adds seed files of its own: well-formed
// files over this run's folders, written by the same byte builder as the tests' fixtures.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/startup.h"
#include "environment/application.h"
#include "../support/workflow_records.h"

namespace {

zol::ZOLGlobals* gContext = nullptr;
std::string gRoot;
std::string gConfig;

bool HasFlag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
  return false;
}

bool FuzzesAFolder(int argc, char** argv) {
  struct stat st;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-' && ::stat(argv[i], &st) == 0 && S_ISDIR(st.st_mode)) return true;
  return false;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string MakeRoot() {
  struct stat st;
  const char* base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : nullptr;
  if (!base) base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zol-workflow-fuzz-XXXXXX";
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string WriteSeeds() {
  using zoltest::WorkflowRecord;
  const std::string module = gRoot + "/module", a = gRoot + "/a.csf", b = gRoot + "/b.csf";
  for (const std::string& f : {module, a, b}) WriteFile(f, "x");
  const uint64_t t = 133000000000000000ull;
  const std::vector<std::vector<WorkflowRecord>> seeds = {
      {{"A", 0, 0, 0, module, a, t}},
      {{"A", 0, 0, 0, module, a, t}, {"B", 0, 0, 0, module, a, t + 1}},
      {{"A", 0, 0, 0, module, a, t}, {"C", 1, 0, 0, module, b, t + 2}, {"B", 0, 0, 0, module, b, t + 3}},
      {{"A", 0, 3, 4, module, "", t}, {"C", 2, 0, 0, gRoot + "/gone", a, t + 1}},
  };
  const std::string folder = gRoot + "/seeds";
  ::mkdir(folder.c_str(), 0777);
  for (size_t i = 0; i < seeds.size(); ++i)
    WriteFile(folder + "/seed-" + std::to_string(i), zoltest::FileBytes(seeds[i]));
  return folder;
}

std::vector<std::string> gExtraArgs;
std::vector<char*> gArgv;

void Exercise(const char* name, uint32_t kind) {
  using zol::GuardStatus;
  zol::ZOLApplication* app = zol::ZOLApplication::Create(gContext, name, kind);
  GuardStatus([&] { app->CountApplications(); });
  GuardStatus([&] {
    ZOLApplicationList list;
    app->ListApplications(&list);
  });
  GuardStatus([&] {
    zol::ZOLFilePath path;
    app->ReadCentralConfigState(&path);
  });
  GuardStatus([&] { app->ReadColorWorkflow(); });
  GuardStatus([&] { app->ReadColorWorkflow(); });
  app->Release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  gRoot = MakeRoot();
  if (gRoot.empty()) return 1;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(gRoot, ec);
  });
  setenv("ZOL_APPDATA_DIR", gRoot.c_str(), 1);
  const std::string folder = gRoot + "/Quenz/Color";
  ::mkdir((gRoot + "/Quenz").c_str(), 0777);
  ::mkdir(folder.c_str(), 0777);
  gConfig = folder + "/BNZOLConfigCache2.lst";
  if (zol::CreateEngineContext(&gContext, nullptr, nullptr) != 0) return 1;

  // libFuzzer reads its flags after this function, from the argument list left here.
  if (!HasFlag(*argc, *argv, "-malloc_limit_mb=")) gExtraArgs.push_back("-malloc_limit_mb=8");
  if (!HasFlag(*argc, *argv, "-max_len=")) gExtraArgs.push_back("-max_len=16384");
  if (FuzzesAFolder(*argc, *argv)) gExtraArgs.push_back(WriteSeeds());
  gArgv.assign(*argv, *argv + *argc);
  for (std::string& extra : gExtraArgs) gArgv.push_back(extra.data());
  gArgv.push_back(nullptr);
  *argc = int(gArgv.size() - 1);
  *argv = gArgv.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFile(gConfig, std::string(reinterpret_cast<const char*>(data), size));
  // An application named as the file's first record, so that its own record is found.
  char first[64] = {};
  if (size) std::memcpy(first, data, size < 63 ? size : 63);
  zol::ZOLLockGuard lock(gContext->EngineLock());
  Exercise("A", 0);
  Exercise("C", 1);
  if (first[0]) Exercise(first, 0);
  return 0;
}
