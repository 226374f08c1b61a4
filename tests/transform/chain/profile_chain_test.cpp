// Profile chains: the choice of the tag, the version and class rules, the gray and matrix/TRC
// models.
#include "transform/chain/profile_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "transform/chain/chain_test_support.h"

namespace zol {
namespace {

using zoltest::HeaderFields;
using zoltest::MakeProfile;
using zoltest::RunSteps;
using zoltest::Sig;
using zoltest::Tag;

// Builds small ICC profiles in memory from lists of tags and checks two stages on them: which tag
// ChooseProfileTag picks, and what the chain from BuildProfileChain does to one pixel. The tests
// pass direction 0 for a source, 1 for a destination, 2 for a link and 3 for an abstract profile.
// Refusals arrive as exceptions that CodeOf turns into a code, with 0 for success. The fixture
// fills the kernel table before a chain runs and holds the profiles a test makes until teardown.
class ProfileChain : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
  // The returned pointer is borrowed: the reference stays in `held`, so a test may make several
  // profiles and use them together without releasing them. Growing the vector moves the
  // references, not the profiles.
  ZOLProfile* Make(const std::vector<Tag>& tags, const HeaderFields& h = {}) {
    held.emplace_back(zoltest::ProfileOf(ctx, MakeProfile(tags, h)));
    return held.back().get();
  }
  std::vector<ZOLProfileRef> held;
  void TearDown() override {
    // The profiles were made from ctx, so they are released before the base class tears its part
    // down. Left to the member's destructor, they would outlive TearDown.
    held.clear();
    ContextTest::TearDown();
  }
};

// Lays out a curve tag: signature, four zero bytes, the entry count at byte 8, then big-endian
// 16-bit entries from byte 12. One entry 0x0233 gives 14 bytes ending in 02 33. An empty list
// gives 12 bytes with count 0, which ICC defines as the identity curve.
std::vector<uint8_t> Curv(std::vector<uint16_t> entries) {
  std::vector<uint8_t> v(12 + 2 * entries.size(), 0);
  zoltest::PutBE32(v.data(), Sig("curv"));
  zoltest::PutBE32(v.data() + 8, uint32_t(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    v[12 + 2 * i] = uint8_t(entries[i] >> 8);
    v[13 + 2 * i] = uint8_t(entries[i]);
  }
  return v;
}

// Only the presence of a table matters to the choice.
std::vector<uint8_t> Lut() {
  // The body is all zeros after the signature, so this tag suits only tests that stop at
  // ChooseProfileTag and build no chain.
  std::vector<uint8_t> v(52, 0);
  zoltest::PutBE32(v.data(), Sig("mft2"));
  return v;
}

// The order matters to callers: one drops the last entry to lose bTRC, another overwrites index 1
// to change green. The colorants add up to nearly the D50 white: X is 0x6FA2 + 0x6299 + 0x24A0 =
// 0xF6DB against 0xF6D6.
std::vector<Tag> MatrixTRCTags() {
  return {{Sig("rXYZ"), zoltest::XYZData(0x6FA2, 0x38F5, 0x0390)},
          {Sig("gXYZ"), zoltest::XYZData(0x6299, 0xB785, 0x18DA)},
          {Sig("bXYZ"), zoltest::XYZData(0x24A0, 0x0F84, 0xB6CF)},
          {Sig("rTRC"), Curv({})},
          {Sig("gTRC"), Curv({})},
          {Sig("bTRC"), Curv({})}};
}

std::string Text(uint32_t code) {
  char t[5];
  FourCCToText(code, t);
  return t;
}

TEST_F(ProfileChain, ChoosesTheTagByDirectionIntentAndPreference) {
  struct Case {
    const char* name;
    std::vector<const char*> luts;  // besides the matrix/TRC tags when `matrix`
    bool matrix;
    // Intents follow the ICC numbering: 0 perceptual, 1 relative colorimetric, 2 saturation, 3
    // absolute.
    uint32_t direction, intent;
    uint8_t preferFloat;
    const char* want;  // null: 'bPro'
  };
  // The A2B1-then-A2B2 fallback row lists A2B2 first, so taking tables in stored order would fail
  // it. In the first row intent 1 has no A2B1, and A2B0 still wins over a complete matrix model.
  const Case cases[] = {
      {"A2B0 beats the matrix for a missing intent table", {"A2B0"}, true, 0, 1, 0, "A2B0"},
      {"A2B0 for saturation too", {"A2B0"}, true, 0, 2, 0, "A2B0"},
      {"the intent's own table", {"A2B0", "A2B2"}, false, 0, 2, 0, "A2B2"},
      {"'fppf' takes D2B1", {"A2B0", "A2B1", "D2B1"}, false, 0, 1, 1, "D2B1"},
      {"without 'fppf' D2B1 is passed over", {"A2B0", "A2B1", "D2B1"}, false, 0, 1, 0, "A2B1"},
      {"absolute uses A2B1, not A2B3", {"A2B1", "A2B3"}, false, 0, 3, 0, "A2B1"},
      {"absolute with 'fppf' takes D2B3", {"A2B1", "D2B3"}, false, 0, 3, 1, "D2B3"},
      {"the matrix model", {}, true, 0, 0, 0, "rXYZ"},
      {"the matrix model as destination", {}, true, 1, 3, 0, "rXYZ"},
      {"fallback to A2B1 then A2B2", {"A2B2", "A2B1"}, false, 0, 0, 0, "A2B1"},
      {"fallback to A2B2", {"A2B2"}, false, 0, 1, 0, "A2B2"},
      {"destination reads B2A tables", {"A2B0", "B2A1"}, false, 1, 1, 0, "B2A1"},
      {"a source never reads B2A", {"B2A0"}, false, 0, 0, 0, nullptr},
      {"no tag at all", {}, false, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Tag> tags = c.matrix ? MatrixTRCTags() : std::vector<Tag>{};
    for (const char* s : c.luts) tags.push_back({FourCCFromText(s), Lut()});
    // Each profile gets a white point, so even the row without tables has a tag directory with one
    // entry, and the refusal is about usable tags.
    tags.push_back({Sig("wtpt"), zoltest::XYZData(0xF6D6, 0x10000, 0xD32D)});
    ZOLProfile* p = Make(tags);
    // Stays 0 when the call throws, and is compared only in rows that expect a tag.
    uint32_t got = 0;
    const uint32_t code =
        zoltest::CodeOf([&] { got = ChooseProfileTag(p, c.direction, c.intent, c.preferFloat); });
    if (c.want) {
      EXPECT_EQ(code, 0u);
      EXPECT_EQ(Text(got), c.want);
    } else {
      EXPECT_EQ(code, kErrBPro);
    }
  }
}

TEST_F(ProfileChain, GrayAndMatrixModelsNeedAllTheirTags) {
  HeaderFields gray;
  gray.colorSpace = Sig("GRAY");
  EXPECT_EQ(Text(ChooseProfileTag(Make({{Sig("kTRC"), Curv({})}}, gray), 1, 0, 0)), "kTRC");
  std::vector<Tag> noBlue = MatrixTRCTags();
  // Removes bTRC, leaving five of the six tags the model needs.
  noBlue.pop_back();
  EXPECT_EQ(zoltest::CodeOf([&] { ChooseProfileTag(Make(noBlue), 0, 0, 0); }), kErrBPro);
  HeaderFields lab;
  lab.pcs = Sig("Lab ");
  EXPECT_EQ(zoltest::CodeOf([&] { ChooseProfileTag(Make(MatrixTRCTags(), lab), 0, 0, 0); }),
            kErrBPro)
      << "the matrix model needs an XYZ PCS";
}

TEST_F(ProfileChain, LinksAndAbstractProfilesReadTheirFirstTable) {
  HeaderFields link;
  link.deviceClass = Sig("link");
  ZOLProfile* p = Make({{Sig("A2B0"), Lut()}, {Sig("D2B0"), Lut()}}, link);
  // Intent 1 still yields A2B0: for a link the intent does not select the table. The last argument
  // alone moves the choice to D2B0.
  EXPECT_EQ(Text(ChooseProfileTag(p, 2, 1, 0)), "A2B0");
  EXPECT_EQ(Text(ChooseProfileTag(p, 2, 1, 1)), "D2B0");
  ZOLProfile* empty = Make({{Sig("wtpt"), zoltest::XYZData(0xF6D6, 0x10000, 0xD32D)}}, link);
  EXPECT_EQ(zoltest::CodeOf([&] { ChooseProfileTag(empty, 3, 0, 0); }), kErrBPro);
}

TEST_F(ProfileChain, RefusesVersionsClassesAndSpacesItCannotBuild) {
  struct Case {
    const char* name;
    uint32_t version, cls, space, pcs, direction, code;
  };
  const uint32_t rgb = Sig("RGB "), xyz = Sig("XYZ ");
  // The version's major number is in the top byte, so 0x04400000 is 4.4. The first two rows differ
  // from the last, which builds, only in version, and they expect a different code from the other
  // refusals.
  const Case cases[] = {
      {"version 1", 0x01000000, Sig("mntr"), rgb, xyz, 0, kErrUPro},
      {"version 5", 0x05000000, Sig("mntr"), rgb, xyz, 0, kErrUPro},
      {"named colours", 0x02100000, Sig("nmcl"), rgb, xyz, 0, kErrBPro},
      {"a link as a source", 0x02100000, Sig("link"), rgb, Sig("CMYK"), 0, kErrBPro},
      {"an abstract profile as a destination", 0x04200000, Sig("abst"), xyz, xyz, 1, kErrBPro},
      {"a display profile as a link", 0x02100000, Sig("mntr"), rgb, xyz, 2, kErrBPro},
      {"an unknown colour space", 0x02100000, Sig("mntr"), Sig("HSV "), xyz, 0, kErrBPro},
      {"a device space as PCS", 0x02100000, Sig("mntr"), rgb, rgb, 0, kErrBPro},
      {"an abstract profile of RGB", 0x04200000, Sig("abst"), rgb, xyz, 3, kErrBPro},
      {"version 4.4 builds", 0x04400000, Sig("mntr"), rgb, xyz, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderFields h;
    h.version = c.version;
    h.deviceClass = c.cls;
    h.colorSpace = c.space;
    h.pcs = c.pcs;
    ZOLProfile* p = Make(MatrixTRCTags(), h);
    uint32_t pcs = 0;
    int32_t white[3];
    // The chain is owned inside the lambda, so a successful build is freed before the code is
    // compared.
    const uint32_t code = zoltest::CodeOf(
        [&] { ICCStepChain chain(BuildProfileChain(p, c.direction, 0, &pcs, white, 0, 0, 0, 0)); });
    EXPECT_EQ(code, c.code);
  }
}

// Gray: L* of a Lab PCS is the gray; with an XYZ PCS the gray is Y over the white's Y, and a
// white of Y 0 leaves the matrix zero.
TEST_F(ProfileChain, GrayRules) {
  struct Case {
    const char* name;
    uint32_t pcs;
    uint32_t direction;
    int32_t whiteY;
    std::vector<double> in, out;  // first channels
  };
  // An s15Fixed16 value v is encoded as v / 65536 * 32768 / 65535, which is v / 131070. A white Y
  // of 0x10000 therefore becomes about 0.500004, and an input Y of 0.25 comes out as a gray of
  // about 0.5.
  const double yw = 0x10000 / 131070.0;
  const Case cases[] = {
      {"Lab PCS destination: gray = L*", Sig("Lab "), 1, 0x10000, {0.6, 0.3, 0.8}, {0.6}},
      {"XYZ PCS destination: gray = Y / Yw",
       Sig("XYZ "),
       1,
       0x10000,
       {0.1, 0.25, 0.3},
       {0.25 / yw}},
      {"XYZ PCS destination, white Y 0: zero", Sig("XYZ "), 1, 0, {0.4, 0.4, 0.4}, {0.0}},
      {"Lab PCS source: neutral a*, b*", Sig("Lab "), 0, 0x10000, {0.3}, {0.3, 0.5, 0.5}},
      {"XYZ PCS source: gray x white",
       Sig("XYZ "),
       0,
       0x10000,
       {0.5},
       {0.5 * 0xF6D6 / 131070.0, 0.5 * yw, 0.5 * 0xD32D / 131070.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderFields h;
    h.colorSpace = Sig("GRAY");
    h.pcs = c.pcs;
    std::vector<uint8_t> bytes = MakeProfile({{Sig("kTRC"), Curv({})}}, h);
    // Bytes 72 to 75 of an ICC header hold the Y of the PCS illuminant. It is patched before the
    // profile is parsed, and the check on white[1] shows that the build reports this value.
    zoltest::PutBE32(bytes.data() + 72, uint32_t(c.whiteY));
    ZOLProfileRef p(zoltest::ProfileOf(ctx, bytes));
    uint32_t pcs = 0;
    int32_t white[3];
    ICCStepChain chain(BuildProfileChain(p.get(), c.direction, 0, &pcs, white, 0, 0, 0, 0));
    EXPECT_EQ(pcs, c.pcs);
    EXPECT_EQ(white[1], c.whiteY);
    const std::vector<double> got = RunSteps(chain.Get(), c.in);
    // Compares just the channels listed in the row, so a gray destination is judged on channel 0
    // alone.
    for (size_t i = 0; i < c.out.size(); ++i) EXPECT_NEAR(got[i], c.out[i], 1e-5) << i;
  }
}

// Matrix/TRC: linear curves and the colorants as columns, brought onto the white; as a
// destination the inverse.
TEST_F(ProfileChain, MatrixModelMapsPrimariesToTheirColorants) {
  ZOLProfile* p = Make(MatrixTRCTags());
  uint32_t pcs = 0;
  int32_t white[3];
  ICCStepChain source(BuildProfileChain(p, 0, 0, &pcs, white, 0, 0, 0, 0));
  ICCStepChain destination(BuildProfileChain(p, 1, 0, &pcs, white, 0, 0, 0, 0));
  const int32_t colorants[3][3] = {
      {0x6FA2, 0x38F5, 0x0390}, {0x6299, 0xB785, 0x18DA}, {0x24A0, 0x0F84, 0xB6CF}};
  // A unit primary picks out one matrix column: red gives X = 0x6FA2 / 131070, about 0.218. The
  // tolerance leaves room for the small shift that brings the colorant sum onto the white.
  for (int c = 0; c < 3; ++c) {
    std::vector<double> rgb(3, 0.0);
    rgb[c] = 1.0;
    const std::vector<double> xyz = RunSteps(source.Get(), rgb);
    for (int r = 0; r < 3; ++r)
      EXPECT_NEAR(xyz[r], colorants[c][r] / 131070.0, 2e-3) << "colorant " << c << " row " << r;
  }
  const std::vector<double> mid = RunSteps(source.Get(), {0.2, 0.5, 0.7});
  // Source output feeds the destination directly, as both use the same XYZ encoding, so the
  // original RGB must return.
  const std::vector<double> back = RunSteps(destination.Get(), mid);
  EXPECT_NEAR(back[0], 0.2, 1e-3);
  EXPECT_NEAR(back[1], 0.5, 1e-3);
  EXPECT_NEAR(back[2], 0.7, 1e-3);
}

TEST_F(ProfileChain, AMissingColorantOrASingularMatrixIsRefused) {
  std::vector<Tag> tags = MatrixTRCTags();
  // Two equal columns make the determinant zero, so the inverse a destination needs does not
  // exist.
  tags[1] = {Sig("gXYZ"), zoltest::XYZData(0x6FA2, 0x38F5, 0x0390)};  // green = red
  ZOLProfile* p = Make(tags);
  uint32_t pcs;
  int32_t white[3];
  EXPECT_EQ(zoltest::CodeOf([&] { delete BuildProfileChain(p, 1, 0, &pcs, white, 0, 0, 0, 0); }),
            kErrBPro);
  EXPECT_EQ(zoltest::CodeOf([&] { delete BuildProfileChain(p, 0, 0, &pcs, white, 0, 0, 0, 0); }),
            0u)
      << "a source needs no inverse";
}

}  // namespace
}  // namespace zol
