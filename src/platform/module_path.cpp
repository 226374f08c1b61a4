#include "platform/module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/utf.h"

namespace zol {
namespace {

// Any function of the engine's own image: the loader names the file it was mapped from.
void ModuleAnchor() {}

// Only an absolute name is trusted: a relative one is resolved against a folder that may have
// changed since the module was loaded.
std::string ResolvedPath(const char* name) {
  if (!name || name[0] != '/') return std::string();
  char* resolved = ::realpath(name, nullptr);
  if (!resolved) return std::string();
  std::string path(resolved);
  std::free(resolved);
  return path;
}

std::string ProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 && size_t(n) < sizeof buffer ? std::string(buffer, size_t(n)) : std::string();
}

}  // namespace

ZOLFilePath EngineModulePath() {
  Dl_info info{};
  std::string path;
  if (::dladdr(reinterpret_cast<void*>(&ModuleAnchor), &info) != 0) path = ResolvedPath(info.dli_fname);
  // Linked into a program the loader answers the program's name as it was started.
  if (path.empty()) path = ProgramPath();
  return ZOLFilePath(UTF8ToUTF16(path));
}

}  // namespace zol
