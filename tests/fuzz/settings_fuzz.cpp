// libFuzzer target: bytes from the fuzzer as a settings file. Each input is written as a file
// and loaded into a colour-settings and a proof-setup object, read through the preset-name
// reader, and, when it loaded, saved and loaded again (what the engine writes must load). Every
// failure must be a code, and no allocation may follow a length the file claims rather than its
// size; the sanitizers and the small allocation limit catch the rest.
//
// Unless the command line says otherwise the target runs with a small per-allocation limit and
// short inputs, and when it fuzzes a corpus folder it adds seed files of its own, written by the
// same byte builder as the tests' fixtures.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/startup.h"
#include "core/string.h"
#include "environment/preset_list.h"
#include "environment/settings.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "../support/settings_bytes.h"
#include "fuzz_setup.h"

namespace {

using fuzzsetup::gRoot;
using fuzzsetup::WriteFile;

zol::ZOLGlobals* gContext = nullptr;

std::string WriteSeeds() {
  using namespace zoltest;
  std::string profile;
  if (zol::ZOLProfile* p = zol::MakeBuiltInProfile(gContext, zol::FourCC("GG22"))) {
    profile.resize(p->ProfileSize());
    p->Read(0, p->ProfileSize(), reinterpret_cast<uint8_t*>(profile.data()));
    p->Release();
  }
  const SettingsDate date{2024, 2, 29, 14, 34, 56};
  const std::vector<std::string> seeds = {
      SettingsFileT("QzCs", date, {StriTag("name", "Seed", u"Seed"), Ui32Tag("cnt ", 7)}),
      SettingsFileT("QzPs", date,
                    {ColmTag("desc", "Colour", {{0x656E, 0x5553, u"Colour"}, {0x6465, 0x4445, u"Farbe"}}),
                     ProfTag("prfP", profile), RawTag(Code4("blob"), "data", "abcde")}),
      SettingsFileT("QzCs", date, {StriTag(" hid", "h", nullptr), Ui32Tag("code", Code4("sRGB"))}),
      SettingsFileF({StriTag("name", "Flat", nullptr), Ui32Tag("cnt ", 3)}),
  };
  const std::string folder = gRoot + "/seeds";
  ::mkdir(folder.c_str(), 0777);
  for (size_t i = 0; i < seeds.size(); ++i) WriteFile(folder + "/seed-" + std::to_string(i), seeds[i]);
  return folder;
}

zol::ZOLFilePath PathOf(const std::string& native) {
  return zol::ZOLFilePath(std::u16string(native.begin(), native.end()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (!fuzzsetup::MakeRoot("settings")) return 1;
  if (zol::CreateEngineContext(&gContext, nullptr, nullptr) != 0) return 1;
  fuzzsetup::AddDefaultArguments(argc, argv, WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zol::GuardStatus;
  const std::string in = gRoot + "/in.csf", out = gRoot + "/out.csf";
  WriteFile(in, std::string(reinterpret_cast<const char*>(data), size));
  zol::ZOLLockGuard lock(gContext->EngineLock());
  for (uint32_t kind : {zol::FourCC("QzCs"), zol::FourCC("QzPs")}) {
    zol::ZOLSettings* settings = zol::ZOLSettings::Create(gContext, kind);
    if (GuardStatus([&] { settings->Load(PathOf(in)); }) == 0 &&
        GuardStatus([&] { settings->Save(PathOf(out)); }) == 0) {
      zol::ZOLSettings* again = zol::ZOLSettings::Create(gContext, kind);
      // What the engine wrote from a loaded object loads again.
      if (GuardStatus([&] { again->Load(PathOf(out)); }) != 0) std::abort();
      again->Release();
    }
    settings->Release();
  }
  GuardStatus([&] {
    zol::ZOLDateTime date{};
    uint32_t kind = 0;
    if (zol::ZOLString* name = zol::LoadPresetName(gContext, PathOf(in), &date, &kind)) name->Release();
  });
  return 0;
}
