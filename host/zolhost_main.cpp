// zolhost: a small command-line host. It loads the engine through the stand-in framework the way
// a real host does and runs the engine's work from the command line.
//
// Exit codes: 0 success, 1 the input (or the engine) refused the work, 2 the command line was
// wrong. Every refusal is one line on standard error that names the engine's status code and
// says it in words from the engine's status table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "engine_library.h"
#include "profile/builtin_profiles.h"
#include "yux_host.h"
#include "zol/zol_database.h"
#include "zol/zol_lut_links.h"
#include "zol/zol_monitor.h"
#include "zol/zol_postscript.h"
#include "zol/zol_profile.h"
#include "zol/zol_restriction.h"
#include "zol/zol_settings.h"
#include "zol/zol_status.h"
#include "zol/zol_engines.h"
#include "zol/zol_strings.h"
#include "zol/zol_synthesis.h"

namespace {

constexpr int kExitOK = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kTagTableStart = 132;

const char kUsage[] =
    "usage: zolhost [--library PATH] COMMAND\n"
    "commands:\n"
    "  info                 load the engine, start it, list its version, features and\n"
    "                       procedure tables, stop it and report host memory still allocated\n"
    "  profile FILE|CODE    show the header, description, copyright, tags and ID of an ICC\n"
    "                       profile file or of a built-in profile; an argument of four\n"
    "                       characters and no '/' is a built-in code; when a file of that\n"
    "                       name exists too, say which:\n"
    "  profile --file FILE  the profile file FILE, whatever its name\n"
    "  profile --code CODE  the built-in profile of the four-character CODE\n"
    "  profiles             list the built-in profile codes with their descriptions\n"
    "                       (also: profile --list)\n"
    "  profiles SELECTOR    the profile database's list of a four-character selector (rStd,\n"
    "                       rOut, cStd, ...): each profile's code (\"file\" for a profile file)\n"
    "                       and description, in database order\n"
    "  profiles --printer NAME\n"
    "                       the profiles of a printer, sorted, its default marked with '*'\n"
    "  lut-link [--format CODE] [--lpo N] [--lto N] IN OUT.icc\n"
    "                       write the device link of the LUT file IN (.3dl, .cube, .csp, .lut,\n"
    "                       .look); CODE is 3dl, 3dls, cube, csp, 1dls or look (default: by\n"
    "                       IN's extension); N, the options 'lpo ' and 'lto ', is 0 or 100\n"
    "  convert [--intent 0-3] [--bpc] [--from FILE|CODE] --to FILE|CODE [--exact] IN OUT\n"
    "                       convert the TIFF image IN (8 or 16 bits, gray, RGB, CMYK or Lab)\n"
    "                       from its profile (--from, else the embedded one, else sRGB, or\n"
    "                       LD50 for Lab) into the destination profile's space, written to\n"
    "                       OUT with that profile embedded; --bpc compensates black points;\n"
    "                       8-bit images use the optimized transform unless --exact; CODE is\n"
    "                       a built-in code (a file of four characters is given as ./NAME)\n"
    "  bitdepth --bits B[,B,B] (--from CODE|FILE) --to FILE|CODE [--intent N] IN OUT\n"
    "                       convert the 16-bit TIFF image IN, whose samples hold B-bit values\n"
    "                       left-aligned, into an 8-bit image of the destination profile,\n"
    "                       written to OUT with that profile embedded, through the bit-depth\n"
    "                       converter; --from is a colour-space code (sGry, sRGB, sYCC, esRG,\n"
    "                       esYC, rRGB) or a source profile; one B serves every channel;\n"
    "                       N 0-3, or 4 for the source's own intent (default 0)\n"
    "  csa FILE|CODE [--intent N]\n"
    "                       the PostScript colour space array of the profile's input\n"
    "                       direction, as \"ExtractCSA\" gives it to a host (N: 0 perceptual,\n"
    "                       1 relative, 2 saturation, 3 absolute colorimetric, 4 the\n"
    "                       header's intent, the default); FILE and CODE as for profile\n"
    "  crd FILE|CODE [--intent N]\n"
    "                       the PostScript colour rendering dictionary of the profile's\n"
    "                       output direction, as \"ExtractCRD\" gives it\n"
    "  model FILE|CODE      the simple models read back from a profile (CalGray, CalRGB,\n"
    "                       simple RGB, CalLab, gamma) with their exactness, and the answers\n"
    "                       of the profile queries\n"
    "  match A B            whether two profiles (FILE|CODE each) are equivalent and match\n"
    "  restrict v2|jpx IN OUT.icc\n"
    "                       write the version-2 form (v2) or the JPEG 2000 form (jpx) of the\n"
    "                       profile IN (FILE|CODE) to OUT.icc, or say that IN is usable\n"
    "                       unchanged (then nothing is written)\n"
    "  presets KIND         the presets of a list kind (QzCs, QzCR, QzCO, QzPs) in the\n"
    "                       engine's order: each one's name and file\n"
    "  monitor [DISPLAY]    the profile the engine gives the main display (or the named\n"
    "                       one): its description, colour space, size and ID\n"
    "  help, --help, -h     show this text\n"
    "  --version            show the engine's version\n"
    "options:\n"
    "  --library PATH       the engine library to load (default: $ZOL_LIBRARY, else the one\n"
    "                       zolhost was built with)\n"
    "exit status: 0 success, 1 the input was refused, 2 the command line was wrong\n";

int Usage(FILE* to, int exitCode) {
  std::fputs(kUsage, to);
  return exitCode;
}

// A wrong command line: what is wrong, then the usage, on standard error.
int UsageError(const std::string& what) {
  std::fprintf(stderr, "zolhost: %s\n", what.c_str());
  return Usage(stderr, kExitUsage);
}

std::string Code(uint32_t c) {
  char t[5];
  zol::FourCCToText(c, t);
  return t;
}

// A code between quotes; one with characters that do not print (a damaged tag table) in hex.
std::string Quoted(uint32_t c) {
  if (c == 0) return "0";
  for (int shift = 0; shift < 32; shift += 8) {
    const unsigned ch = (c >> shift) & 0xFF;
    if (ch < 0x20 || ch > 0x7E) {
      char hex[11];
      std::snprintf(hex, sizeof hex, "0x%08X", c);
      return hex;
    }
  }
  return "'" + Code(c) + "'";
}

// "'bPro' (not a valid ICC profile: the file is empty)": the code, its words and what zolhost
// itself saw, when it saw something.
std::string Explained(uint32_t status, const std::string& detail = "") {
  const char* text = zol::StatusText(status);
  std::string words = text ? text : "a status code the engine does not document";
  if (!detail.empty()) words += ": " + detail;
  return Quoted(status) + " (" + words + ")";
}

// ---- the engine's procedures ---------------------------------------------------------------

// The procedures of "ZOLInterface2" that the profile commands call, looked up by name.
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
    get(colorants, "ProfileColorants");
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
  ZOL_ProfileColorantsProc2 colorants = nullptr;
  ZOL_UnReferenceStringProc2 unrefString = nullptr;
  ZOL_StringUTF8Proc utf8 = nullptr;
  const char* missing = nullptr;
};

// Loads the engine library; says why when it cannot.
bool OpenEngine(yuxhost::EngineLibrary& lib, const std::string& library) {
  if (lib.Open(library)) return true;
  std::fprintf(stderr, "zolhost: cannot load the engine: %s\n", lib.error().c_str());
  return false;
}

// A started engine for the length of one command; stopping it checks that the engine gave
// back all the host memory it took.
class Session {
 public:
  explicit Session(yuxhost::EngineLibrary& lib) : lib_(lib) {
    zol::ZOLGlobals* engine = nullptr;
    started_ = lib_.Initialize(yuxhost::Host::Instance().Lookup(), &engine) != 0;
    if (!started_) std::fprintf(stderr, "zolhost: the engine did not start\n");
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (started_) lib_.Terminate();
  }
  bool started() const { return started_; }

  // Stops the engine; the command's result, unless the engine kept host memory.
  int Stop(int result) {
    if (!started_) return result;
    lib_.Terminate();
    started_ = false;
    auto& host = yuxhost::Host::Instance();
    if (host.LiveAllocations()) {
      std::fprintf(stderr, "zolhost: host memory still allocated: %llu blocks\n",
                   (unsigned long long)host.LiveAllocations());
      return kExitRefused;
    }
    return result;
  }

 private:
  yuxhost::EngineLibrary& lib_;
  bool started_ = false;
};

// A text of the profile as UTF-8, or why there is none.
std::string TextOf(const ProfileProcs& p, uint32_t status, zol::ZOLString* s) {
  if (status != 0) return "none, " + Explained(status);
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

uint32_t BE32(const uint8_t* b) {
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

int ShowProfile(const ProfileProcs& p, zol::ZOLProfile* profile) {
  ZOLProfileHeader h;
  uint32_t status = p.header(profile, &h);
  if (status != 0) {
    std::fprintf(stderr, "zolhost: the profile's header is unreadable: %s\n",
                 Explained(status).c_str());
    return kExitRefused;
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
  status = p.copyData(profile, kHeaderSize, 4, countBytes);
  if (status != 0) {
    std::fprintf(stderr, "zolhost: the tag table is unreadable: %s\n", Explained(status).c_str());
    return kExitRefused;
  }
  const uint32_t count = BE32(countBytes);
  std::vector<uint8_t> table(size_t(count) * 12);
  status = table.empty() ? 0 : p.copyData(profile, kTagTableStart, uint32_t(table.size()),
                                          table.data());
  if (status != 0) {
    std::fprintf(stderr, "zolhost: the tag table is unreadable: %s\n", Explained(status).c_str());
    return kExitRefused;
  }
  std::printf("tags: %u\n", count);
  for (uint32_t t = 0; t < count; ++t) {
    const uint8_t* e = table.data() + 12 * size_t(t);
    std::printf("  %s offset %u size %u\n", Quoted(BE32(e)).c_str(), BE32(e + 4), BE32(e + 8));
  }
  uint8_t id[16];
  status = p.id(profile, id);
  std::printf("ID:");
  if (status != 0) {
    std::printf(" none, %s", Explained(status).c_str());
  } else {
    std::printf(" ");
    for (uint8_t b : id) std::printf("%02x", b);
  }
  std::printf("\n");
  // The colorants with their Lab colours ('plab': L 0..255 for 0..100, a and b + 128).
  ZOLProfileColorants colorants{};
  status = p.colorants(profile, &colorants);
  if (status != 0) {
    std::printf("colorants: none, %s\n", Explained(status).c_str());
  } else {
    std::printf("colorants: %u\n", colorants.count);
    for (uint32_t i = 0; i < colorants.count && i < 15; ++i) {
      const ZOLProfileColorant& c = colorants.entries[i];
      std::printf("  %.32s Lab %.1f %d %d\n", c.name, c.lab[1] * 100.0 / 255.0,
                  int(c.lab[2]) - 128, int(c.lab[3]) - 128);
    }
  }
  return kExitOK;
}

// ---- profile files -------------------------------------------------------------------------

// The bytes of a profile file, read only from a regular file and never past the smaller of the
// file's size and the size its header claims, so that neither a huge file nor a header that
// claims 4 GB makes zolhost read more than the profile is.
struct ProfileFile {
  uint32_t status = 0;  // 0, or why there are no bytes
  std::string detail;
  std::vector<uint8_t> bytes;
  uint64_t fileSize = 0;
};

const char* KindOfNonRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a directory, not a file";
  if (S_ISFIFO(mode)) return "it is a pipe, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

ProfileFile ReadProfileFile(const std::string& path) {
  ProfileFile f;
  // Non-blocking, so that opening a pipe without a writer does not wait for one; a regular
  // file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    f.status = missing ? zol::kErrFnf : zol::kErrIO;
    if (!missing) f.detail = std::strerror(errno);
    return f;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    f.status = zol::kErrIO;
    f.detail = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    f.status = zol::kErrIO;
    f.detail = KindOfNonRegular(st.st_mode);
  } else {
    f.fileSize = uint64_t(st.st_size);
    uint8_t head[kHeaderSize];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    if (got < 0) {
      f.status = zol::kErrIO;
      f.detail = std::strerror(errno);
    } else {
      uint64_t want = uint64_t(got);
      if (got == ssize_t(kHeaderSize) && BE32(head) >= kHeaderSize)
        want = BE32(head) < f.fileSize ? BE32(head) : f.fileSize;
      f.bytes.resize(want);
      uint64_t at = 0;
      while (at < want) {
        const ssize_t n = ::pread(fd, f.bytes.data() + at, want - at, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          f.status = zol::kErrIO;
          f.detail = std::strerror(errno);
          break;
        }
        if (n == 0) break;  // the file shrank while it was read
        at += uint64_t(n);
      }
      f.bytes.resize(at);
    }
  }
  ::close(fd);
  return f;
}

// What is wrong with bytes that the engine refused as a profile, as far as the header and the
// tag table show it; empty when they look sound (the fault is then inside a tag).
std::string WhyNotAProfile(const ProfileFile& f) {
  const std::vector<uint8_t>& b = f.bytes;
  if (f.fileSize == 0) return "the file is empty";
  if (b.size() < kHeaderSize)
    return "the file holds " + std::to_string(b.size()) + " bytes, less than a profile header";
  const uint32_t claimed = BE32(b.data());
  if (claimed < kHeaderSize)
    return "the header gives a size of " + std::to_string(claimed) + " bytes";
  if (claimed > f.fileSize)
    return "the header claims " + std::to_string(claimed) + " bytes, the file holds " +
           std::to_string(f.fileSize);
  if (BE32(b.data() + 36) != zol::FourCC("acsp")) return "the header lacks its 'acsp' signature";
  if (b.size() < kTagTableStart) return "the profile ends before its tag count";
  const uint64_t count = BE32(b.data() + kHeaderSize);
  if (count == 0) return "the tag table is empty";
  if (kTagTableStart + 12 * count > b.size()) return "the tag table runs past the end";
  for (uint64_t t = 0; t < count; ++t) {
    const uint8_t* e = b.data() + kTagTableStart + 12 * t;
    if (BE32(e + 4) < kTagTableStart + 12 * count)
      return "the tag " + Quoted(BE32(e)) + " starts inside the tag table";
    if (uint64_t(BE32(e + 4)) + BE32(e + 8) > b.size())
      return "the tag " + Quoted(BE32(e)) + " runs past the end";
  }
  return "";
}

// ---- commands ------------------------------------------------------------------------------

// The colour engines the running engine offers, as EngineCount and EngineInfo answer.
void PrintEngines(yuxhost::Host& host) {
  auto count = host.Proc<ZOL_EngineCountProc2>("ZOLInterface2", "EngineCount", "ZOL_EngineCountProc2");
  auto info = host.Proc<ZOL_EngineInfoProc2>("ZOLInterface2", "EngineInfo", "ZOL_EngineInfoProc2");
  auto utf8 = host.Proc<ZOL_StringUTF8Proc>("ZOLInterface2", "StringUTF8", "ZOL_StringUTF8Proc");
  auto unref = host.Proc<ZOL_UnReferenceStringProc2>("ZOLInterface2", "UnReferenceString",
                                                     "ZOL_UnReferenceStringProc2");
  uint32_t n = 0;
  if (!count || !info || !utf8 || !unref || count(&n) != 0) return;
  std::printf("engines: %u\n", n);
  for (uint32_t i = 0; i < n; ++i) {
    zol::ZOLString* name = nullptr;
    uint32_t kind = 0, cmm = 0;
    if (info(i, &name, &kind, &cmm) != 0) continue;
    char text[300] = {};
    uint32_t needed = 0;
    if (name) utf8(name, text, &needed, sizeof text);
    if (name) unref(name);
    char k[5] = {}, c[5] = {};
    zol::FourCCToText(kind, k);
    zol::FourCCToText(cmm, c);
    std::printf("  %u: kind %s%s%s, CMM %s%s%s: %s\n", i, kind ? "'" : "", kind ? k : "0",
                kind ? "'" : "", cmm ? "'" : "", cmm ? c : "0", cmm ? "'" : "", text);
  }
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
    return kExitRefused;
  }
  std::map<std::string, size_t> counts;
  std::vector<std::string> order;
  for (const auto& r : host.Registrations()) {
    if (!counts.count(r.iface)) order.push_back(r.iface);
    ++counts[r.iface];
  }
  for (const auto& name : order)
    std::printf("table \"%s\": %zu procedures\n", name.c_str(), counts[name]);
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
  PrintEngines(host);
  lib.Terminate();
  std::printf("host memory still allocated: %llu blocks, %llu bytes\n",
              (unsigned long long)host.LiveAllocations(), (unsigned long long)host.LiveBytes());
  return host.LiveAllocations() ? kExitRefused : kExitOK;
}

enum class Source { File, Code };

// Opens the profile of the file or the built-in code through the engine of the started
// session; null (the refusal said on standard error) when the engine refuses it.
zol::ZOLProfile* OpenProfile(const ProfileProcs& p, Source source, const std::string& what,
                             const ProfileFile& file) {
  zol::ZOLProfile* profile = nullptr;
  if (source == Source::File) {
    // An empty file still hands the engine a real address: the verdict is the engine's.
    static const uint8_t kNothing = 0;
    const uint32_t status = p.makeBuffer(
        &profile, file.bytes.empty() ? &kNothing : file.bytes.data(), uint32_t(file.bytes.size()));
    if (status != 0 || !profile) {
      std::fprintf(stderr, "zolhost: cannot open '%s' as a profile: %s\n", what.c_str(),
                   Explained(status, status == zol::kErrBPro ? WhyNotAProfile(file) : "").c_str());
      return nullptr;
    }
  } else {
    const uint32_t status = p.fromCode(&profile, zol::FourCCFromText(what.c_str()));
    if (status != 0 || !profile) {
      std::fprintf(stderr, "zolhost: cannot open the built-in profile '%s': %s\n", what.c_str(),
                   Explained(status).c_str());
      return nullptr;
    }
  }
  return profile;
}

// Runs show on the opened profile within a started engine: the file is read before the engine
// starts, since a refused file needs no engine.
// A note about the file goes to noteTo: standard output for profile, standard error where the
// output is a text for another program.
template <class Show>
int WithProfile(yuxhost::EngineLibrary& lib, Source source, const std::string& what, FILE* noteTo,
                Show show) {
  ProfileFile file;
  if (source == Source::File) {
    file = ReadProfileFile(what);
    if (file.status) {
      std::fprintf(stderr, "zolhost: cannot open '%s' as a profile: %s\n", what.c_str(),
                   Explained(file.status, file.detail).c_str());
      return kExitRefused;
    }
  }
  Session session(lib);
  if (!session.started()) return kExitRefused;
  const ProfileProcs p(yuxhost::Host::Instance());
  if (p.missing) {
    std::fprintf(stderr, "zolhost: the engine registers no procedure %s\n", p.missing);
    return session.Stop(kExitRefused);
  }
  zol::ZOLProfile* profile = OpenProfile(p, source, what, file);
  if (!profile) return session.Stop(kExitRefused);
  if (source == Source::File && file.fileSize > file.bytes.size())
    std::fprintf(noteTo, "note: the file holds %llu bytes past the profile's end; they are not read\n",
                 (unsigned long long)(file.fileSize - file.bytes.size()));
  const int result = show(p, profile);
  p.unref(profile);
  return session.Stop(result);
}

int RunProfile(yuxhost::EngineLibrary& lib, Source source, const std::string& what) {
  return WithProfile(lib, source, what, stdout, ShowProfile);
}

// The PostScript text of the profile exactly as a host receives it: the procedure found by
// name, a size query with a null buffer, then the call into a buffer of that size; the bytes go
// to standard output unchanged.
int RunPostScript(yuxhost::EngineLibrary& lib, Source source, const std::string& what,
                  bool dictionary, uint32_t intent) {
  return WithProfile(lib, source, what, stderr, [&](const ProfileProcs&, zol::ZOLProfile* profile) {
    const char* method = dictionary ? "ExtractCRD" : "ExtractCSA";
    // Both methods have the same procedure type.
    auto extract = yuxhost::Host::Instance().Proc<ZOL_ExtractCSAProc2>(
        "ZOLInterface2", method, std::string("ZOL_") + method + "Proc2");
    if (!extract) {
      std::fprintf(stderr, "zolhost: the engine registers no procedure %s\n", method);
      return kExitRefused;
    }
    uint32_t length = 0;
    uint32_t status = extract(profile, intent, nullptr, &length, 0);
    std::vector<char> text;
    if (status == 0) {
      text.resize(length ? length : 1);
      uint32_t written = 0;
      status = extract(profile, intent, text.data(), &written, length);
      if (status == 0 && written != length) {
        std::fprintf(stderr, "zolhost: %s wrote %u bytes after sizing the text at %u\n", method,
                     written, length);
        return kExitRefused;
      }
    }
    if (status != 0) {
      std::fprintf(stderr, "zolhost: %s refused the profile at intent %u: %s\n", method, intent,
                   Explained(status).c_str());
      return kExitRefused;
    }
    if (std::fwrite(text.data(), 1, length, stdout) != length || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "zolhost: cannot write the text: %s\n", std::strerror(errno));
      return kExitRefused;
    }
    return kExitOK;
  });
}

int RunListing(yuxhost::EngineLibrary& lib) {
  Session session(lib);
  if (!session.started()) return kExitRefused;
  const ProfileProcs p(yuxhost::Host::Instance());
  if (p.missing) {
    std::fprintf(stderr, "zolhost: the engine registers no procedure %s\n", p.missing);
    return session.Stop(kExitRefused);
  }
  auto show = [&](uint32_t code) {
    zol::ZOLProfile* profile = nullptr;
    uint32_t status = p.fromCode(&profile, code);
    std::string text;
    if (status == 0 && profile) {
      zol::ZOLString* s = nullptr;
      status = p.description(profile, &s);
      text = TextOf(p, status, s);
      p.unref(profile);
    } else {
      text = "none, " + Explained(status);
    }
    std::printf("  %s  %s\n", Code(code).c_str(), text.c_str());
  };
  // The codes come from the catalogue's own enumerating functions; each profile from the
  // loaded engine through "ZOLInterface2".
  std::printf("listed built-in profiles:\n");
  for (uint32_t i = 0; i < zol::CountListedBuiltInProfiles(); ++i)
    show(zol::GetListedBuiltInProfileCode(i));
  std::printf("unlisted built-in profiles:\n");
  for (uint32_t i = 0; i < zol::CountUnlistedBuiltInProfiles(); ++i)
    show(zol::GetUnlistedBuiltInProfileCode(i));
  return session.Stop(kExitOK);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// The arguments of the profile command: what to open, or the usage error.
struct ProfileRequest {
  bool list = false;
  Source source = Source::File;
  std::string what;
  std::string error;
};

ProfileRequest ParseProfileArgs(const std::vector<std::string>& args) {
  ProfileRequest r;
  if (args.size() == 1 && args[0] == "--list") {
    r.list = true;
    return r;
  }
  if (args.size() == 1 && (args[0] == "--file" || args[0] == "--code")) {
    r.error = args[0] == "--file" ? "profile --file needs a path" : "profile --code needs a code";
    return r;
  }
  if (args.size() == 2 && (args[0] == "--file" || args[0] == "--code")) {
    r.source = args[0] == "--file" ? Source::File : Source::Code;
    r.what = args[1];
    if (r.source == Source::Code && r.what.size() != 4)
      r.error = "a built-in profile code has four characters: '" + r.what + "'";
    return r;
  }
  if (args.size() != 1) {
    r.error = args.empty() ? "profile needs a file or a code" : "profile takes one file or code";
    return r;
  }
  r.what = args[0];
  if (r.what.size() > 1 && r.what[0] == '-' && r.what[1] == '-') {
    r.error = "unknown option '" + r.what + "' of profile";
    return r;
  }
  // A path with a folder in it is never a code: "./sRGB" is the file.
  const bool codeLike = r.what.size() == 4 && r.what.find('/') == std::string::npos;
  const bool exists = Exists(r.what);
  if (codeLike && exists) {
    r.error = "'" + r.what + "' names both a file and a built-in profile code: say --file " +
              r.what + " or --code " + r.what;
  } else {
    r.source = codeLike ? Source::Code : Source::File;
  }
  return r;
}

}  // namespace

int RunLutLink(const std::string& library, const std::vector<std::string>& args);
int RunPresets(const std::string& library, const std::vector<std::string>& args);
int RunConvert(const std::string& library, const std::vector<std::string>& args);
int RunBitDepth(const std::string& library, const std::vector<std::string>& args);
int RunModel(const std::string& library, const std::vector<std::string>& args);
int RunMatch(const std::string& library, const std::vector<std::string>& args);
int RunProfileList(const std::string& library, const std::vector<std::string>& args);
int RunMonitor(const std::string& library, const std::vector<std::string>& args);
int RunRestrict(const std::string& library, const std::vector<std::string>& args);

int main(int argc, char** argv) {
  std::string library;
  if (const char* env = std::getenv("ZOL_LIBRARY")) library = env;
#ifdef ZOL_DEFAULT_LIBRARY
  if (library.empty()) library = ZOL_DEFAULT_LIBRARY;
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t i = 0;
  while (i < args.size() && args[i] == "--library") {
    if (i + 1 >= args.size()) return UsageError("--library needs a path");
    library = args[i + 1];
    i += 2;
  }
  if (i >= args.size()) return UsageError("no command");
  const std::string command = args[i++];
  const std::vector<std::string> rest(args.begin() + long(i), args.end());
  if (command == "lut-link") return RunLutLink(library, rest);
  if (command == "presets") return RunPresets(library, rest);
  if (command == "profiles" && !rest.empty()) return RunProfileList(library, rest);
  if (command == "convert") return RunConvert(library, rest);
  if (command == "bitdepth") return RunBitDepth(library, rest);
  if (command == "model") return RunModel(library, rest);
  if (command == "match") return RunMatch(library, rest);
  if (command == "monitor") return RunMonitor(library, rest);
  if (command == "restrict") return RunRestrict(library, rest);

  if (command == "help" || command == "--help" || command == "-h") {
    if (!rest.empty()) return UsageError(command + " takes no arguments");
    return Usage(stdout, kExitOK);
  }
  ProfileRequest request;
  uint32_t intent = 4;
  if (command == "csa" || command == "crd") {
    // --intent N anywhere among the arguments; the rest names the profile as for profile.
    std::vector<std::string> named;
    for (size_t k = 0; k < rest.size(); ++k) {
      if (rest[k] != "--intent") {
        named.push_back(rest[k]);
        continue;
      }
      if (k + 1 >= rest.size() || rest[k + 1].size() != 1 || rest[k + 1][0] < '0' ||
          rest[k + 1][0] > '4')
        return UsageError(command + " --intent needs 0, 1, 2, 3 or 4");
      intent = uint32_t(rest[++k][0] - '0');
    }
    if (named.size() == 1 && named[0] == "--list")
      return UsageError(command + " needs a file or a code");
    request = ParseProfileArgs(named);
    std::string& e = request.error;
    if (e.rfind("profile ", 0) == 0) e.replace(0, 7, command);
    if (e.size() > 11 && e.compare(e.size() - 11, 11, " of profile") == 0)
      e.replace(e.size() - 7, 7, command);
    if (!e.empty()) return UsageError(e);
  } else if (command == "--version" || command == "info" || command == "profiles") {
    if (!rest.empty()) return UsageError(command + " takes no arguments");
  } else if (command == "profile") {
    request = ParseProfileArgs(rest);
    if (!request.error.empty()) return UsageError(request.error);
  } else if (!command.empty() && command[0] == '-') {
    return UsageError("unknown option '" + command + "'");
  } else {
    return UsageError("unknown command '" + command + "'");
  }

  yuxhost::EngineLibrary lib;
  if (!OpenEngine(lib, library)) return kExitRefused;
  // The version as a host sees it: through the library's export.
  if (command == "--version") {
    std::printf("engine version 0x%08X (%s)\n", lib.GetVersion(), library.c_str());
    return kExitOK;
  }
  if (command == "info") return RunInfo(lib);
  if (command == "profiles" || request.list) return RunListing(lib);
  if (command == "csa" || command == "crd")
    return RunPostScript(lib, request.source, request.what, command == "crd", intent);
  return RunProfile(lib, request.source, request.what);
}

// ---- lut-link -----------------------------------------------------------------------------
// zolhost lut-link [--format CODE] [--lpo N] [--lto N] IN OUT.icc: the device link that a host
// gets from "MakeDeviceLinkFromLUT" for the LUT file IN, written to OUT.icc.

int RunLutLink(const std::string& library, const std::vector<std::string>& args) {
  auto usage = [] { return UsageError("lut-link needs [--format CODE] [--lpo N] [--lto N] IN OUT.icc"); };
  uint32_t format = 0, lpo = 0, lto = 0;
  std::vector<std::string> files;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    if ((a == "--format" || a == "--lpo" || a == "--lto") && k + 1 < args.size()) {
      const std::string& v = args[++k];
      if (a == "--format") {
        if (v.empty() || v.size() > 4) return usage();
        format = v == "0" ? 0 : zol::FourCCFromText((v + "   ").c_str());
      } else {
        char* end = nullptr;
        const unsigned long n = std::strtoul(v.c_str(), &end, 10);
        if (v.empty() || *end || n > 0xFFFFFFFFul) return usage();
        (a == "--lpo" ? lpo : lto) = uint32_t(n);
      }
    } else if (a.rfind("--", 0) == 0) {
      return usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return usage();
  yuxhost::EngineLibrary lib;
  if (!OpenEngine(lib, library)) return kExitRefused;
  Session session(lib);
  if (!session.started()) return kExitRefused;
  auto& host = yuxhost::Host::Instance();
  auto makeLink = host.Proc<ZOL_MakeDeviceLinkFromLUTProc>("ZOLInterface2", "MakeDeviceLinkFromLUT",
                                                           "ZOL_MakeDeviceLinkFromLUTProc");
  auto makeString = host.Proc<ZOL_MakeStringUTF8Proc>("ZOLInterface2", "MakeStringUTF8",
                                                      "ZOL_MakeStringUTF8Proc");
  auto unrefString = host.Proc<ZOL_UnReferenceStringProc2>("ZOLInterface2", "UnReferenceString",
                                                           "ZOL_UnReferenceStringProc2");
  auto size = host.Proc<ZOL_ProfileSizeProc2>("ZOLInterface2", "ProfileSize", "ZOL_ProfileSizeProc2");
  auto data = host.Proc<ZOL_ProfileDataProc2>("ZOLInterface2", "ProfileData", "ZOL_ProfileDataProc2");
  auto unref = host.Proc<ZOL_UnReferenceProfileProc2>("ZOLInterface2", "UnReferenceProfile",
                                                      "ZOL_UnReferenceProfileProc2");
  int result = 1;
  if (!makeLink || !makeString || !unrefString || !size || !data || !unref) {
    std::fprintf(stderr, "zolhost: the engine does not register the procedures of lut-link\n");
  } else {
    struct {
      uint32_t count;
      ZOLOptionPair pairs[2];
    } options = {2, {{zol::FourCC("lpo "), lpo}, {zol::FourCC("lto "), lto}}};
    zol::ZOLString* path = nullptr;
    zol::ZOLProfile* link = nullptr;
    uint32_t status = makeString(&path, files[0].c_str());
    if (status == 0)
      status = makeLink(&link, path, format, nullptr, reinterpret_cast<const ZOLOptionList*>(&options));
    if (path) unrefString(path);
    uint32_t bytes = 0;
    std::vector<uint8_t> profile;
    if (status == 0) status = size(link, &bytes);
    if (status == 0) {
      profile.resize(bytes);
      status = data(link, profile.data());
    }
    if (link) unref(link);
    if (status != 0) {
      std::fprintf(stderr, "zolhost: no device link from '%s': %s\n", files[0].c_str(),
                   Explained(status).c_str());
    } else {
      std::ofstream out(files[1], std::ios::binary);
      out.write(reinterpret_cast<const char*>(profile.data()), std::streamsize(profile.size()));
      if (out.good()) {
        std::printf("%s: %u bytes\n", files[1].c_str(), bytes);
        result = 0;
      } else {
        std::fprintf(stderr, "zolhost: cannot write '%s'\n", files[1].c_str());
      }
    }
  }
  return session.Stop(result);
}

// zolhost [--library PATH] presets KIND: the presets of a list kind ('QzCs', 'QzCR', 'QzCO',
// 'QzPs') in the engine's order, one line each: the name in quotes, then the file's path.
int RunPresets(const std::string& library, const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].size() != 4)
    return UsageError("presets needs one kind: QzCs, QzCR, QzCO or QzPs");
  const char* kind = args[0].c_str();
  yuxhost::EngineLibrary lib;
  if (!OpenEngine(lib, library)) return kExitRefused;
  Session session(lib);
  if (!session.started()) return kExitRefused;
  auto& host = yuxhost::Host::Instance();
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
  } else if ((status = make(&list, zol::FourCCFromText(kind))) != 0 ||
             (status = count(list, &n)) != 0) {
    std::fprintf(stderr, "zolhost: no preset list of kind '%s': %s\n", kind, Explained(status).c_str());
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
        std::fprintf(stderr, "zolhost: preset %u: %s\n", k, Explained(status).c_str());
        result = 1;
        continue;
      }
      const std::string shownName = text(name);
      std::printf("\"%s\" %s\n", shownName.c_str(), text(path).c_str());
    }
  }
  if (list) unref(list);
  return session.Stop(result);
}

// ---- model, match ---------------------------------------------------------------------------
namespace {

// A profile named on the command line: a built-in code (four characters, no '/', no such file)
// or a file. Null, with the reason on standard error, when it cannot be opened.
zol::ZOLProfile* OpenNamed(const ProfileProcs& p, const std::string& what) {
  zol::ZOLProfile* profile = nullptr;
  const bool code = what.size() == 4 && what.find('/') == std::string::npos && !Exists(what);
  if (code) {
    const uint32_t status = p.fromCode(&profile, zol::FourCCFromText(what.c_str()));
    if (status == 0 && profile) return profile;
    std::fprintf(stderr, "zolhost: cannot open the built-in profile '%s': %s\n", what.c_str(),
                 Explained(status).c_str());
    return nullptr;
  }
  const ProfileFile file = ReadProfileFile(what);
  uint32_t status = file.status;
  if (!status && file.bytes.empty()) status = zol::kErrBPro;
  if (!status) status = p.makeBuffer(&profile, file.bytes.data(), uint32_t(file.bytes.size()));
  if (status == 0 && profile) return profile;
  std::fprintf(stderr, "zolhost: cannot open '%s' as a profile: %s\n", what.c_str(),
               Explained(status, file.detail).c_str());
  return nullptr;
}

template <class F>
F ModelProc(const char* method) {
  return yuxhost::Host::Instance().Proc<F>("ZOLInterface2", method,
                                           std::string("ZOL_") + method + "Proc2");
}

const char* Exactness(uint32_t exact) { return exact ? "exact" : "approximate"; }

}  // namespace

// zolhost [--library PATH] model FILE|CODE: every simple model the profile gives, or the code
// that says why it gives none, then the four query answers.
int RunModel(const std::string& library, const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("model needs one file or code");
  yuxhost::EngineLibrary lib;
  if (!OpenEngine(lib, library)) return kExitRefused;
  Session session(lib);
  if (!session.started()) return kExitRefused;
  const ProfileProcs p(yuxhost::Host::Instance());
  const auto gray = ModelProc<ZOL_ExtractCalGrayProc2>("ExtractCalGray");
  const auto rgb = ModelProc<ZOL_ExtractCalRGBProc2>("ExtractCalRGB");
  const auto simple = ModelProc<ZOL_ExtractSimpleRGBProc2>("ExtractSimpleRGB");
  const auto lab = ModelProc<ZOL_ExtractCalLabProc2>("ExtractCalLab");
  const auto gamma = ModelProc<ZOL_ExtractGammaProc2>("ExtractGamma");
  const auto query = ModelProc<ZOL_QueryProfileProc2>("QueryProfile");
  if (p.missing || !gray || !rgb || !simple || !lab || !gamma || !query) {
    std::fprintf(stderr, "zolhost: the engine registers no model procedures\n");
    return session.Stop(kExitRefused);
  }
  zol::ZOLProfile* profile = OpenNamed(p, args[0]);
  if (!profile) return session.Stop(kExitRefused);
  uint32_t exact = 0, status = 0;
  ZOLCalGray g{};
  if ((status = gray(profile, &g, &exact)) == 0)
    std::printf("CalGray: gamma %.4f, white %.4f %.4f %.4f, black Y %.4f (%s)\n", g.gamma,
                g.white[0], g.white[1], g.white[2], g.black[1], Exactness(exact));
  else
    std::printf("CalGray: none, %s\n", Explained(status).c_str());
  ZOLCalRGB c{};
  if ((status = rgb(profile, &c, &exact)) == 0) {
    std::printf("CalRGB: gammas %.4f %.4f %.4f (%s)\n", c.gamma[0], c.gamma[1], c.gamma[2],
                Exactness(exact));
    const char* names[3] = {"red", "green", "blue"};
    for (int k = 0; k < 3; ++k)
      std::printf("  %-5s XYZ %.4f %.4f %.4f\n", names[k], c.matrix[3 * k], c.matrix[3 * k + 1],
                  c.matrix[3 * k + 2]);
    std::printf("  white XYZ %.4f %.4f %.4f\n  black XYZ %.4f %.4f %.4f\n", c.white[0],
                c.white[1], c.white[2], c.black[0], c.black[1], c.black[2]);
  } else {
    std::printf("CalRGB: none, %s\n", Explained(status).c_str());
  }
  ZOLSimpleRGB s{};
  if ((status = simple(profile, &s, &exact)) == 0)
    std::printf("simple RGB: gamma %.4f, red %.4f %.4f, green %.4f %.4f, blue %.4f %.4f, white "
                "%.4f %.4f (%s)\n",
                s.gamma, s.redX, s.redY, s.greenX, s.greenY, s.blueX, s.blueY, s.whiteX,
                s.whiteY, Exactness(exact));
  else
    std::printf("simple RGB: none, %s\n", Explained(status).c_str());
  ZOLCalLab l{};
  if ((status = lab(profile, &l, &exact)) == 0)
    std::printf("CalLab: a* %d..%d, b* %d..%d, white %.4f %.4f %.4f (%s)\n", l.aMin, l.aMax,
                l.bMin, l.bMax, l.white[0], l.white[1], l.white[2], Exactness(exact));
  else
    std::printf("CalLab: none, %s\n", Explained(status).c_str());
  double value = 0;
  if ((status = gamma(profile, &value, 1)) == 0)
    std::printf("gamma of the green curve: %.4f\n", value);
  else
    std::printf("gamma of the green curve: none, %s\n", Explained(status).c_str());
  const struct {
    const char* code;
    const char* meaning;
  } queries[] = {{"enW0", "zero is white"},
                 {"spIK", "can simulate ink black"},
                 {"spPW", "can simulate paper white"},
                 {"vMon", "fit to be a display profile"}};
  for (const auto& q : queries) {
    uint32_t answer = 0;
    status = query(profile, zol::FourCCFromText(q.code), &answer);
    if (status == 0)
      std::printf("'%s' %s: %s\n", q.code, q.meaning, answer ? "yes" : "no");
    else
      std::printf("'%s' %s: %s\n", q.code, q.meaning, Explained(status).c_str());
  }
  p.unref(profile);
  return session.Stop(kExitOK);
}

// zolhost [--library PATH] match A B: the two comparison answers.
int RunMatch(const std::string& library, const std::vector<std::string>& args) {
  if (args.size() != 2) return UsageError("match needs two files or codes");
  yuxhost::EngineLibrary lib;
  if (!OpenEngine(lib, library)) return kExitRefused;
  Session session(lib);
  if (!session.started()) return kExitRefused;
  const ProfileProcs p(yuxhost::Host::Instance());
  const auto equivalent = ModelProc<ZOL_ProfilesEquivalentProc2>("ProfilesEquivalent");
  const auto match = ModelProc<ZOL_ProfilesMatchProc2>("ProfilesMatch");
  if (p.missing || !equivalent || !match) {
    std::fprintf(stderr, "zolhost: the engine registers no comparison procedures\n");
    return session.Stop(kExitRefused);
  }
  zol::ZOLProfile* a = OpenNamed(p, args[0]);
  zol::ZOLProfile* b = a ? OpenNamed(p, args[1]) : nullptr;
  int result = kExitRefused;
  if (a && b) {
    uint32_t same = 0, matches = 0;
    uint32_t status = equivalent(a, b, &same);
    if (status == 0) status = match(a, b, &matches);
    if (status == 0) {
      std::printf("equivalent: %s\nmatch: %s\n", same ? "yes" : "no", matches ? "yes" : "no");
      result = kExitOK;
    } else {
      std::fprintf(stderr, "zolhost: the profiles cannot be compared: %s\n",
                   Explained(status).c_str());
    }
  }
  if (b) p.unref(b);
  if (a) p.unref(a);
  return session.Stop(result);
}

// ---- profiles SELECTOR | --printer NAME -----------------------------------------------------
// The profile database's lists: one line per item, its code ("file" for a profile file) and
// its description; for a printer, the default item marked with '*'.

int RunProfileList(const std::string& library, const std::vector<std::string>& args) {
  const bool printer = args.size() == 2 && args[0] == "--printer";
  if (!printer && (args.size() != 1 || args[0].size() != 4))
    return UsageError("profiles takes a four-character selector or --printer NAME");
  yuxhost::EngineLibrary lib;
  if (!OpenEngine(lib, library)) return kExitRefused;
  Session session(lib);
  if (!session.started()) return kExitRefused;
  auto& host = yuxhost::Host::Instance();
  const ProfileProcs p(host);
  const auto make = host.Proc<ZOL_MakeProfileListProc2>("ZOLInterface2", "MakeProfileList",
                                                        "ZOL_MakeProfileListProc2");
  const auto makePrinter = host.Proc<ZOL_MakePrinterProfileListProc>(
      "ZOLInterface2", "MakePrinterProfileList", "ZOL_MakePrinterProfileListProc");
  const auto count = host.Proc<ZOL_ProfileListCountProc2>("ZOLInterface2", "ProfileListCount",
                                                          "ZOL_ProfileListCountProc2");
  const auto code = host.Proc<ZOL_ProfileListItemCodeProc2>("ZOLInterface2", "ProfileListItemCode",
                                                            "ZOL_ProfileListItemCodeProc2");
  const auto description = host.Proc<ZOL_ProfileListItemDescriptionProc2>(
      "ZOLInterface2", "ProfileListItemDescription", "ZOL_ProfileListItemDescriptionProc2");
  const auto unref = host.Proc<ZOL_UnReferenceProfileListProc2>(
      "ZOLInterface2", "UnReferenceProfileList", "ZOL_UnReferenceProfileListProc2");
  const auto makeString = host.Proc<ZOL_MakeStringUTF8Proc>("ZOLInterface2", "MakeStringUTF8",
                                                            "ZOL_MakeStringUTF8Proc");
  if (p.missing || !make || !makePrinter || !count || !code || !description || !unref ||
      !makeString) {
    std::fprintf(stderr, "zolhost: the engine registers no profile list procedures\n");
    return session.Stop(kExitRefused);
  }
  zol::ZOLProfileList* list = nullptr;
  uint32_t defaultIndex = 0xFFFFFFFFu;
  uint32_t status = 0;
  std::string what;
  if (printer) {
    what = "printer \"" + args[1] + "\"";
    zol::ZOLString* name = nullptr;
    status = makeString(&name, args[1].c_str());
    if (status == 0) status = makePrinter(&list, &defaultIndex, name);
    if (name) p.unrefString(name);
  } else {
    what = "'" + args[0] + "'";
    status = make(&list, zol::FourCCFromText(args[0].c_str()));
  }
  uint32_t n = 0;
  if (status == 0) status = count(list, &n);
  if (status != 0) {
    std::fprintf(stderr, "zolhost: no profile list of %s: %s\n", what.c_str(),
                 Explained(status).c_str());
    if (list) unref(list);
    return session.Stop(kExitRefused);
  }
  std::printf("profiles of %s: %u\n", what.c_str(), n);
  int result = kExitOK;
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t c = 0;
    zol::ZOLString* d = nullptr;
    status = code(list, k, &c);
    const uint32_t dStatus = description(list, k, &d);
    if (status != 0 || dStatus != 0) {
      std::fprintf(stderr, "zolhost: item %u: %s\n", k,
                   Explained(status ? status : dStatus).c_str());
      if (d) p.unrefString(d);
      result = kExitRefused;
      continue;
    }
    std::printf("%s %s  %s\n", k == defaultIndex ? "*" : " ", c ? Code(c).c_str() : "file",
                TextOf(p, 0, d).c_str());
  }
  unref(list);
  return session.Stop(result);
}

// ---- monitor [DISPLAY] ----------------------------------------------------------------------
// The answer of "MainMonitorProfile" (or of "MonitorProfileN" for a named display): its
// description, colour space, size and ID.

int RunMonitor(const std::string& library, const std::vector<std::string>& args) {
  if (args.size() > 1) return UsageError("monitor takes at most one display name");
  yuxhost::EngineLibrary lib;
  if (!OpenEngine(lib, library)) return kExitRefused;
  Session session(lib);
  if (!session.started()) return kExitRefused;
  auto& host = yuxhost::Host::Instance();
  const ProfileProcs p(host);
  const auto mainMonitor = host.Proc<ZOL_MainMonitorProfileProc2>(
      "ZOLInterface2", "MainMonitorProfile", "ZOL_MainMonitorProfileProc2");
  const auto namedMonitor = host.Proc<ZOL_MonitorProfileNProc>(
      "ZOLInterface2", "MonitorProfileN", "ZOL_MonitorProfileNProc");
  if (p.missing || !mainMonitor || !namedMonitor) {
    std::fprintf(stderr, "zolhost: the engine registers no monitor procedures\n");
    return session.Stop(kExitRefused);
  }
  zol::ZOLProfile* profile = nullptr;
  const uint32_t status =
      args.empty() ? mainMonitor(&profile) : namedMonitor(&profile, args[0].c_str());
  if (status != 0 || !profile) {
    std::fprintf(stderr, "zolhost: no monitor profile: %s\n", Explained(status).c_str());
    return session.Stop(kExitRefused);
  }
  ZOLProfileHeader h;
  uint32_t s = p.header(profile, &h);
  zol::ZOLString* text = nullptr;
  const uint32_t d = p.description(profile, &text);
  std::printf("description: %s\n", TextOf(p, d, text).c_str());
  if (s == 0) {
    std::printf("colour space: %s\n", Quoted(h.colorSpace).c_str());
    std::printf("size: %u\n", h.size);
  }
  uint8_t id[16];
  s = s ? s : p.id(profile, id);
  std::printf("ID:");
  if (s != 0) {
    std::printf(" none, %s", Explained(s).c_str());
  } else {
    std::printf(" ");
    for (uint8_t b : id) std::printf("%02x", b);
  }
  std::printf("\n");
  p.unref(profile);
  return session.Stop(s == 0 ? kExitOK : kExitRefused);
}

// ---- restrict v2|jpx IN OUT.icc -------------------------------------------------------------
// The profile that "RestrictV2Profile" or "RestrictJPEG2000" gives a host, written to OUT.icc;
// a profile usable unchanged is only reported.

int RunRestrict(const std::string& library, const std::vector<std::string>& args) {
  if (args.size() != 3 || (args[0] != "v2" && args[0] != "jpx"))
    return UsageError("restrict needs v2 or jpx, a file or code and an output file");
  const bool v2 = args[0] == "v2";
  yuxhost::EngineLibrary lib;
  if (!OpenEngine(lib, library)) return kExitRefused;
  Session session(lib);
  if (!session.started()) return kExitRefused;
  auto& host = yuxhost::Host::Instance();
  const ProfileProcs p(host);
  const auto restrictV2 = ModelProc<ZOL_RestrictV2ProfileProc2>("RestrictV2Profile");
  const auto restrictJPX = ModelProc<ZOL_RestrictJPEG2000Proc2>("RestrictJPEG2000");
  const auto size = ModelProc<ZOL_ProfileSizeProc2>("ProfileSize");
  const auto data = ModelProc<ZOL_ProfileDataProc2>("ProfileData");
  if (p.missing || !restrictV2 || !restrictJPX || !size || !data) {
    std::fprintf(stderr, "zolhost: the engine registers no restriction procedures\n");
    return session.Stop(kExitRefused);
  }
  zol::ZOLProfile* profile = OpenNamed(p, args[1]);
  if (!profile) return session.Stop(kExitRefused);
  zol::ZOLProfile* restricted = nullptr;
  uint32_t unchanged = 0;
  uint32_t status = (v2 ? restrictV2 : restrictJPX)(profile, &restricted, &unchanged, nullptr);
  std::vector<uint8_t> bytes;
  if (status == 0 && !unchanged) {
    uint32_t n = 0;
    status = size(restricted, &n);
    if (status == 0) {
      bytes.resize(n);
      status = data(restricted, bytes.data());
    }
  }
  if (restricted) p.unref(restricted);
  p.unref(profile);
  const char* form = v2 ? "version-2" : "JPEG 2000";
  if (status != 0) {
    std::fprintf(stderr, "zolhost: no %s form of '%s': %s\n", form, args[1].c_str(),
                 Explained(status).c_str());
    return session.Stop(kExitRefused);
  }
  if (unchanged) {
    std::printf("%s: unchanged, already a %s profile; nothing written\n", args[1].c_str(), form);
    return session.Stop(kExitOK);
  }
  std::ofstream out(args[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out.good()) {
    std::fprintf(stderr, "zolhost: cannot write '%s'\n", args[2].c_str());
    return session.Stop(kExitRefused);
  }
  std::printf("%s: %zu bytes, the %s form of %s\n", args[2].c_str(), bytes.size(), form,
              args[1].c_str());
  return session.Stop(kExitOK);
}
