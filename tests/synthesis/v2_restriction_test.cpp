// The version-2 and JPEG 2000 restrictions on small fixtures: which profiles come back
// unchanged, which are rebuilt and into what (classes, tags, shared elements, the header fields
// that stay the source's), the identity of the first source across two restrictions, the
// null-pointer forms and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/string.h"
#include "profile/profile.h"
#include "profile/tag_basic.h"
#include "profile/tag_tables.h"
#include "profile/writer.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/corpus.h"
#include "synthesis/calibrated_makers.h"
#include "synthesis/device_link_writer.h"
#include "synthesis/made_profile.h"
#include "synthesis/v2_restriction.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLProfile;
using zol::ZOLProfileRef;

constexpr zol::ZOLDateTime kDate{2024, 5, 6, 7, 8, 9};
const ZOLCalRGB kSRGBLike{{2.2, 2.2, 2.2},
                          {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505},
                          {0.9505, 1.0, 1.089},
                          {0, 0, 0}};
constexpr uint32_t kV4 = 0x04200000;

// The 16-bit PCS XYZ code of a fraction of the D50 white.
uint16_t XYZCode(double fraction, int component) {
  return uint16_t(std::lround(fraction * zol::kPCSWhiteD50[component] * 32768.0));
}

class Restriction : public ContextTest {
 protected:
  ZOLProfileRef CalRGB() {
    return ZOLProfileRef(zol::BuildCalRGBProfile(ctx, kSRGBLike, 1, nullptr, &kDate));
  }
  ZOLProfileRef CalGray() {
    const ZOLCalGray gray{1.8, {0.9642, 1.0, 0.8249}, {0, 0, 0}};
    return ZOLProfileRef(zol::BuildCalGrayProfile(ctx, gray, 1, nullptr, &kDate));
  }
  // The profile with another version and class (and the other header fields as edited).
  ZOLProfileRef Edited(ZOLProfile* p, uint32_t version, uint32_t deviceClass,
                       void (*more)(ZOLProfileHeader&) = nullptr) {
    ZOLProfileHeader h = p->Header();
    h.version = version;
    h.deviceClass = deviceClass;
    if (more) more(h);
    return ZOLProfileRef(p->EditHeader(&h));
  }

  // A version-4 RGB profile over PCS XYZ whose A2B tables answer one constant PCS colour each
  // (a fraction of the white) and, when destinations are given, whose B2A tables answer a
  // constant RGB each.
  ZOLProfileRef ConstantTables(uint32_t deviceClass, const double forward[3],
                               const double* reverse) {
    ZOLProfileHeader h{};
    h.cmm = FourCC("QUNZ");
    h.version = kV4;
    h.deviceClass = deviceClass;
    h.colorSpace = FourCC("RGB ");
    h.pcs = FourCC("XYZ ");
    h.magic = FourCC("acsp");
    for (int i = 0; i < 3; ++i) h.illuminant[i] = int32_t(zol::kD50Words[i]);
    zol::CProfileWriter writer(ctx, h);
    zol::CDescriptionTag desc("Constant tables", nullptr);
    zol::CXYZTag wtpt(FourCC("wtpt"), zol::kPCSWhiteD50, true);
    writer.AddTag(&desc);
    writer.AddTag(&wtpt);
    tables_.clear();
    tags_.clear();
    for (int intent = 0; intent < 3; ++intent) {
      std::vector<uint16_t>& a2b = tables_.emplace_back(8 * 3);
      for (int n = 0; n < 8; ++n)
        for (int c = 0; c < 3; ++c) a2b[3 * n + c] = XYZCode(forward[intent], c);
      auto& tag = tags_.emplace_back(std::make_unique<zol::CTransformTag>(
          FourCC("A2B0") + uint32_t(intent)));
      tag->clut = a2b.data();
      writer.AddTag(tag.get());
    }
    for (int intent = 0; reverse && intent < 3; ++intent) {
      std::vector<uint16_t>& b2a = tables_.emplace_back(8 * 3);
      for (uint16_t& v : b2a) v = uint16_t(std::lround(reverse[intent] * 65535));
      auto& tag = tags_.emplace_back(std::make_unique<zol::CTransformTag>(
          FourCC("B2A0") + uint32_t(intent)));
      tag->clut = b2a.data();
      writer.AddTag(tag.get());
    }
    return ZOLProfileRef(writer.Finish());
  }

  // The restriction's result and what it answered.
  struct Outcome {
    uint32_t status;
    uint32_t unchanged;
    ZOLProfileRef result;
  };
  Outcome Restrict(bool v2, ZOLProfile* p, const ZOLOptionList* options = nullptr) {
    ZOLProfile* out = reinterpret_cast<ZOLProfile*>(&out);  // must be overwritten
    uint32_t unchanged = 7;
    const uint32_t status = (v2 ? zol::RestrictV2Profile : zol::RestrictJPEG2000)(
        ctx, p, &out, &unchanged, options);
    return Outcome{status, unchanged, ZOLProfileRef(out)};
  }

  std::vector<std::vector<uint16_t>> tables_;
  std::vector<std::unique_ptr<zol::CTransformTag>> tags_;
};

uint32_t S(const char* s) { return zol::FourCCFromText(s); }

// Offset of a signature's element, 0 when absent.
uint32_t OffsetOf(const MadeProfile& m, const char* s) {
  const MadeProfile::Entry* e = m.Find(S(s));
  return e ? e->offset : 0;
}

TEST_F(Restriction, Version2ProfilesComeBackThemselvesWhateverTheirClass) {
  ZOLProfileRef rgb = CalRGB();
  ZOLProfileRef link = Edited(rgb.get(), 0x02100000, FourCC("link"));
  ZOLProfileRef v24 = Edited(rgb.get(), 0x02400000, FourCC("abst"));
  for (ZOLProfile* p : {rgb.get(), link.get(), v24.get()}) {
    Outcome o = Restrict(true, p);
    EXPECT_EQ(o.status, 0u);
    EXPECT_EQ(o.unchanged, 1u);
    EXPECT_EQ(o.result.get(), p) << "the same handle, one more reference";
  }
  // Only JPEG 2000's own form is unchanged there: 'scnr' matrix/TRC over XYZ.
  ZOLProfileRef scanner = Edited(rgb.get(), 0x02100000, FourCC("scnr"));
  ZOLProfileRef grayScanner = Edited(CalGray().get(), 0x02100000, FourCC("scnr"));
  for (ZOLProfile* p : {scanner.get(), grayScanner.get()}) {
    Outcome jpx = Restrict(false, p);
    EXPECT_EQ(jpx.status, 0u);
    EXPECT_EQ(jpx.unchanged, 1u);
    EXPECT_EQ(jpx.result.get(), p);
  }
  Outcome display = Restrict(false, rgb.get());
  ASSERT_EQ(display.status, 0u);
  EXPECT_EQ(display.unchanged, 0u) << "a version-2 'mntr' is rebuilt as 'scnr'";
  EXPECT_EQ(MadeProfile(display.result.get()).HeaderU32(12), Sig("scnr"));
}

TEST_F(Restriction, AVersion4DisplayMatrixProfileBecomesSampledTablesWithAGamutTag) {
  ZOLProfileRef v4 = Edited(CalRGB().get(), kV4, FourCC("mntr"));
  Outcome o = Restrict(true, v4.get());
  ASSERT_EQ(o.status, 0u);
  EXPECT_EQ(o.unchanged, 0u);
  const MadeProfile m(o.result.get());
  EXPECT_EQ(m.HeaderU32(8), 0x02400000u);
  EXPECT_EQ(m.HeaderU32(12), Sig("prtr"));
  EXPECT_EQ(m.HeaderU32(20), Sig("XYZ "));
  for (const char* s : {"rXYZ", "gXYZ", "bXYZ", "rTRC"}) EXPECT_EQ(m.Find(S(s)), nullptr) << s;
  for (const char* s : {"A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2"}) {
    ASSERT_NE(m.Find(S(s)), nullptr) << s;
    EXPECT_EQ(m.U32(S(s), 0), Sig("mft2")) << s;
  }
  // Perceptual and saturation move the version-4 black alike; relative colorimetric does not.
  EXPECT_EQ(OffsetOf(m, "A2B0"), OffsetOf(m, "A2B2"));
  EXPECT_NE(OffsetOf(m, "A2B0"), OffsetOf(m, "A2B1"));
  EXPECT_EQ(OffsetOf(m, "B2A0"), OffsetOf(m, "B2A2"));
  EXPECT_NE(OffsetOf(m, "B2A0"), OffsetOf(m, "B2A1"));
  // 'gamt': lut16, 3 inputs, 1 output, 17 points, identity input tables over XYZ, 9826 bytes
  // of table and a 64-entry step.
  const uint32_t gamt = Sig("gamt");
  ASSERT_NE(m.Find(gamt), nullptr);
  EXPECT_EQ(m.U32(gamt, 0), Sig("mft2"));
  EXPECT_EQ(m.U8(gamt, 8), 3);
  EXPECT_EQ(m.U8(gamt, 9), 1);
  EXPECT_EQ(m.U8(gamt, 10), 17);
  EXPECT_EQ(m.U16(gamt, 48), 2);
  EXPECT_EQ(m.U16(gamt, 50), 64);
  EXPECT_EQ(m.Find(gamt)->size, 52u + 3 * 2 * 2 + 9826 + 64 * 2);
  const uint32_t out = 52 + 12 + 9826;
  EXPECT_EQ(m.U16(gamt, out + 2 * 31), 0);
  EXPECT_EQ(m.U16(gamt, out + 2 * 32), 0xFFFF);
  // The PCS black and the white are in gamut; the far corner of the XYZ cube (X, Y, Z = 2) is
  // not.
  const uint32_t clut = 52 + 12;
  EXPECT_EQ(m.U16(gamt, clut), 0) << "XYZ 0";
  EXPECT_EQ(m.U16(gamt, clut + 2 * (17 * 17 * 17 - 1)), 0xFFFF) << "XYZ 2";
  // "Modified " and the finisher's tags.
  EXPECT_EQ(m.DescASCII(Sig("desc")), "Modified RGB Display Profile");
  EXPECT_NE(m.Find(Sig("QZ01")), nullptr);
}

TEST_F(Restriction, EqualSamplesShareOneElementPerDirection) {
  const double white[3] = {1, 1, 1};
  const struct {
    const char* name;
    double forward[3];
    // Which elements hold A2B0, A2B1, A2B2 (equal numbers: one element).
    int expected[3];
  } cases[] = {
      {"all alike", {1, 1, 1}, {0, 0, 0}},
      {"colorimetric and saturation alike", {0.2, 1, 1}, {0, 1, 1}},
      {"perceptual and saturation alike", {0.2, 1, 0.2}, {0, 1, 0}},
      {"all different", {0.2, 1, 0.5}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    ZOLProfileRef p = ConstantTables(FourCC("prtr"), c.forward, white);
    Outcome o = Restrict(true, p.get());
    ASSERT_EQ(o.status, 0u) << c.name;
    const MadeProfile m(o.result.get());
    const uint32_t at[3] = {OffsetOf(m, "A2B0"), OffsetOf(m, "A2B1"), OffsetOf(m, "A2B2")};
    for (int i = 0; i < 3; ++i) {
      ASSERT_NE(at[i], 0u) << c.name << " A2B" << i;
      for (int j = 0; j < i; ++j)
        EXPECT_EQ(at[i] == at[j], c.expected[i] == c.expected[j])
            << c.name << ": A2B" << i << " and A2B" << j;
    }
    // The reverse tables answer one RGB for every intent, but perceptual and saturation
    // sample the version-4 black move ahead of them on a finer grid: two elements.
    EXPECT_EQ(OffsetOf(m, "B2A0"), OffsetOf(m, "B2A2")) << c.name;
    EXPECT_NE(OffsetOf(m, "B2A0"), OffsetOf(m, "B2A1")) << c.name;
  }
}

TEST_F(Restriction, InputOnlyAndGrayProfilesTakeTheirOwnForms) {
  const double forward[3] = {0.2, 1, 0.5};
  ZOLProfileRef input = ConstantTables(FourCC("scnr"), forward, nullptr);
  Outcome o = Restrict(true, input.get());
  ASSERT_EQ(o.status, 0u);
  const MadeProfile m(o.result.get());
  EXPECT_EQ(m.HeaderU32(12), Sig("scnr"));
  EXPECT_EQ(m.HeaderU32(8), 0x02400000u);
  ASSERT_NE(m.Find(Sig("A2B0")), nullptr);
  for (const char* s : {"A2B1", "A2B2", "B2A0", "gamt"}) EXPECT_EQ(m.Find(S(s)), nullptr) << s;
  // The relative colorimetric table (the white), not the perceptual one.
  const uint32_t clut = 52 + 3 * 2 * 256;
  EXPECT_EQ(m.U16(Sig("A2B0"), clut), XYZCode(1, 0));

  ZOLProfileRef gray = Edited(CalGray().get(), kV4, FourCC("scnr"));
  Outcome g = Restrict(true, gray.get());
  ASSERT_EQ(g.status, 0u);
  const MadeProfile mg(g.result.get());
  EXPECT_EQ(mg.HeaderU32(12), Sig("prtr"));
  EXPECT_EQ(mg.HeaderU32(20), Sig("XYZ "));
  ASSERT_NE(mg.Find(Sig("kTRC")), nullptr);
  EXPECT_EQ(mg.U32(Sig("kTRC"), 8), 1u) << "a pure gamma stays one entry";
  EXPECT_EQ(mg.U16(Sig("kTRC"), 12), 0x01CD) << "1.8 as u8Fixed8";
  for (const char* s : {"A2B0", "B2A0", "gamt"}) EXPECT_EQ(mg.Find(S(s)), nullptr) << s;
  ZOLProfileRef display = Edited(CalGray().get(), kV4, FourCC("mntr"));
  Outcome d = Restrict(true, display.get());
  ASSERT_EQ(d.status, 0u);
  EXPECT_EQ(MadeProfile(d.result.get()).HeaderU32(12), Sig("mntr"));
}

TEST_F(Restriction, TheRebuiltHeaderKeepsTheSourcesFields) {
  ZOLProfileRef v4 = Edited(CalRGB().get(), kV4, FourCC("mntr"), [](ZOLProfileHeader& h) {
    h.cmm = FourCC("abcd");
    h.flags = 3;
    h.manufacturer = FourCC("mfgr");
    h.model = 77;
    h.attributes[1] = 5;
    h.intent = 2;
    h.creator = FourCC("crea");
    h.platform = FourCC("SGI ");
  });
  for (bool v2 : {true, false}) {
    Outcome o = Restrict(v2, v4.get());
    ASSERT_EQ(o.status, 0u) << v2;
    const ZOLProfileHeader& s = v4->Header();
    const ZOLProfileHeader& r = o.result->Header();
    EXPECT_EQ(r.version, 0x02400000u);
    EXPECT_EQ(r.cmm, s.cmm);
    EXPECT_EQ(r.flags, s.flags);
    EXPECT_EQ(r.manufacturer, s.manufacturer);
    EXPECT_EQ(r.model, s.model);
    EXPECT_EQ(r.attributes[1], s.attributes[1]);
    EXPECT_EQ(r.intent, s.intent);
    EXPECT_EQ(r.creator, s.creator);
    EXPECT_EQ(r.platform, s.platform);
    EXPECT_EQ(std::memcmp(r.dateTime, s.dateTime, sizeof r.dateTime), 0);
    EXPECT_EQ(std::memcmp(r.illuminant, s.illuminant, sizeof r.illuminant), 0);
    const uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(r.profileID, zero, 16), 0) << "a version-2 profile has no ID";
  }
}

TEST_F(Restriction, TheJPEG2000FormIsAMatrixProfileWithTheSourcesColorants) {
  ZOLProfileRef v4 = Edited(CalRGB().get(), kV4, FourCC("mntr"));
  Outcome o = Restrict(false, v4.get());
  ASSERT_EQ(o.status, 0u);
  EXPECT_EQ(o.unchanged, 0u);
  const MadeProfile m(o.result.get());
  const MadeProfile source(v4.get());
  EXPECT_EQ(m.HeaderU32(8), 0x02400000u);
  EXPECT_EQ(m.HeaderU32(12), Sig("scnr"));
  EXPECT_EQ(m.DescASCII(Sig("desc")), "Modified RGB Display Profile");
  for (const char* s : {"rXYZ", "gXYZ", "bXYZ"})
    for (uint32_t at = 8; at < 20; at += 4)
      EXPECT_NEAR(double(int32_t(m.U32(S(s), at))), double(int32_t(source.U32(S(s), at))), 2)
          << s << " " << at;
  // Three equal pure gammas: one 'curv' under three signatures.
  EXPECT_EQ(OffsetOf(m, "rTRC"), OffsetOf(m, "gTRC"));
  EXPECT_EQ(OffsetOf(m, "rTRC"), OffsetOf(m, "bTRC"));
  EXPECT_EQ(m.U32(Sig("rTRC"), 8), 1u);
  EXPECT_EQ(m.U16(Sig("rTRC"), 12), 0x0233) << "2.2 as u8Fixed8";
  for (const char* s : {"A2B0", "B2A0", "gamt"}) EXPECT_EQ(m.Find(S(s)), nullptr) << s;

  // A version-4 gray profile becomes a 'scnr' gray TRC profile.
  ZOLProfileRef gray = Edited(CalGray().get(), kV4, FourCC("mntr"));
  Outcome g = Restrict(false, gray.get());
  ASSERT_EQ(g.status, 0u);
  const MadeProfile mg(g.result.get());
  EXPECT_EQ(mg.HeaderU32(12), Sig("scnr"));
  EXPECT_NE(mg.Find(Sig("kTRC")), nullptr);
}

TEST_F(Restriction, TheFirstSourceStaysRecordedAcrossTwoRestrictions) {
  ZOLProfileRef v4 = Edited(CalRGB().get(), kV4, FourCC("mntr"));
  uint8_t original[16];
  std::memcpy(original, v4->GetProfileID(), 16);
  Outcome first = Restrict(true, v4.get());
  ASSERT_EQ(first.status, 0u);
  Outcome second = Restrict(false, first.result.get());
  ASSERT_EQ(second.status, 0u);
  EXPECT_EQ(second.unchanged, 0u) << "a version-2 'prtr' table profile is rebuilt for JPEG 2000";
  for (ZOLProfile* p : {first.result.get(), second.result.get()}) {
    const MadeProfile m(p);
    ASSERT_NE(m.Find(Sig("QZ01")), nullptr);
    EXPECT_EQ(m.U32(Sig("QZ01"), 0), Sig("data"));
    EXPECT_EQ(std::memcmp(m.bytes.data() + m.Find(Sig("QZ01"))->offset + 8, original, 16), 0);
  }
  EXPECT_NE(std::memcmp(first.result->GetProfileID(), original, 16), 0);
  EXPECT_EQ(MadeProfile(second.result.get()).DescASCII(Sig("desc")),
            "Modified RGB Display Profile")
      << "the prefix is not repeated";
}

TEST_F(Restriction, WithoutOutPointersOnlyTheAnswerComes) {
  ZOLProfileRef v4 = Edited(CalRGB().get(), kV4, FourCC("mntr"));
  ZOLProfileRef link = Edited(CalRGB().get(), kV4, FourCC("link"));
  for (bool v2 : {true, false}) {
    const int64_t before = alloc.live;
    const auto method = v2 ? zol::RestrictV2Profile : zol::RestrictJPEG2000;
    EXPECT_EQ(method(ctx, v4.get(), nullptr, nullptr, nullptr), 0u) << v2;
    if (v2) {
      EXPECT_EQ(alloc.live, before) << "nothing made";
    }
    EXPECT_EQ(method(ctx, link.get(), nullptr, nullptr, nullptr), zol::kErrUPro) << v2;
    uint32_t unchanged = 7;
    EXPECT_EQ(method(ctx, v4.get(), nullptr, &unchanged, nullptr), 0u);
    EXPECT_EQ(unchanged, 0u);
  }
}

TEST_F(Restriction, ProfilesThatCannotBeRestrictedAreRefusedAndTheResultCleared) {
  ZOLProfileRef rgb = CalRGB();
  // A device link made by the engine (version 4), and other classes and versions.
  zol::CLutTag lut(ctx, FourCC("mAB "), FourCC("A2B0"));
  const uint8_t identity[12] = {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 0};
  lut.SetInputChannels(3);
  lut.SetOutputChannels(3);
  for (uint8_t i = 0; i < 3; ++i) lut.SetBCurve(i, identity, sizeof identity);
  ZOLProfileRef link(zol::BuildDeviceLinkProfile(ctx, FourCC("RGB "), FourCC("RGB "), lut, nullptr));
  ZOLProfileRef abst = Edited(rgb.get(), kV4, FourCC("abst"));
  ZOLProfileRef nmcl = Edited(rgb.get(), kV4, FourCC("nmcl"));
  ZOLProfileRef v5 = Edited(rgb.get(), 0x05000000, FourCC("mntr"));
  ZOLProfileRef swapped;
  {
    // Red and blue colorants exchanged: a table reading of it has its primaries misplaced.
    ZOLCalRGB r = kSRGBLike;
    for (int k = 0; k < 3; ++k) std::swap(r.matrix[k], r.matrix[6 + k]);
    ZOLProfileRef p(zol::BuildCalRGBProfile(ctx, r, 1, nullptr, &kDate));
    swapped = Edited(p.get(), kV4, FourCC("mntr"));
  }
  const double white[3] = {1, 1, 1};
  ZOLProfileRef constant = ConstantTables(FourCC("prtr"), white, white);
  ZOLProfileRef cmyk;
  {
    ZOLCalCMYK r{};
    const double paper[3] = {0.93, 0.97, 0.80};
    for (int q = 0; q < 16; ++q)
      for (int k = 0; k < 3; ++k) r.primaries[q][k] = paper[k] * (q == 0 ? 1.0 : 0.9 / (1 + q));
    r.outputGamma = 1.8;
    for (int k = 0; k < 3; ++k) r.white[k] = paper[k];
    ZOLProfileRef p(zol::BuildCalCMYKProfile(ctx, r, 1, nullptr));
    cmyk = Edited(p.get(), kV4, FourCC("scnr"));
  }
  const struct {
    const char* name;
    ZOLProfile* profile;
    uint32_t v2, jpx;
  } cases[] = {
      {"link", link.get(), zol::kErrUPro, zol::kErrUPro},
      {"abst", abst.get(), zol::kErrUPro, zol::kErrUPro},
      {"v4 nmcl", nmcl.get(), zol::kErrUPro, zol::kErrUPro},
      {"version 5", v5.get(), zol::kErrUPro, zol::kErrUPro},
      {"implausible colorants", swapped.get(), 0, zol::kErrUPro},
      {"constant white", constant.get(), 0, zol::kErrUPro},
      {"CMYK", cmyk.get(), 0, zol::kErrUPro},
  };
  for (const auto& c : cases) {
    for (bool v2 : {true, false}) {
      Outcome o = Restrict(v2, c.profile);
      EXPECT_EQ(o.status, v2 ? c.v2 : c.jpx) << c.name << (v2 ? " v2" : " jpx");
      if (o.status) {
        EXPECT_EQ(o.result.get(), nullptr) << c.name;
      }
    }
  }
}

TEST_F(Restriction, OptionListsAreCheckedButChangeNothing) {
  ZOLProfileRef v4 = Edited(CalRGB().get(), kV4, FourCC("mntr"));
  struct {
    uint32_t count;
    ZOLOptionPair pairs[2];
  } unknownAndBlack = {2, {{FourCC("zzzz"), 1}, {FourCC("kptc"), 1}}},
    bad = {1, {{FourCC("lpo "), 7}}};
  const auto* list = reinterpret_cast<const ZOLOptionList*>(&unknownAndBlack);
  Outcome plain = Restrict(true, v4.get());
  Outcome with = Restrict(true, v4.get(), list);
  ASSERT_EQ(plain.status, 0u);
  ASSERT_EQ(with.status, 0u);
  EXPECT_EQ(MadeProfile(plain.result.get()).bytes, MadeProfile(with.result.get()).bytes);
  Outcome refused = Restrict(true, v4.get(), reinterpret_cast<const ZOLOptionList*>(&bad));
  EXPECT_EQ(refused.status, zol::kErrParm);
  EXPECT_EQ(refused.result.get(), nullptr);
  uint32_t kptc = 9;
  ctx->options.Get(FourCC("kptc"), &kptc);
  EXPECT_EQ(kptc, 0u) << "the context's own options stay as they were";
}

TEST_F(Restriction, AForeignHandleGivesItsValidationCode) {
  ZOLProfile* out = reinterpret_cast<ZOLProfile*>(&out);
  uint32_t word = 0;
  const uint32_t status = zol::RestrictV2Profile(ctx, reinterpret_cast<ZOLProfile*>(&word), &out,
                                                 nullptr, nullptr);
  EXPECT_NE(status, 0u);
  EXPECT_NE(status, zol::kErrUPro);
  EXPECT_EQ(out, nullptr);
}

// Damaged profiles from the corpus: each restriction answers a code or a profile, and a
// rebuilt profile loads again.
TEST_F(Restriction, DamagedProfilesGiveCodesNeverCrashes) {
  const std::vector<std::string> files = CorpusFiles("malformed");
  if (files.empty()) GTEST_SKIP() << "no corpus";
  int loaded = 0, rebuilt = 0;
  for (const std::string& path : files) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    ZOLProfileRef p;
    if (bytes.empty() || CodeOf([&] {
          p.Reset(zol::MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
        }))
      continue;
    ++loaded;
    for (bool v2 : {true, false}) {
      Outcome o = Restrict(v2, p.get());
      if (o.status) {
        EXPECT_EQ(o.result.get(), nullptr) << path;
        EXPECT_TRUE(o.status == zol::kErrUPro || zol::IsResourceFailure(o.status)) << path;
        continue;
      }
      ASSERT_NE(o.result.get(), nullptr) << path;
      if (o.unchanged) continue;
      ++rebuilt;
      const MadeProfile m(o.result.get());
      ZOLProfileRef again;
      EXPECT_EQ(CodeOf([&] {
                  again.Reset(zol::MakeMemoryProfileCopy(ctx, m.bytes.data(), uint32_t(m.bytes.size())));
                }),
                0u)
          << path;
    }
  }
  std::printf("%d damaged profiles loaded, %d restrictions rebuilt\n", loaded, rebuilt);
}

}  // namespace
}  // namespace zoltest
