// The setup that the file-reading fuzz targets share: a folder of the run's own for the files
// they write, and libFuzzer's argument list with this project's defaults added. Unless the
// command line says otherwise a target runs with a small per-allocation limit and short inputs,
// and when it fuzzes a corpus folder it adds a folder of seed files of its own.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace fuzzsetup {

inline std::string gRoot;
inline std::vector<std::string> gExtraArgs;
inline std::vector<char*> gArgv;

inline bool HasFlag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
  return false;
}

inline bool FuzzesAFolder(int argc, char** argv) {
  struct stat st;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-' && ::stat(argv[i], &st) == 0 && S_ISDIR(st.st_mode)) return true;
  return false;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Makes gRoot a new folder named "zol-NAME-fuzz-..." (in memory when /dev/shm is there), removed
// when the process exits; false when none could be made.
inline bool MakeRoot(const char* name) {
  struct stat st;
  const char* base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : nullptr;
  if (!base) base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/zol-" + name + "-fuzz-XXXXXX";
  gRoot = ::mkdtemp(pattern.data()) ? pattern : std::string();
  if (gRoot.empty()) return false;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(gRoot, ec);
  });
  return true;
}

// libFuzzer reads its flags after LLVMFuzzerInitialize, from the argument list left there.
// writeSeeds() answers the folder of seed files it wrote.
template <class WriteSeeds>
void AddDefaultArguments(int* argc, char*** argv, WriteSeeds&& writeSeeds) {
  if (!HasFlag(*argc, *argv, "-malloc_limit_mb=")) gExtraArgs.push_back("-malloc_limit_mb=8");
  if (!HasFlag(*argc, *argv, "-max_len=")) gExtraArgs.push_back("-max_len=16384");
  if (FuzzesAFolder(*argc, *argv)) gExtraArgs.push_back(writeSeeds());
  gArgv.assign(*argv, *argv + *argc);
  for (std::string& extra : gExtraArgs) gArgv.push_back(extra.data());
  gArgv.push_back(nullptr);
  *argc = int(gArgv.size() - 1);
  *argv = gArgv.data();
}

}  // namespace fuzzsetup
