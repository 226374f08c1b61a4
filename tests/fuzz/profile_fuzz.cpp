// libFuzzer target: bytes from the fuzzer as a profile, the way a host hands them over and the
// way the engine finds them in a file.
//
// One engine serves the whole process: it is started once, through ZOLInitialize and the
// stand-in host, as a host starts it. Each input
//  - goes through the profile procedures of "ZOLInterface2" (MakeBufferProfile, the header,
//    size, data, texts, tag table and tag data, ID, colorants), as a host calls them, and every
//    tag is read through a tag stream in pieces and, for the text tags, decoded;
//  - and, chosen by its last byte, one input in eight each: through the tag edits, through the
//    header edits (SetProfileTag, SetProfileIntent, SetProfileHeader, with the edited copies
//    read back), or written into one in-memory file and opened as a file profile, whose reads
//    go through the file layer.
// Every failure must be a code; the sanitizers catch the rest.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/exception.h"
#include "core/globals.h"
#include "core/startup.h"
#include "core/string.h"
#include "platform/file_path.h"
#include "profile/profile.h"
#include "profile/tag_stream.h"
#include "yux_host.h"
#include "zol/zol.h"
#include "zol/zol_profile.h"
#include "zol/zol_strings.h"

namespace {

struct Procs {
  ZOL_MakeBufferProfileProc2 makeBuffer;
  ZOL_UnReferenceProfileProc2 unref;
  ZOL_ProfileSizeProc2 size;
  ZOL_ProfileDataProc2 data;
  ZOL_ProfileHeaderProc2 header;
  ZOL_ProfileColorSpaceProc2 colorSpace;
  ZOL_ProfileIntentProc2 intent;
  ZOL_ProfileInputCapableProc2 inputCapable;
  ZOL_ProfileOutputCapableProc2 outputCapable;
  ZOL_ProfileDescriptionProc2 description;
  ZOL_ProfileCopyrightProc2 copyright;
  ZOL_ProfileFileNameProc2 fileName;
  ZOL_ProfileTagInfoProc2 tagInfo;
  ZOL_ProfileCopyDataProc2 copyData;
  ZOL_ProfileIDProc2 id;
  ZOL_ProfileColorantsProc2 colorants;
  ZOL_ProfileOverRangeProc2 overRange;
  ZOL_ProfilesEqualProc2 equal;
  ZOL_SetProfileIntentProc2 setIntent;
  ZOL_SetProfileTagProc2 setTag;
  ZOL_SetProfileHeaderProc2 setHeader;
  ZOL_UnReferenceStringProc2 unrefString;
  ZOL_StringUTF8Proc utf8;
  ZOL_StringUTF16Proc utf16;
};

Procs gProcs;
zol::ZOLGlobals* gEngine = nullptr;
int gFile = -1;            // the in-memory file that holds the input for the file path
std::string gFilePath;     // its name, as the file layer opens it
std::vector<uint8_t> gBuffer;  // reused between inputs

template <class Fn>
bool Find(Fn& fn, const char* method, const char* suffix) {
  fn = yuxhost::Host::Instance().Proc<Fn>("ZOLInterface2", method,
                                          std::string("ZOL_") + method + suffix);
  if (!fn) std::fprintf(stderr, "profile_fuzz: no procedure %s\n", method);
  return fn != nullptr;
}

bool FindProcs() {
  Procs& p = gProcs;
  return Find(p.makeBuffer, "MakeBufferProfile", "Proc2") &&
         Find(p.unref, "UnReferenceProfile", "Proc2") && Find(p.size, "ProfileSize", "Proc2") &&
         Find(p.data, "ProfileData", "Proc2") && Find(p.header, "ProfileHeader", "Proc2") &&
         Find(p.colorSpace, "ProfileColorSpace", "Proc2") &&
         Find(p.intent, "ProfileIntent", "Proc2") &&
         Find(p.inputCapable, "ProfileInputCapable", "Proc2") &&
         Find(p.outputCapable, "ProfileOutputCapable", "Proc2") &&
         Find(p.description, "ProfileDescription", "Proc2") &&
         Find(p.copyright, "ProfileCopyright", "Proc2") &&
         Find(p.fileName, "ProfileFileName", "Proc2") &&
         Find(p.tagInfo, "ProfileTagInfo", "Proc2") &&
         Find(p.copyData, "ProfileCopyData", "Proc2") && Find(p.id, "ProfileID", "Proc2") &&
         Find(p.colorants, "ProfileColorants", "Proc2") &&
         Find(p.overRange, "ProfileOverRange", "Proc2") &&
         Find(p.equal, "ProfilesEqual", "Proc2") &&
         Find(p.setIntent, "SetProfileIntent", "Proc2") &&
         Find(p.setTag, "SetProfileTag", "Proc2") &&
         Find(p.setHeader, "SetProfileHeader", "Proc2") &&
         Find(p.unrefString, "UnReferenceString", "Proc2") &&
         Find(p.utf8, "StringUTF8", "Proc") && Find(p.utf16, "StringUTF16", "Proc");
}

uint32_t BE32(const uint8_t* b) {
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

// Inputs are a few kilobytes: an engine that answers one with 'memF' asked for more memory than
// the machine has, from a length or count it did not check against the data. Every procedure
// still answers with a code, so without this the fault would pass unseen.
[[noreturn]] void Runaway() {
  std::fprintf(stderr, "profile_fuzz: the engine ran out of memory on a small input\n");
  std::abort();
}

template <class Fn, class... Args>
uint32_t Call(Fn fn, Args... args) {
  const uint32_t status = fn(args...);
  if (status == zol::kErrMemF) Runaway();
  return status;
}

template <class F>
uint32_t Guard(F&& f) {
  const uint32_t status = zol::GuardStatus(std::forward<F>(f));
  if (status == zol::kErrMemF) Runaway();
  return status;
}

// A string answered by a procedure, read in both forms a host reads and released.
void ReadString(uint32_t status, zol::ZOLString* s) {
  if (status != 0 || !s) return;
  char text[256];
  char16_t wide[256];
  uint32_t needed = 0;
  Call(gProcs.utf8, s, text, &needed, sizeof text);
  Call(gProcs.utf16, s, wide, &needed, sizeof wide / sizeof wide[0]);
  Call(gProcs.unrefString, s);
}

// Every tag through a tag stream, in pieces of growing size so that reads start at odd
// positions inside it, and the text tags decoded.
void ReadEveryTag(zol::ZOLProfile* p, bool texts) {
  for (uint32_t i = 0; i < p->TagCount(); ++i) {
    const zol::ZOLProfileTagEntry e = p->TagTable()[i];
    zol::ZOLProfileTagStream stream(p, e.offset, e.size);
    if (gBuffer.size() < e.size) gBuffer.resize(e.size);
    uint64_t piece = 1;
    while (stream.Remaining() > 0) {
      const uint64_t n = stream.Remaining() < piece ? stream.Remaining() : piece;
      stream.Read(n, gBuffer.data() + stream.position);
      piece = piece * 2 + 1;
    }
    Guard([&] { stream.ReadU32(); });  // past the end: a code, nothing read
    const uint32_t type = p->GetTagType(e.signature);
    p->IsTagDataShared(e.signature);
    // Text decoding of tags of other types only reads their bytes as text: the text types,
    // and the text tags a host asks for whatever their type.
    const bool text = type == zol::FourCC("desc") || type == zol::FourCC("text") ||
                      type == zol::FourCC("mluc") || e.signature == zol::FourCC("dmnd") ||
                      e.signature == zol::FourCC("dmdd") || e.signature == zol::FourCC("vued");
    if (texts && text)
      Guard([&] { zol::ZOLStringRef t(p->ReadTextTag(e.signature)); });
  }
}

// The facts of a profile object that no procedure answers yet.
void Facts(zol::ZOLProfile* p, bool texts) {
  zol::ZOLLockGuard lock(gEngine->EngineLock());
  Guard([&] { ReadEveryTag(p, texts); });
  Guard([&] { p->GetFingerprint(); });
  Guard([&] {
    uint8_t id[16];
    p->GetOriginalProfileID(id);
  });
  Guard([&] { p->GetChannelCount(); });
  Guard([&] {
    int32_t white[3];
    p->GetMediaWhitePoint(white);
  });
  Guard([&] {
    zol::ZOLDateTime date;
    p->GetDate(&date);
  });
  Guard([&] { p->GetTechnology(); });
  Guard([&] { p->IsMatrixTRCRGB(); });
  Guard([&] { p->IsTRCGray(); });
  Guard([&] { p->IsSceneReferred(); });
}

// What a host asks of a profile handle, through the procedures.
void Query(zol::ZOLProfile* p) {
  const Procs& f = gProcs;
  uint32_t value = 0;
  if (Call(f.size, p, &value) == 0 && value <= (1u << 24)) {
    if (gBuffer.size() < value) gBuffer.resize(value);
    Call(f.data, p, gBuffer.data());
  }
  ZOLProfileHeader header;
  Call(f.header, p, &header);
  Call(f.colorSpace, p, &value);
  Call(f.intent, p, &value);
  Call(f.inputCapable, p, &value);
  Call(f.outputCapable, p, &value);
  Call(f.overRange, p, &value);
  zol::ZOLString* s = nullptr;
  ReadString(Call(f.description, p, &s), s);
  ReadString(Call(f.copyright, p, &s), s);
  ReadString(Call(f.fileName, p, &s), s);
  // The tag table as a host reads it: the count, the entries, then each tag by signature (the
  // first 16: the engine's own walk below reads them all).
  uint8_t raw[12];
  if (Call(f.copyData, p, 128, 4, raw) == 0) {
    const uint32_t count = BE32(raw);
    for (uint32_t i = 0; i < count && i < 16; ++i) {
      if (Call(f.copyData, p, 132 + 12 * i, 12, raw) != 0) break;
      const uint32_t sig = BE32(raw);
      uint32_t offset = 0, size = 0;
      if (Call(f.tagInfo, p, sig, &offset, &size) == 0 && size <= gBuffer.size())
        Call(f.copyData, p, offset, size, gBuffer.data());
    }
  }
  uint8_t id[16];
  Call(f.id, p, id);
  ZOLProfileColorants colorants;
  Call(f.colorants, p, &colorants);
}

// An edited copy as a host and the engine read it; then released.
void Inspect(zol::ZOLProfile* original, uint32_t status, zol::ZOLProfile* edited,
             bool walk = false) {
  if (status != 0 || !edited) return;
  const Procs& f = gProcs;
  uint8_t id[16];
  Call(f.id, edited, id);
  zol::ZOLString* s = nullptr;
  ReadString(Call(f.description, edited, &s), s);
  uint32_t same = 0;
  Call(f.equal, original, edited, &same);
  if (walk) {
    zol::ZOLLockGuard lock(gEngine->EngineLock());
    Guard([&] { ReadEveryTag(edited, false); });
  }
}

// The tag edits a host makes: the first tag removed, the last one replaced. The replaced one
// is walked: its reads cross from the original's bytes into the edit's and back.
void EditTags(zol::ZOLProfile* p) {
  const Procs& f = gProcs;
  uint8_t raw[4];
  if (Call(f.copyData, p, 128, 4, raw) != 0 || BE32(raw) == 0) return;
  const uint32_t count = BE32(raw);
  zol::ZOLProfile* edited = nullptr;
  if (Call(f.copyData, p, 132, 4, raw) == 0) {
    const uint32_t status = Call(f.setTag, &edited, p, BE32(raw), 0, nullptr);
    Inspect(p, status, edited);
    if (status == 0 && edited) Call(f.unref, edited);
  }
  edited = nullptr;
  if (Call(f.copyData, p, 132 + 12 * (count - 1), 4, raw) == 0) {
    const uint8_t curve[6] = {'c', 'u', 'r', 'v', 0, 1};
    const uint32_t status = Call(f.setTag, &edited, p, BE32(raw), sizeof curve, curve);
    Inspect(p, status, edited, true);
    if (status == 0 && edited) Call(f.unref, edited);
  }
}

// The header edits: the intent changed, then the class of that edited copy.
void EditHeader(zol::ZOLProfile* p) {
  const Procs& f = gProcs;
  ZOLProfileHeader header;
  zol::ZOLProfile* byIntent = nullptr;
  if (Call(f.header, p, &header) != 0 ||
      Call(f.setIntent, &byIntent, p, header.intent ^ 1) != 0 || !byIntent)
    return;
  Inspect(p, 0, byIntent);
  zol::ZOLProfile* byClass = nullptr;
  if (Call(f.header, byIntent, &header) == 0) {
    header.deviceClass ^= 1;
    const uint32_t status = Call(f.setHeader, &byClass, byIntent, &header);
    Inspect(p, status, byClass);
    if (status == 0 && byClass) Call(f.unref, byClass);
  }
  Call(f.unref, byIntent);
}

// What else an input goes through, chosen by its last byte (one input in eight each): each
// edit copies and digests the whole profile, and the file path repeats the opening through the
// file layer, so doing all of them for every input would cost several times the opening and
// decoding themselves.
enum class Extra { File, TagEdits, HeaderEdits, None };

Extra ExtraFor(const uint8_t* data, size_t size) {
  const unsigned pick = size == 0 ? 7 : data[size - 1] % 8;
  return pick < 3 ? Extra(pick) : Extra::None;
}

void ThroughTheProcedures(const uint8_t* data, size_t size, Extra extra) {
  zol::ZOLProfile* p = nullptr;
  if (Call(gProcs.makeBuffer, &p, data, uint32_t(size)) != 0 || !p) return;
  Query(p);
  Facts(p, true);
  if (extra == Extra::TagEdits) EditTags(p);
  if (extra == Extra::HeaderEdits) EditHeader(p);
  Call(gProcs.unref, p);
}

// The file path: the engine reads the header, the table and each tag from the file.
void ThroughAFile(const uint8_t* data, size_t size) {
  if (ftruncate(gFile, 0) != 0 || pwrite(gFile, data, size, 0) != ssize_t(size)) return;
  zol::ZOLProfile* p = nullptr;
  {
    zol::ZOLLockGuard lock(gEngine->EngineLock());
    Guard([&] {
      p = zol::MakeFileProfile(gEngine, zol::ZOLFilePath::FromUTF8(gFilePath.c_str()));
      for (uint32_t i = 0; i < p->TagCount(); ++i) {
        const zol::ZOLProfileTagEntry e = p->TagTable()[i];
        if (gBuffer.size() < e.size) gBuffer.resize(e.size);
        p->Read(e.offset, e.size, gBuffer.data());
      }
    });
  }
  if (!p) return;
  const Procs& f = gProcs;
  ZOLProfileHeader header;
  Call(f.header, p, &header);
  zol::ZOLString* s = nullptr;
  ReadString(Call(f.description, p, &s), s);
  ReadString(Call(f.fileName, p, &s), s);
  uint8_t id[16];
  Call(f.id, p, id);
  Call(f.unref, p);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto& host = yuxhost::Host::Instance();
  host.Reset();
  if (ZOLInitialize(host.Lookup(), &gEngine) != 1 || !gEngine || !FindProcs()) {
    std::fprintf(stderr, "profile_fuzz: the engine did not start\n");
    std::abort();
  }
  gFile = memfd_create("profile_fuzz.icc", MFD_CLOEXEC);
  if (gFile < 0) {
    std::perror("profile_fuzz: memfd_create");
    std::abort();
  }
  gFilePath = "/proc/self/fd/" + std::to_string(gFile);
  gBuffer.resize(1 << 16);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  const Extra extra = ExtraFor(data, size);
  ThroughTheProcedures(data, size, extra);
  if (extra == Extra::File) ThroughAFile(data, size);
  return 0;
}
