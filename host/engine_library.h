// Loads the engine library the way a host does: dlopen, the six exports by name, dlclose.
#pragma once
#include <string>
#include "zol/zol.h"

namespace yuxhost {

class EngineLibrary {
 public:
  EngineLibrary() = default;
  ~EngineLibrary() { Close(); }
  EngineLibrary(const EngineLibrary&) = delete;
  EngineLibrary& operator=(const EngineLibrary&) = delete;

  // Loads the library and resolves the exports; on failure error() says why.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

  ZOLGetVersionFn GetVersion = nullptr;
  ZOLHasFeatureFn HasFeature = nullptr;
  ZOLInitDelayedFn InitDelayed = nullptr;
  ZOLInitializeFn Initialize = nullptr;
  ZOLInitializeExFn InitializeEx = nullptr;
  ZOLTerminateFn Terminate = nullptr;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace yuxhost
