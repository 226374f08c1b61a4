// zolhost: a small command-line host. It loads the engine through the stand-in framework the way
// a real host does and runs the engine's work from the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <type_traits>
#include <string>
#include <vector>
#include "engine_library.h"
#include "yux_host.h"
#include "zol/zol_profile.h"
#include "zol/zol_strings.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zolhost [--library PATH] info\n"
               "       zolhost [--library PATH] profile FILE|CODE\n"
               "  info      load the engine, start it, list its version, features and procedure\n"
               "            tables, stop it and report host memory still allocated\n"
               "  profile   show the header, description, copyright, tags and ID of an ICC\n"
               "            profile file, or of the built-in profile of a four-character code\n");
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

std::string Quoted(uint32_t c) { return c ? "'" + Code(c) + "'" : std::string("0"); }

// The procedures of "ZOLInterface2" that the profile command calls, looked up by name.
struct ProfileProcs {
  explicit ProfileProcs(yuxhost::Host& host) {
    auto get = [&](auto& fn, const char* method) {
      fn = host.Proc<std::remove_reference_t<decltype(fn)>>(
          "ZOLInterface2", method, std::string("ZOL_") + method + "Proc2");
      if (!fn) missing = method;
    };
    get(fromCode, "ProfileFromCode");
    get(makeBuffer, "MakeBufferProfile");
    get(unref, "UnReferenceProfile");
    get(header, "ProfileHeader");
    get(description, "ProfileDescription");
    get(copyright, "ProfileCopyright");
    get(copyData, "ProfileCopyData");
    get(id, "ProfileID");
    get(unrefString, "UnReferenceString");
    utf8 = host.Proc<ZOL_StringUTF8Proc>("ZOLInterface2", "StringUTF8", "ZOL_StringUTF8Proc");
    if (!utf8) missing = "StringUTF8";
  }
  ZOL_ProfileFromCodeProc2 fromCode = nullptr;
  ZOL_MakeBufferProfileProc2 makeBuffer = nullptr;
  ZOL_UnReferenceProfileProc2 unref = nullptr;
  ZOL_ProfileHeaderProc2 header = nullptr;
  ZOL_ProfileDescriptionProc2 description = nullptr;
  ZOL_ProfileCopyrightProc2 copyright = nullptr;
  ZOL_ProfileCopyDataProc2 copyData = nullptr;
  ZOL_ProfileIDProc2 id = nullptr;
  ZOL_UnReferenceStringProc2 unrefString = nullptr;
  ZOL_StringUTF8Proc utf8 = nullptr;
  const char* missing = nullptr;
};

// A text of the profile as UTF-8, or why there is none.
std::string TextOf(const ProfileProcs& p, uint32_t status, zol::ZOLString* s) {
  if (status != 0) return "(none: " + Quoted(status) + ")";
  uint32_t needed = 0;
  std::string text;
  if (p.utf8(s, nullptr, &needed, 0xFFFFFFFFu) == 0 && needed > 0) {
    text.resize(needed);
    if (p.utf8(s, text.data(), &needed, needed) != 0) needed = 1;
    text.resize(needed - 1);
  }
  p.unrefString(s);
  return "\"" + text + "\"";
}

bool IsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bool(in);
}

int ShowProfile(const ProfileProcs& p, zol::ZOLProfile* profile) {
  ZOLProfileHeader h;
  uint32_t status = p.header(profile, &h);
  if (status != 0) {
    std::fprintf(stderr, "zolhost: the profile's header is unreadable: %s\n", Quoted(status).c_str());
    return 1;
  }
  std::printf("size: %u\n", h.size);
  std::printf("version: 0x%08X\n", h.version);
  std::printf("class: %s\n", Quoted(h.deviceClass).c_str());
  std::printf("colour space: %s\n", Quoted(h.colorSpace).c_str());
  std::printf("PCS: %s\n", Quoted(h.pcs).c_str());
  std::printf("date: %04u-%02u-%02u %02u:%02u:%02u\n", h.dateTime[0], h.dateTime[1],
              h.dateTime[2], h.dateTime[3], h.dateTime[4], h.dateTime[5]);
  std::printf("CMM: %s  platform: %s  creator: %s\n", Quoted(h.cmm).c_str(),
              Quoted(h.platform).c_str(), Quoted(h.creator).c_str());
  std::printf("rendering intent: %u\n", h.intent);
  zol::ZOLString* text = nullptr;
  status = p.description(profile, &text);
  std::printf("description: %s\n", TextOf(p, status, text).c_str());
  status = p.copyright(profile, &text);
  std::printf("copyright: %s\n", TextOf(p, status, text).c_str());

  // The tag table, read as a host reads profile bytes.
  uint8_t countBytes[4];
  status = p.copyData(profile, 128, 4, countBytes);
  if (status != 0) {
    std::fprintf(stderr, "zolhost: the tag table is unreadable: %s\n", Quoted(status).c_str());
    return 1;
  }
  auto be32 = [](const uint8_t* b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  };
  const uint32_t count = be32(countBytes);
  std::vector<uint8_t> table(size_t(count) * 12);
  status = table.empty() ? 0 : p.copyData(profile, 132, uint32_t(table.size()), table.data());
  if (status != 0) {
    std::fprintf(stderr, "zolhost: the tag table is unreadable: %s\n", Quoted(status).c_str());
    return 1;
  }
  std::printf("tags: %u\n", count);
  for (uint32_t t = 0; t < count; ++t) {
    const uint8_t* e = table.data() + 12 * size_t(t);
    std::printf("  %s offset %u size %u\n", Quoted(be32(e)).c_str(), be32(e + 4), be32(e + 8));
  }
  uint8_t id[16];
  status = p.id(profile, id);
  std::printf("ID:");
  if (status != 0) {
    std::printf(" (none: %s)", Quoted(status).c_str());
  } else {
    std::printf(" ");
    for (uint8_t b : id) std::printf("%02x", b);
  }
  std::printf("\n");
  return 0;
}

int RunProfile(yuxhost::EngineLibrary& lib, const std::string& what) {
  auto& host = yuxhost::Host::Instance();
  zol::ZOLGlobals* engine = nullptr;
  if (!lib.Initialize(host.Lookup(), &engine)) {
    std::fprintf(stderr, "zolhost: the engine did not start\n");
    return 1;
  }
  int result = 1;
  const ProfileProcs p(host);
  if (p.missing) {
    std::fprintf(stderr, "zolhost: the engine registers no procedure %s\n", p.missing);
  } else {
    zol::ZOLProfile* profile = nullptr;
    uint32_t status = 0;
    if (IsFile(what)) {
      std::ifstream in(what, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      if (bytes.size() > 0xFFFFFFFFu)
        status = zol::kErrBPro;
      else
        status = p.makeBuffer(&profile, bytes.data(), uint32_t(bytes.size()));
    } else if (what.size() == 4) {
      status = p.fromCode(&profile, zol::FourCCFromText(what.c_str()));
    } else {
      std::fprintf(stderr, "zolhost: '%s' is neither a readable file nor a four-character code\n",
                   what.c_str());
      lib.Terminate();
      return 1;
    }
    if (status != 0 || !profile) {
      std::fprintf(stderr, "zolhost: no profile from '%s': %s\n", what.c_str(),
                   Quoted(status).c_str());
    } else {
      result = ShowProfile(p, profile);
      p.unref(profile);
    }
  }
  lib.Terminate();
  if (host.LiveAllocations()) {
    std::fprintf(stderr, "zolhost: host memory still allocated: %llu blocks\n",
                 (unsigned long long)host.LiveAllocations());
    return 1;
  }
  return result;
}

}  // namespace

int RunPresets(const std::string& library, int argc, char** argv);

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
  if (command == "presets") return RunPresets(library, argc - i, argv + i);
  yuxhost::EngineLibrary lib;
  if (command != "info" && command != "profile") {
    std::fprintf(stderr, "zolhost: unknown command '%s'\n", command.c_str());
    return 2;
  }
  std::string target;
  if (command == "profile") {
    if (i >= argc) return Usage();
    target = argv[i++];
  }
  if (i != argc) return Usage();
  if (!lib.Open(library)) {
    std::fprintf(stderr, "zolhost: cannot load the engine: %s\n", lib.error().c_str());
    return 1;
  }
  return command == "info" ? RunInfo(lib) : RunProfile(lib, target);
}

// zolhost [--library PATH] presets KIND: the presets of a list kind ('QzCs', 'QzCR', 'QzCO',
// 'QzPs') in the engine's order, one line each: the name in quotes, then the file's path.
#include "zol/zol_settings.h"

int RunPresets(const std::string& library, int argc, char** argv) {
  if (argc != 1 || std::strlen(argv[0]) != 4) {
    std::fprintf(stderr, "usage: zolhost [--library PATH] presets QzCs|QzCR|QzCO|QzPs\n");
    return 2;
  }
  yuxhost::EngineLibrary lib;
  if (!lib.Open(library)) {
    std::fprintf(stderr, "zolhost: cannot load the engine: %s\n", lib.error().c_str());
    return 1;
  }
  auto& host = yuxhost::Host::Instance();
  zol::ZOLGlobals* engine = nullptr;
  if (!lib.Initialize(host.Lookup(), &engine)) {
    std::fprintf(stderr, "zolhost: the engine did not start\n");
    return 1;
  }
  const auto make = host.Proc<ZOL_MakePresetListProc2>("ZOLInterface2", "MakePresetList",
                                                       "ZOL_MakePresetListProc2");
  const auto count = host.Proc<ZOL_PresetListCountProc2>("ZOLInterface2", "PresetListCount",
                                                         "ZOL_PresetListCountProc2");
  const auto item = host.Proc<ZOL_PresetListItemFileAndNameUProc>(
      "ZOLInterface2", "PresetListItemFileAndNameU", "ZOL_PresetListItemFileAndNameUProc");
  const auto unref = host.Proc<ZOL_UnReferencePresetListProc2>(
      "ZOLInterface2", "UnReferencePresetList", "ZOL_UnReferencePresetListProc2");
  const auto utf8 = host.Proc<ZOL_StringUTF8Proc>("ZOLInterface2", "StringUTF8", "ZOL_StringUTF8Proc");
  const auto ascii = host.Proc<ZOL_StringASCIIProc2>("ZOLInterface2", "StringASCII", "ZOL_StringASCIIProc2");
  const auto unrefString = host.Proc<ZOL_UnReferenceStringProc2>(
      "ZOLInterface2", "UnReferenceString", "ZOL_UnReferenceStringProc2");
  int result = 1;
  zol::ZOLPresetList* list = nullptr;
  uint32_t n = 0;
  uint32_t status = 0;
  if (!make || !count || !item || !unref || !utf8 || !ascii || !unrefString) {
    std::fprintf(stderr, "zolhost: the engine registers no preset procedures\n");
  } else if ((status = make(&list, zol::FourCCFromText(argv[0]))) != 0 ||
             (status = count(list, &n)) != 0) {
    std::fprintf(stderr, "zolhost: no preset list of kind '%s': %s\n", argv[0], Quoted(status).c_str());
  } else {
    // A name read from a file may have only its 8-bit form.
    auto text = [&](zol::ZOLString* s) {
      std::string out;
      for (const auto read : {utf8, ascii}) {
        uint32_t needed = 0;
        if (read(s, nullptr, &needed, 0xFFFFFFFFu) != 0 || needed == 0) continue;
        out.resize(needed);
        if (read(s, out.data(), &needed, needed) != 0) needed = 1;
        out.resize(needed - 1);
        break;
      }
      unrefString(s);
      return out;
    };
    result = 0;
    for (uint32_t k = 0; k < n; ++k) {
      zol::ZOLString* path = nullptr;
      zol::ZOLString* name = nullptr;
      status = item(list, k, &path, &name);
      if (status != 0) {
        std::fprintf(stderr, "zolhost: preset %u: %s\n", k, Quoted(status).c_str());
        result = 1;
        continue;
      }
      const std::string shownName = text(name);
      std::printf("\"%s\" %s\n", shownName.c_str(), text(path).c_str());
    }
  }
  if (list) unref(list);
  lib.Terminate();
  if (host.LiveAllocations()) {
    std::fprintf(stderr, "zolhost: host memory still allocated: %llu blocks\n",
                 (unsigned long long)host.LiveAllocations());
    return 1;
  }
  return result;
}
