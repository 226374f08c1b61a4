// zolhost: a small command-line host. It loads the engine through the stand-in framework the way
// a real host does and runs the engine's work from the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "engine_library.h"
#include "yux_host.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zolhost [--library PATH] info\n"
               "  info   load the engine, start it, list its version, features and procedure\n"
               "         tables, stop it and report host memory still allocated\n");
  return 2;
}

std::string Code(uint32_t c) {
  char t[5];
  zol::FourCCToText(c, t);
  return t;
}

int RunInfo(yuxhost::EngineLibrary& lib) {
  auto& host = yuxhost::Host::Instance();
  std::printf("version: 0x%08X\n", lib.GetVersion());
  std::printf("features:");
  for (const char* f : {"dbas", "extn", "msim", "mon ", "pres", "sett", "tran", "xfrm"})
    if (lib.HasFeature(zol::FourCCFromText(f))) std::printf(" '%s'", f);
  std::printf("\n");
  zol::ZOLGlobals* engine = nullptr;
  if (!lib.Initialize(host.Lookup(), &engine)) {
    std::fprintf(stderr, "zolhost: the engine did not start\n");
    return 1;
  }
  std::map<std::string, size_t> counts;
  std::vector<std::string> order;
  for (const auto& r : host.Registrations()) {
    if (!counts.count(r.iface)) order.push_back(r.iface);
    ++counts[r.iface];
  }
  for (const auto& name : order) std::printf("table \"%s\": %zu procedures\n", name.c_str(), counts[name]);
  // Methods whose work is not built yet answer 'nImp' from one shared procedure.
  void* notImplemented =
      host.FindProc("ZOLInterface2", "MakeCineon", "ZOL_MakeCineonProc2");
  std::vector<std::string> pending;
  for (const auto& r : host.RegistrationsOf("ZOLInterface2"))
    if (r.proc == notImplemented) pending.push_back(r.method);
  std::printf("methods answering 'nImp': %zu\n", pending.size());
  for (size_t k = 0; k < pending.size(); ++k)
    std::printf("%s%s", k % 6 ? ", " : "\n  ", pending[k].c_str());
  if (!pending.empty()) std::printf("\n");
  lib.Terminate();
  std::printf("host memory still allocated: %llu blocks, %llu bytes\n",
              (unsigned long long)host.LiveAllocations(), (unsigned long long)host.LiveBytes());
  return host.LiveAllocations() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string library;
  if (const char* env = std::getenv("ZOL_LIBRARY")) library = env;
#ifdef ZOL_DEFAULT_LIBRARY
  if (library.empty()) library = ZOL_DEFAULT_LIBRARY;
#endif
  int i = 1;
  if (i < argc && !std::strcmp(argv[i], "--library")) {
    if (i + 1 >= argc) return Usage();
    library = argv[i + 1];
    i += 2;
  }
  if (i >= argc) return Usage();
  const std::string command = argv[i++];
  yuxhost::EngineLibrary lib;
  if (command != "info") {
    std::fprintf(stderr, "zolhost: unknown command '%s'\n", command.c_str());
    return 2;
  }
  if (i != argc) return Usage();
  if (!lib.Open(library)) {
    std::fprintf(stderr, "zolhost: cannot load the engine: %s\n", lib.error().c_str());
    return 1;
  }
  return RunInfo(lib);
}
