// Black preservation through "ZOLInterface2" as a host asks for it: MakeColorTransform with
// 'ppok' or 'pall' between the built-in press profiles and the corpus's CMYK table profiles,
// ApplyTransform on black-only and pure-ink ramps; and 'gr2k' from sRGB.
#include <cstdio>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/engine_fixture.h"
#include "zol/zol_profile.h"
#include "zol/zol_transforms.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLProfile;
using zol::ZOLTransform;

class BlackPreservationProcs : public StartedEngineTest {
 protected:
  void SetUp() override {
    StartedEngineTest::SetUp();
    fromCode = Proc2<ZOL_ProfileFromCodeProc2>("ProfileFromCode");
    unrefProfile = Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile");
    make = Proc2<ZOL_MakeColorTransformProc2>("MakeColorTransform");
    unref = Proc2<ZOL_UnReferenceTransformProc2>("UnReferenceTransform");
    apply = Proc2<ZOL_ApplyTransformProc2>("ApplyTransform");
    ASSERT_TRUE(fromCode && unrefProfile && make && unref && apply);
  }
  void TearDown() override {
    for (ZOLTransform* t : transforms) EXPECT_EQ(unref(t), 0u);
    for (ZOLProfile* p : profiles) EXPECT_EQ(unrefProfile(p), 0u);
    StartedEngineTest::TearDown();
  }
  ZOLProfile* Code(const char* code) {
    ZOLProfile* p = nullptr;
    EXPECT_EQ(fromCode(&p, FourCCFromText(code)), 0u) << code;
    if (p) profiles.push_back(p);
    return p;
  }
  // A corpus profile from its bytes, as a host opens it; null when the file is absent.
  ZOLProfile* File(const char* name) {
    const std::vector<uint8_t> bytes =
        ReadFileBytes(std::string(ZOL_CORPUS_DIR) + "/icc/realworld/" + name);
    if (bytes.empty()) return nullptr;
    ZOLProfile* p = nullptr;
    EXPECT_EQ(Proc2<ZOL_MakeBufferProfileProc2>("MakeBufferProfile")(&p, bytes.data(),
                                                                     uint32_t(bytes.size())),
              0u)
        << name;
    if (p) profiles.push_back(p);
    return p;
  }
  // A transform with one option of the list set (or none).
  ZOLTransform* Make(ZOLProfile* s, ZOLProfile* d, const char* option) {
    ZOLOptionList list{1, {{option ? FourCCFromText(option) : 0u, 1}}};
    ZOLTransform* t = nullptr;
    EXPECT_EQ(make(&t, s, d, 1, option ? &list : nullptr), 0u) << (option ? option : "none");
    if (t) transforms.push_back(t);
    return t;
  }
  static uint32_t FourCCFromText(const char* c) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
           uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3]));
  }

  ZOL_ProfileFromCodeProc2 fromCode = nullptr;
  ZOL_UnReferenceProfileProc2 unrefProfile = nullptr;
  ZOL_MakeColorTransformProc2 make = nullptr;
  ZOL_UnReferenceTransformProc2 unref = nullptr;
  ZOL_ApplyTransformProc2 apply = nullptr;
  std::vector<ZOLTransform*> transforms;
  std::vector<ZOLProfile*> profiles;
};

// 8-bit inks ('cmyw', 0 no ink) along one ink at 0..255.
std::vector<uint8_t> Ramp(int ink) {
  std::vector<uint8_t> v(4 * 256, 0);
  for (int i = 0; i < 256; ++i) v[4 * i + ink] = uint8_t(i);
  return v;
}

TEST_F(BlackPreservationProcs, BlackAndPureInksStayAloneBetweenThePressProfiles) {
  struct Named {
    std::string name;
    ZOLProfile* profile;
  };
  std::vector<Named> press = {{"mbt5", Code("mbt5")}, {"mbt9", Code("mbt9")}};
  ASSERT_TRUE(press[0].profile && press[1].profile);
  for (const char* file : {"ColorLogic_ISO_Coated_CMYK.icc", "PrintOpen_ISO_Coated_CMYK.icc",
                           "XRite_GRACol7_340_CMYK.icc"}) {
    if (ZOLProfile* p = File(file))
      press.push_back({file, p});
    else
      std::printf("  skipped (corpus file absent): %s\n", file);
  }
  struct Pair {
    ZOLProfile* s;
    ZOLProfile* d;
    std::string what;
  };
  std::vector<Pair> pairs;
  for (const Named& a : press)
    for (const Named& b : press)
      if (&a != &b) pairs.push_back({a.profile, b.profile, a.name + " -> " + b.name});
  for (const Pair& p : pairs) {
    ZOLTransform* plain = Make(p.s, p.d, nullptr);
    ZOLTransform* black = Make(p.s, p.d, "ppok");
    ZOLTransform* all = Make(p.s, p.d, "pall");
    ASSERT_TRUE(plain && black && all);
    for (int ink = 0; ink < 4; ++ink) {
      const std::vector<uint8_t> in = Ramp(ink);
      std::vector<uint8_t> out(in.size()), kept(in.size()), po(in.size());
      ASSERT_EQ(apply(all, in.data(), out.data(), 256, FourCC("cmyw"), FourCC("cmyw"), nullptr),
                0u);
      ASSERT_EQ(apply(black, in.data(), kept.data(), 256, FourCC("cmyw"), FourCC("cmyw"), nullptr),
                0u);
      ASSERT_EQ(apply(plain, in.data(), po.data(), 256, FourCC("cmyw"), FourCC("cmyw"), nullptr),
                0u);
      bool plainMixes = false;
      for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 4; ++c) {
          if (c == ink) continue;
          EXPECT_EQ(out[4 * i + c], 0) << p.what << " 'pall' ink " << ink << " at " << i;
          if (ink == 3) {
            EXPECT_EQ(kept[4 * i + c], 0) << p.what << " 'ppok' at " << i;
          }
          if (po[4 * i + c] > 2) plainMixes = true;
        }
        if (i > 0) {
          EXPECT_GE(out[4 * i + ink], out[4 * (i - 1) + ink]) << p.what << " ink " << ink;
        }
      }
      if (ink == 3) {
        EXPECT_TRUE(plainMixes) << p.what;
        EXPECT_EQ(out[4 * 255 + 3], 255) << p.what << ": full black";
      }
    }
  }
}

TEST_F(BlackPreservationProcs, GrayToKPrintsSRGBNeutralsWithBlackOnly) {
  ZOLProfile* srgb = Code("sRGB");
  ZOLProfile* mbt9 = Code("mbt9");
  ASSERT_TRUE(srgb && mbt9);
  ZOLTransform* t = Make(srgb, mbt9, "gr2k");
  ASSERT_TRUE(t);
  // 'PRGB' neutrals on the grid nodes.
  std::vector<uint16_t> in(4 * 33), out(4 * 33);
  for (int i = 0; i < 33; ++i) in[4 * i + 1] = in[4 * i + 2] = in[4 * i + 3] = uint16_t(i * 1024);
  ASSERT_EQ(apply(t, in.data(), out.data(), 33, FourCC("PRGB"), FourCC("CMYK"), nullptr), 0u);
  for (int i = 0; i < 33; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[4 * i + c], 32768u) << "node " << i << " ink " << c;
    if (i > 0) {
      EXPECT_GE(out[4 * i + 3], out[4 * (i - 1) + 3]) << "node " << i;
    }
  }
  EXPECT_EQ(out[3], 0u);
}

}  // namespace
}  // namespace zoltest
