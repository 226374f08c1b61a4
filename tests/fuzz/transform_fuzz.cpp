// libFuzzer target: bytes from the fuzzer as a profile, made into colour transforms to and from
// the built-in sRGB profile through "ZOLInterface2" and applied to a few pixels, as a host does.
//
// One engine serves the whole process, started once through ZOLInitialize and the stand-in host.
// The input's last byte chooses the intent (0 to 4, split or not), black point compensation and
// 8-bit or 15-bit pixels. Every failure must be a code; an answer of 'memF' on a small input
// means the engine asked for memory it had no reason to ask for, and aborts. The sanitizers and
// libFuzzer's per-allocation limit catch the rest. When the run fuzzes a folder, the built-in
// profiles are added to it as seeds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_setup.h"
#include "kernels/packing_table.h"
#include "yux_host.h"
#include "zol/zol.h"
#include "zol/zol_profile.h"
#include "zol/zol_transforms.h"

namespace {

using zol::FourCC;

struct Procs {
  ZOL_MakeBufferProfileProc2 makeBuffer;
  ZOL_ProfileFromCodeProc2 fromCode;
  ZOL_ProfileSizeProc2 size;
  ZOL_ProfileDataProc2 data;
  ZOL_UnReferenceProfileProc2 unrefProfile;
  ZOL_MakeColorTransformProc2 make;
  ZOL_UnReferenceTransformProc2 unref;
  ZOL_TransformColorSpacesProc2 spaces;
  ZOL_TransformComponentsProc2 components;
  ZOL_ApplyTransformProc2 apply;
};

Procs gProcs;
zol::ZOLGlobals* gEngine = nullptr;
zol::ZOLProfile* gSRGB = nullptr;

template <class Fn>
bool Find(Fn& fn, const char* method) {
  fn = yuxhost::Host::Instance().Proc<Fn>("ZOLInterface2", method,
                                          std::string("ZOL_") + method + "Proc2");
  if (!fn) std::fprintf(stderr, "transform_fuzz: no procedure %s\n", method);
  return fn != nullptr;
}

bool FindProcs() {
  Procs& p = gProcs;
  return Find(p.makeBuffer, "MakeBufferProfile") && Find(p.fromCode, "ProfileFromCode") &&
         Find(p.size, "ProfileSize") && Find(p.data, "ProfileData") &&
         Find(p.unrefProfile, "UnReferenceProfile") && Find(p.make, "MakeColorTransform") &&
         Find(p.unref, "UnReferenceTransform") && Find(p.spaces, "TransformColorSpaces") &&
         Find(p.components, "TransformComponents") && Find(p.apply, "ApplyTransform");
}

uint32_t Check(uint32_t status) {
  if (status == zol::kErrMemF) {
    std::fprintf(stderr, "transform_fuzz: the engine ran out of memory on a small input\n");
    std::abort();
  }
  return status;
}

// The packing of a side: the space's own packing, else the generic one of its channel count.
uint32_t PackingFor(uint32_t space, uint32_t channels, bool eightBit) {
  namespace p = zol::packing;
  switch (space) {
    case FourCC("GRAY"): return eightBit ? p::kG8K0 : p::kG15K;
    case FourCC("RGB "): return eightBit ? p::kPrgb : p::kPRGB;
    case FourCC("CMYK"): return eightBit ? p::kCmyk8 : p::kCMYK;
    case FourCC("Lab "): return eightBit ? p::kPlab : p::kPLAB;
    case FourCC("XYZ "): return p::kPXYZ;
    default: break;
  }
  if (channels == 3) return eightBit ? p::kPabc : p::kPABC;
  if (channels == 4) return eightBit ? p::kAbcd : p::kABCD;
  if (channels >= 2 && channels <= 15) return eightBit ? p::NClr8(channels) : p::NClr15(channels);
  return 0;
}

// Makes source -> destination and applies it to pixels taken from the input.
void Convert(zol::ZOLProfile* source, zol::ZOLProfile* destination, uint32_t intentWord,
             const ZOLOptionList* options, bool eightBit, const uint8_t* data, size_t size) {
  zol::ZOLTransform* t = nullptr;
  if (Check(gProcs.make(&t, source, destination, intentWord, options)) != 0) return;
  uint32_t s = 0, d = 0, in = 0, out = 0;
  Check(gProcs.spaces(t, &s, &d));
  Check(gProcs.components(t, &in, &out));
  const uint32_t sp = PackingFor(s, in, eightBit), dp = PackingFor(d, out, eightBit);
  // 64 pixels of up to 15 channels in 2 bytes, beginning with black and white.
  constexpr uint32_t kPixels = 64;
  std::vector<uint8_t> src(kPixels * 32, 0), dst(kPixels * 32, 0);
  for (size_t i = 64; i < src.size(); ++i) src[i] = size ? data[(i * 7) % size] : 0;
  for (size_t i = 32; i < 64; ++i) src[i] = eightBit ? 0xFF : ((i & 1) ? 0x80 : 0x00);
  if (sp && dp) Check(gProcs.apply(t, src.data(), dst.data(), kPixels, sp, dp, nullptr));
  Check(gProcs.unref(t));
}

std::string WriteSeeds() {
  const std::string folder = fuzzsetup::gRoot + "/seeds";
  ::mkdir(folder.c_str(), 0700);
  for (const char* code : {"sRGB", "aRGB", "QZ98", "cmat", "GG18", "GG22", "DG10", "DG20", "LD50",
                           "mbt5", "mbt9", "sGra", "rRGB", "esRG", "sYC8"}) {
    zol::ZOLProfile* p = nullptr;
    const uint32_t c = uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                       uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
    if (gProcs.fromCode(&p, c) != 0) continue;
    uint32_t n = 0;
    if (gProcs.size(p, &n) == 0 && n > 0) {
      std::string bytes(n, '\0');
      if (gProcs.data(p, reinterpret_cast<uint8_t*>(bytes.data())) == 0)
        fuzzsetup::WriteFile(folder + "/" + code + ".icc", bytes);
    }
    gProcs.unrefProfile(p);
  }
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  auto& host = yuxhost::Host::Instance();
  host.Reset();
  if (ZOLInitialize(host.Lookup(), &gEngine) != 1 || !gEngine || !FindProcs() ||
      gProcs.fromCode(&gSRGB, FourCC("sRGB")) != 0 || !fuzzsetup::MakeRoot("transform")) {
    std::fprintf(stderr, "transform_fuzz: the engine did not start\n");
    std::abort();
  }
  fuzzsetup::AddDefaultArguments(argc, argv, WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0xFFFFFFFFu) return 0;
  const uint8_t choice = data[size - 1];
  zol::ZOLProfile* p = nullptr;
  if (Check(gProcs.makeBuffer(&p, data, uint32_t(size))) != 0) return 0;
  const uint32_t intent = choice % 5;
  const uint32_t word = (choice & 0x08) ? (intent | 0x8000 | (((choice >> 4) % 5) << 8)) : intent;
  ZOLOptionList bpc{1, {{FourCC("kptc"), uint32_t((choice >> 7) & 1)}}};
  const bool eightBit = (choice & 0x40) != 0;
  Convert(p, gSRGB, word, &bpc, eightBit, data, size);
  Convert(gSRGB, p, word, &bpc, eightBit, data, size);
  // A profile with itself gives the no-op; a device link or abstract profile stands alone.
  Convert(p, (choice & 0x20) ? p : nullptr, word, nullptr, eightBit, data, size);
  Check(gProcs.unrefProfile(p));
  return 0;
}
