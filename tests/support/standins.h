// Test support for the stand-in colour engines (standins/): each test points ZOL_SYSTEM_DIR and
// ZOL_REGISTRY_FILE at a fresh folder, installs the variants it needs there and reads their
// counters through the same loaded module as the engine.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef ZOL_HAVE_STANDINS
#include "standin_stats.h"
#endif

namespace zoltest {

namespace fs = std::filesystem;

#ifdef ZOL_HAVE_STANDINS
inline std::string StandInPath(const std::string& relative) {
  return std::string(ZOL_STANDIN_DIR) + "/" + relative;
}
#endif

// A fresh system folder and registry file for one test; both variables are restored after it.
class ExternalEnvironment {
 public:
  ExternalEnvironment() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() /
            ("zol-external-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" +
             info->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "system");
    Save("ZOL_SYSTEM_DIR", savedSystem_, hadSystem_);
    Save("ZOL_REGISTRY_FILE", savedRegistry_, hadRegistry_);
    setenv("ZOL_SYSTEM_DIR", SystemDir().c_str(), 1);
    setenv("ZOL_REGISTRY_FILE", RegistryFile().c_str(), 1);
  }
  ~ExternalEnvironment() {
    Restore("ZOL_SYSTEM_DIR", savedSystem_, hadSystem_);
    Restore("ZOL_REGISTRY_FILE", savedRegistry_, hadRegistry_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  ExternalEnvironment(const ExternalEnvironment&) = delete;
  ExternalEnvironment& operator=(const ExternalEnvironment&) = delete;

  std::string SystemDir() const { return (root_ / "system").string(); }
  std::string RegistryFile() const { return (root_ / "registry.reg").string(); }
  std::string Root() const { return root_.string(); }

  void WriteRegistry(const std::string& text) const {
    std::ofstream(RegistryFile(), std::ios::binary) << text;
  }

#ifdef ZOL_HAVE_STANDINS
  // Links the colour service variant ("full", "no_translate", "failing_create", "no_bitmap")
  // into the system folder as "mscms.dll"; answers the linked path.
  std::string InstallMscms(const std::string& variant) const {
    const fs::path link = root_ / "system" / "mscms.dll";
    fs::remove(link);
    fs::create_symlink(StandInPath("mscms/" + variant + "/mscms.dll"), link);
    return link.string();
  }
  // Links the graphics library stand-in into the system folder as "gdi32.dll".
  void InstallGdi() const {
    const fs::path link = root_ / "system" / "gdi32.dll";
    fs::remove(link);
    fs::create_symlink(StandInPath("gdi/gdi32.dll"), link);
  }
#endif

 private:
  static void Save(const char* name, std::string& value, bool& had) {
    const char* v = std::getenv(name);
    had = v != nullptr;
    if (v) value = v;
  }
  static void Restore(const char* name, const std::string& value, bool had) {
    if (had)
      setenv(name, value.c_str(), 1);
    else
      unsetenv(name);
  }

  fs::path root_;
  std::string savedSystem_, savedRegistry_;
  bool hadSystem_ = false, hadRegistry_ = false;
};

#ifdef ZOL_HAVE_STANDINS
// The counters of a stand-in module, read through the loaded module at that path: holding it
// keeps the module (and its counters) in memory while the test runs.
class StandInCounters {
 public:
  explicit StandInCounters(const std::string& path)
      : module_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    EXPECT_NE(module_, nullptr) << path << ": " << ::dlerror();
    if (module_) {
      stats_ = reinterpret_cast<ZOLStandInStatisticsFn>(::dlsym(module_, "ZOLStandInStatistics"));
      reset_ =
          reinterpret_cast<ZOLStandInResetStatisticsFn>(::dlsym(module_, "ZOLStandInResetStatistics"));
    }
    if (reset_) reset_();
  }
  ~StandInCounters() {
    if (module_) ::dlclose(module_);
  }
  StandInCounters(const StandInCounters&) = delete;
  StandInCounters& operator=(const StandInCounters&) = delete;

  ZOLStandInStats Read() const {
    ZOLStandInStats s{};
    if (stats_) stats_(&s);
    return s;
  }
  void Reset() const {
    if (reset_) reset_();
  }

 private:
  void* module_;
  ZOLStandInStatisticsFn stats_ = nullptr;
  ZOLStandInResetStatisticsFn reset_ = nullptr;
};
#endif

}  // namespace zoltest
