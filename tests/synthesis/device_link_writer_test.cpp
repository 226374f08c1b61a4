// The device-link writer (version-4 header, tag order, a profile ID that outside MD5 readers
// confirm) and the finisher of rebuilt profiles (description prefix, notice suffix, the
// carried-over descriptive tags and the recorded first source).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/globals.h"
#include "profile/profile.h"
#include "profile/tag_basic.h"
#include "profile/tag_tables.h"
#include "profile/writer.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/lcms_oracle.h"
#include "synthesis/device_link_writer.h"
#include "synthesis/maker_procs.h"
#include "synthesis/made_profile.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLProfileRef;

// The UTF-16 text of an 'mluc' element's first record, as ASCII.
std::string MLUCText(const MadeProfile& m, uint32_t signature) {
  if (m.U32(signature, 0) != Sig("mluc") || m.U32(signature, 8) < 1) return "<none>";
  const uint32_t length = m.U32(signature, 20), offset = m.U32(signature, 24);
  std::string text;
  for (uint32_t i = 0; i + 1 < length; i += 2) {
    const uint16_t unit = m.U16(signature, offset + i);
    if (unit) text += char(unit);
  }
  return text;
}

class DeviceLinkWriter : public ContextTest {
 protected:
  // An identity 'curv' for each B curve of a 3-in 3-out 'mAB '.
  const uint8_t identity_[12] = {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 0};
  void Fill(zol::CLutTag& lut) {
    lut.SetInputChannels(3);
    lut.SetOutputChannels(3);
    for (uint8_t i = 0; i < 3; ++i) lut.SetBCurve(i, identity_, sizeof identity_);
  }
};

TEST_F(DeviceLinkWriter, WritesAVersion4LinkWithItsProfileID) {
  zol::CLutTag lut(ctx, FourCC("mAB "), FourCC("A2B0"));
  Fill(lut);
  ZOLProfileRef link(zol::BuildDeviceLinkProfile(ctx, FourCC("RGB "), FourCC("CMYK"), lut, nullptr));
  ASSERT_TRUE(link);
  const MadeProfile m(link.get());
  EXPECT_EQ(m.HeaderU32(4), Sig("QUNZ"));
  EXPECT_EQ(m.HeaderU32(8), 0x04000000u);
  EXPECT_EQ(m.HeaderU32(12), Sig("link"));
  EXPECT_EQ(m.HeaderU32(16), Sig("RGB "));
  EXPECT_EQ(m.HeaderU32(20), Sig("CMYK"));
  EXPECT_EQ(m.HeaderU32(36), Sig("acsp"));
  EXPECT_EQ(m.HeaderU32(40), 0u);  // platform
  EXPECT_EQ(m.HeaderU32(64), 0u);  // intent
  EXPECT_EQ(m.HeaderU32(68), 0xF6D6u);
  EXPECT_EQ(m.HeaderU32(72), 0x10000u);
  EXPECT_EQ(m.HeaderU32(76), 0xD32Du);
  EXPECT_EQ(m.HeaderU32(80), Sig("QUNZ"));
  std::vector<std::string> order;
  for (uint32_t s : m.Signatures()) order.push_back(SigText(s));
  EXPECT_EQ(order, (std::vector<std::string>{"desc", "cprt", "pseq", "A2B0"}));
  EXPECT_EQ(MLUCText(m, Sig("desc")), "ZOL Device Link");
  EXPECT_EQ(m.U32(Sig("cprt"), 0), Sig("mluc"));
  EXPECT_EQ(m.U32(Sig("A2B0"), 0), Sig("mAB "));

  const std::vector<uint8_t> stored(m.bytes.begin() + 84, m.bytes.begin() + 100);
  EXPECT_EQ(stored, ExpectedProfileID(m.bytes));
  uint8_t computed[16];
  link->ComputeProfileID(m.bytes.data(), computed);
  EXPECT_EQ(std::vector<uint8_t>(computed, computed + 16), stored);
  EXPECT_TRUE(link->HasStoredProfileID());
#if ZOL_HAVE_LCMS2
  lcms::Profile outside(m.bytes);
  ASSERT_TRUE(outside) << "Little CMS refuses the link";
  EXPECT_EQ(outside.HeaderID(), stored);
  EXPECT_EQ(lcms::MD5ProfileID(m.bytes), stored);
  EXPECT_EQ(cmsGetDeviceClass(outside.get()), cmsSigLinkClass);
  EXPECT_EQ(cmsGetEncodedICCversion(outside.get()), 0x04000000u);
#endif
}

TEST_F(DeviceLinkWriter, TakesTheGivenDescriptionElement) {
  zol::CLutTag lut(ctx, FourCC("mAB "), FourCC("A2B0"));
  Fill(lut);
  zol::CDescriptionMLUCTag description(ctx, "RGB to RGB from a table");
  ZOLProfileRef link(zol::BuildDeviceLinkProfile(ctx, FourCC("RGB "), FourCC("RGB "), lut, &description));
  ASSERT_TRUE(link);
  const MadeProfile m(link.get());
  EXPECT_EQ(MLUCText(m, Sig("desc")), "RGB to RGB from a table");
#if ZOL_HAVE_LCMS2
  // The identity link carries colours through unchanged.
  lcms::Profile outside(m.bytes);
  ASSERT_TRUE(outside);
  lcms::Transform t(outside.get(), TYPE_RGB_DBL, nullptr, TYPE_RGB_DBL);
  ASSERT_TRUE(t);
  const double in[3] = {0.25, 0.5, 0.75};
  double out[3];
  t.Run(in, out);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], in[k], 1e-4);
#endif
}

// ---- modified profiles ---------------------------------------------------------------------

std::vector<uint8_t> TextData(const std::string& text) {
  std::vector<uint8_t> v = Typed("text", std::vector<uint8_t>(4, 0));
  v.insert(v.end(), text.begin(), text.end());
  v.push_back(0);
  return v;
}
std::vector<uint8_t> DescData(const std::string& text) {
  std::vector<uint8_t> v = Typed("desc", std::vector<uint8_t>(4, 0));
  const uint32_t n = uint32_t(text.size() + 1);
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(n >> (24 - 8 * i)));
  v.insert(v.end(), text.begin(), text.end());
  v.push_back(0);
  v.resize(v.size() + 4 + 4 + 70, 0);
  return v;
}
std::vector<uint8_t> MLUCData(const std::string& text) {
  std::vector<uint8_t> v = Typed("mluc", std::vector<uint8_t>(4, 0));
  auto put = [&v](uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (24 - 8 * i)));
  };
  put(1);
  put(12);
  v.insert(v.end(), {'e', 'n', 'U', 'S'});
  put(uint32_t(2 * text.size()));
  put(28);
  for (char c : text) v.insert(v.end(), {0, uint8_t(c)});
  return v;
}

class ModifiedProfile : public ContextTest {
 protected:
  ZOLProfileRef Open(const std::vector<uint8_t>& bytes) {
    return ZOLProfileRef(zol::MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
  }
  // Rebuilds a profile as a restriction does: a new header, the finisher adds the rest.
  ZOLProfileRef Rebuild(zol::ZOLProfile* source) {
    zol::CProfileWriter writer(ctx, FourCC("prtr"), FourCC("CMYK"), FourCC("Lab "), 0, &kDate);
    return ZOLProfileRef(zol::FinishModifiedProfile(writer, source));
  }
  static constexpr zol::ZOLDateTime kDate{2025, 1, 2, 3, 4, 5};
};

TEST_F(ModifiedProfile, NamesTheRebuildOnceAndKeepsTheNoticeOnce) {
  const std::string suffix = " - Modified by ZOL";
  struct Case {
    std::string description;
    std::vector<uint8_t> notice;  // empty: no 'cprt'
    std::string wantDescription, wantNotice;  // "<none>": no 'cprt' written
  } cases[] = {
      {"Press", TextData("Copyright Maker"), "Modified Press", "Copyright Maker" + suffix},
      {"Modified Press", TextData("Copyright Maker" + suffix), "Modified Press",
       "Copyright Maker" + suffix},
      // A description that is the prefix alone still gets it.
      {"Modified ", TextData("(c)"), "Modified Modified ", "(c)" + suffix},
      {"Press", {}, "Modified Press", "<none>"},
      // A notice too short to read is left out.
      {"Press", Typed("text", {0, 0, 0, 0}), "Modified Press", "<none>"},
  };
  for (const Case& c : cases) {
    std::vector<Tag> tags = {{Sig("desc"), DescData(c.description)}};
    if (!c.notice.empty()) tags.push_back({Sig("cprt"), c.notice});
    ZOLProfileRef source = Open(MakeProfile(tags));
    ZOLProfileRef rebuilt = Rebuild(source.get());
    ASSERT_TRUE(rebuilt) << c.description;
    const MadeProfile m(rebuilt.get());
    EXPECT_EQ(m.DescASCII(Sig("desc")), c.wantDescription);
    const auto* cprt = m.Find(Sig("cprt"));
    const std::string notice =
        cprt ? std::string(reinterpret_cast<const char*>(m.bytes.data() + cprt->offset + 8))
             : "<none>";
    EXPECT_EQ(notice, c.wantNotice) << c.description;
    if (cprt) {
      EXPECT_EQ(m.U32(Sig("cprt"), 0), Sig("text"));
    }
  }
}

TEST_F(ModifiedProfile, CarriesOverTagsOfTheWantedTypesAndRebuildsTextDescriptions) {
  const std::vector<uint8_t> wtpt = XYZData(0xF6D6, 0x10000, 0xD32D);
  const std::vector<uint8_t> lumi = XYZData(80 << 16, 80 << 16, 80 << 16);
  ZOLProfileRef source = Open(MakeProfile({
      {Sig("desc"), DescData("Press")},
      {Sig("wtpt"), wtpt},
      {Sig("dmnd"), MLUCData("Maker Inc")},  // another text type: rebuilt as 'desc'
      {Sig("tech"), TextData("offset")},     // not a 'sig ': left out
      {Sig("lumi"), lumi},
      {Sig("chad"), XYZData(1, 2, 3)},       // not an 'sf32': left out
      {Sig("zzzz"), TextData("private")},    // not a descriptive tag: left out
  }));
  ZOLProfileRef rebuilt = Rebuild(source.get());
  ASSERT_TRUE(rebuilt);
  const MadeProfile m(rebuilt.get());
  std::vector<std::string> order;
  for (uint32_t s : m.Signatures()) order.push_back(SigText(s));
  EXPECT_EQ(order, (std::vector<std::string>{"desc", "dmnd", "lumi", "wtpt", "QZ01"}));
  auto bytesOf = [&m](const char (&s)[5]) {
    const auto* e = m.Find(Sig(s));
    return std::vector<uint8_t>(m.bytes.begin() + e->offset, m.bytes.begin() + e->offset + e->size);
  };
  EXPECT_EQ(bytesOf("wtpt"), wtpt);
  EXPECT_EQ(bytesOf("lumi"), lumi);
  EXPECT_EQ(m.DescASCII(Sig("dmnd")), "Maker Inc");
  EXPECT_EQ(m.HeaderU32(12), Sig("prtr"));
}

TEST_F(ModifiedProfile, RecordsTheFirstSourceOverTwoDerivations) {
  const std::vector<uint8_t> original = MakeProfile({{Sig("desc"), DescData("Press")}});
  ZOLProfileRef first = Open(original);
  ZOLProfileRef second = Rebuild(first.get());
  ASSERT_TRUE(second);
  ZOLProfileRef third = Rebuild(second.get());
  ASSERT_TRUE(third);
  const std::vector<uint8_t> firstID = ExpectedProfileID(original);
  for (zol::ZOLProfile* p : {second.get(), third.get()}) {
    const MadeProfile m(p);
    ASSERT_EQ(m.Find(Sig("QZ01"))->size, 24u);
    EXPECT_EQ(m.U32(Sig("QZ01"), 0), Sig("data"));
    const auto* e = m.Find(Sig("QZ01"));
    EXPECT_EQ(std::vector<uint8_t>(m.bytes.begin() + e->offset + 8, m.bytes.begin() + e->offset + 24), firstID);
    uint8_t read[16];
    EXPECT_TRUE(p->GetOriginalProfileID(read));
    EXPECT_EQ(std::vector<uint8_t>(read, read + 16), firstID);
  }
  EXPECT_EQ(MadeProfile(third.get()).DescASCII(Sig("desc")), "Modified Press");
}

TEST_F(ModifiedProfile, ASourceWithoutDescriptionIsRefused) {
  ZOLProfileRef source = Open(MakeProfile({{Sig("cprt"), TextData("Copyright Maker")}}));
  const int64_t live = alloc.live;
  EXPECT_EQ(CodeOf([&] { Rebuild(source.get()); }), zol::kErrBPro);
  EXPECT_EQ(alloc.live, live);
}

}  // namespace
}  // namespace zoltest

namespace zoltest {
namespace {

// Both finishers under refused allocations at every step: 'memF' passes through, nothing stays
// allocated, and the source is left as it was.
TEST_F(ModifiedProfile, RefusedAllocationsLeaveNothingBehind) {
  ZOLProfileRef source = Open(MakeProfile({{Sig("desc"), DescData("Press")},
                                           {Sig("cprt"), TextData("Copyright Maker")},
                                           {Sig("dmnd"), MLUCData("Maker Inc")}}));
  const uint8_t identity[12] = {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 0};
  const struct {
    const char* name;
    std::function<zol::ZOLProfile*()> make;
  } finishers[] = {
      {"FinishModifiedProfile", [&] { return Rebuild(source.get()).Detach(); }},
      {"BuildDeviceLinkProfile",
       [&] {
         zol::CLutTag lut(ctx, FourCC("mAB "), FourCC("A2B0"));
         lut.SetInputChannels(3);
         lut.SetOutputChannels(3);
         for (uint8_t i = 0; i < 3; ++i) lut.SetBCurve(i, identity, sizeof identity);
         return zol::BuildDeviceLinkProfile(ctx, FourCC("RGB "), FourCC("RGB "), lut, nullptr);
       }},
  };
  for (const auto& f : finishers) {
    const int64_t live = alloc.live;
    uint32_t refusals = 0;
    for (int64_t n = 0;; ++n) {
      ASSERT_LT(n, 100) << f.name;
      alloc.refuseAfter = n;
      zol::ZOLProfile* made = nullptr;
      const uint32_t code = CodeOf([&] { made = f.make(); });
      alloc.refuseAfter = -1;
      if (code == 0) {
        ASSERT_NE(made, nullptr) << f.name;
        made->Release();
        break;
      }
      ++refusals;
      EXPECT_EQ(code, zol::kErrMemF) << f.name << " refusing allocation " << n;
      EXPECT_EQ(alloc.live, live) << f.name << " refusing allocation " << n;
    }
    EXPECT_GT(refusals, 0u) << f.name;
    EXPECT_EQ(alloc.live, live) << f.name;
  }
}

}  // namespace
}  // namespace zoltest

namespace zoltest {
namespace {

class TRCDeviceLink : public ContextTest {};

TEST_F(TRCDeviceLink, CarriesTheToneCurvesOfTheProfileOnly) {
  // A CalRGB of pure 2.2 curves: each B curve is one 'curv' entry of 563 (2.2 x 256).
  ZOLCalRGB rgb{{2.2, 2.2, 2.2},
                {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505},
                {0.9505, 1.0, 1.089},
                {0, 0, 0}};
  zol::ZOLProfile* source = nullptr;
  ASSERT_EQ(zol::MakeCalRGB(ctx, &source, &rgb, 1, nullptr), 0u);
  ZOLProfileRef held(source);
  ZOLProfileRef link(zol::MakeTRCDeviceLinkProfile(ctx, source, 1));
  const MadeProfile m(link.get());
  EXPECT_EQ(m.HeaderU32(12), Sig("link"));
  EXPECT_EQ(m.HeaderU32(16), Sig("RGB "));
  EXPECT_EQ(m.HeaderU32(20), Sig("RGB "));
  ASSERT_EQ(m.U32(Sig("A2B0"), 0), Sig("mAB "));
  const uint32_t bOffset = m.U32(Sig("A2B0"), 12);
  ASSERT_NE(bOffset, 0u);
  // No matrix, M curves, grid or A curves.
  for (uint32_t field : {16u, 20u, 24u, 28u}) EXPECT_EQ(m.U32(Sig("A2B0"), field), 0u) << field;
  uint32_t at = bOffset;
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(m.U32(Sig("A2B0"), at), Sig("curv"));
    EXPECT_EQ(m.U32(Sig("A2B0"), at + 8), 1u);
    EXPECT_EQ(m.U16(Sig("A2B0"), at + 12), 563);
    at += 16;
  }
  // A gray profile has no matrix/TRC model: identity curves.
  zol::ZOLProfile* gray = nullptr;
  const ZOLCalGray g{1.8, {0.9642, 1.0, 0.8249}, {0, 0, 0}};
  ASSERT_EQ(zol::MakeCalGray(ctx, &gray, &g, 1, nullptr), 0u);
  ZOLProfileRef grayHeld(gray);
  ZOLProfileRef grayLink(zol::MakeTRCDeviceLinkProfile(ctx, gray, 1));
  const MadeProfile gm(grayLink.get());
  const uint32_t gb = gm.U32(Sig("A2B0"), 12);
  EXPECT_EQ(gm.U32(Sig("A2B0"), gb), Sig("curv"));
  EXPECT_EQ(gm.U32(Sig("A2B0"), gb + 8), 0u);
}

}  // namespace
}  // namespace zoltest
