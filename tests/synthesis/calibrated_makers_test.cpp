// The bytes the calibrated makers write, against worked values: header intents, tone curves,
// white points, colorants, the Lab clamp tables, the CMYK tables and the default names.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/string.h"
#include "profile/profile.h"
#include "support/codes.h"
#include "support/calrgb_record.h"
#include "support/context_fixture.h"
#include "synthesis/calrgb_arithmetic.h"
#include "synthesis/maker_procs.h"
#include "synthesis/made_profile.h"

namespace zoltest {
namespace {

using zol::ZOLProfile;
using zol::ZOLProfileRef;

// Only the Y of the black point varies. GrayRecord(0) leaves the black at zero, which the tests
// use for a plain gamma curve, and GrayRecord(0.01) asks for a lifted, sampled one.
ZOLCalGray GrayRecord(double blackY) {
  ZOLCalGray g{};
  g.gamma = 2.2;
  g.white[0] = 0.9505;
  g.white[1] = 1.0;
  g.white[2] = 1.089;
  g.black[1] = blackY;
  return g;
}

ZOLCalCMYK CMYKRecord() {
  ZOLCalCMYK c{};
  // Paper and an ink set that darkens each channel.
  const double paper[3] = {0.93, 0.97, 0.80};
  // Entry 0 is the bare paper and later entries get steadily darker. The factor is 0.9 / (1 + p),
  // so entry 1 is 0.45 of the paper (X = 0.93 x 0.45 = 0.4185) and entry 15 is 0.05625 of it.
  for (int p = 0; p < 16; ++p)
    for (int k = 0; k < 3; ++k) c.primaries[p][k] = paper[k] * (p == 0 ? 1.0 : 0.9 / (1 + p));
  // Deliberately not 1.0, so that a maker that ignores the gamma can be told from one that applies
  // it.
  c.outputGamma = 1.8;
  c.white[0] = 0.93;
  c.white[1] = 0.97;
  c.white[2] = 0.80;
  for (auto& curve : c.inputCurves) curve.count = 0;
  return c;
}

// Runs a maker and hands back its bytes for inspection. RGB and Gray pass a null description, so
// the profiles they make carry the default name.
class CalibratedMakerBytes : public ContextTest {
 protected:
  // p by reference: it is read after the maker in the same call has filled it.
  MadeProfile Made(uint32_t status, ZOLProfile*& p) {
    // These have to be EXPECT checks, because gtest's ASSERT macros return without a value and
    // Made returns a MadeProfile. The null test below therefore has to stop the function by hand.
    EXPECT_EQ(status, 0u);
    EXPECT_NE(p, nullptr);
    if (!p) return MadeProfile(std::vector<uint8_t>{});
    // The returned MadeProfile is built before held is destroyed, so p is still held while its
    // bytes are being read.
    ZOLProfileRef held(p);
    return MadeProfile(p);
  }
  MadeProfile RGB(const ZOLCalRGB& r, uint32_t intent = 0) {
    ZOLProfile* p = nullptr;
    const uint32_t s = zol::MakeCalRGB(ctx, &p, &r, intent, nullptr);
    return Made(s, p);
  }
  MadeProfile Gray(const ZOLCalGray& g, uint32_t intent = 0) {
    ZOLProfile* p = nullptr;
    const uint32_t s = zol::MakeCalGray(ctx, &p, &g, intent, nullptr);
    return Made(s, p);
  }
};

TEST_F(CalibratedMakerBytes, IntentFourBecomesRelativeAndOthersStayAsGiven) {
  // Only 4 is rewritten. The 7 shows that a value beyond the four ICC intents 0 to 3 is stored as
  // given and not clamped or refused.
  const struct {
    uint32_t given, stored;
  } cases[] = {{4, 1}, {7, 7}, {0, 0}, {3, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(Gray(GrayRecord(0), c.given).HeaderU32(64), c.stored) << c.given;
    EXPECT_EQ(RGB(SRGBRecord(2.2, 2.2, 2.2), c.given).HeaderU32(64), c.stored) << c.given;
  }
}

TEST_F(CalibratedMakerBytes, CalRGBSharesOneGammaCurveOnlyWhenTheChannelsAgree) {
  // Sharing is seen through the tag table: three signatures that point at the same offset use one
  // curve element.
  const MadeProfile same = RGB(SRGBRecord(2.2, 2.2, 2.2));
  const auto* r = same.Find(Sig("rTRC"));
  ASSERT_NE(r, nullptr);
  for (const char* s : {"gTRC", "bTRC"}) {
    ASSERT_NE(same.Find(zol::FourCCFromText(s)), nullptr) << s;
    EXPECT_EQ(same.Find(zol::FourCCFromText(s))->offset, r->offset) << s;
  }
  EXPECT_EQ(same.U32(Sig("rTRC"), 0), Sig("curv"));
  // In a curv element the entry count is at byte 8 and the entries start at byte 12. A count of 1
  // means that the single entry is a gamma in u8Fixed8 form, not a sample.
  EXPECT_EQ(same.U32(Sig("rTRC"), 8), 1u);
  EXPECT_EQ(same.U16(Sig("rTRC"), 12), 563u);  // 2.2 x 256 rounded

  // Here green and blue still agree and only red differs. 1.8 x 256 = 460.8 is written as 461.
  const MadeProfile mixed = RGB(SRGBRecord(1.8, 2.2, 2.2));
  const struct {
    const char* sig;
    uint16_t gamma;
  } curves[] = {{"rTRC", 461}, {"gTRC", 563}, {"bTRC", 563}};
  std::vector<uint32_t> offsets;
  for (const auto& c : curves) {
    const uint32_t s = zol::FourCCFromText(c.sig);
    ASSERT_NE(mixed.Find(s), nullptr) << c.sig;
    offsets.push_back(mixed.Find(s)->offset);
    EXPECT_EQ(mixed.U32(s, 8), 1u) << c.sig;
    EXPECT_EQ(mixed.U16(s, 12), c.gamma) << c.sig;
  }
  // Sharing is all or nothing: one differing channel gives green and blue separate elements too,
  // although both hold 563.
  EXPECT_NE(offsets[0], offsets[1]);
  EXPECT_NE(offsets[1], offsets[2]);
}

TEST_F(CalibratedMakerBytes, CalRGBKeepsTheGivenWhiteAndAdaptsTheColorantsToD50) {
  const MadeProfile p = RGB(SRGBRecord(2.2, 2.2, 2.2));
  // 0.9505, 1.0 and 1.089 on multiples of 1/32768, as s15Fixed16.
  EXPECT_EQ(p.U32(Sig("wtpt"), 8), 0x0000F354u);
  EXPECT_EQ(p.U32(Sig("wtpt"), 12), 0x00010000u);
  // This component shows the rounding step. 1.089 x 32768 = 35684.35 rounds to 35684, which
  // doubles to 71368 or 0x116C8, whereas rounding straight to 1/65536 would give 0x116C9.
  EXPECT_EQ(p.U32(Sig("wtpt"), 16), 0x000116C8u);
  // The published Bradford-adapted sRGB colorants, and a sum that is D50 within the rounding
  // of three entries (the carried rounding keeps each row's error to one unit).
  const double published[3][3] = {
      {0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
  const char* names[3] = {"rXYZ", "gXYZ", "bXYZ"};
  int32_t sum[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) {
      // s15Fixed16 is signed, so the raw word is converted to int32_t before it is summed or
      // scaled. The XYZ values follow 8 bytes of type signature and reserved space.
      const int32_t v = int32_t(p.U32(zol::FourCCFromText(names[c]), 8 + 4 * k));
      sum[k] += v;
      EXPECT_NEAR(v / 65536.0, published[c][k], 6e-4) << names[c] << k;
    }
  // D50 as s15Fixed16, about 0.9642, 1.0 and 0.8249. Each sum adds one component over the three
  // colorants, so full red, green and blue together must give the D50 white to within 2/65536.
  const int32_t d50[3] = {0xF6D6, 0x10000, 0xD32C};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[k], d50[k], 2) << k;
}

TEST_F(CalibratedMakerBytes, CalGrayWritesAGammaOrSamplesLiftedToTheBlack) {
  const MadeProfile plain = Gray(GrayRecord(0.0));
  EXPECT_EQ(plain.U32(Sig("kTRC"), 8), 1u);
  EXPECT_EQ(plain.U16(Sig("kTRC"), 12), 563u);

  const MadeProfile lifted = Gray(GrayRecord(0.01));
  // A black above zero cannot be expressed by a gamma alone, so the curve becomes 256 samples. The
  // check is fatal because the lines below read as far as entry 255.
  ASSERT_EQ(lifted.U32(Sig("kTRC"), 8), 256u);
  EXPECT_EQ(lifted.U16(Sig("kTRC"), 12), 655u);  // 0.01 on multiples of 1/65535
  EXPECT_EQ(lifted.U16(Sig("kTRC"), 12 + 2 * 255), 65535u);
  // The offset is the rounded 655/65535 and not 0.01 itself, since the comparison below is exact.
  // Scaling by 1 - o before adding o keeps the last entry at 1.0: entry 128 is about 0.2195 before
  // the lift and 0.2273 after it.
  const double o = 655.0 / 65535.0;
  const double mid = std::pow(128 / 255.0, 2.2) * (1 - o) + o;
  EXPECT_EQ(lifted.U16(Sig("kTRC"), 12 + 2 * 128), uint16_t(mid * 65535 + 0.5));
  EXPECT_EQ(lifted.HeaderU32(12), Sig("mntr"));
  EXPECT_EQ(lifted.HeaderU32(16), Sig("GRAY"));
}

TEST_F(CalibratedMakerBytes, CalBlackLiftsItsCurveAboveTheInkFloor) {
  // The expected values follow y = x(1 - o) + o with o = (black - floor) / (1 - floor). In the
  // first case o = 0.005 / 0.01 = 0.5, so the middle 0 becomes 32768. That 0 also shows that the
  // floor comes from the ends of the curve and not from its smallest entry. In the second case the
  // middle 0.5 becomes 0.5 x 8/9 + 1/9 = 0.5556, or 36408.
  struct Case {
    const char* name;
    uint32_t bytesPerEntry;
    std::vector<uint16_t> entries;
    double blackY;
    std::vector<uint16_t> written;
  } cases[] = {
      // Both ends at full ink: the floor counts as 0.99, so a black of 0.995 lifts by half.
      {"8-bit, ends full", 1, {255, 0, 255}, 0.995, {65535, 32768, 65535}},
      // Floor 0.1, black 0.2: offset 1/9 maps 0.1 to 0.2.
      {"16-bit, floor below black", 2, {6554, 32768, 65535}, 0.2, {13107, 36408, 65535}},
      // A black below the floor changes nothing.
      {"16-bit, black below floor", 2, {6554, 65535}, 0.05, {6554, 65535}},
  };
  for (const Case& c : cases) {
    // Both forms of the entries are built for each case, but the record points at just one. They
    // are locals of the loop body, so they outlive the maker call that reads them.
    std::vector<uint8_t> bytes8(c.entries.begin(), c.entries.end());
    std::vector<uint16_t> words = c.entries;
    ZOLCalBlack r{};
    r.curve.bytesPerEntry = c.bytesPerEntry;
    r.curve.count = uint32_t(c.entries.size());
    r.curve.entries = c.bytesPerEntry == 1 ? static_cast<void*>(bytes8.data()) : words.data();
    r.white[1] = 1.0;
    r.black[1] = c.blackY;
    ZOLProfile* p = nullptr;
    const uint32_t s = zol::MakeCalBlack(ctx, &p, &r, 0, nullptr);
    const MadeProfile m = Made(s, p);
    EXPECT_EQ(m.HeaderU32(12), Sig("prtr")) << c.name;
    // Fatal, because the loop below reads one written entry for each expected one.
    ASSERT_EQ(m.U32(Sig("kTRC"), 8), c.written.size()) << c.name;
    for (size_t k = 0; k < c.written.size(); ++k)
      EXPECT_NEAR(m.U16(Sig("kTRC"), uint32_t(12 + 2 * k)), c.written[k], 1) << c.name << " " << k;
  }
}

TEST_F(CalibratedMakerBytes, CalLabInputTablesClampTheRecordsRanges) {
  ZOLCalLab r{};
  r.white[0] = 0.9642;
  r.white[1] = 1.0;
  r.white[2] = 0.8249;
  r.aMin = -50;
  r.aMax = 60;
  r.bMin = -20;
  r.bMax = 100;
  ZOLProfile* p = nullptr;
  const MadeProfile m = Made(zol::MakeCalLab(ctx, &p, &r, 0, nullptr), p);
  EXPECT_EQ(m.HeaderU32(12), Sig("spac"));
  EXPECT_EQ(m.HeaderU32(16), Sig("Lab "));
  EXPECT_EQ(m.HeaderU32(20), Sig("Lab "));
  const uint32_t a2b = Sig("A2B0");
  ASSERT_NE(m.Find(a2b), nullptr);
  ASSERT_NE(m.Find(Sig("B2A0")), nullptr);
  // One table serves both directions, as both sides of the profile are Lab and the table only
  // clamps.
  EXPECT_EQ(m.Find(Sig("B2A0"))->offset, m.Find(a2b)->offset);
  EXPECT_EQ(m.U32(a2b, 0), Sig("mft1"));
  EXPECT_EQ(m.U8(a2b, 8), 3u);
  EXPECT_EQ(m.U8(a2b, 9), 3u);
  // Two grid points on each of three axes give the 8 nodes checked at the end. They start after
  // the 48-byte header and 3 x 256 input bytes, with the first channel varying slowest: node 4 is
  // binary 100 and holds 255, 0, 0.
  EXPECT_EQ(m.U8(a2b, 10), 2u);
  // Lab8 stores a and b with 128 added, so -50 to 60 becomes 78 to 188 and -20 to 100 becomes 108
  // to 228. L has no range in the record and keeps all of 0 to 255.
  const struct {
    uint32_t channel, low, high;
  } ranges[] = {{0, 0, 255}, {1, 78, 188}, {2, 108, 228}};
  for (const auto& c : ranges)
    for (uint32_t k = 0; k < 256; ++k)
      ASSERT_EQ(m.U8(a2b, 48 + 256 * c.channel + k), std::clamp(k, c.low, c.high))
          << "channel " << c.channel << " entry " << k;
  // The grid maps each of its corners to itself.
  for (uint32_t n = 0; n < 8; ++n)
    for (uint32_t o = 0; o < 3; ++o)
      EXPECT_EQ(m.U8(a2b, 48 + 768 + 3 * n + o), (n >> (2 - o)) & 1 ? 255u : 0u) << n << o;
}

TEST_F(CalibratedMakerBytes, CalCMYKIgnoresItsGammaForLinearCyanCurves) {
  uint16_t three[3] = {0, 40000, 65535};
  // Two output entries can describe only a straight line, so a count of 2 shows that the gamma of
  // 1.8 was left out. With three cyan entries the output curve is sampled at 256 points instead.
  const struct {
    const char* name;
    uint32_t cyanCount;
    uint16_t inputEntries, outputEntries;
  } cases[] = {{"no curves", 0, 2, 2}, {"two entries", 2, 2, 2}, {"three entries", 3, 3, 256}};
  for (const auto& c : cases) {
    ZOLCalCMYK r = CMYKRecord();
    r.inputCurves[0].count = c.cyanCount;
    r.inputCurves[0].entries = c.cyanCount ? three : nullptr;
    // The two-entry case reads only the first two values, so the second is raised to full scale to
    // make the curve run from 0 to 65535. The array is shared by all cases and is put back after
    // the call.
    if (c.cyanCount == 2) three[1] = 65535;
    ZOLProfile* p = nullptr;
    const MadeProfile m = Made(zol::MakeCalCMYK(ctx, &p, &r, 0, nullptr, 0), p);
    three[1] = 40000;
    const uint32_t a2b = Sig("A2B0");
    EXPECT_EQ(m.HeaderU32(12), Sig("scnr")) << c.name;
    EXPECT_EQ(m.HeaderU32(20), Sig("XYZ ")) << c.name;
    EXPECT_EQ(m.U32(a2b, 0), Sig("mft2")) << c.name;
    EXPECT_EQ(m.U8(a2b, 8), 4u) << c.name;
    EXPECT_EQ(m.U8(a2b, 10), 6u) << c.name;
    EXPECT_EQ(m.U16(a2b, 48), c.inputEntries) << c.name;
    EXPECT_EQ(m.U16(a2b, 50), c.outputEntries) << c.name;
  }
}

// The callback signature has no user pointer, so the count has to live outside the function. The
// test resets it before each maker call.
uint32_t gForwardCalls = 0;
// Simple enough to check by hand: no ink gives Lab 100, 0, 0, full cyan gives 70, -60, 0, and full
// black brings L to 0 without touching a or b.
void ForwardLab(const double cmyk[4], double lab[3]) {
  ++gForwardCalls;
  lab[0] = 100.0 * (1 - cmyk[3]) * (1 - 0.3 * cmyk[0]);
  lab[1] = 60.0 * (cmyk[1] - cmyk[0]);
  lab[2] = 70.0 * (cmyk[2] - 0.5 * cmyk[1]);
}
// This is not the inverse of ForwardLab; it only spreads Lab over 0 to 1 with a constant black.
// inGamut is written only when the chroma exceeds 60, so otherwise the caller's initial value
// stands.
void ReverseCMYK(const double lab[3], double cmyk[4], uint32_t* inGamut) {
  cmyk[0] = lab[0] / 100.0;
  cmyk[1] = (lab[1] + 128.0) / 256.0;
  cmyk[2] = (lab[2] + 128.0) / 256.0;
  cmyk[3] = 0.25;
  if (std::hypot(lab[1], lab[2]) > 60.0) *inGamut = 0;
}

TEST_F(CalibratedMakerBytes, CallbackMakerWritesInputOrOutputTables) {
  ZOLCallbackCMYK r{};
  r.forward = ForwardLab;
  r.forwardGrid = 5;
  r.reverseGrid = 7;
  r.white[1] = 1.0;
  // The presence of a reverse callback decides the device class and the tag set. The tags are
  // compared as a list, so their order in the table counts as well.
  struct Case {
    const char* name;
    ZOLLabToCMYKCallback reverse;
    uint32_t deviceClass;
    std::vector<std::string> tags;
  } cases[] = {
      {"input", nullptr, Sig("scnr"), {"cprt", "desc", "wtpt", "A2B0"}},
      {"output", ReverseCMYK, Sig("prtr"),
       {"cprt", "desc", "wtpt", "A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2", "gamt"}},
  };
  for (const Case& c : cases) {
    r.reverse = c.reverse;
    gForwardCalls = 0;
    ZOLProfile* p = nullptr;
    const MadeProfile m = Made(zol::MakeCallbackCMYK(ctx, &p, &r, 0, nullptr), p);
    // One call for each node of the 5-point, four-channel grid, 625 in all. The output profile
    // needs no more, because its three A2B tags share one table.
    EXPECT_EQ(gForwardCalls, 5u * 5 * 5 * 5) << c.name;
    EXPECT_EQ(m.HeaderU32(12), c.deviceClass) << c.name;
    EXPECT_EQ(m.HeaderU32(16), Sig("CMYK")) << c.name;
    EXPECT_EQ(m.HeaderU32(20), Sig("Lab ")) << c.name;
    std::vector<std::string> got;
    for (uint32_t s : m.Signatures()) got.push_back(SigText(s));
    EXPECT_EQ(got, c.tags) << c.name;
    const uint32_t a2b = Sig("A2B0");
    EXPECT_EQ(m.U32(a2b, 0), Sig("mft2")) << c.name;
    EXPECT_EQ(m.U8(a2b, 8), 4u);
    EXPECT_EQ(m.U8(a2b, 9), 3u);
    EXPECT_EQ(m.U8(a2b, 10), 5u);
    // The input profile has none of the tags that the rest of the loop looks up.
    if (!c.reverse) continue;
    for (const char* s : {"A2B1", "A2B2"})
      EXPECT_EQ(m.Find(zol::FourCCFromText(s))->offset, m.Find(a2b)->offset) << s;
    const uint32_t b2a = Sig("B2A0");
    for (const char* s : {"B2A1", "B2A2"})
      EXPECT_EQ(m.Find(zol::FourCCFromText(s))->offset, m.Find(b2a)->offset) << s;
    EXPECT_EQ(m.U32(b2a, 0), Sig("mft2"));
    EXPECT_EQ(m.U8(b2a, 8), 3u);
    EXPECT_EQ(m.U8(b2a, 9), 4u);
    EXPECT_EQ(m.U8(b2a, 10), 7u);
    // Without reverse input curves: 258-entry tables that carry the legacy Lab encoding.
    ASSERT_EQ(m.U16(b2a, 48), 258u);
    // An mft2 element has a 48-byte header and two 16-bit entry counts before its input tables,
    // which follow one another channel by channel. Entry 258 + 257 is therefore the last one of
    // the a table.
    const uint32_t tables = 52;
    EXPECT_EQ(m.U16(b2a, tables + 2 * 128), 32768u);                  // L: 128/256
    // Legacy 16-bit Lab encodes L = 100 as 0xFF00. In a 258-entry table that input falls on 65280
    // x 257 / 65535 = 256 exactly, so entry 256 must already be full scale and entry 257 has to be
    // clamped.
    EXPECT_EQ(m.U16(b2a, tables + 2 * 256), 65535u);                  // L: 1.0
    EXPECT_EQ(m.U16(b2a, tables + 2 * 257), 65535u);                  // clamped
    EXPECT_EQ(m.U16(b2a, tables + 2 * (258 + 257)), 65534u);          // a: 65535/65536
    const uint32_t gamt = Sig("gamt");
    EXPECT_EQ(m.U32(gamt, 0), Sig("mft1"));
    EXPECT_EQ(m.U8(gamt, 8), 3u);
    EXPECT_EQ(m.U8(gamt, 9), 1u);
    // The gamut table is sampled on the reverse grid, with Lab in and a single channel out.
    EXPECT_EQ(m.U8(gamt, 10), 7u);
  }
}

TEST_F(CalibratedMakerBytes, MakersNameTheirProfilesByTheStringOrTheirDefault) {
  ZOLCalGray gray = GrayRecord(0);
  ZOLCalRGB rgb = SRGBRecord(2.2, 2.2, 2.2);
  uint8_t ink[2] = {0, 255};
  ZOLCalBlack black{};
  black.curve = {1, 2, ink};
  black.white[1] = 1.0;
  // The gamma comes first, then the x and y of red, green, blue and white.
  ZOLSimpleRGB simple{2.2, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
  ZOLCalLab lab{};
  lab.white[1] = 1.0;
  lab.aMax = lab.bMax = 127;
  lab.aMin = lab.bMin = -128;
  ZOLCalCMYK cmyk = CMYKRecord();
  ZOLCallbackCMYK input{};
  input.forward = ForwardLab;
  input.forwardGrid = 2;
  // Copied from input before the reverse callback is set, so the two records differ only in the
  // reverse half that selects the output profile.
  ZOLCallbackCMYK output = input;
  output.reverse = ReverseCMYK;
  output.reverseGrid = 2;

  using Maker = std::function<uint32_t(ZOLProfile**, zol::ZOLString*)>;
  // The lambdas give all the makers one signature, which hides the extra last argument of
  // MakeCalCMYK. They capture the records by reference, so those must stay in scope while the
  // table is used.
  const struct {
    const char* name;
    Maker make;
  } makers[] = {
      {"Gray Display Profile", [&](ZOLProfile** o, zol::ZOLString* d) { return zol::MakeCalGray(ctx, o, &gray, 0, d); }},
      {"Black Output Profile", [&](ZOLProfile** o, zol::ZOLString* d) { return zol::MakeCalBlack(ctx, o, &black, 0, d); }},
      {"RGB Display Profile", [&](ZOLProfile** o, zol::ZOLString* d) { return zol::MakeCalRGB(ctx, o, &rgb, 0, d); }},
      {"RGB Display Profile", [&](ZOLProfile** o, zol::ZOLString* d) { return zol::MakeSimpleRGB(ctx, o, &simple, 0, d); }},
      {"Lab Profile", [&](ZOLProfile** o, zol::ZOLString* d) { return zol::MakeCalLab(ctx, o, &lab, 0, d); }},
      {"CMYK Input Profile", [&](ZOLProfile** o, zol::ZOLString* d) { return zol::MakeCalCMYK(ctx, o, &cmyk, 0, d, 0); }},
      {"CMYK Input Profile", [&](ZOLProfile** o, zol::ZOLString* d) { return zol::MakeCallbackCMYK(ctx, o, &input, 0, d); }},
      {"CMYK Output Profile", [&](ZOLProfile** o, zol::ZOLString* d) { return zol::MakeCallbackCMYK(ctx, o, &output, 0, d); }},
  };
  zol::ZOLStringRef named(zol::CreateString(ctx, "Document space", nullptr));
  // Has no ASCII text, which every maker must refuse with kErrBDes.
  zol::ZOLStringRef unicodeOnly(zol::CreateString(ctx, nullptr, u"Espace \u00E9"));
  for (const auto& m : makers) {
    ZOLProfile* p = nullptr;
    EXPECT_EQ(Made(m.make(&p, nullptr), p).DescASCII(Sig("desc")), m.name);
    EXPECT_EQ(Made(m.make(&p, named.get()), p).DescASCII(Sig("desc")), "Document space") << m.name;
    // A non-null marker that the test never dereferences. It proves that a failing maker sets the
    // output to null itself and does not leave the caller's old pointer in place.
    p = reinterpret_cast<ZOLProfile*>(0x10);
    EXPECT_EQ(m.make(&p, unicodeOnly.get()), zol::kErrBDes) << m.name;
    EXPECT_EQ(p, nullptr) << m.name;
    // Every maker writes the notice for the year of its header date first.
    p = nullptr;
    const MadeProfile made = Made(m.make(&p, nullptr), p);
    ASSERT_FALSE(made.table.empty());
    EXPECT_EQ(made.table[0].signature, Sig("cprt")) << m.name;
    EXPECT_EQ(made.U32(Sig("cprt"), 0), Sig("text")) << m.name;
    // The ICC header date starts at byte 24 with the year as a big-endian 16-bit number. Taking
    // the year from the profile avoids a mismatch with the clock if the test runs across New Year.
    const std::string year = std::to_string(BE16(made.bytes.data() + 24));
    const auto* e = made.Find(Sig("cprt"));
    // The element size counts 8 bytes of type signature and reserved space plus a closing NUL,
    // hence the 9. An element of 20 bytes would hold 11 characters.
    const std::string notice(reinterpret_cast<const char*>(made.bytes.data() + e->offset + 8), e->size - 9);
    EXPECT_NE(notice.find(year), std::string::npos) << notice;
    EXPECT_EQ(made.HeaderU32(4), Sig("QUNZ")) << m.name;
    // Profile version 2.1 in the ICC header encoding.
    EXPECT_EQ(made.HeaderU32(8), 0x02100000u) << m.name;
  }
}

TEST(SimpleRGBToCalRGB, RebuildsPrimariesThatAddUpToTheWhite) {
  // sRGB's chromaticities give its published D65 primaries.
  const ZOLSimpleRGB srgb{2.2, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
  ZOLCalRGB r{};
  ASSERT_TRUE(zol::SimpleRGBToCalRGB(srgb, &r));
  // Three values for each primary, as X, Y, Z of red, then green, then blue. The X values add up
  // to 0.4124 + 0.3576 + 0.1805 = 0.9505, the X of the white.
  const double expected[9] = {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(r.matrix[i], expected[i], 2e-4) << i;
  // The white is scaled to Y = 1, so X = x / y = 0.9505 and Z = (1 - x - y) / y = 1.0891. The
  // tolerance can be this tight because no matrix has to be solved for it.
  EXPECT_NEAR(r.white[0], 0.3127 / 0.3290, 1e-12);
  EXPECT_NEAR(r.white[1], 1.0, 1e-12);
  EXPECT_NEAR(r.white[2], (1 - 0.3127 - 0.3290) / 0.3290, 1e-12);
  for (int i = 0; i < 3; ++i) {
    // The single gamma is copied to all three channels, and the simple record has no black point
    // to carry over.
    EXPECT_EQ(r.gamma[i], 2.2);
    EXPECT_EQ(r.black[i], 0.0);
  }
  // Unusable chromaticities: primaries on one line, a y of 0, NaN.
  const ZOLSimpleRGB bad[] = {
      {2.2, 0.2, 0.2, 0.3, 0.3, 0.4, 0.4, 0.3127, 0.3290},
      {2.2, 0.64, 0.0, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290},
      {2.2, 0.64, 0.33, 0.30, std::nan(""), 0.15, 0.06, 0.3127, 0.3290},
      {2.2, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.0},
  };
  for (const auto& b : bad) {
    ZOLCalRGB untouched{};
    // A marker that shows whether a refused conversion has written to the caller's record.
    untouched.gamma[0] = 9;
    EXPECT_FALSE(zol::SimpleRGBToCalRGB(b, &untouched));
    EXPECT_EQ(untouched.gamma[0], 9);
  }
}

}  // namespace
}  // namespace zoltest
