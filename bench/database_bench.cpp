// The profile database on 10,000 profile files in 100 folders (copies of the corpus's small
// profiles made distinct by their headers: dates, stored IDs, some numbered descriptions), in a
// temporary folder. Cold build (no cache: every profile read), warm build (from the cache: no
// profile read), unchanged refresh (the folder walk alone); lookups by description (exact,
// ASCII form only, miss) and by ID in databases of 1,000 and 10,000 files.
// Goals: warm at least 20 times faster than cold ("cold/warm" counter of the warm case; the
// walk floor's "cold/floor" is the most this platform allows);
// lookups O(log n): each lookup at 10,000 within twice its time at 1,000.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/startup.h"
#include "core/string.h"
#include "environment/database/database.h"
#include "environment/database/database_procs.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"

namespace {

namespace fs = std::filesystem;
using namespace zol;

constexpr int kFolders = 100;
constexpr int kPerFolder = 100;

uint32_t BE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::vector<std::vector<uint8_t>> Bases() {
  std::vector<std::vector<uint8_t>> out;
  const fs::path corpus =
      fs::path(__FILE__).parent_path() / ".." / ".." / "shared" / "corpus" / "icc" / "realworld";
  std::error_code ec;
  if (fs::is_directory(corpus, ec)) {
    for (const auto& e : fs::directory_iterator(corpus, ec)) {
      if (!e.is_regular_file() || e.file_size() > 16384) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (b.size() >= 132 && BE32(b.data()) == b.size() && (b[8] == 2 || b[8] == 4))
        out.push_back(b);
    }
  }
  if (out.empty()) {
    // Without the corpus, the built-in profiles serve as the copies.
    ZOLGlobals* context = nullptr;
    CreateEngineContext(&context, nullptr, nullptr);
    for (uint32_t i = 0; i < CountListedBuiltInProfiles(); ++i) {
      ZOLProfile* p = MakeBuiltInProfile(context, GetListedBuiltInProfileCode(i));
      std::vector<uint8_t> b(p->ProfileSize());
      p->Read(0, p->ProfileSize(), b.data());
      p->Release();
      out.push_back(b);
    }
    Terminate(context);
  }
  return out;
}

// Numbers the last four characters of a version-2 'desc' text in place.
void NumberDescription(std::vector<uint8_t>& b, int n) {
  const uint32_t count = BE32(&b[128]);
  for (uint32_t i = 0; i < count && 144 + 12 * i <= b.size(); ++i) {
    if (BE32(&b[132 + 12 * i]) != 0x64657363u) continue;  // 'desc'
    const uint32_t at = BE32(&b[136 + 12 * i]);
    if (at + 12 > b.size() || BE32(&b[at]) != 0x64657363u) return;
    const uint32_t len = BE32(&b[at + 8]);
    if (len < 6 || at + 12 + len > b.size()) return;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", n % 10000);
    std::memcpy(&b[at + 12 + len - 5], digits, 4);
    return;
  }
}

struct Tree {
  fs::path root;
  uint32_t files = 0;
  Tree() {
    char pattern[] = "/tmp/zol-database-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    setenv("ZOL_LOCALAPPDATA_DIR", (root / "local").c_str(), 1);
    setenv("ZOL_COMMON_FILES_DIR", (root / "common").c_str(), 1);
    setenv("ZOL_APPDATA_DIR", (root / "appdata").c_str(), 1);
    unsetenv("ZOL_SYSTEM_DIR");
    const auto bases = Bases();
    int n = 0;
    for (int f = 0; f < kFolders; ++f) {
      const fs::path folder = root / "profiles" / ("folder" + std::to_string(f / 10)) /
                              ("sub" + std::to_string(f % 10));
      fs::create_directories(folder);
      for (int k = 0; k < kPerFolder; ++k, ++n) {
        std::vector<uint8_t> b = bases[size_t(n) % bases.size()];
        // Distinct dates; version-4 copies get a distinct stored ID, some descriptions a number.
        b[24] = uint8_t((2000 + n % 20) >> 8);
        b[25] = uint8_t(2000 + n % 20);
        b[27] = uint8_t(1 + n % 12);
        b[29] = uint8_t(1 + n % 28);
        b[31] = uint8_t(n % 24);
        if (b[8] == 4) {
          for (int i = 0; i < 16; ++i) b[84 + i] = uint8_t((n >> ((i % 4) * 8)) + i);
        }
        if (n % 3 == 0) NumberDescription(b, n);
        const fs::path file = folder / ("p" + std::to_string(k) + ".icc");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        ++files;
      }
    }
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Drops the profiles' pages from the system's file cache, as after a restart: the next read of
  // a profile goes to the disk. The names and dates stay cached, as the folder walk finds them.
  void DropProfilePages() {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root / "profiles", ec)) {
      if (!e.is_regular_file()) continue;
      const int fd = ::open(e.path().c_str(), O_RDONLY);
      if (fd < 0) continue;
      if (!synced) ::fdatasync(fd);  // written pages must reach the disk before they can be dropped
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
    synced = true;
  }
  bool synced = false;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

// A context whose user folders are the first `files` / 100 folders of the tree.
struct Context {
  ZOLGlobals* context = nullptr;
  explicit Context(uint32_t files) {
    TheTree();
    CreateEngineContext(&context, nullptr, nullptr);
    std::vector<ZOLString*> folders;
    for (uint32_t f = 0; f < files / kPerFolder; ++f) {
      const fs::path p = TheTree().root / "profiles" / ("folder" + std::to_string(f / 10)) /
                         ("sub" + std::to_string(f % 10));
      folders.push_back(CreateString(context, p.c_str(), nullptr));
    }
    SetBuildDatabaseUserPrefs(context, folders.data(), uint32_t(folders.size()));
    for (ZOLString* s : folders) s->Release();
  }
  ~Context() { Terminate(context); }
  ZOLDatabase* Db() const { return static_cast<ZOLDatabase*>(context->database); }
  void RemoveCache() const {
    ZOLFilePath cache;
    if (GetDatabaseCachePath(context, &cache)) cache.RemoveFile();
  }
};

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_DatabaseColdBuild(benchmark::State& state) {
  Context c(kFolders * kPerFolder);
  for (auto _ : state) {
    c.context->DropDatabase();
    c.RemoveCache();
    if (BuildDatabase(c.context, nullptr, nullptr) != 0) state.SkipWithError("build failed");
  }
  state.counters["entries"] = c.Db() ? c.Db()->EntryCount() : 0;
}
BENCHMARK(BM_DatabaseColdBuild)->Unit(benchmark::kMillisecond)->Iterations(2);

// The first start: no cache file, and no profile in the system's file cache either.
double ColdStartFromDisk(const Context& c) {
  c.context->DropDatabase();
  c.RemoveCache();
  TheTree().DropProfilePages();
  const auto start = std::chrono::steady_clock::now();
  BuildDatabase(c.context, nullptr, nullptr);
  return Seconds(start);
}

void BM_DatabaseColdStartFromDisk(benchmark::State& state) {
  Context c(kFolders * kPerFolder);
  for (auto _ : state) state.SetIterationTime(ColdStartFromDisk(c));
}
BENCHMARK(BM_DatabaseColdStartFromDisk)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

void BM_DatabaseWarmBuild(benchmark::State& state) {
  Context c(kFolders * kPerFolder);
  const double coldFromDisk = ColdStartFromDisk(c);
  c.context->DropDatabase();
  c.RemoveCache();
  auto start = std::chrono::steady_clock::now();
  BuildDatabase(c.context, nullptr, nullptr);
  const double cold = Seconds(start);
  double warm = 0;
  uint64_t runs = 0;
  const uint64_t readsBefore = DatabaseProfileReads();
  for (auto _ : state) {
    c.context->DropDatabase();
    start = std::chrono::steady_clock::now();
    if (BuildDatabase(c.context, nullptr, nullptr) != 0) state.SkipWithError("build failed");
    warm += Seconds(start);
    ++runs;
  }
  state.counters["cold/warm"] = runs ? cold / (warm / double(runs)) : 0;
  state.counters["disk cold/warm"] = runs ? coldFromDisk / (warm / double(runs)) : 0;
  state.counters["profiles read"] = double(DatabaseProfileReads() - readsBefore);
}
BENCHMARK(BM_DatabaseWarmBuild)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DatabaseUnchangedRefresh(benchmark::State& state) {
  Context c(kFolders * kPerFolder);
  BuildDatabase(c.context, nullptr, nullptr);
  for (auto _ : state)
    if (BuildDatabase(c.context, nullptr, nullptr) != 0) state.SkipWithError("refresh failed");
}
BENCHMARK(BM_DatabaseUnchangedRefresh)->Unit(benchmark::kMillisecond)->Iterations(10);

// What any start must ask the system for on this platform, whose folder listings carry no
// dates: each folder listed and every entry's date read by name (readdir and one fstatat per
// entry), with nothing done with the answers. Against a cold build with the profiles in the file
// cache ("cold/floor") it is the most a warm start could gain over a cold one here.
void BM_DatabaseWalkFloor(benchmark::State& state) {
  Context c(kFolders * kPerFolder);
  c.context->DropDatabase();
  c.RemoveCache();
  const auto start = std::chrono::steady_clock::now();
  BuildDatabase(c.context, nullptr, nullptr);
  const double cold = Seconds(start);
  double floor = 1e30;
  uint64_t seen = 0;
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    for (int f = 0; f < kFolders; ++f) {
      const fs::path folder = TheTree().root / "profiles" / ("folder" + std::to_string(f / 10)) /
                              ("sub" + std::to_string(f % 10));
      DIR* dir = ::opendir(folder.c_str());
      if (!dir) continue;
      while (const dirent* e = ::readdir(dir)) {
        struct stat st;
        if (e->d_name[0] != '.' && ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          seen += uint64_t(st.st_mtim.tv_nsec & 1);
      }
      ::closedir(dir);
    }
    floor = std::min(floor, Seconds(t));
  }
  benchmark::DoNotOptimize(seen);
  state.counters["cold/floor"] = cold / floor;
}
BENCHMARK(BM_DatabaseWalkFloor)->Unit(benchmark::kMillisecond)->Iterations(10);

// Lookups. The queries are taken from entries spread over the database.
enum Query { kExact, kASCII, kMiss, kID };

void BM_DatabaseLookup(benchmark::State& state) {
  static Context* contexts[2] = {};
  const uint32_t files = uint32_t(state.range(0));
  Context*& c = contexts[files == 1000 ? 0 : 1];
  if (!c) {
    c = new Context(files);
    BuildDatabase(c->context, nullptr, nullptr);
  }
  ZOLDatabase* db = GetDatabase(c->context);
  std::vector<ZOLStringRef> names;
  std::vector<std::vector<uint8_t>> ids;
  for (uint32_t i = 0; i < db->EntryCount(); i += db->EntryCount() / 64 + 1) {
    const ZOLDatabaseEntry& e = db->Entry(i);
    if (e.duplicate) continue;
    switch (Query(state.range(1))) {
      case kExact:
        e.description->AddRef();
        names.emplace_back(e.description);
        break;
      case kASCII:
        if (e.description->HasASCII())
          names.emplace_back(CreateString(c->context, e.description->ASCII(), nullptr));
        break;
      case kMiss:
        names.emplace_back(
            CreateString(c->context, ("No Such Profile " + std::to_string(i)).c_str(), nullptr));
        break;
      case kID:
        // A zero ID is no ID: ProfileFromID refuses it.
        if (!IsNullProfileID(e.profileID)) ids.emplace_back(e.profileID, e.profileID + 16);
        break;
    }
  }
  size_t k = 0;
  int64_t found = 0;
  for (auto _ : state) {
    if (Query(state.range(1)) == kID) {
      found += db->FindIndexByID(ids[k++ % ids.size()].data()) >= 0;
    } else {
      found += db->FindIndexByDescription(*names[k++ % names.size()].get()) >= 0;
    }
  }
  state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_DatabaseLookup)
    ->ArgsProduct({{1000, 10000}, {kExact, kASCII, kMiss, kID}})
    ->ArgNames({"files", "query"});

}  // namespace
