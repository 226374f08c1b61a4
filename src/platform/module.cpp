#include "platform/module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>


namespace zol {

namespace {
// The string-resource call every loadable module of the platform may export.
typedef int32_t (*LoadStringFn)(uint32_t id, char* buffer, int32_t size);
}  // namespace

void* LoadModule(const char* utf8Path) {
  if (!utf8Path || utf8Path[0] != '/') return nullptr;
  return ::dlopen(utf8Path, RTLD_NOW | RTLD_LOCAL);
}

void FreeModule(void* module) noexcept {
  if (module) ::dlclose(module);
}

void* ModuleSymbol(void* module, const char* name) {
  return module && name ? ::dlsym(module, name) : nullptr;
}

int32_t LoadModuleString(void* module, uint32_t id, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  auto load = reinterpret_cast<LoadStringFn>(ModuleSymbol(module, "ZOLModuleLoadString"));
  if (!load) return 0;
  const int32_t n = load(id, buffer, size);
  if (n <= 0 || n >= size) {
    buffer[0] = 0;
    return 0;
  }
  buffer[n] = 0;
  return n;
}

uint32_t GetSystemDirectoryA(char* buffer, uint32_t size) {
  const char* dir = std::getenv("ZOL_SYSTEM_DIR");
  if (!dir || !*dir) return 0;
  const size_t length = std::strlen(dir);
  if (length + 1 > size) return uint32_t(length + 1);
  std::memcpy(buffer, dir, length + 1);
  return uint32_t(length);
}

}  // namespace zol
