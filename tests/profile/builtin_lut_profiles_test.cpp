// The built-in profiles of sampled curves and lookup tables: header facts against the
// catalogue, loading and re-reading, the sampled sRGB and dot-gain curves against their
// formulas, and (through Little CMS as an independent reader) the colours each profile gives
// against the published definitions of its encoding, and the colour-vision simulations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/string.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "profile/profile_procs.h"
#include "support/context_fixture.h"
#include "support/profile_bytes.h"

#if ZOL_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace zol {
namespace {

using namespace zoltest;

using Loader = ZOLProfile* (*)(ZOLGlobals*);

// What one built-in profile is expected to contain. The name has a second use: when it is four
// characters long, a test below also opens the profile by it as a code.
struct Entry {
  const char* name;  // the code, or the loader's subject for the two without one
  Loader load;
  const char* description;
  const char* deviceClass;
  const char* space;
  uint32_t version;
  uint32_t size;
  const char* platform;  // "" for none
  std::vector<const char*> tags;
};

// Loader is a plain function pointer that takes nothing but the context, so each dot-gain code
// needs a small function of its own to fit the table.
ZOLProfile* DotGain10(ZOLGlobals* c) { return MakeBuiltInProfile(c, FourCCFromText("DG10")); }
ZOLProfile* DotGain15(ZOLGlobals* c) { return MakeBuiltInProfile(c, FourCCFromText("DG15")); }
ZOLProfile* DotGain20(ZOLGlobals* c) { return MakeBuiltInProfile(c, FourCCFromText("DG20")); }
ZOLProfile* DotGain25(ZOLGlobals* c) { return MakeBuiltInProfile(c, FourCCFromText("DG25")); }
ZOLProfile* DotGain30(ZOLGlobals* c) { return MakeBuiltInProfile(c, FourCCFromText("DG30")); }

// The tag lists are compared by count and presence, so their order here does not matter.
const std::vector<const char*> kGrayPrinterTags = {"desc", "cprt", "wtpt", "bkpt", "kTRC"};
const std::vector<const char*> kThreeIntents = {"desc", "cprt", "wtpt", "chad", "A2B0", "A2B1",
                                                "A2B2", "B2A0", "B2A1", "B2A2"};
const std::vector<const char*> kYCCTags = {"desc", "cprt", "wtpt", "chad", "A2B0", "A2B1", "A2B2"};

// The table is built on the first call and lives until the program ends, so references into it
// stay valid. Versions keep the major number in the top byte and the minor one in the next four
// bits: 0x04200000 is 4.2.
const std::vector<Entry>& Catalogue() {
  static const std::vector<Entry> entries = {
      {"sRGB", MakeBuiltInSRGBProfile, "sRGB IEC61966-2.1", "mntr", "RGB ", 0x02100000, 3144, "MSFT",
       {"desc", "cprt", "wtpt", "bkpt", "rXYZ", "gXYZ", "bXYZ", "lumi", "meas", "view", "tech",
        "dmnd", "dmdd", "vued", "rTRC", "gTRC", "bTRC"}},
      {"sGra", MakeBuiltInSGrayProfile, "sGray", "mntr", "GRAY", 0x02400000, 2464, "APPL",
       {"desc", "cprt", "wtpt", "chad", "kTRC"}},
      {"DG10", DotGain10, "Dot Gain 10%", "prtr", "GRAY", 0x02100000, 912, "APPL", kGrayPrinterTags},
      {"DG15", DotGain15, "Dot Gain 15%", "prtr", "GRAY", 0x02100000, 912, "APPL", kGrayPrinterTags},
      {"DG20", DotGain20, "Dot Gain 20%", "prtr", "GRAY", 0x02100000, 912, "APPL", kGrayPrinterTags},
      {"DG25", DotGain25, "Dot Gain 25%", "prtr", "GRAY", 0x02100000, 912, "APPL", kGrayPrinterTags},
      {"DG30", DotGain30, "Dot Gain 30%", "prtr", "GRAY", 0x02100000, 912, "APPL", kGrayPrinterTags},
      {"rRGB", MakeBuiltInROMMRGBProfile, "ROMM-RGB", "prtr", "RGB ", 0x04000000, 992, "APPL",
       {"desc", "cprt", "wtpt", "A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2", "gamt"}},
      {"esRG", MakeBuiltInESRGBProfile, "e-sRGB", "mntr", "RGB ", 0x04000000, 7460, "APPL", kThreeIntents},
      {"scF4", MakeBuiltInScRGBProfile, "scRGB with encoding range [-4.0, 4.0)", "scnr", "RGB ",
       0x04200000, 796, "", {"desc", "cprt", "wtpt", "chad", "A2B0", "B2A0"}},
      {"sYC8", MakeBuiltInSYCC8Profile, "sYCC 8-bit", "scnr", "YCbr", 0x04000000, 4056, "APPL", kYCCTags},
      {"esY8", MakeBuiltInESYCC8Profile, "e-sYCC 8-bit", "scnr", "YCbr", 0x04000000, 16420, "APPL",
       kYCCTags},
      {"e-sYCC converter", MakeBuiltInESYCC8ConverterProfile, "e-sYCC 8-bit", "scnr", "YCbr",
       0x04000000, 16420, "APPL", kYCCTags},
      {"sYCC 16-bit", MakeBuiltInSYCC16Profile, "sYCC 16-bit", "scnr", "YCbr", 0x04000000, 4060,
       "APPL", kYCCTags},
      {"cbde", MakeBuiltInDeuteranopiaProfile, "D-type (Deuteranopia)", "spac", "RGB ", 0x04200000,
       880, "", {"desc", "cprt", "wtpt", "A2B0", "B2A0"}},
      {"cbpr", MakeBuiltInProtanopiaProfile, "P-type (Protanopia)", "spac", "RGB ", 0x04200000,
       876, "", {"desc", "cprt", "wtpt", "A2B0", "B2A0"}},
  };
  return entries;
}

uint32_t Code(const char* s) { return FourCCFromText(s); }

// Reads the whole profile from offset 0 through the public interface, so the tests compare its
// stored bytes and not its parsed header.
std::vector<uint8_t> BytesOf(ZOLProfile* p) {
  std::vector<uint8_t> bytes(p->ProfileSize());
  p->Read(0, bytes.size(), bytes.data());
  return bytes;
}

// Adds nothing to the base fixture, from which the tests take ctx; the name of its own groups
// them.
class BuiltInLutProfilesTest : public ContextTest {};

TEST_F(BuiltInLutProfilesTest, EachProfileHasTheCataloguesHeaderAndTags) {
  for (const Entry& e : Catalogue()) {
    ZOLProfileRef p(e.load(ctx));
    ASSERT_TRUE(p) << e.name;
    const ZOLProfileHeader& h = p->Header();
    EXPECT_EQ(h.size, e.size) << e.name;
    EXPECT_EQ(h.version, e.version) << e.name;
    EXPECT_EQ(h.deviceClass, Code(e.deviceClass)) << e.name;
    EXPECT_EQ(h.colorSpace, Code(e.space)) << e.name;
    EXPECT_EQ(h.pcs, Code("XYZ ")) << e.name;
    // An empty platform text means that the header field must be zero.
    EXPECT_EQ(h.platform, *e.platform ? Code(e.platform) : 0u) << e.name;
    EXPECT_EQ(h.cmm, Code("QUNZ")) << e.name;
    EXPECT_EQ(h.creator, Code("QUNZ")) << e.name;
    // An equal count together with the presence of each listed tag rules out extra tags, as no
    // list names a tag twice.
    ASSERT_EQ(p->TagCount(), e.tags.size()) << e.name;
    for (const char* tag : e.tags) EXPECT_NE(p->FindTagEntry(Code(tag)), nullptr) << e.name << tag;
    ZOLStringRef description(p->GetDescription());
    EXPECT_STREQ(description->ASCII(), e.description) << e.name;
    ZOLStringRef copyright(p->GetCopyright());
    ASSERT_NE(copyright->ASCII(), nullptr) << e.name;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; whatever follows the prefix is left open.
    EXPECT_EQ(std::string(copyright->ASCII()).rfind("Copyright 2026 The ZOL Project", 0), 0u)
        << e.name;
  }
}

TEST_F(BuiltInLutProfilesTest, VersionFourProfilesCarryTheirMD5AndVersionTwoZeros) {
  for (const Entry& e : Catalogue()) {
    ZOLProfileRef p(e.load(ctx));
    std::vector<uint8_t> bytes = BytesOf(p.get());
    // The profile ID fills bytes 84 to 99. It is copied out first because the buffer is zeroed
    // there before hashing.
    const std::vector<uint8_t> stored(bytes.begin() + 84, bytes.begin() + 100);
    if (e.version < 0x04000000) {
      EXPECT_EQ(stored, std::vector<uint8_t>(16, 0)) << e.name;
      continue;
    }
    // The ID is the MD5 of the bytes with the flags, the intent and the ID itself zeroed.
    std::memset(bytes.data() + 44, 0, 4);
    std::memset(bytes.data() + 64, 0, 4);
    std::memset(bytes.data() + 84, 0, 16);
    ZOLMD5 md5;
    md5.Update(bytes.data(), bytes.size());
    // The digest may be read only after Final, which adds the padding and the length to the hash.
    md5.Final();
    EXPECT_EQ(stored, std::vector<uint8_t>(md5.digest, md5.digest + 16)) << e.name;
  }
}

TEST_F(BuiltInLutProfilesTest, EachProfileValidatesAndReadsBackEqual) {
  for (const Entry& e : Catalogue()) {
    ZOLProfileRef p(e.load(ctx));
    const std::vector<uint8_t> bytes = BytesOf(p.get());
    uint32_t size = 0;
    // A result of 0 means the header was accepted; the size found in it comes back through the
    // first argument.
    EXPECT_EQ(ValidateProfileHeader(&size, bytes.data()), 0u) << e.name;
    EXPECT_EQ(size, e.size) << e.name;
    // The copy is made from the bytes alone, so its tag table has to be rebuilt from them.
    // Comparing it with the first table tests what was written as well as what is read.
    ZOLProfileRef copy(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
    ASSERT_TRUE(copy) << e.name;
    EXPECT_EQ(BytesOf(copy.get()), bytes) << e.name;
    ASSERT_EQ(copy->TagCount(), p->TagCount()) << e.name;
    // In the range check below, the sum is widened to 64 bits; in 32 bits a huge offset could wrap
    // round and seem to fit.
    for (uint32_t i = 0; i < p->TagCount(); ++i) {
      const ZOLProfileTagEntry& a = p->TagTable()[i];
      const ZOLProfileTagEntry& b = copy->TagTable()[i];
      EXPECT_EQ(a.signature, b.signature) << e.name << i;
      EXPECT_EQ(a.offset, b.offset) << e.name << i;
      EXPECT_EQ(a.size, b.size) << e.name << i;
      // Every element lies inside the profile and starts on a multiple of four.
      EXPECT_LE(uint64_t(a.offset) + a.size, e.size) << e.name << i;
      EXPECT_EQ(a.offset % 4, 0u) << e.name << i;
    }
    EXPECT_TRUE(p->Equals(copy.get())) << e.name;
  }
}

TEST_F(BuiltInLutProfilesTest, EachCodeOpensTheSameObjectAsItsLoader) {
  for (const Entry& e : Catalogue()) {
    if (std::strlen(e.name) != 4) continue;  // the two profiles without a code
    ZOLProfileRef byLoader(e.load(ctx));
    ZOLProfileRef byCode(MakeBuiltInProfile(ctx, Code(e.name)));
    // This compares addresses, not contents. Both references are still held here, so equal
    // addresses cannot come from memory that was freed and used again.
    EXPECT_EQ(byLoader.get(), byCode.get()) << e.name;
  }
}

// The u16 entries of a 'curv' tag.
std::vector<uint16_t> CurveEntries(ZOLProfile* p, const char* signature) {
  // An empty result stands for a missing tag, another type or a tag too short for its count. The
  // callers assert the number of entries first, so they stop before indexing.
  const ZOLProfileTagEntry* entry = p->FindTagEntry(Code(signature));
  if (!entry) return {};
  std::vector<uint8_t> bytes(entry->size);
  p->Read(entry->offset, bytes.size(), bytes.data());
  // The fixed part takes 12 bytes: the signature, four reserved bytes and the entry count at
  // offset 8.
  if (bytes.size() < 12 || BE32(bytes.data()) != Sig("curv")) return {};
  const uint32_t n = BE32(bytes.data() + 8);
  // The ull factor makes the product 64 bits wide, so a huge count cannot wrap and pass. For 1024
  // entries the tag needs 12 + 2048 = 2060 bytes.
  if (bytes.size() < 12 + 2ull * n) return {};
  std::vector<uint16_t> out(n);
  for (uint32_t k = 0; k < n; ++k) out[k] = BE16(bytes.data() + 12 + 2 * k);
  return out;
}

// Decodes one sRGB component: a straight line near black and a power curve above it. An input of
// 0.5 gives (0.555 / 1.055)^2.4, about 0.214.
double SRGBToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

TEST_F(BuiltInLutProfilesTest, SRGBCurvesFollowTheIECFormulaAtEveryEntry) {
  struct Case {
    Loader load;
    const char* tag;
  } cases[] = {{MakeBuiltInSRGBProfile, "rTRC"}, {MakeBuiltInSRGBProfile, "gTRC"},
               {MakeBuiltInSRGBProfile, "bTRC"}, {MakeBuiltInSGrayProfile, "kTRC"}};
  for (const Case& c : cases) {
    ZOLProfileRef p(c.load(ctx));
    const std::vector<uint16_t> entries = CurveEntries(p.get(), c.tag);
    ASSERT_EQ(entries.size(), 1024u) << c.tag;
    for (uint32_t k = 0; k < 1024; ++k) {
      // Entry k stands for the input k / 1023, so the last of the 1024 entries belongs to exactly
      // 1. The tolerance is one step of the 16-bit scale.
      const double expected = SRGBToLinear(k / 1023.0);
      EXPECT_NEAR(entries[k] / 65535.0, expected, 1.0 / 65535) << c.tag << " entry " << k;
    }
  }
}

TEST_F(BuiltInLutProfilesTest, DotGainCurvesPassThroughTheNamedToneValueAtHalfTint) {
  struct Case {
    const char* code;
    double gain;
  } cases[] = {{"DG10", 0.10}, {"DG15", 0.15}, {"DG20", 0.20}, {"DG25", 0.25}, {"DG30", 0.30}};
  for (const Case& c : cases) {
    ZOLProfileRef p(MakeBuiltInProfile(ctx, Code(c.code)));
    const std::vector<uint16_t> e = CurveEntries(p.get(), "kTRC");
    ASSERT_EQ(e.size(), 256u) << c.code;
    EXPECT_EQ(e.front(), 0) << c.code;
    EXPECT_EQ(e.back(), 65535) << c.code;
    // The curve may stay level but must never fall as the gray value rises.
    for (size_t k = 1; k < e.size(); ++k) EXPECT_GE(e[k], e[k - 1]) << c.code << k;
    // Gray 0.5 is a 50 % tint; its luminance, read between the entries 127 and 128, leaves the
    // apparent coverage 1 - Y = 50 % + the named gain.
    const double t = 0.5 * 255 - 127;
    // Here t is 127.5 - 127 = 0.5, the midpoint of the two entries. For DG20 the mean has to be
    // near 0.3 * 65535 = 19660.5, which leaves a coverage of 1 - 0.3 = 0.7.
    const double y = (e[127] + (e[128] - e[127]) * t) / 65535.0;
    EXPECT_NEAR(1.0 - y, 0.5 + c.gain, 2.0 / 65535) << c.code;
    // The dot gain shows over the whole tone range: darker than the linear ramp in between.
    for (uint32_t k : {32u, 64u, 192u, 224u}) EXPECT_LT(e[k] / 65535.0, k / 255.0) << c.code << k;
  }
}

#if ZOL_HAVE_LCMS2

// ---- the published definitions, independently of the generator --------------------------

struct V3 {
  // Holds whichever triple is in hand: device values, linear RGB, XYZ, Lab or cone responses. The
  // type does not tell them apart, so the order of the calls has to keep them straight.
  double v[3];
};

V3 Mul(const double m[3][3], const V3& x) {
  V3 r;
  for (int i = 0; i < 3; ++i) r.v[i] = m[i][0] * x.v[0] + m[i][1] * x.v[1] + m[i][2] * x.v[2];
  return r;
}

// Inverts by cofactors divided by the determinant, so the matrix must not be singular. The two
// arrays must also be distinct, since the input is still read while the output is filled.
void Inverse3(const double m[3][3], double out[3][3]) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Taking the indices cyclically builds the cofactor's sign into the order of the factors.
      // For i = 0 and j = 1 they are 2, 0, 1, 2, which gives m21 * m02 - m22 * m01, already
      // negated.
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
      out[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
    }
}

// The white of the profile connection space. It serves both as the target of the adaptation and as
// the reference of Lab, so a device white comes out as L 100 with a and b at 0.
const V3 kD50 = {{0.9642, 1.0, 0.8249}};

// XYZ of linear RGB for primaries (x, y) and a white; RGB (1, 1, 1) gives the white.
V3 PrimariesToXYZ(const double xy[3][2], const V3& white, const V3& rgb) {
  // Each column is the XYZ of one primary at luminance 1, with X = x / y and Z = (1 - x - y) / y.
  // For sRGB red, X is 0.64 / 0.33, about 1.94.
  double m[3][3], inv[3][3];
  for (int c = 0; c < 3; ++c) {
    m[0][c] = xy[c][0] / xy[c][1];
    m[1][c] = 1.0;
    m[2][c] = (1 - xy[c][0] - xy[c][1]) / xy[c][1];
  }
  Inverse3(m, inv);
  // Chromaticities leave the strength of each primary open. Solving m * s = white finds the three
  // strengths for which equal full amounts add up to the white.
  const V3 s = Mul(inv, white);
  V3 scaled = {{rgb.v[0] * s.v[0], rgb.v[1] * s.v[1], rgb.v[2] * s.v[2]}};
  return Mul(m, scaled);
}

// Bradford adaptation from D65 to D50.
V3 AdaptD65ToD50(const V3& xyz) {
  const double bradford[3][3] = {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367},
                                 {0.0389, -0.0685, 1.0296}};
  double inv[3][3];
  Inverse3(bradford, inv);
  // The chromaticity (0.3127, 0.3290) as XYZ at luminance 1: about (0.9505, 1, 1.0891).
  const V3 d65 = {{0.3127 / 0.3290, 1.0, (1 - 0.3127 - 0.3290) / 0.3290}};
  const V3 src = Mul(bradford, d65), dst = Mul(bradford, kD50), cone = Mul(bradford, xyz);
  V3 adapted;
  // Each response is scaled by the ratio of the two whites, so the D65 white itself lands exactly
  // on kD50.
  for (int i = 0; i < 3; ++i) adapted.v[i] = cone.v[i] * dst.v[i] / src.v[i];
  return Mul(inv, adapted);
}

// Rows are red, green and blue, each as chromaticity x and y; PrimariesToXYZ turns row c into
// column c.
const double kSRGB[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
const double kROMM[3][2] = {{0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}};

V3 LinearSRGBToD50(const V3& rgb) {
  const V3 d65 = {{0.3127 / 0.3290, 1.0, (1 - 0.3127 - 0.3290) / 0.3290}};
  // The colour is first built against its own white, D65, and then adapted. Building it against
  // D50 straight away would rescale the primaries instead, which gives other colours.
  return AdaptD65ToD50(PrimariesToXYZ(kSRGB, d65, rgb));
}

// Mirrors the curve through zero, because the extended encodings hold negative values: -0.5 gives
// about -0.214.
double ExtendedSRGBToLinear(double v) { return v < 0 ? -SRGBToLinear(-v) : SRGBToLinear(v); }

V3 Lab(const V3& xyz) {
  // Near black the cube root gives way to a straight line, which keeps the slope finite. The
  // switch lies at 216 / 24389, about 0.00886.
  auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  // Y needs no division, as the white's Y is 1.
  const double fx = f(xyz.v[0] / kD50.v[0]), fy = f(xyz.v[1]), fz = f(xyz.v[2] / kD50.v[2]);
  return {{116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)}};
}

// The definitions of the device encodings, device values as fractions of full scale.
V3 SRGBDevice(const V3& d) {
  return LinearSRGBToD50({{SRGBToLinear(d.v[0]), SRGBToLinear(d.v[1]), SRGBToLinear(d.v[2])}});
}
V3 ROMMDevice(const V3& d) {
  V3 l;
  // The two branches meet at 0.03125, which is 1/32: divided by 16 it is 1/512, and (1/32)^1.8 =
  // 2^-9 is 1/512 as well.
  for (int i = 0; i < 3; ++i) l.v[i] = d.v[i] < 0.03125 ? d.v[i] / 16 : std::pow(d.v[i], 1.8);
  // The ROMM primaries are defined against D50, so no adaptation follows.
  return PrimariesToXYZ(kROMM, kD50, l);
}
// e-sRGB 16-bit: code = (255 R' + 192) x 2^7.
V3 ESRGBDevice(const V3& d) {
  // Solves the code formula for R'. Black is code 192 * 128 = 24576, or 0.375 of full scale, and
  // white is 447 * 128 = 57216, or about 0.873. Lower device values decode to negative components,
  // hence the extended curve.
  V3 l;
  for (int i = 0; i < 3; ++i)
    l.v[i] = ExtendedSRGBToLinear((d.v[i] * 65535 / 128 - 192) / 255);
  return LinearSRGBToD50(l);
}
// scRGB over [-4, 4).
V3 SCRGBDevice(const V3& d) {
  // The values are already linear, so no curve is applied. Device 0.5 is black and 0.625 is white,
  // since 8 * 0.625 - 4 = 1.
  return LinearSRGBToD50({{8 * d.v[0] - 4, 8 * d.v[1] - 4, 8 * d.v[2] - 4}});
}
// sYCC (chroma scale 1) and e-sYCC (chroma at half scale), BT.601 luma weights.
V3 YCCDevice(const V3& d, double scale, double zero) {
  // The zero point is the device value of neutral chroma. It is subtracted before scaling, so that
  // a neutral stays neutral at either scale.
  const double y = d.v[0], cb = scale * (d.v[1] - zero), cr = scale * (d.v[2] - zero);
  // The factors follow from the luma weights: 1.402 is 2 * (1 - 0.299) and 1.772 is 2 * (1 -
  // 0.114). Strong chroma can push a component below 0 or above 1, which the extended curve
  // accepts.
  const double r = y + 1.402 * cr;
  const double g = y - 0.344136 * cb - 0.714136 * cr;
  const double b = y + 1.772 * cb;
  return LinearSRGBToD50({{ExtendedSRGBToLinear(r), ExtendedSRGBToLinear(g), ExtendedSRGBToLinear(b)}});
}

// The bytes go away when this function returns. That works because Little CMS takes its own copy
// of a memory block opened for reading. The caller closes the handle.
cmsHPROFILE OpenInLittleCMS(ZOLProfile* p) {
  const std::vector<uint8_t> bytes = BytesOf(p);
  return cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
}

TEST_F(BuiltInLutProfilesTest, LittleCMSOpensEveryProfileWithItsSpacesAndDescription) {
  for (const Entry& e : Catalogue()) {
    ZOLProfileRef p(e.load(ctx));
    cmsHPROFILE h = OpenInLittleCMS(p.get());
    ASSERT_NE(h, nullptr) << e.name;
    EXPECT_EQ(uint32_t(cmsGetColorSpace(h)), Code(e.space)) << e.name;
    EXPECT_EQ(uint32_t(cmsGetDeviceClass(h)), Code(e.deviceClass)) << e.name;
    EXPECT_EQ(uint32_t(cmsGetPCS(h)), Code("XYZ ")) << e.name;
    // Rebuilds the decimal version from the header bits: 0x02400000 gives 2 + 4 / 10 = 2.4.
    EXPECT_NEAR(cmsGetProfileVersion(h), (e.version >> 24) + ((e.version >> 20) & 0xF) / 10.0, 1e-6)
        << e.name;
    char text[256] = {};
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
    EXPECT_STREQ(text, e.description) << e.name;
    EXPECT_TRUE(cmsIsIntentSupported(h, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT)) << e.name;
    cmsCloseProfile(h);
  }
}

// Little CMS's Lab of device colours against the Lab of the published definition. The
// tolerance, CIE 1976 delta E 0.5, covers the sampled curves, the s15Fixed16 matrices and
// the 16-bit tables.
constexpr double kDeltaE = 0.5;

struct Colour {
  double device[3];
};

// The definition is a plain function with a separate argument, so a lambda that captures nothing
// can be passed and still reach the data of its case.
void ExpectLabOfDefinition(cmsHPROFILE h, cmsUInt32Number format, const char* name,
                           V3 (*definition)(const V3&, const void*), const void* arg,
                           const std::vector<Colour>& colours) {
  // With no white given, Little CMS uses D50 for this Lab profile, the same reference as in Lab
  // above.
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  // Without optimisation Little CMS keeps the profile's own curves and tables. Otherwise it may
  // resample them into a grid, whose error would count against the profile.
  cmsHTRANSFORM t = cmsCreateTransform(h, format, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  ASSERT_NE(t, nullptr) << name;
  for (const Colour& c : colours) {
    // Both callers describe the input as 32-bit floats, so the doubles are narrowed here; the Lab
    // result comes back in doubles.
    const float in[3] = {float(c.device[0]), float(c.device[1]), float(c.device[2])};
    cmsCIELab out;
    cmsDoTransform(t, in, &out, 1);
    const V3 expected = Lab(definition({{c.device[0], c.device[1], c.device[2]}}, arg));
    // CIE 1976 delta E is the straight-line distance between two Lab points.
    const double dE = std::sqrt(std::pow(out.L - expected.v[0], 2) +
                                std::pow(out.a - expected.v[1], 2) +
                                std::pow(out.b - expected.v[2], 2));
    EXPECT_LT(dE, kDeltaE) << name << " at (" << c.device[0] << ", " << c.device[1] << ", "
                           << c.device[2] << "): Little CMS " << out.L << " " << out.a << " "
                           << out.b << ", definition " << expected.v[0] << " " << expected.v[1]
                           << " " << expected.v[2];
  }
  cmsDeleteTransform(t);
  // The profile under test stays open here, because the caller opened it and closes it.
  cmsCloseProfile(lab);
}

TEST_F(BuiltInLutProfilesTest, RGBProfilesGiveTheLabOfTheirPublishedDefinitions) {
  using Definition = V3 (*)(const V3&);
  struct Case {
    const char* name;
    Loader load;
    Definition definition;
    std::vector<Colour> colours;
  };
  // Device values for the encodings whose range is 0 to 1: mixed tones, the three primaries, a mid
  // gray, white and a very dark red and green beside strong blue.
  const std::vector<Colour> unitCube = {{{0.2, 0.5, 0.8}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}},
                                        {{0.5, 0.5, 0.5}}, {{0.05, 0.02, 0.9}}, {{1, 1, 1}},
                                        {{0.9, 0.7, 0.1}}};
  // scRGB device values for linear 0.1 .. 1.0 and beyond the sRGB gamut.
  auto sc = [](double r, double g, double b) { return Colour{{(r + 4) / 8, (g + 4) / 8, (b + 4) / 8}}; };
  // The helper sc inverts SCRGBDevice: linear 0.2 becomes 4.2 / 8 = 0.525, and 8 * 0.525 - 4 is
  // 0.2 again. The e-sRGB samples, from 0.38 to 0.7, lie between that encoding's black at 0.375
  // and its white near 0.873.
  const std::vector<Case> cases = {
      {"sRGB", MakeBuiltInSRGBProfile, SRGBDevice, unitCube},
      {"rRGB", MakeBuiltInROMMRGBProfile, ROMMDevice, unitCube},
      {"esRG", MakeBuiltInESRGBProfile, ESRGBDevice,
       {{{0.5, 0.5, 0.5}}, {{0.45, 0.6, 0.7}}, {{0.4, 0.38, 0.5}}, {{0.7, 0.7, 0.7}},
        {{0.5, 0.4, 0.6}}, {{0.6, 0.5, 0.45}}}},
      {"scF4", MakeBuiltInScRGBProfile, SCRGBDevice,
       {sc(0.2, 0.5, 0.8), sc(1, 1, 1), sc(0.5, 0.5, 0.5), sc(1.2, 0.3, 0.1), sc(0.9, 0.6, 0.4)}},
  };
  for (const Case& c : cases) {
    ZOLProfileRef p(c.load(ctx));
    cmsHPROFILE h = OpenInLittleCMS(p.get());
    ASSERT_NE(h, nullptr) << c.name;
    // The address of the case travels as the untyped argument and the lambda casts it back, so the
    // type named there has to match what is passed.
    ExpectLabOfDefinition(
        h, TYPE_RGB_FLT, c.name,
        [](const V3& d, const void* arg) { return static_cast<const Case*>(arg)->definition(d); },
        &c, c.colours);
    cmsCloseProfile(h);
  }
}

TEST_F(BuiltInLutProfilesTest, YCCProfilesGiveTheLabOfTheirPublishedDefinitions) {
  struct Case {
    const char* name;
    Loader load;
    double scale;  // chroma: 1 sYCC, 2 e-sYCC (half-scale chroma)
    double zero;   // 2^(N-1) / (2^N - 1)
  };
  // Neutral chroma is not exactly one half: 128 / 255 is about 0.50196, while 32768 / 65535 is
  // about 0.50001. The two e-sYCC rows differ in just this zero point.
  const Case cases[] = {
      {"sYC8", MakeBuiltInSYCC8Profile, 1.0, 128.0 / 255},
      {"sYCC 16-bit", MakeBuiltInSYCC16Profile, 1.0, 32768.0 / 65535},
      {"esY8", MakeBuiltInESYCC8Profile, 2.0, 128.0 / 255},
      {"e-sYCC converter", MakeBuiltInESYCC8ConverterProfile, 2.0, 32768.0 / 65535},
  };
  // Neutrals, skin and sky tones, and saturated colours; for e-sYCC chroma at half scale.
  for (const Case& c : cases) {
    std::vector<Colour> colours;
    // Rows hold luma and the two chroma values centred on zero. Storing them divides chroma by the
    // scale and adds the zero point, the reverse of YCCDevice: with scale 2, 0.12 is stored as
    // 0.06 above zero and read back as 0.12.
    const double ycc[][3] = {{0.5, 0, 0}, {1, 0, 0}, {0.6, -0.1, 0.12}, {0.55, 0.15, -0.1},
                             {0.3, 0.2, 0.3}, {0.7, -0.3, -0.05}, {0.2, 0.0, 0.0}};
    for (const auto& v : ycc)
      colours.push_back({{v[0], c.zero + v[1] / c.scale, c.zero + v[2] / c.scale}});
    ZOLProfileRef p(c.load(ctx));
    cmsHPROFILE h = OpenInLittleCMS(p.get());
    ASSERT_NE(h, nullptr) << c.name;
    // The format is put together from its parts: three channels of 32-bit floats, marked as YCbCr.
    // The mark matters, because Little CMS refuses a transform whose format names another colour
    // space than the profile.
    ExpectLabOfDefinition(
        h, FLOAT_SH(1) | COLORSPACE_SH(PT_YCbCr) | CHANNELS_SH(3) | BYTES_SH(4), c.name,
        [](const V3& d, const void* arg) {
          const Case* k = static_cast<const Case*>(arg);
          return YCCDevice(d, k->scale, k->zero);
        },
        &c, colours);
    cmsCloseProfile(h);
  }
}

TEST_F(BuiltInLutProfilesTest, TheTwoESYCCProfilesDifferOnlyInTheirTables) {
  ZOLProfileRef coded(MakeBuiltInESYCC8Profile(ctx));
  ZOLProfileRef converter(MakeBuiltInESYCC8ConverterProfile(ctx));
  // Two separate objects are required first; otherwise the comparisons of tags below would set a
  // profile against itself.
  ASSERT_NE(coded.get(), converter.get());
  ASSERT_EQ(coded->TagCount(), converter->TagCount());
  for (uint32_t i = 0; i < coded->TagCount(); ++i) {
    EXPECT_EQ(coded->TagTable()[i].signature, converter->TagTable()[i].signature) << i;
    EXPECT_EQ(coded->TagTable()[i].size, converter->TagTable()[i].size) << i;
  }
  // The checksums show that the table contents differ while the description, the same text in
  // both, does not. The other tags are compared by signature and size.
  EXPECT_NE(coded->GetTagCRC(Code("A2B0")), converter->GetTagCRC(Code("A2B0")));
  EXPECT_EQ(coded->GetTagCRC(Code("desc")), converter->GetTagCRC(Code("desc")));
}

// ---- the simulations ----------------------------------------------------------------------

// Linear sRGB to cone responses through the Smith-Pokorny fundamentals.
V3 Cones(const V3& linear) {
  // The rows give the L, M and S responses. The first two add up to almost exactly Y, and S
  // depends on Z alone.
  const double sp[3][3] = {{0.15514, 0.54312, -0.03286}, {-0.15514, 0.45684, 0.03286},
                           {0, 0, 0.00801}};
  const V3 d65 = {{0.3127 / 0.3290, 1.0, (1 - 0.3127 - 0.3290) / 0.3290}};
  // The cone matrix takes XYZ as seen under D65, so the adaptation to D50 is left out here.
  return Mul(sp, PrimariesToXYZ(kSRGB, d65, linear));
}

// The inverse of SRGBToLinear: the switch at 0.0031308 corresponds to 0.0031308 * 12.92, about
// 0.04045 on the encoded side.
double LinearToSRGB(double l) {
  return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
}

// sRGB through the profile and back out of it: the dichromat's sRGB.
struct SimulationTransform {
  // The object owns both handles and releases them once, so it is used in place and not copied.
  cmsHPROFILE h;
  cmsHTRANSFORM t;
  explicit SimulationTransform(ZOLProfile* p) {
    h = OpenInLittleCMS(p);
    // The same profile stands at both ends, so a colour goes through its A2B0 table into the
    // connection space and back through its B2A0 table. If opening or creation fails, t is null,
    // and the caller must check it before applying the transform.
    t = h ? cmsCreateTransform(h, TYPE_RGB_DBL, h, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                               cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE)
          : nullptr;
  }
  ~SimulationTransform() {
    if (t) cmsDeleteTransform(t);
    if (h) cmsCloseProfile(h);
  }
  V3 operator()(const V3& in) const {
    V3 out;
    // The format means three doubles per colour, which is just how a V3 is laid out.
    cmsDoTransform(t, in.v, out.v, 1);
    return out;
  }
};

double Distance(const V3& a, const V3& b) {
  return std::sqrt(std::pow(a.v[0] - b.v[0], 2) + std::pow(a.v[1] - b.v[1], 2) +
                   std::pow(a.v[2] - b.v[2], 2));
}

TEST_F(BuiltInLutProfilesTest, SimulationsKeepNeutralsAndCollapseTheirConfusionAxis) {
  struct Case {
    const char* name;
    Loader load;
    // The number picks the row of the cone matrix, and so the column of its inverse, that belongs
    // to the missing cone.
    int lostCone;  // 0 L (protanopia), 1 M (deuteranopia)
  } cases[] = {{"cbpr", MakeBuiltInProtanopiaProfile, 0},
               {"cbde", MakeBuiltInDeuteranopiaProfile, 1}};
  for (const Case& c : cases) {
    ZOLProfileRef p(c.load(ctx));
    SimulationTransform simulate(p.get());
    ASSERT_NE(simulate.t, nullptr) << c.name;
    // Neutrals stay themselves, within 1/200 of full scale.
    for (double g : {0.0, 0.1, 0.3, 0.5, 0.8, 1.0}) {
      const V3 out = simulate({{g, g, g}});
      for (double v : out.v) EXPECT_NEAR(v, g, 0.005) << c.name << " gray " << g;
    }
    // Colours that differ only in the lost cone's response look alike: step along the linear
    // RGB direction that changes that cone alone.
    double toCones[3][3], fromCones[3][3];
    for (int k = 0; k < 3; ++k) {
      V3 unit = {{0, 0, 0}};
      unit.v[k] = 1;
      // Cones is linear, so its results for the three unit vectors are the columns of its matrix.
      const V3 col = Cones(unit);
      for (int r = 0; r < 3; ++r) toCones[r][k] = col.v[r];
    }
    Inverse3(toCones, fromCones);
    // Multiplied by toCones, this column gives 1 for the lost cone and 0 for the other two, so a
    // step along it leaves those two responses unchanged.
    V3 axis = {{fromCones[0][c.lostCone], fromCones[1][c.lostCone], fromCones[2][c.lostCone]}};
    // Dividing by the largest component limits the step to 0.12 in each linear channel. With base
    // values from 0.2 to 0.5, the pair stays between 0.08 and 0.62, inside the sRGB range.
    const double norm = std::max({std::fabs(axis.v[0]), std::fabs(axis.v[1]), std::fabs(axis.v[2])});
    for (const V3& base : {V3{{0.35, 0.3, 0.25}}, V3{{0.5, 0.45, 0.2}}, V3{{0.3, 0.35, 0.5}}}) {
      V3 a, b;
      for (int i = 0; i < 3; ++i) {
        a.v[i] = LinearToSRGB(base.v[i] - 0.12 * axis.v[i] / norm);
        b.v[i] = LinearToSRGB(base.v[i] + 0.12 * axis.v[i] / norm);
      }
      // Without this check the next expectation could pass merely because the two inputs were
      // nearly equal.
      ASSERT_GT(Distance(a, b), 0.1) << c.name << ": the pair must differ for normal vision";
      // Distances are taken in encoded sRGB. Inputs more than 0.1 apart must come out less than
      // 0.01 apart, so at least nine tenths of the difference has to vanish.
      EXPECT_LT(Distance(simulate(a), simulate(b)), 0.01) << c.name;
    }
    // Red and green, which the dichromat confuses, move; blue, on the preserved plane, stays.
    EXPECT_GT(Distance(simulate({{0.8, 0.2, 0.2}}), V3{{0.8, 0.2, 0.2}}), 0.1) << c.name;
    const V3 blue = simulate({{0, 0, 1}});
    EXPECT_LT(Distance(blue, V3{{0, 0, 1}}), 0.01) << c.name;
  }
}

#endif  // ZOL_HAVE_LCMS2

}  // namespace
}  // namespace zol
