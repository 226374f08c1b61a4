// The transform methods of "ZOLInterface2" through the stand-in host: one table of refusals with
// their codes and cleared outputs (after each, another thread's call completes and the transform
// is not left locked), the makers' successful edge cases, the intent word, and real conversions
// against Little CMS.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "support/lcms_oracle.h"
#include "zol/zol_profile.h"
#include "zol/zol_transforms.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLBufferDescriptor;
using zol::ZOLProfile;
using zol::ZOLTransform;

// A host scratch store for the boundary: the scratch procedures carry no client data, so it is
// one process-wide object; it counts the ranges the engine maps.
struct BoundaryScratch {
  std::mutex lock;
  std::map<uint64_t, std::vector<uint8_t>> stores;
  uint64_t next = 1;
  uint64_t locks = 0;
  uint64_t open = 0;

  static BoundaryScratch& Get() {
    static BoundaryScratch s;
    return s;
  }
  void Reset() {
    std::lock_guard<std::mutex> g(lock);
    stores.clear();
    locks = open = 0;
  }
  static uint32_t Create(uint64_t* handle, uint64_t size, uint64_t, uint32_t* block) {
    BoundaryScratch& s = Get();
    std::lock_guard<std::mutex> g(s.lock);
    *handle = s.next++;
    s.stores[*handle].assign(size, 0x5A);
    *block = 1 << 20;
    return 0;
  }
  static void Dispose(uint64_t handle) {
    BoundaryScratch& s = Get();
    std::lock_guard<std::mutex> g(s.lock);
    s.stores.erase(handle);
  }
  static uint32_t Lock(uint64_t handle, uint64_t offset, uint64_t length, uint8_t, void** out) {
    BoundaryScratch& s = Get();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.stores.find(handle);
    if (it == s.stores.end() || offset + length > it->second.size()) return FourCC("parm");
    ++s.locks;
    ++s.open;
    *out = it->second.data() + offset;
    return 0;
  }
  static void Unlock(uint64_t, uint64_t, uint64_t, uint8_t, void*) {
    BoundaryScratch& s = Get();
    std::lock_guard<std::mutex> g(s.lock);
    --s.open;
  }
  uint64_t Locks() {
    std::lock_guard<std::mutex> g(lock);
    return locks;
  }
};

// A four-character code known only at run time.
uint32_t Code4(const char* c) {
  return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
         uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3]));
}

// One 'PXYZ' pixel: pad word, X, Y, Z with 0x8000 = 1.0.
uint64_t PXYZ(uint16_t x, uint16_t y, uint16_t z) {
  return uint64_t(x) << 16 | uint64_t(y) << 32 | uint64_t(z) << 48;
}

class TransformProcs : public EngineBoundaryTest {
 protected:
  // Starts the engine over host scratch; every unlock purges at once when the budget is tiny.
  void Begin(bool hostScratch) {
    BoundaryScratch::Get().Reset();
    if (hostScratch) {
      ASSERT_NO_FATAL_FAILURE(StartWithCallbacks([](ZOLCallbacks& block) {
        block.scratchCreate = &BoundaryScratch::Create;
        block.scratchDispose = &BoundaryScratch::Dispose;
        block.scratchLock = &BoundaryScratch::Lock;
        block.scratchUnlock = &BoundaryScratch::Unlock;
      }));
    } else {
      ASSERT_NE(Start(), nullptr);
    }
    fromCode = Proc2<ZOL_ProfileFromCodeProc2>("ProfileFromCode");
    makeBuffer = Proc2<ZOL_MakeBufferProfileProc2>("MakeBufferProfile");
    profileSize = Proc2<ZOL_ProfileSizeProc2>("ProfileSize");
    profileData = Proc2<ZOL_ProfileDataProc2>("ProfileData");
    unrefProfile = Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile");
    setOption = Proc2<ZOL_SetOptionProc2>("SetOption");
    make = Proc2<ZOL_MakeColorTransformProc2>("MakeColorTransform");
    gamut = Proc2<ZOL_MakeGamutTestProc2>("MakeGamutTest");
    ref = Proc2<ZOL_ReferenceTransformProc2>("ReferenceTransform");
    unref = Proc2<ZOL_UnReferenceTransformProc2>("UnReferenceTransform");
    load = Proc2<ZOL_LoadTransformProc2>("LoadTransform");
    unload = Proc2<ZOL_UnloadTransformProc2>("UnloadTransform");
    spaces = Proc2<ZOL_TransformColorSpacesProc2>("TransformColorSpaces");
    components = Proc2<ZOL_TransformComponentsProc2>("TransformComponents");
    apply = Proc2<ZOL_ApplyTransformProc2>("ApplyTransform");
    general = Proc2<ZOL_ApplyGeneralProc2>("ApplyGeneral");
    concat = Proc2<ZOL_ConcatTransformsProc2>("ConcatTransforms");
    merge = Proc2<ZOL_MergeTransformsProc2>("MergeTransforms");
    optimize = Proc2<ZOL_OptimizeTransformProc2>("OptimizeTransform");
    query = Proc2<ZOL_QueryTransformProc2>("QueryTransform");
    nop = Proc2<ZOL_MakeNOPTransformProc2>("MakeNOPTransform");
    nullWhite = Proc2<ZOL_MakeNullWhiteXYZProc2>("MakeNullWhiteXYZ");
    compress = Proc2<ZOL_MakeCompressXYZProc2>("MakeCompressXYZ");
    extract = Proc2<ZOL_MakeExtractChannelProc2>("MakeExtractChannel");
    subset = Proc2<ZOL_MakeSubsetChannelsProc2>("MakeSubsetChannels");
    alpha = Proc2<ZOL_MakeAlphaMixerXYZProc2>("MakeAlphaMixerXYZ");
    checker = Proc2<ZOL_MakeCheckerMixerXYZProc2>("MakeCheckerMixerXYZ");
    spot = Proc2<ZOL_MakeSpotMixerXYZProc2>("MakeSpotMixerXYZ");
    tint = Proc2<ZOL_MakeTintMixerXYZProc2>("MakeTintMixerXYZ");
    table = Proc2<ZOL_MakeTableTransformProc2>("MakeTableTransform");
    ASSERT_TRUE(fromCode && makeBuffer && make && apply && general && table);
  }
  void TearDown() override {
    for (ZOLTransform* t : transforms) EXPECT_EQ(unref(t), 0u);
    for (ZOLProfile* p : profiles) EXPECT_EQ(unrefProfile(p), 0u);
    transforms.clear();
    profiles.clear();
    if (lib.IsOpen()) lib.Terminate();
    ExpectNothingHeld("after the engine stopped");
    EngineBoundaryTest::TearDown();
  }

  ZOLProfile* Code(const char* code) {
    ZOLProfile* p = nullptr;
    EXPECT_EQ(fromCode(&p, Code4(code)), 0u) << code;
    if (p) profiles.push_back(p);
    return p;
  }
  std::vector<uint8_t> Bytes(ZOLProfile* p) {
    uint32_t n = 0;
    EXPECT_EQ(profileSize(p, &n), 0u);
    std::vector<uint8_t> b(n);
    EXPECT_EQ(profileData(p, b.data()), 0u);
    return b;
  }
  // A copy of a built-in profile whose header names another rendering intent.
  ZOLProfile* WithHeaderIntent(const char* code, uint32_t intent) {
    std::vector<uint8_t> b = Bytes(Code(code));
    for (int i = 0; i < 4; ++i) b[64 + i] = uint8_t(intent >> (24 - 8 * i));
    ZOLProfile* p = nullptr;
    EXPECT_EQ(makeBuffer(&p, b.data(), uint32_t(b.size())), 0u) << code << " " << intent;
    if (p) profiles.push_back(p);
    return p;
  }
  ZOLTransform* Keep(ZOLTransform* t) {
    if (t) transforms.push_back(t);
    return t;
  }
  ZOLTransform* Make(ZOLProfile* s, ZOLProfile* d, uint32_t intentWord,
                     const ZOLOptionList* options = nullptr) {
    ZOLTransform* t = nullptr;
    EXPECT_EQ(make(&t, s, d, intentWord, options), 0u) << std::hex << intentWord;
    return Keep(t);
  }
  std::vector<uint8_t> Convert(ZOLTransform* t, const std::vector<uint8_t>& in, uint32_t sp,
                               uint32_t inSize, uint32_t dp, uint32_t outSize) {
    const uint32_t n = uint32_t(in.size() / inSize);
    std::vector<uint8_t> out(size_t(n) * outSize, 0xEE);
    EXPECT_EQ(apply(t, in.data(), out.data(), n, sp, dp, nullptr), 0u);
    return out;
  }
  // RGB triples over a 9^3 lattice and some noise, 8 bits.
  static std::vector<uint8_t> RGBSamples() {
    std::vector<uint8_t> v;
    for (int r = 0; r <= 8; ++r)
      for (int g = 0; g <= 8; ++g)
        for (int b = 0; b <= 8; ++b)
          for (int c : {r, g, b}) v.push_back(uint8_t(std::min(255, c * 32)));
    uint32_t x = 12345;
    for (int i = 0; i < 3 * 301; ++i) {
      x = x * 1103515245u + 12345u;
      v.push_back(uint8_t(x >> 23));
    }
    return v;
  }
  // True when a call on another thread completes: the engine lock is free.
  bool EngineLockIsFree(ZOLTransform* probe) {
    auto f = std::async(std::launch::async, [&] {
      uint32_t s = 0, d = 0;
      return spaces(probe, &s, &d);
    });
    if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "another thread's call does not complete: the engine lock is held";
      std::abort();  // the call cannot be abandoned safely
    }
    return f.get() == 0;
  }

  std::vector<ZOLTransform*> transforms;
  std::vector<ZOLProfile*> profiles;
  ZOL_ProfileFromCodeProc2 fromCode = nullptr;
  ZOL_MakeBufferProfileProc2 makeBuffer = nullptr;
  ZOL_ProfileSizeProc2 profileSize = nullptr;
  ZOL_ProfileDataProc2 profileData = nullptr;
  ZOL_UnReferenceProfileProc2 unrefProfile = nullptr;
  ZOL_SetOptionProc2 setOption = nullptr;
  ZOL_MakeColorTransformProc2 make = nullptr;
  ZOL_MakeGamutTestProc2 gamut = nullptr;
  ZOL_ReferenceTransformProc2 ref = nullptr;
  ZOL_UnReferenceTransformProc2 unref = nullptr;
  ZOL_LoadTransformProc2 load = nullptr;
  ZOL_UnloadTransformProc2 unload = nullptr;
  ZOL_TransformColorSpacesProc2 spaces = nullptr;
  ZOL_TransformComponentsProc2 components = nullptr;
  ZOL_ApplyTransformProc2 apply = nullptr;
  ZOL_ApplyGeneralProc2 general = nullptr;
  ZOL_ConcatTransformsProc2 concat = nullptr;
  ZOL_MergeTransformsProc2 merge = nullptr;
  ZOL_OptimizeTransformProc2 optimize = nullptr;
  ZOL_QueryTransformProc2 query = nullptr;
  ZOL_MakeNOPTransformProc2 nop = nullptr;
  ZOL_MakeNullWhiteXYZProc2 nullWhite = nullptr;
  ZOL_MakeCompressXYZProc2 compress = nullptr;
  ZOL_MakeExtractChannelProc2 extract = nullptr;
  ZOL_MakeSubsetChannelsProc2 subset = nullptr;
  ZOL_MakeAlphaMixerXYZProc2 alpha = nullptr;
  ZOL_MakeCheckerMixerXYZProc2 checker = nullptr;
  ZOL_MakeSpotMixerXYZProc2 spot = nullptr;
  ZOL_MakeTintMixerXYZProc2 tint = nullptr;
  ZOL_MakeTableTransformProc2 table = nullptr;
};

// Every refusal of the methods: its code, its outputs cleared (a maker's output null, the
// answers 0), the engine lock free afterwards, and the engine transform it used not left locked
// (no scratch range mapped, UnloadTransform answering 'gen ').
TEST_F(TransformProcs, RefusalsAnswerTheirCodesClearTheirOutputsAndLeaveNothingLocked) {
  ASSERT_NO_FATAL_FAILURE(Begin(true));
  // Every unlock purges the engine transform's data, so a lock shows as a mapping.
  ASSERT_EQ(setOption(FourCC("LCL "), 1), 0u);
  ZOLProfile* srgb = Code("sRGB");
  ZOLProfile* cmykProfile = Code("mbt5");
  ZOLTransform* t = Make(srgb, cmykProfile, 1);
  ASSERT_NE(t, nullptr);
  ZOLTransform* noop = nullptr;
  ASSERT_EQ(nop(&noop, FourCC("RGB ")), 0u);
  Keep(noop);
  ZOLTransform* white = nullptr;
  ASSERT_EQ(nullWhite(&white), 0u);
  Keep(white);

  // A live handle of another kind, and an address the engine never handed out.
  ZOLTransform* profileAsTransform = reinterpret_cast<ZOLTransform*>(srgb);
  ZOLProfile* transformAsProfile = reinterpret_cast<ZOLProfile*>(t);
  uint64_t notAnObject[8] = {};
  ZOLTransform* stranger = reinterpret_cast<ZOLTransform*>(notAnObject);

  uint8_t rgb[3 * 4] = {10, 20, 30, 200, 100, 50, 0, 0, 0, 255, 255, 255};
  uint8_t out[4 * 4];
  const uint64_t colour = PXYZ(0x4000, 0x4000, 0x4000);
  uint64_t ramp[256];
  for (int i = 0; i < 256; ++i) ramp[i] = PXYZ(uint16_t(i * 128), uint16_t(i * 128), 0x8000);
  const uint16_t tableData[2] = {0, 32768};

  // A 16-bit planar RGB buffer whose green channel starts on an odd address.
  alignas(8) uint8_t planes[64] = {};
  ZOLBufferDescriptor misaligned{};
  misaligned.colorSpace = FourCC("RGB ");
  misaligned.channelCount = 3;
  misaligned.bytesPerChannel = 2;
  for (int c = 0; c < 3; ++c) {
    misaligned.channel[c].address = reinterpret_cast<uint64_t>(planes + 16 * c + (c == 1 ? 1 : 0));
    misaligned.channel[c].columnStep = 2;
    misaligned.channel[c].rowStep = 8;
  }
  ZOLBufferDescriptor packedIn{}, packedOut{}, unknownIn{};
  packedIn.packing = FourCC("rgb ");
  packedIn.channel[0].address = reinterpret_cast<uint64_t>(rgb);
  packedOut.packing = FourCC("cmyk");
  packedOut.channel[0].address = reinterpret_cast<uint64_t>(out);
  unknownIn = packedIn;
  unknownIn.packing = FourCC("zzzz");

  ZOLTransform* made = nullptr;
  uint32_t a = 0, b = 0, answer = 0;
  auto sentinel = reinterpret_cast<ZOLTransform*>(uintptr_t(0x10));
  // out: whether the row's outputs must be null/zero afterwards.
  struct Row {
    const char* what;
    uint32_t code;
    std::function<uint32_t()> call;
  };
  const Row rows[] = {
      // application
      {"ApplyTransform null destination", FourCC("parm"),
       [&] { return apply(t, rgb, nullptr, 4, FourCC("rgb "), FourCC("cmyk"), nullptr); }},
      {"ApplyTransform null source", FourCC("parm"),
       [&] { return apply(t, nullptr, out, 4, FourCC("rgb "), FourCC("cmyk"), nullptr); }},
      {"ApplyTransform null transform", FourCC("parm"),
       [&] { return apply(nullptr, rgb, out, 4, FourCC("rgb "), FourCC("cmyk"), nullptr); }},
      {"ApplyTransform profile handle", FourCC("gen "),
       [&] { return apply(profileAsTransform, rgb, out, 4, FourCC("rgb "), FourCC("cmyk"), nullptr); }},
      {"ApplyTransform stranger", FourCC("gen "),
       [&] { return apply(stranger, rgb, out, 4, FourCC("rgb "), FourCC("cmyk"), nullptr); }},
      {"ApplyTransform unknown packing (fails pinned)", FourCC("uPac"),
       [&] { return apply(t, rgb, out, 4, FourCC("zzzz"), FourCC("cmyk"), nullptr); }},
      {"ApplyTransform wrong-space packing (fails pinned)", FourCC("uPac"),
       [&] { return apply(t, rgb, out, 4, FourCC("rgb "), FourCC("G15K"), nullptr); }},
      {"ApplyGeneral null source", FourCC("parm"),
       [&] { return general(t, nullptr, &packedOut, 1, 4, nullptr); }},
      {"ApplyGeneral null destination", FourCC("parm"),
       [&] { return general(t, &packedIn, nullptr, 1, 4, nullptr); }},
      {"ApplyGeneral misaligned 16-bit plane", FourCC("alig"),
       [&] { return general(t, &misaligned, &packedOut, 1, 4, nullptr); }},
      {"ApplyGeneral unknown packing (fails pinned)", FourCC("uPac"),
       [&] { return general(t, &unknownIn, &packedOut, 1, 4, nullptr); }},
      // makers from profiles
      {"MakeColorTransform null out", FourCC("parm"),
       [&] { return make(nullptr, srgb, cmykProfile, 0, nullptr); }},
      {"MakeColorTransform null source", FourCC("parm"),
       [&] { return make(&(made = sentinel), nullptr, cmykProfile, 0, nullptr); }},
      {"MakeColorTransform transform as destination", FourCC("gen "),
       [&] { return make(&(made = sentinel), srgb, transformAsProfile, 0, nullptr); }},
      {"MakeGamutTest null destination", FourCC("parm"),
       [&] { return gamut(&(made = sentinel), srgb, nullptr, 0, nullptr); }},
      {"MakeGamutTest null out", FourCC("parm"),
       [&] { return gamut(nullptr, srgb, srgb, 0, nullptr); }},
      // makers from transforms
      {"ConcatTransforms null second", FourCC("parm"),
       [&] { return concat(&(made = sentinel), t, nullptr); }},
      {"ConcatTransforms RGB-to-CMYK twice", FourCC("bCat"),
       [&] { return concat(&(made = sentinel), t, t); }},
      {"MergeTransforms with a colour transform as mixer", FourCC("bMrg"),
       [&] { return merge(&(made = sentinel), t, noop, 0); }},
      {"MergeTransforms stranger", FourCC("gen "),
       [&] { return merge(&(made = sentinel), t, stranger, 1); }},
      {"OptimizeTransform null out", FourCC("parm"), [&] { return optimize(nullptr, t, nullptr); }},
      {"OptimizeTransform null transform", FourCC("parm"),
       [&] { return optimize(&(made = sentinel), nullptr, nullptr); }},
      // questions and references
      {"QueryTransform null answer", FourCC("parm"),
       [&] { return query(t, FourCC("ldam"), nullptr); }},
      {"QueryTransform other selector", FourCC("uQry"),
       [&] { return query(t, FourCC("size"), &(answer = 7)); }},
      {"QueryTransform profile handle", FourCC("gen "),
       [&] { return query(profileAsTransform, FourCC("ldam"), &(answer = 7)); }},
      {"TransformColorSpaces no outputs", FourCC("parm"), [&] { return spaces(t, nullptr, nullptr); }},
      {"TransformColorSpaces stranger", FourCC("gen "),
       [&] { return spaces(stranger, &(a = 7), &(b = 7)); }},
      {"TransformComponents no outputs", FourCC("parm"),
       [&] { return components(t, nullptr, nullptr); }},
      {"TransformComponents null transform", FourCC("parm"),
       [&] { return components(nullptr, &(a = 7), &(b = 7)); }},
      {"ReferenceTransform null", FourCC("parm"), [&] { return ref(nullptr); }},
      {"UnReferenceTransform profile handle", FourCC("gen "), [&] { return unref(profileAsTransform); }},
      {"LoadTransform stranger", FourCC("gen "), [&] { return load(stranger); }},
      {"UnloadTransform without LoadTransform", FourCC("gen "), [&] { return unload(t); }},
      // makers from parameters
      {"MakeNOPTransform 'ABCD'", FourCC("uSpc"), [&] { return nop(&(made = sentinel), FourCC("ABCD")); }},
      {"MakeNOPTransform null out", FourCC("parm"), [&] { return nop(nullptr, FourCC("RGB ")); }},
      {"MakeNullWhiteXYZ null out", FourCC("parm"), [&] { return nullWhite(nullptr); }},
      {"MakeCompressXYZ null out", FourCC("parm"), [&] { return compress(nullptr, 0.5); }},
      {"MakeExtractChannel RGB", FourCC("uSpc"),
       [&] { return extract(&(made = sentinel), FourCC("RGB "), 1); }},
      {"MakeExtractChannel mask 3", FourCC("parm"),
       [&] { return extract(&(made = sentinel), FourCC("CMYK"), 3); }},
      {"MakeSubsetChannels Lab", FourCC("uSpc"),
       [&] { return subset(&(made = sentinel), FourCC("Lab "), 1); }},
      {"MakeSubsetChannels mask 0", FourCC("parm"),
       [&] { return subset(&(made = sentinel), FourCC("CMYK"), 0); }},
      {"MakeSubsetChannels mask 15", FourCC("parm"),
       [&] { return subset(&(made = sentinel), FourCC("CMYK"), 15); }},
      {"MakeAlphaMixerXYZ null colour", FourCC("parm"),
       [&] { return alpha(&(made = sentinel), nullptr, 0.5); }},
      {"MakeAlphaMixerXYZ alpha 1.5", FourCC("parm"),
       [&] { return alpha(&(made = sentinel), &colour, 1.5); }},
      {"MakeAlphaMixerXYZ alpha NaN", FourCC("parm"),
       [&] { return alpha(&(made = sentinel), &colour, std::nan("")); }},
      {"MakeCheckerMixerXYZ size 3", FourCC("parm"),
       [&] { return checker(&(made = sentinel), 3, &colour, &colour); }},
      {"MakeCheckerMixerXYZ size 64", FourCC("parm"),
       [&] { return checker(&(made = sentinel), 64, &colour, &colour); }},
      {"MakeCheckerMixerXYZ null second colour", FourCC("parm"),
       [&] { return checker(&(made = sentinel), 4, &colour, nullptr); }},
      {"MakeSpotMixerXYZ null profile", FourCC("parm"),
       [&] { return spot(&(made = sentinel), &colour, 0.5, nullptr); }},
      {"MakeSpotMixerXYZ strength -0.1", FourCC("parm"),
       [&] { return spot(&(made = sentinel), &colour, -0.1, srgb); }},
      {"MakeSpotMixerXYZ null colour", FourCC("parm"),
       [&] { return spot(&(made = sentinel), nullptr, 0.5, srgb); }},
      {"MakeTintMixerXYZ null ramp", FourCC("parm"),
       [&] { return tint(&(made = sentinel), nullptr, 0.5); }},
      {"MakeTintMixerXYZ strength 2", FourCC("parm"),
       [&] { return tint(&(made = sentinel), ramp, 2.0); }},
      {"MakeTableTransform no entries", FourCC("parm"),
       [&] { return table(&(made = sentinel), FourCC("GRAY"), 0, FourCC("G15K"), tableData, 0); }},
      {"MakeTableTransform null data", FourCC("parm"),
       [&] { return table(&(made = sentinel), FourCC("GRAY"), 2, FourCC("G15K"), nullptr, 0); }},
      {"MakeTableTransform space 'ABCD'", FourCC("uSpc"),
       [&] { return table(&(made = sentinel), FourCC("ABCD"), 2, FourCC("G15K"), tableData, 0); }},
      {"MakeTableTransform unknown data packing (maps its table)", FourCC("uPac"),
       [&] { return table(&(made = sentinel), FourCC("GRAY"), 2, FourCC("zzzz"), tableData, 0); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    made = nullptr;
    a = b = answer = 0;
    std::memset(out, 0xCD, sizeof out);
    const uint64_t mapped = BoundaryScratch::Get().Locks();
    EXPECT_EQ(CodeText(r.call()), CodeText(r.code));
    EXPECT_EQ(made, nullptr) << "a failed maker stores null";
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(answer, 0u);
    EXPECT_TRUE(EngineLockIsFree(noop));
    EXPECT_EQ(CodeText(unload(t)), CodeText(FourCC("gen "))) << "the transform was left locked";
    // Refusals before the work pin nothing; a pinned failure maps once and unmaps again.
    const uint64_t now = BoundaryScratch::Get().Locks();
    if (std::string(r.what).find("fails pinned") == std::string::npos &&
        std::string(r.what).find("maps its table") == std::string::npos) {
      EXPECT_EQ(now, mapped) << "the transform was pinned before the refusal";
    }
    EXPECT_EQ(BoundaryScratch::Get().open, 0u) << "scratch left mapped";
  }
  // The transform still converts after all that.
  EXPECT_EQ(apply(t, rgb, out, 4, FourCC("rgb "), FourCC("cmyk"), nullptr), 0u);
  EXPECT_GT(BoundaryScratch::Get().Locks(), 0u);
  EXPECT_EQ(unload(t), FourCC("gen "));
}

TEST_F(TransformProcs, QueriesSpacesComponentsAndReferences) {
  ASSERT_NO_FATAL_FAILURE(Begin(true));
  ZOLTransform* t = Make(Code("sRGB"), Code("mbt5"), 0);
  ZOLTransform* toPCS = Make(Code("GG22"), Code("LD50"), 0);
  ZOLTransform* noop = nullptr;
  ASSERT_EQ(nop(&noop, FourCC("XYZ ")), 0u);
  Keep(noop);
  ASSERT_TRUE(t && toPCS);
  uint32_t answer = 7;
  // The engine transform's step data lives in host scratch and can be purged; the no-op has none.
  EXPECT_EQ(query(t, FourCC("ldam"), &answer), 0u);
  EXPECT_EQ(answer, 1u);
  EXPECT_EQ(query(noop, FourCC("ldam"), &answer), 0u);
  EXPECT_EQ(answer, 0u);
  struct Expect {
    ZOLTransform* t;
    uint32_t source, destination, in, out;
  };
  const Expect expects[] = {{t, FourCC("RGB "), FourCC("CMYK"), 3, 4},
                            {toPCS, FourCC("GRAY"), FourCC("Lab "), 1, 3},
                            {noop, FourCC("XYZ "), FourCC("XYZ "), 3, 3}};
  for (const Expect& e : expects) {
    uint32_t s = 0, d = 0, in = 0, o = 0;
    EXPECT_EQ(spaces(e.t, &s, &d), 0u);
    EXPECT_EQ(s, e.source);
    EXPECT_EQ(d, e.destination);
    EXPECT_EQ(components(e.t, &in, &o), 0u);
    EXPECT_EQ(in, e.in);
    EXPECT_EQ(o, e.out);
    // Either output alone.
    d = 0;
    EXPECT_EQ(spaces(e.t, nullptr, &d), 0u);
    EXPECT_EQ(d, e.destination);
    in = 0;
    EXPECT_EQ(components(e.t, &in, nullptr), 0u);
    EXPECT_EQ(in, e.in);
  }
  // Load pins, a second Load nests, and each Unload needs its Load. With a tiny budget every
  // last unlock purges, so each application reloads the data from scratch unless it is pinned.
  ASSERT_EQ(setOption(FourCC("LCL "), 1), 0u);
  const uint8_t rgb[3] = {10, 20, 30};
  uint8_t cmyk[4];
  auto applied = [&] { return apply(t, rgb, cmyk, 1, FourCC("rgb "), FourCC("cmyk"), nullptr); };
  BoundaryScratch& scratch = BoundaryScratch::Get();
  uint64_t before = scratch.Locks();
  EXPECT_EQ(applied(), 0u);
  EXPECT_EQ(applied(), 0u);
  EXPECT_GE(scratch.Locks(), before + 2) << "unpinned applications reload each time";
  EXPECT_EQ(load(t), 0u);
  EXPECT_EQ(load(t), 0u);
  before = scratch.Locks();
  EXPECT_EQ(applied(), 0u);
  EXPECT_EQ(applied(), 0u);
  EXPECT_EQ(scratch.Locks(), before) << "a loaded transform keeps its data";
  EXPECT_EQ(unload(t), 0u);
  EXPECT_EQ(unload(t), 0u);
  EXPECT_EQ(unload(t), FourCC("gen "));
  EXPECT_EQ(scratch.open, 0u);
  // A reference of its own outlives the first release; the last one destroys the transform.
  EXPECT_EQ(ref(noop), 0u);
  EXPECT_EQ(unref(noop), 0u);
  uint32_t s = 0, d = 0;
  EXPECT_EQ(spaces(noop, &s, &d), 0u);
  EXPECT_EQ(unref(noop), 0u);
  transforms.erase(std::find(transforms.begin(), transforms.end(), noop));
  EXPECT_EQ(spaces(noop, &s, &d), FourCC("gen ")) << "a released transform is no longer valid";
  // Optimizing an RGB to CMYK transform answers its fast form, a new transform of the same
  // spaces; one that no fast form fits (a no-op) answers a new reference to itself.
  ZOLTransform* o = nullptr;
  EXPECT_EQ(optimize(&o, t, nullptr), 0u);
  EXPECT_NE(o, t);
  uint32_t os = 0, od = 0;
  EXPECT_EQ(spaces(o, &os, &od), 0u);
  EXPECT_EQ(spaces(t, &s, &d), 0u);
  EXPECT_EQ(os, s);
  EXPECT_EQ(od, d);
  EXPECT_EQ(unref(o), 0u);
  ZOLTransform* same = nullptr;
  ZOLTransform* plainNop = nullptr;
  ASSERT_EQ(nop(&plainNop, FourCC("CMYK")), 0u);
  EXPECT_EQ(optimize(&same, plainNop, nullptr), 0u);
  EXPECT_EQ(same, plainNop);
  EXPECT_EQ(unref(same), 0u);
  EXPECT_EQ(unref(plainNop), 0u);
  EXPECT_EQ(spaces(t, &s, &d), 0u);
}

TEST_F(TransformProcs, MakersOfParametersAnswerTheirTransforms) {
  ASSERT_NO_FATAL_FAILURE(Begin(false));
  // Count 0 writes nothing.
  ZOLTransform* white = nullptr;
  ASSERT_EQ(nullWhite(&white), 0u);
  Keep(white);
  uint16_t px[3][4];
  std::memset(px, 0xCD, sizeof px);
  EXPECT_EQ(apply(white, nullptr, px, 0, FourCC("null"), FourCC("PXYZ"), nullptr), 0u);
  for (auto& p : px)
    for (uint16_t w : p) EXPECT_EQ(w, 0xCDCD);
  // A null source with the packing 'null' runs the transform that needs no input.
  EXPECT_EQ(apply(white, nullptr, px, 3, FourCC("null"), FourCC("PXYZ"), nullptr), 0u);
  for (auto& p : px) {
    EXPECT_EQ(p[1], 0x8000);
    EXPECT_EQ(p[2], 0x8000);
    EXPECT_EQ(p[3], 0x8000);
  }
  // Compression 0 maps a colour to the gray of its Y; 1.0 is a no-op.
  ZOLTransform* c = nullptr;
  ASSERT_EQ(compress(&c, 0.0), 0u);
  Keep(c);
  uint16_t xyz[4] = {0, 0x2000, 0x4000, 0x7000};
  EXPECT_EQ(apply(c, xyz, xyz, 1, FourCC("PXYZ"), FourCC("PXYZ"), nullptr), 0u);
  EXPECT_EQ(xyz[1], 0x4000);
  EXPECT_EQ(xyz[3], 0x4000);
  // Extraction of K into a 15-bit gray; the subset of K sets the other inks to 255.
  ZOLTransform* e = nullptr;
  ASSERT_EQ(extract(&e, FourCC("CMYK"), 8), 0u);
  Keep(e);
  const uint16_t cmyk15[4] = {100, 200, 300, 12345};
  uint16_t gray = 0;
  EXPECT_EQ(apply(e, cmyk15, &gray, 1, FourCC("CMYK"), FourCC("G15K"), nullptr), 0u);
  EXPECT_EQ(gray, 12345);
  ZOLTransform* sub = nullptr;
  ASSERT_EQ(subset(&sub, FourCC("CMYK"), 8), 0u);
  Keep(sub);
  uint8_t cmyk8[4] = {1, 2, 3, 4};
  EXPECT_EQ(apply(sub, cmyk8, cmyk8, 1, FourCC("cmyk"), FourCC("cmyk"), nullptr), 0u);
  EXPECT_EQ(std::vector<uint8_t>(cmyk8, cmyk8 + 4), (std::vector<uint8_t>{255, 255, 255, 4}));
  // A one-entry table answers its entry for every input.
  const uint16_t entry = 1234;
  ZOLTransform* tab = nullptr;
  ASSERT_EQ(table(&tab, FourCC("GRAY"), 1, FourCC("G15K"), &entry, 0), 0u);
  Keep(tab);
  const uint16_t grays[3] = {0, 16384, 32768};
  uint16_t looked[3] = {};
  EXPECT_EQ(apply(tab, grays, looked, 3, FourCC("G15K"), FourCC("G15K"), nullptr), 0u);
  for (uint16_t v : looked) EXPECT_EQ(v, 1234);
  // Every checker size of the list is accepted, 0 included; mixers report their spaces.
  const uint64_t c1 = PXYZ(0, 0, 0), c2 = PXYZ(0x8000, 0x8000, 0x8000);
  for (uint32_t size : {0u, 1u, 2u, 4u, 8u, 16u, 32u}) {
    ZOLTransform* m = nullptr;
    EXPECT_EQ(checker(&m, size, &c1, &c2), 0u) << size;
    Keep(m);
  }
  ZOLTransform* am = nullptr;
  ASSERT_EQ(alpha(&am, &c1, 1.0), 0u);
  Keep(am);
  uint32_t s = 0, d = 0;
  EXPECT_EQ(spaces(am, &s, &d), 0u);
  EXPECT_EQ(s, FourCC("GRAY"));
  EXPECT_EQ(d, FourCC("XYZ "));
  // Alpha 1 at coverage 0 lays the colour down whole.
  const uint8_t coverage = 0;
  uint16_t under[4] = {0, 0x8000, 0x8000, 0x8000};
  EXPECT_EQ(apply(am, &coverage, under, 1, FourCC("g8k0"), FourCC("PXYZ"), nullptr), 0u);
  EXPECT_EQ(under[1], 0);
  EXPECT_EQ(under[2], 0);
  EXPECT_EQ(under[3], 0);
  // A spot mixer over a gray profile, and a tint mixer.
  ZOLTransform* sm = nullptr;
  EXPECT_EQ(spot(&sm, &c1, 0.5, Code("GG22")), 0u);
  Keep(sm);
  uint64_t ramp[256];
  for (auto& r : ramp) r = PXYZ(0x8000, 0x8000, 0x8000);
  ZOLTransform* tm = nullptr;
  EXPECT_EQ(tint(&tm, ramp, 0.0), 0u);
  Keep(tm);
  // Every space of the list makes a no-op of that space.
  for (const char* space : {"XYZ ", "Lab ", "RGB ", "GRAY", "CMYK", "YCbr", "3CLR", "4CLR"}) {
    ZOLTransform* n = nullptr;
    ASSERT_EQ(nop(&n, Code4(space)), 0u) << space;
    Keep(n);
    EXPECT_EQ(spaces(n, &s, &d), 0u);
    EXPECT_EQ(s, Code4(space));
    EXPECT_EQ(d, Code4(space));
  }
  // A gamut test of a profile against itself is the all-in-gamut no-op.
  ZOLProfile* srgb = Code("sRGB");
  ZOLTransform* g = nullptr;
  ASSERT_EQ(gamut(&g, srgb, srgb, 0, nullptr), 0u);
  Keep(g);
  EXPECT_EQ(spaces(g, &s, &d), 0u);
  EXPECT_EQ(d, FourCC("GRAY"));
  const uint8_t rgb[3] = {255, 0, 0};
  uint8_t mask = 0xCD;
  EXPECT_EQ(apply(g, rgb, &mask, 1, FourCC("rgb "), FourCC("g8k0"), nullptr), 0u);
  EXPECT_NE(mask, 0xCD);
}

// The intent word: intent 4 takes each side's header intent, and a header intent above 3 counts
// as perceptual (it must neither select another table nor spill into the bits of the word).
// The press profiles' perceptual and colorimetric tables differ, so the pixels tell the intent.
TEST_F(TransformProcs, IntentFourTakesTheHeaderIntentAndHeaderValuesAboveThreeArePerceptual) {
  ASSERT_NO_FATAL_FAILURE(Begin(false));
  ZOLProfile* srgb = Code("sRGB");
  ZOLProfile* mbt5 = Code("mbt5");
  ZOLProfile* mbt9 = Code("mbt9");
  const std::vector<uint8_t> in = RGBSamples();
  auto rgbTo = [&](ZOLProfile* d, uint32_t word) {
    return Convert(Make(srgb, d, word), in, FourCC("rgb "), 3, FourCC("CMYK"), 8);
  };
  const auto perceptual = rgbTo(mbt5, 0x8001);           // sRGB relative, mbt5 perceptual
  const auto colorimetric = rgbTo(mbt5, 0x8101);         // mbt5 relative
  const auto absolute = rgbTo(mbt5, 0x8301);             // mbt5 absolute
  ASSERT_NE(perceptual, colorimetric);
  ASSERT_NE(perceptual, absolute);
  EXPECT_EQ(rgbTo(WithHeaderIntent("mbt5", 1), 0x8401), colorimetric);
  EXPECT_EQ(rgbTo(WithHeaderIntent("mbt5", 0), 0x8401), perceptual);
  for (uint32_t header : {4u, 7u, 0x103u, 0xFFFFFFFFu})
    EXPECT_EQ(rgbTo(WithHeaderIntent("mbt5", header), 0x8401), perceptual) << header;
  // Without bit 15 intent 4 is the source's header intent for both sides.
  std::vector<uint8_t> cmyk;
  for (int i = 0; i < 200; ++i)
    for (int c = 0; c < 4; ++c) {
      const uint16_t v = uint16_t((i * 977 + c * 4111) % 32769);
      cmyk.push_back(uint8_t(v));
      cmyk.push_back(uint8_t(v >> 8));
    }
  auto cmykTo = [&](ZOLProfile* s, uint32_t word) {
    return Convert(Make(s, mbt9, word), cmyk, FourCC("CMYK"), 8, FourCC("CMYK"), 8);
  };
  const auto p9 = cmykTo(mbt5, 0), c9 = cmykTo(mbt5, 1);
  ASSERT_NE(p9, c9);
  EXPECT_EQ(cmykTo(WithHeaderIntent("mbt5", 1), 4), c9);
  for (uint32_t header : {5u, 7u, 0x103u})
    EXPECT_EQ(cmykTo(WithHeaderIntent("mbt5", header), 4), p9) << header;
}

// Packed and planar application agree, and the call's options reach the builder.
TEST_F(TransformProcs, ConversionsAgreeAcrossEntryPointsAndTakeTheCallsOptions) {
  ASSERT_NO_FATAL_FAILURE(Begin(false));
  ZOLProfile* srgb = Code("sRGB");
  ZOLProfile* mbt5 = Code("mbt5");
  const std::vector<uint8_t> in = RGBSamples();
  const uint32_t n = uint32_t(in.size() / 3);
  ZOLTransform* t = Make(srgb, mbt5, 1);
  const auto packed = Convert(t, in, FourCC("rgb "), 3, FourCC("cmyk"), 4);
  // The same pixels through ApplyGeneral with three planes in and four planes out, in two rows.
  std::vector<uint8_t> planesIn(3 * size_t(n)), planesOut(4 * size_t(n), 0xEE);
  for (uint32_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) planesIn[c * n + i] = in[3 * i + c];
  ASSERT_EQ(n % 2, 0u);
  ZOLBufferDescriptor s{}, d{};
  s.colorSpace = FourCC("RGB ");
  s.channelCount = 3;
  s.bytesPerChannel = 1;
  d.colorSpace = FourCC("CMYK");
  d.channelCount = 4;
  d.bytesPerChannel = 1;
  for (int c = 0; c < 4; ++c) {
    if (c < 3) s.channel[c] = {reinterpret_cast<uint64_t>(&planesIn[c * n]), int32_t(n / 2), 1, 0, 0};
    d.channel[c] = {reinterpret_cast<uint64_t>(&planesOut[c * n]), int32_t(n / 2), 1, 0, 0};
  }
  ASSERT_EQ(general(t, &s, &d, 2, n / 2, nullptr), 0u);
  for (uint32_t i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c)
      ASSERT_EQ(planesOut[c * n + i], packed[4 * i + c]) << "pixel " << i << " channel " << c;
  // The call's option list reaches the builder: black point compensation changes the dark end.
  ZOLOptionList bpc{1, {{FourCC("kptc"), 1}}};
  const auto compensated = Convert(Make(srgb, mbt5, 1, &bpc), in, FourCC("rgb "), 3,
                                   FourCC("cmyk"), 4);
  EXPECT_NE(compensated, packed);
  uint32_t kptc = 9;
  EXPECT_EQ(Proc2<ZOL_GetOptionProc2>("GetOption")(FourCC("kptc"), &kptc), 0u);
  EXPECT_EQ(kptc, 0u) << "the call's list applies to a copy";
  // The same request through an explicit split word with equal intents gives the same transform.
  EXPECT_EQ(Convert(Make(srgb, mbt5, 0x8101), in, FourCC("rgb "), 3, FourCC("cmyk"), 4), packed);
}


#if ZOL_HAVE_LCMS2
// Conversions between built-in profiles through the interface, against Little CMS reading the
// same profile bytes: both results are taken to Lab through the destination profile by Little
// CMS and compared by CIEDE2000. Inks go in and out as 'cmyw' (0 = no ink, as Little CMS has
// them); RGB and gray come out in 15 bits.
TEST_F(TransformProcs, ConversionsBetweenBuiltInProfilesAgreeWithLittleCMS) {
  ASSERT_NO_FATAL_FAILURE(Begin(false));
  struct Pair {
    const char* from;
    const char* to;
    uint32_t intent;
  };
  const Pair pairs[] = {{"sRGB", "mbt5", 1}, {"sRGB", "mbt9", 0}, {"mbt9", "sRGB", 1},
                        {"mbt5", "GG22", 1}, {"GG22", "aRGB", 1}, {"aRGB", "sRGB", 0}};
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  for (const Pair& pr : pairs) {
    SCOPED_TRACE(std::string(pr.from) + " -> " + pr.to);
    ZOLProfile* s = Code(pr.from);
    ZOLProfile* d = Code(pr.to);
    lcms::Profile ls(Bytes(s)), ld(Bytes(d));
    ASSERT_TRUE(ls && ld);
    auto kindOf = [](cmsHPROFILE h) { return cmsGetColorSpace(h); };
    auto channels = [](cmsColorSpaceSignature c) {
      return c == cmsSigCmykData ? 4u : c == cmsSigGrayData ? 1u : 3u;
    };
    const uint32_t ni = channels(kindOf(ls.get())), no = channels(kindOf(ld.get()));
    const bool inkIn = ni == 4, inkOut = no == 4;
    // 8-bit inputs: a lattice and noise, as many channels as the source has.
    std::vector<uint8_t> in;
    uint32_t x = 99;
    const uint32_t n = 1200;
    for (uint32_t i = 0; i < n * ni; ++i) {
      x = x * 1103515245u + 12345u;
      in.push_back(i < 16 * ni ? uint8_t((i / ni) * 17) : uint8_t(x >> 23));
    }
    const uint32_t sp = inkIn ? FourCC("cmyw") : ni == 1 ? FourCC("g8k0") : FourCC("rgb ");
    const uint32_t dp = inkOut ? FourCC("cmyw") : no == 1 ? FourCC("G15K") : FourCC("PRGB");
    const uint32_t outSize = inkOut ? 4 : no == 1 ? 2 : 8;
    const auto ours = Convert(Make(s, d, pr.intent), in, sp, ni, dp, outSize);
    // Ours as doubles in Little CMS's units (inks 0..100, the rest 0..1).
    std::vector<double> oursDbl(size_t(n) * no);
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t c = 0; c < no; ++c) {
        if (inkOut) {
          oursDbl[i * no + c] = ours[4 * i + c] * 100.0 / 255.0;
        } else {
          uint16_t w;
          std::memcpy(&w, &ours[outSize * i + (no == 1 ? 0 : 2 * (c + 1))], 2);
          oursDbl[i * no + c] = w / 32768.0;
        }
      }
    const cmsUInt32Number inFmt = inkIn ? TYPE_CMYK_8 : ni == 1 ? TYPE_GRAY_8 : TYPE_RGB_8;
    const cmsUInt32Number outFmt = inkOut ? TYPE_CMYK_DBL : no == 1 ? TYPE_GRAY_DBL : TYPE_RGB_DBL;
    cmsHTRANSFORM theirs = cmsCreateTransform(ls.get(), inFmt, ld.get(), outFmt, pr.intent,
                                              cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(ld.get(), outFmt, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    ASSERT_TRUE(theirs && toLab);
    std::vector<double> ref(size_t(n) * no);
    cmsDoTransform(theirs, in.data(), ref.data(), n);
    std::vector<cmsCIELab> a(n), b(n);
    cmsDoTransform(toLab, oursDbl.data(), a.data(), n);
    cmsDoTransform(toLab, ref.data(), b.data(), n);
    double sum = 0, worst = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const double e = cmsCIE2000DeltaE(&a[i], &b[i], 1, 1, 1);
      sum += e;
      worst = std::max(worst, e);
    }
    std::printf("%s -> %s intent %u against Little CMS: mean %.3f max %.3f\n", pr.from, pr.to,
                pr.intent, sum / n, worst);
    EXPECT_LE(sum / n, 0.5);
    EXPECT_LE(worst, 2.0);
    cmsDeleteTransform(theirs);
    cmsDeleteTransform(toLab);
  }
  cmsCloseProfile(lab);
}
#endif

// Mixers through the interface: merged into a transform with a coverage plane (mode 0) or the
// same source (mode 1); blending with the pixels already in aligned, unaligned, planar and
// foreign (float) destinations alike; a checkerboard that continues across bands that carry
// their origins.
TEST_F(TransformProcs, MixersMergeAndBlendIntoThePixelsAlreadyThere) {
  ASSERT_NO_FATAL_FAILURE(Begin(false));
  const uint64_t ink = PXYZ(0x4000, 0x2000, 0x1000);
  // Mode 0: an XYZ no-op followed by a full alpha mixer steered by a fourth plane.
  ZOLTransform* xyz = nullptr;
  ZOLTransform* full = nullptr;
  ZOLTransform* merged = nullptr;
  ASSERT_EQ(nop(&xyz, FourCC("XYZ ")), 0u);
  Keep(xyz);
  ASSERT_EQ(alpha(&full, &ink, 1.0), 0u);
  Keep(full);
  ASSERT_EQ(merge(&merged, xyz, full, 0), 0u);
  Keep(merged);
  uint32_t in = 0, out = 0;
  EXPECT_EQ(components(merged, &in, &out), 0u);
  EXPECT_EQ(in, 4u);
  EXPECT_EQ(out, 3u);
  constexpr uint32_t kN = 8;
  uint16_t planes[4][kN];
  for (uint32_t i = 0; i < kN; ++i) {
    planes[0][i] = planes[1][i] = planes[2][i] = 0x8000;
    planes[3][i] = (i & 1) ? 32768 : 0;
  }
  ZOLBufferDescriptor src{};
  src.colorSpace = FourCC("XYZ ");
  src.channelCount = 4;
  src.bytesPerChannel = 2;
  for (int c = 0; c < 4; ++c)
    src.channel[c] = {reinterpret_cast<uint64_t>(planes[c]), int32_t(sizeof planes[c]), 2, 0, 0};
  uint16_t dst[kN][4];
  std::memset(dst, 0, sizeof dst);
  ZOLBufferDescriptor packed{};
  packed.packing = FourCC("PXYZ");
  packed.channel[0].address = reinterpret_cast<uint64_t>(dst);
  packed.channel[0].rowStep = int32_t(sizeof dst);
  ASSERT_EQ(general(merged, &src, &packed, 1, kN, nullptr), 0u);
  for (uint32_t i = 0; i < kN; ++i) {
    const std::vector<uint16_t> got(dst[i] + 1, dst[i] + 4);
    const std::vector<uint16_t> want = (i & 1) ? std::vector<uint16_t>{0x8000, 0x8000, 0x8000}
                                               : std::vector<uint16_t>{0x4000, 0x2000, 0x1000};
    EXPECT_EQ(got, want) << "pixel " << i;
  }
  // A packed source has no coverage plane.
  EXPECT_EQ(general(merged, &packed, &packed, 1, kN, nullptr), FourCC("uPac"));
  // Mode 1: a two-entry gray table to XYZ, then the mixer over the same gray.
  const uint16_t entries[2][4] = {{0, 0, 0, 0}, {0, 0x8000, 0x8000, 0x8000}};
  ZOLTransform* ramp = nullptr;
  ZOLTransform* same = nullptr;
  ASSERT_EQ(table(&ramp, FourCC("XYZ "), 2, FourCC("PXYZ"), entries, 0), 0u);
  Keep(ramp);
  ASSERT_EQ(merge(&same, ramp, full, 1), 0u);
  Keep(same);
  const uint8_t grays[2] = {0, 255};
  uint16_t two[2][4] = {};
  ASSERT_EQ(apply(same, grays, two, 2, FourCC("g8k0"), FourCC("PXYZ"), nullptr), 0u);
  EXPECT_EQ(std::vector<uint16_t>(two[0] + 1, two[0] + 4),
            (std::vector<uint16_t>{0x4000, 0x2000, 0x1000}));
  EXPECT_EQ(std::vector<uint16_t>(two[1] + 1, two[1] + 4),
            (std::vector<uint16_t>{0x8000, 0x8000, 0x8000}));

  // Half alpha blends into what each destination holds, whatever its layout.
  ZOLTransform* half = nullptr;
  ASSERT_EQ(alpha(&half, &ink, 0.5), 0u);
  Keep(half);
  const uint8_t coverage[kN] = {};
  const uint16_t before[3] = {0x7000, 0x6000, 0x5000};
  uint16_t aligned[kN][4];
  for (auto& p : aligned) std::memcpy(p + 1, before, sizeof before);
  ASSERT_EQ(apply(half, coverage, aligned, kN, FourCC("g8k0"), FourCC("PXYZ"), nullptr), 0u);
  EXPECT_NE(aligned[0][1], before[0]);
  EXPECT_NE(aligned[0][1], 0x4000);
  alignas(8) uint8_t unalignedBytes[kN * 8 + 1];
  for (uint32_t i = 0; i < kN; ++i) {
    const uint16_t px[4] = {0, before[0], before[1], before[2]};
    std::memcpy(unalignedBytes + 1 + 8 * i, px, 8);
  }
  ASSERT_EQ(apply(half, coverage, unalignedBytes + 1, kN, FourCC("g8k0"), FourCC("PXYZ"), nullptr),
            0u);
  uint16_t xyzPlanes[3][kN];
  for (int c = 0; c < 3; ++c)
    for (uint32_t i = 0; i < kN; ++i) xyzPlanes[c][i] = before[c];
  ZOLBufferDescriptor planar{}, gray{};
  planar.colorSpace = FourCC("XYZ ");
  planar.channelCount = 3;
  planar.bytesPerChannel = 2;
  for (int c = 0; c < 3; ++c)
    planar.channel[c] = {reinterpret_cast<uint64_t>(xyzPlanes[c]), int32_t(sizeof xyzPlanes[c]), 2, 0, 0};
  gray.packing = FourCC("g8k0");
  gray.channel[0] = {reinterpret_cast<uint64_t>(coverage), int32_t(kN), 1, 0, 0};
  ASSERT_EQ(general(half, &gray, &planar, 1, kN, nullptr), 0u);
  // A foreign destination: float XYZ, made from the same previous pixels by the XYZ no-op and
  // read back by it.
  uint16_t previous[kN][4];
  for (auto& p : previous) {
    p[0] = 0;
    std::memcpy(p + 1, before, sizeof before);
  }
  float floats[kN][4];
  ASSERT_EQ(apply(xyz, previous, floats, kN, FourCC("PXYZ"), FourCC("fXYZ"), nullptr), 0u);
  ASSERT_EQ(apply(half, coverage, floats, kN, FourCC("g8k0"), FourCC("fXYZ"), nullptr), 0u);
  uint16_t foreign[kN][4] = {};
  ASSERT_EQ(apply(xyz, floats, foreign, kN, FourCC("fXYZ"), FourCC("PXYZ"), nullptr), 0u);
  for (uint32_t i = 0; i < kN; ++i) {
    uint16_t u[4];
    std::memcpy(u, unalignedBytes + 1 + 8 * i, 8);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(u[c + 1], aligned[i][c + 1]) << "unaligned, pixel " << i;
      EXPECT_EQ(xyzPlanes[c][i], aligned[i][c + 1]) << "planar, pixel " << i;
      EXPECT_NEAR(foreign[i][c + 1], aligned[i][c + 1], 1) << "foreign, pixel " << i;
    }
  }

  // The checkerboard of squares of 4 over 16 x 16, whole and in bands of 5 rows.
  const uint64_t black = PXYZ(0, 0, 0), white = PXYZ(0x8000, 0x8000, 0x8000);
  ZOLTransform* board = nullptr;
  ASSERT_EQ(checker(&board, 4, &black, &white), 0u);
  Keep(board);
  constexpr uint32_t kSide = 16;
  std::vector<uint8_t> cover(kSide * kSide, 0);
  auto paint = [&](uint32_t band) {
    std::vector<uint16_t> img(kSide * kSide * 4, 0x1234);
    for (uint32_t r0 = 0; r0 < kSide; r0 += band) {
      const uint32_t n = std::min(band, kSide - r0);
      ZOLBufferDescriptor c{}, d{};
      c.packing = FourCC("g8k0");
      c.channel[0] = {reinterpret_cast<uint64_t>(&cover[r0 * kSide]), int32_t(kSide), 1, 0, 0};
      d.packing = FourCC("PXYZ");
      d.originRow = r0;
      d.channel[0] = {reinterpret_cast<uint64_t>(&img[r0 * kSide * 4]), int32_t(kSide * 8), 8, 0, 0};
      EXPECT_EQ(general(board, &c, &d, n, kSide, nullptr), 0u);
    }
    return img;
  };
  const auto whole = paint(kSide);
  EXPECT_EQ(paint(5), whole);
  auto y = [&](uint32_t r, uint32_t c) { return whole[(r * kSide + c) * 4 + 2]; };
  EXPECT_EQ(y(0, 0), y(3, 3));
  EXPECT_NE(y(0, 0), y(0, 4));
  EXPECT_NE(y(0, 0), y(4, 0));
  EXPECT_EQ(y(0, 0), y(4, 4));
  EXPECT_EQ(y(5, 9), y(6, 10));
}

}  // namespace
}  // namespace zoltest
