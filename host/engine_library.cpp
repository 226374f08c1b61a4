/*
 * Opens a shared library, fills one function pointer per required export, and on a failed open
 * leaves the object closed with the reason kept in error_.
 */
#include "engine_library.h"
#include <dlfcn.h>

namespace yuxhost {

namespace {
template <class Fn>
bool Resolve(void* handle, const char* name, Fn& out, std::string& error) {
  out = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!out) error = std::string("missing export ") + name;
  return out != nullptr;
}
}  // namespace

bool EngineLibrary::Open(const std::string& path) {
  Close();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    error_ = why ? why : "cannot load " + path;
    return false;
  }
  // The chain stops at the first export that is absent, so error_ names that one.
  if (Resolve(handle_, "ZOLGetVersion", GetVersion, error_) &&
      Resolve(handle_, "ZOLHasFeature", HasFeature, error_) &&
      Resolve(handle_, "ZOLInitDelayed", InitDelayed, error_) &&
      Resolve(handle_, "ZOLInitialize", Initialize, error_) &&
      Resolve(handle_, "ZOLInitializeEx", InitializeEx, error_) &&
      Resolve(handle_, "ZOLTerminate", Terminate, error_))
    return true;
  // Close does not touch error_, so the name of the missing export outlives the unloading.
  Close();
  return false;
}

void EngineLibrary::Close() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  GetVersion = nullptr;
  HasFeature = nullptr;
  InitDelayed = nullptr;
  Initialize = nullptr;
  InitializeEx = nullptr;
  Terminate = nullptr;
}

}  // namespace yuxhost
