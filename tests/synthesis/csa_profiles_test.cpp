// Profiles from PostScript CIE-based colour space records: the form and class each kind of
// space gives, what the forms write, the naming, the absolute intent, the decode procedures and
// the refusals of records that point at nothing or would overflow a table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/exception.h"
#include "core/string.h"
#include "profile/profile.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/profile_bytes.h"
#include "synthesis/csa_procs.h"
#include "synthesis/csa_profiles.h"
#include "synthesis/csa_spaces.h"
#include "synthesis/made_profile.h"
#include "transform/colour_math.h"

namespace zoltest {
namespace {

using csa::Space;
using zol::FourCC;

class CSAProfiles : public ContextTest {
 protected:
  // The profile made from the record, or its failure code.
  uint32_t Make(const ZOLCSADescriptor* record, uint32_t intent, std::vector<uint8_t>* bytes,
                zol::ZOLString* description = nullptr) {
    zol::ZOLProfile* p = reinterpret_cast<zol::ZOLProfile*>(0x1234);
    const uint32_t status = zol::MakeCalCSA(ctx, &p, record, intent, description);
    if (status != 0) {
      EXPECT_EQ(p, nullptr);
      return status;
    }
    zol::ZOLProfileRef held(p);
    *bytes = MadeProfile(p).bytes;
    return 0;
  }
  MadeProfile MakeOK(const Space& s, uint32_t intent = 1) {
    csa::Record record(s);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(Make(record.ptr(), intent, &bytes), 0u) << s.name;
    return MadeProfile(bytes);
  }
};

// A record's grid made too large for the one-byte grid field of a lut: 256 points a side.
Space Grid256Table() {
  Space s = csa::RGBLabTable(9, 0, csa::kD50);
  s.name = "DEF RGB table of Lab, grid 256";
  s.grid = {256, 256, 256};
  s.table = csa::FillTable(3, 256, [](const double* in) { return csa::EncodeLab(csa::LabOf(csa::RGBToXYZ(in), csa::kD65)); });
  return s;
}

Space WithGridOverride(Space s, uint32_t g) {
  s.gridOverride = g;
  s.name += ", grid override " + std::to_string(g);
  return s;
}

Space WithPrecision(Space s, uint32_t p) {
  s.precision = p;
  s.name += ", precision " + std::to_string(p);
  return s;
}

TEST_F(CSAProfiles, EachSpaceGivesItsFormAndClass) {
  struct Case {
    Space space;
    const char* deviceClass;
    const char* colorSpace;
    const char* pcs;
    std::vector<const char*> tags;  // in table order
    const char* lutType;            // of A2B0, when there is one
    uint32_t grid;
  };
  const std::vector<const char*> matrix = {"cprt", "wtpt", "rTRC", "gTRC", "bTRC", "rXYZ", "gXYZ", "bXYZ", "desc"};
  const std::vector<const char*> table = {"cprt", "wtpt", "A2B0", "desc"};
  const std::vector<Case> cases = {
      {csa::RGBByLMN(), "mntr", "RGB ", "XYZ ", matrix, nullptr, 0},
      {csa::RGBByABC(), "mntr", "RGB ", "XYZ ", matrix, nullptr, 0},
      {csa::RGBWithLMNOffsets(), "mntr", "RGB ", "XYZ ", matrix, nullptr, 0},
      {csa::ThreeColour(), "scnr", "3CLR", "XYZ ", matrix, nullptr, 0},
      {csa::ScaledXYZ(), "scnr", "XYZ ", "XYZ ", matrix, nullptr, 0},
      {csa::GrayA(), "prtr", "GRAY", "XYZ ", {"cprt", "wtpt", "kTRC", "desc"}, nullptr, 0},
      // The default RangeLMN cuts f values above 1: such points are not compared.
      {csa::StandardLab(csa::kD50, 128, false), "spac", "Lab ", "Lab ", {"cprt", "wtpt", "A2B0", "B2A0", "desc"}, "mft1", 2},
      {csa::StandardLab(csa::kD65, 128, true), "spac", "Lab ", "Lab ", {"cprt", "wtpt", "A2B0", "B2A0", "desc"}, "mft1", 2},
      {csa::StandardLab(csa::kD50, 100, true), "scnr", "Lab ", "Lab ", table, "mft1", 2},
      // With the default RangeLMN the narrow space is compared at every point, and L* 100
      // with a* 100 is cut: not a Lab space, but a sampled three-colour one.
      {csa::StandardLab(csa::kD50, 100, false), "scnr", "3CLR", "Lab ", table, "mft1", 33},
      {csa::RGBLabTable(9, 0, csa::kD50), "scnr", "RGB ", "Lab ", table, "mft1", 9},
      {csa::RGBLabTable(9, 2, csa::kD65), "scnr", "RGB ", "Lab ", table, "mft2", 9},
      {csa::RGBXYZTable(9), "scnr", "RGB ", "XYZ ", table, "mft2", 9},
      {csa::RGBDeviceTable(9), "scnr", "RGB ", "Lab ", table, "mft1", 33},
      {WithPrecision(csa::RGBDeviceTable(9), 2), "scnr", "RGB ", "Lab ", table, "mft2", 33},
      {WithGridOverride(csa::RGBDeviceTable(9), 2), "scnr", "RGB ", "Lab ", table, "mft1", 33},
      {WithGridOverride(csa::RGBDeviceTable(9), 3), "scnr", "RGB ", "Lab ", table, "mft1", 3},
      {WithGridOverride(csa::RGBDeviceTable(9), 64), "scnr", "RGB ", "Lab ", table, "mft1", 64},
      {WithGridOverride(csa::RGBDeviceTable(9), 65), "scnr", "RGB ", "Lab ", table, "mft1", 33},
      {csa::YCCTable(9), "scnr", "YCbr", "Lab ", table, "mft1", 33},
      {csa::CMYKLabTable(5, 0), "scnr", "CMYK", "Lab ", table, "mft1", 5},
      {csa::CMYKLabTable(5, 2), "scnr", "CMYK", "Lab ", table, "mft2", 5},
      {csa::CMYKDeviceTable(5, 0, 0), "scnr", "CMYK", "Lab ", table, "mft1", 11},
      {csa::CMYKDeviceTable(5, 0, 2), "scnr", "CMYK", "Lab ", table, "mft1", 11},
      {csa::CMYKDeviceTable(5, 2, 17), "scnr", "CMYK", "Lab ", table, "mft2", 17},
      {csa::CMYKDeviceTable(5, 0, 65), "scnr", "CMYK", "Lab ", table, "mft1", 11},
      // The lut grid field is one byte: a larger table is sampled, not copied.
      {Grid256Table(), "scnr", "RGB ", "Lab ", table, "mft1", 33},
  };
  for (const Case& c : cases) {
    const MadeProfile m = MakeOK(c.space);
    if (m.bytes.empty()) continue;
    const std::string& name = c.space.name;
    EXPECT_EQ(SigText(m.HeaderU32(12)), c.deviceClass) << name;
    EXPECT_EQ(SigText(m.HeaderU32(16)), c.colorSpace) << name;
    EXPECT_EQ(SigText(m.HeaderU32(20)), c.pcs) << name;
    EXPECT_EQ(m.HeaderU32(8), 0x02100000u) << name;
    std::vector<std::string> got, want(c.tags.begin(), c.tags.end());
    for (uint32_t s : m.Signatures()) got.push_back(SigText(s));
    EXPECT_EQ(got, want) << name;
    if (c.lutType) {
      const uint32_t a2b0 = FourCC("A2B0");
      EXPECT_EQ(SigText(m.U32(a2b0, 0)), c.lutType) << name;
      EXPECT_EQ(m.U8(a2b0, 8), c.space.Inputs()) << name;
      EXPECT_EQ(m.U8(a2b0, 9), 3u) << name;
      EXPECT_EQ(m.U8(a2b0, 10), c.grid) << name;
    }
  }
}

// Offset of the CLUT of an 'mft1'/'mft2' element, and the bytes per value.
struct LutLayout {
  uint32_t clut, bytes, inputEntries;
};
LutLayout Layout(const MadeProfile& m, uint32_t sig) {
  const bool mft2 = m.U32(sig, 0) == FourCC("mft2");
  const uint32_t n = m.U8(sig, 8);
  const uint32_t entries = mft2 ? m.U16(sig, 48) : 256;
  const uint32_t bytes = mft2 ? 2 : 1;
  return {(mft2 ? 52u : 48u) + n * entries * bytes, bytes, entries};
}

TEST_F(CSAProfiles, CopiedTablesKeepTheRecordsBytesInTheirEncoding) {
  struct Case {
    Space space;
    uint32_t scale;  // each table byte becomes b x scale (1: as it is)
  };
  for (const Case& c : {Case{csa::RGBLabTable(9, 0, csa::kD50), 1}, Case{csa::RGBLabTable(9, 2, csa::kD50), 256},
                        Case{csa::RGBXYZTable(9), 257}, Case{csa::CMYKLabTable(5, 2), 256}}) {
    const MadeProfile m = MakeOK(c.space);
    const uint32_t sig = FourCC("A2B0");
    const LutLayout l = Layout(m, sig);
    ASSERT_EQ(l.bytes, c.scale == 1 ? 1u : 2u) << c.space.name;
    for (size_t k = 0; k < c.space.table.size(); ++k) {
      const uint32_t at = l.clut + uint32_t(k) * l.bytes;
      const uint32_t v = l.bytes == 1 ? m.U8(sig, at) : m.U16(sig, at);
      ASSERT_EQ(v, c.space.table[k] * c.scale) << c.space.name << " value " << k;
    }
    // The input curves carry DecodeDEF(G): round(s 65535) of its samples.
    const double* r = c.space.InputRange(0);
    for (uint32_t k : {0u, 51u, 128u, 255u}) {
      const Space& s = c.space;
      const double x = r[0] + k / 255.0 * (r[1] - r[0]);
      const double want = s.decodeDEFG[0].Identity() ? x : s.decodeDEFG[0].f(x);
      const uint32_t got = l.bytes == 1 ? m.U8(sig, 48 + k) : m.U16(sig, 52 + 2 * k);
      if (l.bytes == 1)
        EXPECT_EQ(got, uint32_t(std::lround(want * 255))) << s.name << " input " << k;
      else
        EXPECT_EQ(got, uint32_t(std::lround(want * 65535))) << s.name << " input " << k;
    }
  }
}

TEST_F(CSAProfiles, NarrowLabRangesBecomeClampCurvesOfAnIdentityTable) {
  const MadeProfile m = MakeOK(csa::StandardLab(csa::kD50, 100, true));
  const uint32_t sig = FourCC("A2B0");
  // Input tables of 'mft1': L*, a*, b* of 256 bytes each; a* and b* held to 28..228.
  EXPECT_EQ(m.U8(sig, 48 + 0), 0u);
  EXPECT_EQ(m.U8(sig, 48 + 255), 255u);
  for (uint32_t channel : {1u, 2u}) {
    EXPECT_EQ(m.U8(sig, 48 + 256 * channel + 0), 28u);
    EXPECT_EQ(m.U8(sig, 48 + 256 * channel + 100), 100u);
    EXPECT_EQ(m.U8(sig, 48 + 256 * channel + 255), 228u);
  }
  // The grid of two points a side maps each node to itself.
  EXPECT_EQ(m.U8(sig, 48 + 768 + 0), 0u);
  EXPECT_EQ(m.U8(sig, 48 + 768 + 3 * 7 + 0), 255u);
}

// The rXYZ, gXYZ, bXYZ and wtpt values as doubles.
std::array<double, 3> XYZOf(const MadeProfile& m, const char* sig) {
  std::array<double, 3> v{};
  const uint32_t tag = uint32_t(sig[0]) << 24 | uint32_t(sig[1]) << 16 | uint32_t(sig[2]) << 8 | uint32_t(sig[3]);
  for (int k = 0; k < 3; ++k) v[k] = int32_t(m.U32(tag, 8 + 4 * k)) / 65536.0;
  return v;
}

TEST_F(CSAProfiles, MatrixFormsCarryTheDecodesOverTheirDivisorsAndTheAdaptedColorants) {
  // DecodeLMN reaching 0.5: the tone curves reach 1 and the colorants are halved instead.
  Space halved = csa::RGBByLMN();
  for (auto& d : halved.decodeLMN) d = {"{2.2 exp 0.5 mul}", [](double x) { return 0.5 * std::pow(x, 2.2); }};
  const MadeProfile full = MakeOK(csa::RGBByLMN());
  const MadeProfile half = MakeOK(halved);
  zol::ICC3by4Matrix adapt;
  ASSERT_TRUE(zol::ComputeBradfordAdaptation(&adapt, csa::kD65[0], csa::kD65[1], csa::kD65[2], 0.964202880859375,
                                             1.0, 0.82489013671875));
  const char* colorants[3] = {"rXYZ", "gXYZ", "bXYZ"};
  for (int c = 0; c < 3; ++c) {
    double primary[3] = {csa::kSRGBPrimaries[3 * c], csa::kSRGBPrimaries[3 * c + 1], csa::kSRGBPrimaries[3 * c + 2]};
    adapt.ApplyToVector(primary);
    const auto f = XYZOf(full, colorants[c]), h = XYZOf(half, colorants[c]);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(f[k], primary[k], 2.0 / 65536) << colorants[c];
      EXPECT_NEAR(h[k], 0.5 * primary[k], 2.0 / 65536) << colorants[c];
    }
  }
  for (const MadeProfile* m : {&full, &half}) {
    const uint32_t trc = FourCC("gTRC");
    ASSERT_EQ(m->U32(trc, 8), 256u);
    for (uint32_t i : {0u, 64u, 128u, 255u})
      EXPECT_EQ(m->U16(trc, 12 + 2 * i), uint16_t(std::pow(i / 255.0, 2.2) * 65535 + 0.5)) << i;
  }
  // DecodeLMN offsets (x - min) move in front of MatrixABC: the curves start at the black
  // lift, 0.03 of the white through the inverse of the primaries, over the divisor 1.03.
  const MadeProfile lifted = MakeOK(csa::RGBWithLMNOffsets());
  const uint32_t red = FourCC("rTRC");
  EXPECT_NEAR(lifted.U16(red, 12) / 65535.0, 0.03 / 1.03, 2e-4);
  EXPECT_EQ(lifted.U16(red, 12 + 2 * 255), 65535u);

  // A decode that never rises above 0.1 cannot carry a tone curve: the space is sampled.
  Space dim = csa::RGBByLMN();
  for (auto& d : dim.decodeLMN) d = {"{0.05 mul}", [](double x) { return 0.05 * x; }};
  const MadeProfile sampled = MakeOK(dim);
  EXPECT_EQ(SigText(sampled.HeaderU32(20)), "Lab ");
  EXPECT_NE(sampled.Find(FourCC("A2B0")), nullptr);
}

TEST_F(CSAProfiles, TheGrayCurveIsTheYOfTheSpaceOverItsWhite) {
  const Space s = csa::GrayA();
  const MadeProfile m = MakeOK(s);
  const uint32_t sig = FourCC("kTRC");
  ASSERT_EQ(m.U32(sig, 8), 256u);
  for (uint32_t i : {0u, 1u, 100u, 255u})
    EXPECT_EQ(m.U16(sig, 12 + 2 * i), uint16_t(std::pow(i / 255.0, 1.8) * 65535 + 0.5)) << i;
}

TEST_F(CSAProfiles, TheAbsoluteIntentMakesTheBrightestColourTheWhite) {
  // A D50 white, but primaries that add up to D65: the brightest colour is D65.
  Space s = csa::RGBByLMN();
  s.white = csa::kD50;
  const MadeProfile relative = MakeOK(s, 1);
  const MadeProfile absolute = MakeOK(s, 3);
  auto sum = [](const MadeProfile& m) {
    std::array<double, 3> t{0, 0, 0};
    for (const char* c : {"rXYZ", "gXYZ", "bXYZ"}) {
      const auto v = XYZOf(m, c);
      for (int k = 0; k < 3; ++k) t[k] += v[k];
    }
    return t;
  };
  const auto wtptRelative = XYZOf(relative, "wtpt"), wtptAbsolute = XYZOf(absolute, "wtpt");
  const auto sumRelative = sum(relative), sumAbsolute = sum(absolute);
  const double d50[3] = {0.964202880859375, 1.0, 0.82489013671875};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(wtptRelative[k], d50[k], 1.0 / 32768);
    EXPECT_NEAR(wtptAbsolute[k], csa::kD65[k], 1.0 / 32768);
    EXPECT_NEAR(sumRelative[k], csa::kD65[k], 4.0 / 65536);
    EXPECT_NEAR(sumAbsolute[k], d50[k], 4.0 / 65536);
  }
  EXPECT_EQ(absolute.HeaderU32(64), 3u);
  // The brightest of a Lab space is its L* 100 (through the sampled DecodeLMN).
  const MadeProfile lab = MakeOK(csa::StandardLab(csa::kD65, 128, true), 3);
  const auto w = XYZOf(lab, "wtpt");
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(w[k], csa::kD65[k], 1e-4);
}

// The profile bytes with the last tag dropped from the table and the data, as the writer would
// have made them without it.
std::vector<uint8_t> WithoutLastTag(const MadeProfile& m) {
  const MadeProfile::Entry last = m.table.back();
  std::vector<uint8_t> b(m.bytes.begin(), m.bytes.begin() + last.offset);
  const uint32_t n = uint32_t(m.table.size()) - 1;
  b.erase(b.begin() + 132 + 12 * n, b.begin() + 132 + 12 * (n + 1));
  auto put = [&](uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  put(0, uint32_t(b.size()));
  put(128, n);
  for (uint32_t i = 0; i < n; ++i) put(132 + 12 * i + 4, m.table[i].offset - 12);
  return b;
}

TEST_F(CSAProfiles, AProfileWithoutADescriptionIsNamedByTheChecksumOfItsBytes) {
  for (const Space& s : {csa::RGBByLMN(), csa::CMYKDeviceTable(5, 0, 0)}) {
    const MadeProfile first = MakeOK(s);
    const MadeProfile again = MakeOK(s);
    ASSERT_FALSE(first.table.empty());
    EXPECT_EQ(SigText(first.table.back().signature), "desc");
    const std::vector<uint8_t> unnamed = WithoutLastTag(first);
    zol::ZOLCrc32 crc;
    crc.Update(unnamed.data(), int64_t(unnamed.size()));
    EXPECT_EQ(first.DescASCII(FourCC("desc")), "Profile " + std::to_string(crc.Value()) + " from PostScript CSA")
        << s.name;
    // The same record on the same day: the same bytes.
    EXPECT_EQ(first.bytes, again.bytes) << s.name;
    // The header date carries no time.
    EXPECT_EQ(first.bytes[30] | first.bytes[31] | first.bytes[32] | first.bytes[33] | first.bytes[34] | first.bytes[35], 0);
  }
  const MadeProfile other = MakeOK(csa::RGBByABC());
  EXPECT_NE(other.DescASCII(FourCC("desc")), MakeOK(csa::RGBByLMN()).DescASCII(FourCC("desc")));

  // A description with an ASCII form names the profile; one with only a Unicode form does not.
  csa::Record record(csa::RGBByLMN());
  zol::ZOLStringRef named(zol::CreateString(ctx, "Document RGB", nullptr));
  zol::ZOLStringRef unicode(zol::CreateString(ctx, nullptr, u"Dokument-RGB \u00e4"));
  std::vector<uint8_t> a, b;
  ASSERT_EQ(Make(record.ptr(), 1, &a, named.get()), 0u);
  ASSERT_EQ(Make(record.ptr(), 1, &b, unicode.get()), 0u);
  EXPECT_EQ(MadeProfile(a).DescASCII(FourCC("desc")), "Document RGB");
  EXPECT_EQ(MadeProfile(b).DescASCII(FourCC("desc")), MakeOK(csa::RGBByLMN()).DescASCII(FourCC("desc")));
}

TEST_F(CSAProfiles, ApplyCSADecodeClampsAndInterpolatesItsSamples) {
  std::vector<double> s(256);
  for (int k = 0; k < 256; ++k) s[k] = k * k;
  const ZOLCSADecode sampled{5, s.data()}, identity{0, nullptr};
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const ZOLCSADecode* decode;
    double lo, hi, x, want;
  };
  const Case cases[] = {
      {&identity, -1, 2, 1.5, 1.5},     {&identity, -1, 2, 3, 2},      {&identity, -1, 2, -4, -1},
      {&identity, -1, 2, nan, -1},      {&sampled, 0, 255, 10, 100},   {&sampled, 0, 255, 10.5, 110.5},
      {&sampled, 0, 255, 255, 65025},   {&sampled, 0, 255, 300, 65025}, {&sampled, 0, 255, nan, 0},
      {&sampled, 0, 510, 21, 110.5},    {&sampled, -255, 0, -245, 100}, {&sampled, 3, 3, 3, 0},
      {&sampled, 5, 1, 2, 0},           {&sampled, -inf, inf, 0, 0},
  };
  for (const Case& c : cases) {
    double got = 0;
    ASSERT_EQ(CodeOf([&] { got = zol::ApplyCSADecode(*c.decode, c.lo, c.hi, c.x); }), 0u);
    EXPECT_DOUBLE_EQ(got, c.want) << c.decode->kind << " over " << c.lo << ".." << c.hi << " at " << c.x;
  }
  const ZOLCSADecode unknown{3, s.data()}, empty{5, nullptr};
  EXPECT_EQ(CodeOf([&] { zol::ApplyCSADecode(unknown, 0, 1, 0.5); }), zol::kErrParm);
  EXPECT_EQ(CodeOf([&] { zol::ApplyCSADecode(empty, 0, 1, 0.5); }), zol::kErrParm);
}

TEST_F(CSAProfiles, RecordsThatPointAtNothingOrDescribeNoSpaceAreRefused) {
  struct Case {
    const char* what;
    Space space;
    std::function<void(csa::Record&)> spoil;
    uint32_t intent = 1;
  };
  auto empty = [](ZOLCSADecode& d) { d = {5, nullptr}; };
  const std::vector<Case> cases = {
      {"kind 0", csa::RGBByLMN(), [](csa::Record& r) { r.get().kind = 0; }},
      {"kind 5", csa::RGBByLMN(), [](csa::Record& r) { r.get().kind = 5; }},
      {"decode kind 3", csa::RGBByABC(), [](csa::Record& r) { r.get().decodeABC[1].kind = 3; }},
      {"sampled DecodeLMN without samples", csa::RGBByLMN(), [&](csa::Record& r) { empty(r.get().decodeLMN[2]); }},
      {"sampled DecodeABC without samples", csa::RGBByABC(), [&](csa::Record& r) { empty(r.get().decodeABC[0]); }},
      {"sampled DecodeA without samples", csa::GrayA(), [&](csa::Record& r) { empty(r.get().decodeABC[0]); }},
      {"sampled DecodeDEF without samples", csa::RGBLabTable(9, 0, csa::kD50),
       [&](csa::Record& r) { empty(r.get().decodeDEFG[1]); }},
      {"no DEF table", csa::RGBDeviceTable(9), [](csa::Record& r) { r.get().tableDEF = nullptr; }},
      {"no DEFG table", csa::CMYKDeviceTable(5, 0, 0), [](csa::Record& r) { r.get().tableDEFG = nullptr; }},
      // A middle row is read only when the table is copied or sampled, not while classifying.
      {"a null DEF row, copied table", csa::RGBLabTable(9, 0, csa::kD50), [](csa::Record& r) { r.Rows()[4] = nullptr; }},
      {"a null DEF row, sampled table", csa::RGBDeviceTable(9), [](csa::Record& r) { r.Rows()[4] = nullptr; }},
      {"a null DEFG string, copied table", csa::CMYKLabTable(5, 0), [](csa::Record& r) { r.Rows()[2 * 5 + 3] = nullptr; }},
      {"a null DEFG string, sampled table", csa::CMYKDeviceTable(5, 0, 0), [](csa::Record& r) { r.Rows()[2 * 5 + 3] = nullptr; }},
      {"a null DEFG row", csa::CMYKLabTable(5, 0),
       [](csa::Record& r) { const_cast<const uint8_t* const**>(r.get().tableDEFG)[2] = nullptr; }},
      {"grid of 1", csa::RGBDeviceTable(9), [](csa::Record& r) { r.get().gridPoints[1] = 1; }},
      {"empty index range", csa::RGBDeviceTable(9), [](csa::Record& r) { r.get().rangeHIJK[4] = r.get().rangeHIJK[5] = 0.5; }},
      {"matrix form with a zero white", csa::RGBByLMN(), [](csa::Record& r) { r.get().whitePoint[2] = 0; }},
      {"sampled form with a negative white", csa::RGBDeviceTable(9), [](csa::Record& r) { r.get().whitePoint[0] = -0.9; }},
  };
  for (const Case& c : cases) {
    csa::Record record(c.space);
    c.spoil(record);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(Make(record.ptr(), c.intent, &bytes), zol::kErrParm) << c.what;
  }
  zol::ZOLProfile* p = reinterpret_cast<zol::ZOLProfile*>(0x1234);
  EXPECT_EQ(zol::MakeCalCSA(ctx, &p, nullptr, 1, nullptr), zol::kErrParm);
  EXPECT_EQ(p, nullptr);
  csa::Record record(csa::RGBByLMN());
  EXPECT_EQ(zol::MakeCalCSA(ctx, nullptr, record.ptr(), 1, nullptr), zol::kErrParm);
}

TEST_F(CSAProfiles, ACopiedTableBeyondThirtyTwoBitsIsRefusedBeforeAnythingIsCopied) {
  // 255 points on each of four inputs: 3 x 255^4 bytes, more than 32 bits can count. Every
  // string points at one buffer, so a size that wrapped would copy far past its allocation.
  Space s = csa::CMYKLabTable(5, 0);
  const uint32_t m = 255;
  std::vector<uint8_t> string(size_t(3) * m * m, 128);
  std::vector<const uint8_t*> strings(size_t(m) * m, string.data());
  std::vector<const uint8_t* const*> rows(m);
  for (uint32_t i = 0; i < m; ++i) rows[i] = strings.data() + size_t(i) * m;
  csa::Record record(s);
  record.get().tableDEFG = rows.data();
  for (uint32_t& g : record.get().gridPoints) g = m;
  for (uint32_t precision : {0u, 2u}) {
    record.get().precision = precision;
    std::vector<uint8_t> bytes;
    EXPECT_EQ(Make(record.ptr(), 1, &bytes), zol::kErrParm) << precision;
    EXPECT_LT(alloc.maxSize, 0xFFFFFFFFull);
  }
}

}  // namespace
}  // namespace zoltest
