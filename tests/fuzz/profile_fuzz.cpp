// libFuzzer target: bytes from the fuzzer as an embedded profile. Opens them as a memory
// profile, walks the tag table, reads every tag through a tag stream, and runs the identity and
// edit operations over the result. Every failure must be a code; the sanitizers catch the rest.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/globals.h"
#include "core/startup.h"
#include "core/string.h"
#include "profile/profile.h"
#include "profile/tag_stream.h"

namespace {

zol::ZOLGlobals* gContext = nullptr;

void ReadEveryTag(zol::ZOLProfile* p) {
  std::vector<uint8_t> buffer;
  for (uint32_t i = 0; i < p->TagCount(); ++i) {
    const zol::ZOLProfileTagEntry e = p->TagTable()[i];
    zol::ZOLProfileTagStream stream(p, e.offset, e.size);
    buffer.resize(e.size);
    // Pieces of growing size, so that reads start at odd positions inside the tag.
    uint64_t piece = 1;
    while (stream.Remaining() > 0) {
      const uint64_t n = stream.Remaining() < piece ? stream.Remaining() : piece;
      stream.Read(n, buffer.data() + stream.position);
      piece = piece * 2 + 1;
    }
    zol::GuardStatus([&] { stream.ReadU32(); });  // past the end: a code, nothing read
    p->GetTagType(e.signature);
    p->IsTagDataShared(e.signature);
  }
}

void Exercise(zol::ZOLProfile* p) {
  using zol::GuardStatus;
  GuardStatus([&] { ReadEveryTag(p); });
  GuardStatus([&] { p->GetFingerprint(); });
  GuardStatus([&] { p->GetProfileID(); });
  GuardStatus([&] {
    uint8_t id[16];
    p->GetOriginalProfileID(id);
  });
  GuardStatus([&] { p->GetChannelCount(); });
  GuardStatus([&] {
    int32_t white[3];
    p->GetMediaWhitePoint(white);
  });
  GuardStatus([&] {
    zol::ZOLDateTime date;
    p->GetDate(&date);
  });
  GuardStatus([&] { p->GetTechnology(); });
  // The text tags and the facts a host asks of an embedded profile.
  GuardStatus([&] { zol::ZOLStringRef d(p->GetDescription()); });
  GuardStatus([&] { zol::ZOLStringRef c(p->GetCopyright()); });
  for (uint32_t sig : {zol::FourCC("dmnd"), zol::FourCC("dmdd"), zol::FourCC("vued")})
    GuardStatus([&] { zol::ZOLStringRef t(p->ReadTextTag(sig)); });
  GuardStatus([&] {
    ZOLProfileColorants colorants;
    p->GetColorants(&colorants);
  });
  GuardStatus([&] { p->IsInputCapable(); });
  GuardStatus([&] { p->IsOutputCapable(); });
  GuardStatus([&] { p->IsMatrixTRCRGB(); });
  GuardStatus([&] { p->IsTRCGray(); });
  GuardStatus([&] { p->IsSceneReferred(); });
  GuardStatus([&] { p->GetOverRangeCode(); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return zol::CreateEngineContext(&gContext, nullptr, nullptr) == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  zol::ZOLLockGuard lock(gContext->EngineLock());
  zol::GuardStatus([&] {
    zol::ZOLProfileRef p(zol::MakeMemoryProfileCopy(gContext, data, uint32_t(size)));
    Exercise(p.get());
    const uint32_t first = p->TagTable()[0].signature;
    const uint32_t last = p->TagTable()[p->TagCount() - 1].signature;
    zol::GuardStatus([&] {
      zol::ZOLProfileRef edited(p->RemoveTag(first));
      Exercise(edited.get());
    });
    zol::GuardStatus([&] {
      const uint8_t bytes[6] = {'c', 'u', 'r', 'v', 0, 1};
      zol::ZOLProfileRef edited(p->EditTag(last, sizeof bytes, bytes));
      Exercise(edited.get());
    });
    zol::GuardStatus([&] {
      zol::ZOLProfileRef edited(p->EditIntent(p->Header().intent ^ 1));
      Exercise(edited.get());
      ZOLProfileHeader header = edited->Header();
      header.deviceClass ^= 1;
      zol::ZOLProfileRef again(edited->EditHeader(&header));
      Exercise(again.get());
    });
  });
  return 0;
}
