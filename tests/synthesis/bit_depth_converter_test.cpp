// The bit-depth converter as a host makes and uses it, through the registered procedures of
// "ZOLBitDepthConverterInterface": left-alignment checks, full-scale expansion, the choice
// between the general path and the fast links, the links against the published e-sRGB, sYCC
// and e-sYCC decodings, refused arguments, host errors and host memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/hosted_object.h"
#include "core/host_error.h"
#include "support/profile_bytes.h"
#include "synthesis/bit_depth_host.h"
#include "transform/engine/color_transform.h"
#include "zol/fourcc.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLBitDepthPath;

constexpr uint32_t kParm = zol::kErrParm;
constexpr uint8_t kUntouched = 0xA5;

// Left-aligned samples of b bits.
uint16_t Aligned(uint32_t v, uint32_t b) { return uint16_t(v << (16 - b)); }

class BitDepthConverter : public BitDepthHostTest {};

// ---- left alignment, count 0, unknown code, refused arguments --------------------------------

TEST_F(BitDepthConverter, ConvertRefusesMisalignedSamplesOnlyInTheFirstFivePixels) {
  void* c = FromCode(FourCC("sRGB"), BuiltIn(FourCC("sRGB")), {10, 10, 10});
  ASSERT_NE(c, nullptr);
  struct Case {
    const char* what;
    uint32_t pixel;    // where the value goes (channel 1)
    uint16_t value;
    uint32_t status;   // 0 or 'parm'
  };
  const Case cases[] = {
      {"full scale in pixel 0", 0, 0xFFC0, 0},
      {"full scale in pixel 4", 4, 0xFFC0, 0},
      {"a low bit in pixel 0", 0, 0xFFC1, kParm},
      {"a low bit in pixel 2", 2, 0xFFC1, kParm},
      {"a low bit in pixel 4", 4, 0xFFC1, kParm},
      {"a low bit in pixel 5 (not tested)", 5, 0xFFC1, 0},
      {"the lowest of the unused bits", 3, 0x0020, kParm},
  };
  for (const Case& k : cases) {
    std::vector<uint16_t> in(3 * 8, Aligned(512, 10));
    in[3 * k.pixel + 1] = k.value;
    std::vector<uint8_t> out(3 * 8, kUntouched);
    const HostAnswer a = Convert(c, in.data(), out.data(), 8);
    EXPECT_EQ(a.id, k.status) << k.what;
    if (k.status) {
      EXPECT_EQ(a.message, zol::kBitDepthConvConvertMethod) << k.what;
      EXPECT_EQ(a.component, "ZOL") << k.what;
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == kUntouched; }))
          << k.what << ": a refused call writes nothing";
    } else {
      EXPECT_FALSE(a) << k.what;
      EXPECT_EQ(out[3 * k.pixel + 1], 255) << k.what;
    }
  }
  // A 16-bit channel is never tested: every value is aligned.
  void* deep = FromCode(FourCC("sRGB"), BuiltIn(FourCC("sRGB")), {16, 16, 16});
  const uint16_t odd[3] = {0x0001, 0x7FFF, 0xFFFF};
  uint8_t out[3];
  EXPECT_FALSE(Convert(deep, odd, out, 1));
}

TEST_F(BitDepthConverter, ArgumentsThatWouldBeReadOrWrittenBadlyAreRefused) {
  zol::ZOLProfile* srgb = BuiltIn(FourCC("sRGB"));
  zol::ZOLProfile* gray = BuiltIn(FourCC("sGra"));
  zol::ZOLProfile* esrgb = BuiltIn(FourCC("esRG"));
  // A 5-channel source: the sRGB profile's bytes with a 5-colour header.
  ZOLProfileHeader five = srgb->Header();
  five.colorSpace = FourCC("5CLR");
  zol::ZOLProfile* fiveChannel = Hold(srgb->EditHeader(&five));
  ASSERT_NE(fiveChannel, nullptr);
  struct Case {
    const char* what;
    bool fromProfile;
    uint32_t code;
    zol::ZOLProfile* source;
    std::vector<uint8_t> bits;  // empty: a null pointer
    uint32_t status;
  };
  const Case cases[] = {
      {"code, a depth of 0", false, FourCC("sRGB"), nullptr, {10, 0, 10}, kParm},
      {"code, gray at depth 0", false, FourCC("sGry"), nullptr, {0}, kParm},
      {"code, no depths", false, FourCC("esRG"), nullptr, {}, kParm},
      {"profile, a depth of 0", true, 0, gray, {0}, kParm},
      // The links would take these without a complaint (e-sRGB counts depths from 9, sYCC
      // expands its first channel only), and Convert would then refuse every sample.
      {"e-sRGB profile, a depth of 0", true, 0, esrgb, {10, 0, 10}, kParm},
      {"sYCC code, a depth of 0 on Cb", false, FourCC("sYCC"), nullptr, {8, 0, 8}, kParm},
      {"profile, no depths", true, 0, srgb, {}, kParm},
      {"profile, 5 channels", true, 0, fiveChannel, {8, 8, 8, 8, 8}, zol::kErrBPro},
      {"profile, depths above 16 count as 16", true, 0, srgb, {17, 200, 255}, 0},
      {"code, depths above 16 count as 16", false, FourCC("esRG"), nullptr, {255, 16, 99}, 0},
  };
  for (const Case& k : cases) {
    const uint64_t before = host().LiveAllocations();
    HostAnswer a;
    void* c = k.fromProfile ? FromProfile(k.source, srgb, k.bits, 1, nullptr, &a)
                            : FromCode(k.code, srgb, k.bits, 1, nullptr, &a);
    EXPECT_EQ(a.id, k.status) << k.what;
    if (k.status) {
      EXPECT_EQ(c, nullptr) << k.what;
      EXPECT_EQ(a.message, zol::kBitDepthConvConstructorMethod) << k.what;
      EXPECT_EQ(a.component, "ZOL") << k.what;
      EXPECT_EQ(host().LiveAllocations(), before) << k.what << ": the refused object is freed";
    } else {
      ASSERT_NE(c, nullptr) << k.what;
      // Counted as 16 bits: full scale is 0xFFFF and nothing is refused as misaligned.
      const uint16_t in[6] = {0xFFFF, 0xFFFF, 0xFFFF, 0x0001, 0x0001, 0x0001};
      uint8_t out[6];
      EXPECT_FALSE(Convert(c, in, out, 2)) << k.what;
      EXPECT_EQ(out[0], 255) << k.what;
      Release(c);
    }
  }
  // A null handle out-parameter is refused before anything is made.
  const uint8_t bits[3] = {8, 8, 8};
  const uint64_t before = host().LiveAllocations();
  EXPECT_EQ(Answer(newFromCode(FourCC("sRGB"), srgb, bits, 1, nullptr, nullptr)).id, kParm);
  EXPECT_EQ(Answer(newFromProfile(srgb, srgb, bits, 1, nullptr, nullptr)).id, kParm);
  EXPECT_EQ(host().LiveAllocations(), before);

  // Null pixel pointers with pixels to convert: refused, nothing written.
  void* c = FromCode(FourCC("sRGB"), srgb, {8, 8, 8});
  const uint16_t in[3] = {0, 0, 0};
  uint8_t out[3] = {kUntouched, kUntouched, kUntouched};
  EXPECT_EQ(Convert(c, nullptr, out, 1).id, kParm);
  EXPECT_EQ(Convert(c, in, nullptr, 1).id, kParm);
  EXPECT_EQ(out[0], kUntouched);
  // With nothing to convert, nothing is read: null is fine.
  EXPECT_FALSE(Convert(c, nullptr, nullptr, 0));
}

TEST_F(BitDepthConverter, CountZeroAndUnknownCodesSucceedWithoutWriting) {
  zol::ZOLProfile* srgb = BuiltIn(FourCC("sRGB"));
  // An unknown colour-space code gives a converter that converts nothing, kept as the
  // interface has always answered it.
  void* unknown = FromCode(FourCC("XYZW"), srgb, {10, 10, 10});
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(Object(unknown)->Path(), ZOLBitDepthPath::kNone);
  void* known = FromCode(FourCC("sRGB"), srgb, {10, 10, 10});
  ASSERT_NE(known, nullptr);
  // Misaligned samples: the known converter refuses them, the unknown one checks nothing.
  const uint16_t in[6] = {0xFFFF, 0x1234, 0x0001, 0, 0, 0};
  for (void* c : {unknown, known}) {
    uint8_t out[6];
    std::memset(out, kUntouched, sizeof out);
    EXPECT_FALSE(Convert(c, in, out, 0)) << "count 0";
    for (uint8_t v : out) EXPECT_EQ(v, kUntouched) << "count 0 writes nothing";
  }
  uint8_t out[6];
  std::memset(out, kUntouched, sizeof out);
  EXPECT_FALSE(Convert(unknown, in, out, 2));
  for (uint8_t v : out) EXPECT_EQ(v, kUntouched) << "an unknown code writes nothing";
  EXPECT_EQ(Convert(known, in, out, 2).id, kParm);
}

// ---- expansion and path choice ----------------------------------------------------------------

// From 4 bits up. Below that the expansion curve reaches 1.0 well before the end of its range,
// and the monotonic repair that the engine applies to a lut's B curves makes the clipped run
// rise strictly up to the last entry: at 1 bit full scale comes out 1/64 short (4 levels).
TEST_F(BitDepthConverter, FullScaleOfEveryDepthReachesFullScale) {
  zol::ZOLProfile* srgb = BuiltIn(FourCC("sRGB"));
  for (uint8_t b = 4; b <= 16; ++b) {
    for (uint32_t code : {FourCC("sRGB"), FourCC("sGry")}) {
      const bool gray = code == FourCC("sGry");
      void* c = gray ? FromCode(code, srgb, {b}) : FromCode(code, srgb, {b, b, b});
      ASSERT_NE(c, nullptr) << int(b);
      const uint16_t full = Aligned((1u << b) - 1, b);
      // A white pixel, then a black one.
      const uint16_t rgb[6] = {full, full, full, 0, 0, 0};
      const uint16_t g[2] = {full, 0};
      uint8_t out[6] = {};
      ASSERT_FALSE(Convert(c, gray ? g : rgb, out, 2)) << int(b);
      const uint8_t white[3] = {out[0], out[1], out[2]};
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(white[k], 255) << Text(code) << " at " << int(b) << " bits, channel " << k;
        EXPECT_EQ(out[3 + k], 0) << Text(code) << " at " << int(b) << " bits, channel " << k;
      }
      Release(c);
    }
  }
}

TEST_F(BitDepthConverter, FastLinksAreChosenByCodeDepthAndDestination) {
  zol::ZOLProfile* srgb = BuiltIn(FourCC("sRGB"));
  zol::ZOLProfile* wide = BuiltIn(FourCC("aRGB"));
  struct Case {
    const char* what;
    uint32_t code;  // 0: from the source profile below
    uint32_t sourceCode;
    zol::ZOLProfile* destination;
    std::vector<uint8_t> bits;
    ZOLBitDepthPath path;
  };
  const Case cases[] = {
      {"e-sRGB 8,10,10", FourCC("esRG"), 0, srgb, {8, 10, 10}, ZOLBitDepthPath::kGeneral},
      {"e-sRGB 10,10,10", FourCC("esRG"), 0, srgb, {10, 10, 10}, ZOLBitDepthPath::kESRGBLink},
      {"e-sRGB 16 to another RGB", FourCC("esRG"), 0, wide, {16, 16, 16},
       ZOLBitDepthPath::kGeneral},
      {"sYCC 8-bit", FourCC("sYCC"), 0, srgb, {8, 8, 8}, ZOLBitDepthPath::kSYCCLink},
      {"sYCC 1-bit", FourCC("sYCC"), 0, srgb, {1, 1, 1}, ZOLBitDepthPath::kSYCCLink},
      {"e-sYCC 12-bit", FourCC("esYC"), 0, srgb, {12, 12, 12}, ZOLBitDepthPath::kESYCCLink},
      {"e-sYCC 8-bit", FourCC("esYC"), 0, srgb, {8, 12, 12}, ZOLBitDepthPath::kGeneral},
      {"sRGB code", FourCC("sRGB"), 0, srgb, {12, 12, 12}, ZOLBitDepthPath::kGeneral},
      {"ROMM RGB code", FourCC("rRGB"), 0, srgb, {12, 12, 12}, ZOLBitDepthPath::kGeneral},
      // From profiles no depth condition applies.
      {"e-sRGB profile 8-bit", 0, FourCC("esRG"), srgb, {8, 8, 8}, ZOLBitDepthPath::kESRGBLink},
      {"sYCC profile", 0, FourCC("sYC8"), srgb, {8, 8, 8}, ZOLBitDepthPath::kSYCCLink},
      {"e-sYCC profile", 0, FourCC("esY8"), srgb, {10, 10, 10}, ZOLBitDepthPath::kESYCCLink},
      {"e-sYCC profile to another RGB", 0, FourCC("esY8"), wide, {10, 10, 10},
       ZOLBitDepthPath::kGeneral},
      {"sRGB profile", 0, FourCC("sRGB"), srgb, {10, 10, 10}, ZOLBitDepthPath::kGeneral},
  };
  for (const Case& k : cases) {
    void* c = k.code ? FromCode(k.code, k.destination, k.bits)
                     : FromProfile(BuiltIn(k.sourceCode), k.destination, k.bits);
    ASSERT_NE(c, nullptr) << k.what;
    EXPECT_EQ(int(Object(c)->Path()), int(k.path)) << k.what;
    // Whatever the path, the converter converts: code 1 of each depth, left-aligned, is accepted.
    uint16_t in[3];
    uint8_t out[3];
    for (uint32_t ch = 0; ch < 3; ++ch) in[ch] = Aligned(1, std::min<uint8_t>(k.bits[ch], 16));
    EXPECT_FALSE(Convert(c, in, out, 1)) << k.what;
    Release(c);
  }
}

// On the general path a converter made from the 'sYCC' code expands Y only: Cb and Cr stay
// centred at 32768. One made from the same profile expands every channel, as for any source.
TEST_F(BitDepthConverter, OnlyLumaIsExpandedForTheYCCCodeOnTheGeneralPath) {
  zol::ZOLProfile* adobe = BuiltIn(FourCC("aRGB"));
  zol::ZOLProfile* sycc = Hold(zol::MakeBuiltInSYCC16Profile(ctx));
  ASSERT_NE(sycc, nullptr);
  void* byCode = FromCode(FourCC("sYCC"), adobe, {1, 1, 1});
  void* byProfile = FromProfile(sycc, adobe, {1, 1, 1});
  ASSERT_TRUE(byCode && byProfile);
  EXPECT_EQ(int(Object(byCode)->Path()), int(ZOLBitDepthPath::kGeneral));
  EXPECT_EQ(int(Object(byProfile)->Path()), int(ZOLBitDepthPath::kGeneral));
  // One-bit Y, Cb and Cr at their top code: white with neutral chroma when Cb and Cr are kept.
  const uint16_t in[3] = {0x8000, 0x8000, 0x8000};
  uint8_t code[3], profile[3];
  ASSERT_FALSE(Convert(byCode, in, code, 1));
  ASSERT_FALSE(Convert(byProfile, in, profile, 1));
  for (int k = 0; k < 3; ++k) EXPECT_GE(code[k], 250) << "channel " << k;
  const int spread = std::max({code[0], code[1], code[2]}) - std::min({code[0], code[1], code[2]});
  EXPECT_LE(spread, 2) << "neutral";
  const int expandedSpread =
      std::max({profile[0], profile[1], profile[2]}) - std::min({profile[0], profile[1], profile[2]});
  EXPECT_GT(expandedSpread, 50) << "Cb and Cr of 1.0 are far from neutral";
}

// An 'XYZ ' tag of one number.
std::vector<uint8_t> XYZTag(const int32_t xyz[3]) {
  std::vector<uint8_t> t(20, 0);
  PutBE32(t.data(), FourCC("XYZ "));
  for (int k = 0; k < 3; ++k) PutBE32(t.data() + 8 + 4 * k, uint32_t(xyz[k]));
  return t;
}

TEST_F(BitDepthConverter, VersionTwoLabAtD50KeepsItsSamplesOthersAreExpanded) {
  zol::ZOLProfile* srgb = BuiltIn(FourCC("sRGB"));
  zol::ZOLProfile* lab = Hold(zol::MakeBuiltInLabD50Profile(ctx, 1));
  ASSERT_NE(lab, nullptr);
  ASSERT_EQ(lab->Header().colorSpace, FourCC("Lab "));
  ASSERT_EQ(lab->Header().pcs, FourCC("Lab "));
  const int32_t d50[3] = {63190, 65536, 54061}, d65[3] = {62289, 65536, 71372};
  auto variant = [&](uint32_t version, const int32_t* white) {
    ZOLProfileHeader h = lab->Header();
    h.version = version;
    zol::ZOLRef<zol::ZOLProfile> edited(lab->EditHeader(&h));
    const std::vector<uint8_t> tag = XYZTag(white);
    return Hold(edited->EditTag(FourCC("wtpt"), uint32_t(tag.size()), tag.data()));
  };
  struct Case {
    const char* what;
    zol::ZOLProfile* source;
    bool keeps;
  };
  const Case cases[] = {{"version 2, D50 white", variant(0x02100000, d50), true},
                        {"version 4, D50 white", variant(0x04200000, d50), false},
                        {"version 2, D65 white", variant(0x02100000, d65), false}};
  // At one bit, L* 50 (0x8000) either stays L* 50 or is expanded to L* 100.
  const uint16_t in[3] = {0x8000, 0x8000, 0x8000};
  for (const Case& k : cases) {
    ASSERT_NE(k.source, nullptr) << k.what;
    void* c = FromProfile(k.source, srgb, {1, 1, 1});
    ASSERT_NE(c, nullptr) << k.what;
    uint8_t out[3] = {};
    ASSERT_FALSE(Convert(c, in, out, 1)) << k.what;
    if (k.keeps)
      EXPECT_NEAR(out[0], 119, 3) << k.what << ": L* 50 is sRGB gray 119";
    else
      EXPECT_GT(out[0], 240) << k.what << ": L* 100 after the gain of 65535/32768";
    Release(c);
  }
}

TEST_F(BitDepthConverter, CMYKSamplesAreInkAmountsOnBothSides) {
  zol::ZOLProfile* srgb = BuiltIn(FourCC("sRGB"));
  zol::ZOLProfile* press = BuiltIn(FourCC("mbt5"));
  ASSERT_EQ(press->Header().colorSpace, FourCC("CMYK"));
  void* toRGB = FromProfile(press, srgb, {10, 10, 10, 10});
  void* toCMYK = FromCode(FourCC("sRGB"), press, {10, 10, 10});
  ASSERT_TRUE(toRGB && toCMYK);
  // No ink is paper white; full ink is dark.
  const uint16_t inks[8] = {0, 0, 0, 0, 0xFFC0, 0xFFC0, 0xFFC0, 0xFFC0};
  uint8_t rgb[6];
  ASSERT_FALSE(Convert(toRGB, inks, rgb, 2));
  for (int k = 0; k < 3; ++k) {
    EXPECT_GT(rgb[k], 200) << "paper, channel " << k;
    EXPECT_LT(rgb[3 + k], 60) << "full ink, channel " << k;
  }
  // White takes no ink; black takes much.
  const uint16_t colours[6] = {0xFFC0, 0xFFC0, 0xFFC0, 0, 0, 0};
  uint8_t cmyk[8];
  ASSERT_FALSE(Convert(toCMYK, colours, cmyk, 2));
  for (int k = 0; k < 4; ++k) EXPECT_LT(cmyk[k], 8) << "white, ink " << k;
  EXPECT_GT(cmyk[4] + cmyk[5] + cmyk[6] + cmyk[7], 500) << "black";
}

// ---- the fast links against the published decodings -----------------------------------------

uint8_t To8(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// e-sRGB of n bits: R' = (V - 3 * 2^(n-3)) / (255 * 2^(n-9)); sRGB bytes are 255 R'.
uint8_t DecodeESRGB(uint32_t v, uint32_t n) {
  return To8((double(v) - 3.0 * std::ldexp(1.0, int(n) - 3)) / (255.0 * std::ldexp(1.0, int(n) - 9)));
}

// sYCC of n bits: Y' = Y / (2^n - 1), Cb and Cr centred at 2^(n-1) on the same scale; e-sYCC
// holds Cb and Cr at half that scale. R' = Y' + 1.402 Cr, G' = Y' - 0.34414 Cb - 0.71414 Cr,
// B' = Y' + 1.772 Cb.
void DecodeYCC(const uint32_t v[3], uint32_t n, bool extended, uint8_t out[3]) {
  const double full = std::ldexp(1.0, int(n)) - 1.0, mid = std::ldexp(1.0, int(n) - 1);
  const double scale = extended ? 2.0 : 1.0;
  const double y = v[0] / full, cb = scale * (v[1] - mid) / full, cr = scale * (v[2] - mid) / full;
  out[0] = To8(y + 1.402 * cr);
  out[1] = To8(y - 0.34414 * cb - 0.71414 * cr);
  out[2] = To8(y + 1.772 * cb);
}

TEST_F(BitDepthConverter, LinksAgreeWithThePublishedDecodingsWithinOne) {
  zol::ZOLProfile* srgb = BuiltIn(FourCC("sRGB"));
  struct Case {
    uint32_t code;
    uint8_t bits;
    ZOLBitDepthPath path;
  };
  const Case cases[] = {
      {FourCC("esRG"), 10, ZOLBitDepthPath::kESRGBLink},
      {FourCC("esRG"), 12, ZOLBitDepthPath::kESRGBLink},
      {FourCC("esRG"), 16, ZOLBitDepthPath::kESRGBLink},
      {FourCC("sYCC"), 8, ZOLBitDepthPath::kSYCCLink},
      {FourCC("sYCC"), 10, ZOLBitDepthPath::kSYCCLink},
      {FourCC("sYCC"), 16, ZOLBitDepthPath::kSYCCLink},
      {FourCC("esYC"), 10, ZOLBitDepthPath::kESYCCLink},
      {FourCC("esYC"), 12, ZOLBitDepthPath::kESYCCLink},
      {FourCC("esYC"), 16, ZOLBitDepthPath::kESYCCLink},
  };
  for (const Case& k : cases) {
    void* c = FromCode(k.code, srgb, {k.bits, k.bits, k.bits});
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(int(Object(c)->Path()), int(k.path)) << Text(k.code);
    // A grid of 17 codes per channel over the whole range, and every e-sRGB code that decodes
    // inside sRGB's range on one channel.
    const uint32_t top = (1u << k.bits) - 1;
    std::vector<std::array<uint32_t, 3>> codes;
    for (uint32_t a = 0; a <= 16; ++a)
      for (uint32_t b = 0; b <= 16; ++b)
        for (uint32_t d = 0; d <= 16; ++d)
          codes.push_back({top * a / 16, top * b / 16, top * d / 16});
    if (k.code == FourCC("esRG"))
      for (uint32_t v = 0; v <= top; v += std::max(1u, top / 2048)) codes.push_back({v, v / 2, v});
    std::vector<uint16_t> in;
    for (const auto& p : codes)
      for (uint32_t v : p) in.push_back(Aligned(v, k.bits));
    std::vector<uint8_t> out(in.size());
    ASSERT_FALSE(Convert(c, in.data(), out.data(), uint32_t(codes.size()))) << Text(k.code);
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
      uint8_t expected[3];
      if (k.code == FourCC("esRG"))
        for (int ch = 0; ch < 3; ++ch) expected[ch] = DecodeESRGB(codes[i][ch], k.bits);
      else
        DecodeYCC(codes[i].data(), k.bits, k.code == FourCC("esYC"), expected);
      for (int ch = 0; ch < 3; ++ch) {
        const int d = std::abs(int(out[3 * i + ch]) - int(expected[ch]));
        if (d > worst) worst = d, worstAt = i;
      }
    }
    EXPECT_LE(worst, 1) << Text(k.code) << " at " << int(k.bits) << " bits, worst at codes "
                        << codes[worstAt][0] << " " << codes[worstAt][1] << " "
                        << codes[worstAt][2];
    Release(c);
  }
}

// ---- host objects ---------------------------------------------------------------------------

TEST_F(BitDepthConverter, HostMemoryReturnsToItsStartAfterReleaseAndFailures) {
  zol::ZOLProfile* srgb = BuiltIn(FourCC("sRGB"));
  // Warm the engine's own caches (built-in profiles, transforms it keeps for reuse) so that
  // what remains is the converter's own memory.
  Release(FromCode(FourCC("esRG"), srgb, {10, 10, 10}));
  Release(FromCode(FourCC("esRG"), srgb, {8, 10, 10}));
  const uint64_t start = host().LiveAllocations();
  for (uint32_t code : {FourCC("esRG"), FourCC("sYCC"), FourCC("sRGB"), FourCC("QQQQ")}) {
    void* c = FromCode(code, srgb, {10, 10, 10});
    ASSERT_NE(c, nullptr);
    EXPECT_GT(host().LiveAllocations(), start) << Text(code) << ": the object is host memory";
    const uint16_t in[3] = {0, 0, 0};
    uint8_t out[3];
    EXPECT_FALSE(Convert(c, in, out, 1));
    Release(c);
    EXPECT_EQ(host().LiveAllocations(), start) << Text(code);
  }
  // Refused constructions, and a host that refuses memory or the container at every step.
  HostAnswer a;
  EXPECT_EQ(FromCode(FourCC("sRGB"), srgb, {0, 8, 8}, 1, nullptr, &a), nullptr);
  EXPECT_EQ(host().LiveAllocations(), start);
  uint64_t refusals = 0;
  bool made = false;
  for (uint64_t after = 0; after < 400 && !made; ++after) {
    host().FailAllocations(yuxhost::AllocFailure::ReturnNull, after);
    void* c = FromCode(FourCC("esRG"), srgb, {8, 10, 10}, 1, nullptr, &a);
    host().FailAllocations(yuxhost::AllocFailure::None);
    if (c) {
      made = true;
      Release(c);
      EXPECT_EQ(host().LiveAllocations(), start) << "after " << after;
      continue;
    }
    ++refusals;
    EXPECT_NE(a.handle, 0u) << "after " << after;
    EXPECT_EQ(host().LiveAllocations(), start) << "refused after " << after << " allocations";
  }
  EXPECT_TRUE(made);
  EXPECT_GT(refusals, 3u) << "the refusals reach beyond the object's own block";
  host().FailContainers("TOQ", 1);
  EXPECT_EQ(FromCode(FourCC("esRG"), srgb, {10, 10, 10}, 1, nullptr, &a), nullptr);
  host().FailContainers("", 0);
  EXPECT_NE(a.handle, 0u);
  EXPECT_EQ(host().LiveAllocations(), start);
}

class ShaderProbe : public zol::ZOLShaderImpl {};

TEST_F(BitDepthConverter, ConvertThroughAnotherObjectsContainerGivesTheHostsError) {
  void* shader = zol::WrapShader(new ShaderProbe);
  const uint16_t in[3] = {0, 0, 0};
  uint8_t out[3] = {kUntouched, kUntouched, kUntouched};
  const HostAnswer a = Convert(shader, in, out, 1);
  EXPECT_EQ(a.message, "No such instance");
  EXPECT_EQ(a.component, "YUX");
  EXPECT_EQ(out[0], kUntouched);
  EXPECT_EQ(Convert(nullptr, in, out, 1).message, "No such instance");
  host().DestroyContainer(shader);
}

TEST_F(BitDepthConverter, OptionsAndIntentReachTheConversion) {
  zol::ZOLProfile* srgb = BuiltIn(FourCC("sRGB"));
  zol::ZOLProfile* press = BuiltIn(FourCC("mbt5"));
  // Black point compensation from the option list moves the black of a press profile.
  struct {
    uint32_t count;
    ZOLOptionPair pairs[1];
  } bpc = {1, {{FourCC("kptc"), 1}}};
  void* plain = FromProfile(press, srgb, {16, 16, 16, 16}, 1);
  void* compensated = FromProfile(press, srgb, {16, 16, 16, 16}, 1,
                                  reinterpret_cast<const ZOLOptionList*>(&bpc));
  // Intent 4 is the source's own intent, kept on the converter.
  void* own = FromProfile(press, srgb, {16, 16, 16, 16}, 4);
  ASSERT_TRUE(plain && compensated && own);
  EXPECT_EQ(Object(own)->Intent(), zol::ResolveIntent(4, press));
  const uint16_t black[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  uint8_t a[3], b[3];
  ASSERT_FALSE(Convert(plain, black, a, 1));
  ASSERT_FALSE(Convert(compensated, black, b, 1));
  EXPECT_LT(b[1], a[1]) << "compensation takes the darkest ink to black";
  // A bad option value refuses the construction.
  struct {
    uint32_t count;
    ZOLOptionPair pairs[1];
  } bad = {1, {{FourCC("lpo "), 7}}};
  HostAnswer refused;
  EXPECT_EQ(FromProfile(press, srgb, {16, 16, 16, 16}, 1,
                        reinterpret_cast<const ZOLOptionList*>(&bad), &refused),
            nullptr);
  EXPECT_EQ(refused.id, kParm);
}

}  // namespace
}  // namespace zoltest
