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
#include "fuzz_setup.h"

namespace {

using fuzzsetup::gRoot;
using fuzzsetup::WriteFile;

zol::ZOLGlobals* gContext = nullptr;
std::string gConfig;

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
  if (!fuzzsetup::MakeRoot("workflow")) return 1;
  setenv("ZOL_APPDATA_DIR", gRoot.c_str(), 1);
  const std::string folder = gRoot + "/Quenz/Color";
  ::mkdir((gRoot + "/Quenz").c_str(), 0777);
  ::mkdir(folder.c_str(), 0777);
  gConfig = folder + "/BNZOLConfigCache2.lst";
  if (zol::CreateEngineContext(&gContext, nullptr, nullptr) != 0) return 1;

  fuzzsetup::AddDefaultArguments(argc, argv, WriteSeeds);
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
