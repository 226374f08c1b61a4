// libFuzzer target: bytes from the fuzzer as the records of a database cache file behind a
// header that matches. Each input is read record by record as a warm start reads the records
// behind the header; every record that reads becomes a database entry (its description
// decoded) and is released again. Every failure must be a code: no read may leave its record
// and no description may be copied past the record's text buffer; the sanitizers and the small
// allocation limit catch the rest.
//
// Seeds, when the target fuzzes a folder: records the engine writes for built-in profiles
// saved as files, one to three per seed, with 'null' records between.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/startup.h"
#include "environment/database/database.h"
#include "fuzz_setup.h"
#include "platform/file.h"
#include "platform/utf.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"

namespace {

using fuzzsetup::gRoot;
using fuzzsetup::WriteFile;

zol::ZOLGlobals* gContext = nullptr;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

zol::ZOLFilePath PathOf(const std::string& native) {
  return zol::ZOLFilePath(zol::UTF8ToUTF16(native));
}

// The cache records of a few built-in profiles, saved as files and scanned as the engine does.
std::string WriteSeeds() {
  const std::string folder = gRoot + "/seeds";
  ::mkdir(folder.c_str(), 0777);
  const char* codes[] = {"sRGB", "GG22", "mbt5", "LD50", "esY8"};
  std::vector<std::string> records;
  for (const char* code : codes) {
    zol::ZOLProfile* p = zol::MakeBuiltInProfile(gContext, zol::FourCCFromText(code));
    if (!p) continue;
    std::string bytes(p->ProfileSize(), '\0');
    p->Read(0, p->ProfileSize(), reinterpret_cast<uint8_t*>(bytes.data()));
    p->Release();
    const std::string file = gRoot + "/" + code + ".icc";
    WriteFile(file, bytes);
    auto record = std::make_unique<zol::ZOLProfileScanRecord>();
    const std::string out = gRoot + "/record";
    zol::GuardStatus([&] {
      zol::LoadProfileScanRecord(*record, gContext, PathOf(file),
                                 zol::ZOLDateTime{2024, 1, 2, 3, 4, 5}, 1, 0);
      zol::ZOLFile f;
      f.CreateForWrite(PathOf(out), 0, 0);
      zol::WriteCacheRecord(*record, f);
      f.Close();
    });
    records.push_back(ReadWhole(out));
  }
  for (size_t i = 0; i < records.size(); ++i) {
    WriteFile(folder + "/one-" + std::to_string(i), records[i]);
    WriteFile(folder + "/three-" + std::to_string(i), records[i] + "llun" +
                                                          records[(i + 1) % records.size()] +
                                                          records[(i + 2) % records.size()]);
  }
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (!fuzzsetup::MakeRoot("database-cache")) return 1;
  if (zol::CreateEngineContext(&gContext, nullptr, nullptr) != 0) return 1;
  fuzzsetup::AddDefaultArguments(argc, argv, WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zol::ZOLLockGuard lock(gContext->EngineLock());
  auto record = std::make_unique<zol::ZOLProfileScanRecord>();
  zol::GuardStatus([&] {
    zol::ZOLCacheReader file(std::vector<uint8_t>(data, data + size));
    // At most as many records as a header could announce for an input of this size.
    for (size_t n = 0; n < size / 4 + 1; ++n) {
      if (!zol::ReadCacheRecord(*record, gContext, file)) continue;
      zol::ZOLDatabaseEntry entry{};
      zol::GuardStatus([&] { entry.InitFromScan(gContext, *record); });
      entry.Clear();
    }
  });
  return 0;
}
