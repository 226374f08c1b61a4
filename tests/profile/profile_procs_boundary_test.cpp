// The profile methods of "ZOLInterface2", called by name through the stand-in host: their
// checks, what they store on failure, bad handles, and the built-in profiles by code.
#include <cstring>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "zol/zol_profile.h"
#include "zol/zol_strings.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLProfile;
using zol::ZOLString;

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (24 - 8 * i));
}

// A display profile with a 'desc' of the text and one 'XYZ ' tag, padded to at least minSize
// bytes by a private tag.
std::vector<uint8_t> SmallProfile(const std::string& description, size_t minSize = 0) {
  std::vector<uint8_t> desc(12 + description.size() + 1 + 8 + 3 + 67, 0);
  Put32(desc, 0, FourCC("desc"));
  Put32(desc, 8, uint32_t(description.size() + 1));
  std::memcpy(desc.data() + 12, description.data(), description.size());
  std::vector<uint8_t> xyz(20, 0);
  Put32(xyz, 0, FourCC("XYZ "));
  Put32(xyz, 12, 0x10000);
  const size_t padding = minSize > 400 ? minSize - 400 : 8;
  std::vector<uint8_t> pad(padding, 0x5A);
  Put32(pad, 0, FourCC("data"));
  const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> tags = {
      {FourCC("desc"), desc}, {FourCC("wtpt"), xyz}, {FourCC("zzzz"), pad}};
  std::vector<uint8_t> bytes(128 + 4 + 12 * tags.size(), 0);
  std::vector<uint32_t> offsets;
  for (const auto& t : tags) {
    while (bytes.size() % 4) bytes.push_back(0);
    offsets.push_back(uint32_t(bytes.size()));
    bytes.insert(bytes.end(), t.second.begin(), t.second.end());
  }
  Put32(bytes, 8, 0x02100000);
  Put32(bytes, 12, FourCC("mntr"));
  Put32(bytes, 16, FourCC("RGB "));
  Put32(bytes, 20, FourCC("XYZ "));
  Put32(bytes, 36, FourCC("acsp"));
  Put32(bytes, 64, 2);  // saturation
  Put32(bytes, 128, uint32_t(tags.size()));
  for (size_t i = 0; i < tags.size(); ++i) {
    Put32(bytes, 132 + 12 * i, tags[i].first);
    Put32(bytes, 136 + 12 * i, offsets[i]);
    Put32(bytes, 140 + 12 * i, uint32_t(tags[i].second.size()));
  }
  Put32(bytes, 0, uint32_t(bytes.size()));
  return bytes;
}

ZOLProfile* const kSentinel = reinterpret_cast<ZOLProfile*>(0x1234);
ZOLString* const kSentinelString = reinterpret_cast<ZOLString*>(0x5678);

class ProfileProcs : public StartedEngineTest {
 protected:
  template <class Fn>
  Fn P(const char* method) {
    Fn fn = Proc2<Fn>(method);
    EXPECT_NE(fn, nullptr) << method;
    return fn;
  }
  ZOLProfile* Make(const std::vector<uint8_t>& bytes) {
    ZOLProfile* p = nullptr;
    EXPECT_EQ(P<ZOL_MakeBufferProfileProc2>("MakeBufferProfile")(&p, bytes.data(),
                                                                 uint32_t(bytes.size())),
              0u);
    return p;
  }
  void Unref(ZOLProfile* p) {
    EXPECT_EQ(P<ZOL_UnReferenceProfileProc2>("UnReferenceProfile")(p), 0u);
  }
  std::string ASCII(ZOLString* s) {
    char buffer[256] = {};
    uint32_t needed = 0;
    EXPECT_EQ(Proc2<ZOL_StringASCIIProc2>("StringASCII")(s, buffer, &needed, sizeof buffer), 0u);
    Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString")(s);
    return buffer;
  }
};

TEST_F(ProfileProcs, MakersCheckTheirArgumentsAndClearOutOnFailure) {
  auto make = P<ZOL_MakeBufferProfileProc2>("MakeBufferProfile");
  auto makeRAM = P<ZOL_MakeRAMProfileProc2>("MakeRAMProfile");
  auto makeROM = P<ZOL_MakeROMProfileProc2>("MakeROMProfile");
  std::vector<uint8_t> good = SmallProfile("Good");
  std::vector<uint8_t> badMagic = good;
  Put32(badMagic, 36, FourCC("acsq"));
  ZOLProfile* out = kSentinel;
  // Pre-checks answer at once and leave out as it was.
  EXPECT_EQ(make(nullptr, good.data(), uint32_t(good.size())), zol::kErrParm);
  EXPECT_EQ(make(&out, nullptr, 500), zol::kErrParm);
  EXPECT_EQ(make(&out, good.data(), 100), zol::kErrBPro);
  EXPECT_EQ(makeRAM(&out, nullptr), zol::kErrParm);
  EXPECT_EQ(makeROM(nullptr, good.data()), zol::kErrParm);
  EXPECT_EQ(out, kSentinel);
  // Failures of the work clear it.
  EXPECT_EQ(make(&out, badMagic.data(), uint32_t(badMagic.size())), zol::kErrBPro);
  EXPECT_EQ(out, nullptr);
  out = kSentinel;
  EXPECT_EQ(makeROM(&out, nullptr), zol::kErrParm);
  EXPECT_EQ(out, nullptr);
  // The three makers over the same bytes.
  ZOLProfile* copied = nullptr;
  ZOLProfile* ram = nullptr;
  ZOLProfile* rom = nullptr;
  ASSERT_EQ(make(&copied, good.data(), uint32_t(good.size())), 0u);
  ASSERT_EQ(makeRAM(&ram, good.data()), 0u);
  ASSERT_EQ(makeROM(&rom, good.data()), 0u);
  EXPECT_EQ(copied, ram);  // equal bytes reuse the open copy
  EXPECT_EQ(rom, copied);  // an open copy also serves a request over the host's bytes
  uint32_t size = 0;
  EXPECT_EQ(P<ZOL_ProfileSizeProc2>("ProfileSize")(rom, &size), 0u);
  EXPECT_EQ(size, good.size());
  for (ZOLProfile* p : {copied, ram, rom}) Unref(p);
}

TEST_F(ProfileProcs, ValidateProfileHeaderReadsTheSizeEvenWhenItRefuses) {
  auto validate = P<ZOL_ValidateProfileHeaderProc2>("ValidateProfileHeader");
  std::vector<uint8_t> h = SmallProfile("x");
  uint32_t size = 0;
  EXPECT_EQ(validate(&size, h.data()), 0u);
  EXPECT_EQ(size, h.size());
  Put32(h, 0, 64);
  EXPECT_EQ(validate(&size, h.data()), zol::kErrBPro);
  EXPECT_EQ(size, 64u);
  Put32(h, 0, 4096);
  Put32(h, 36, 0);
  EXPECT_EQ(validate(&size, h.data()), zol::kErrBPro);
  EXPECT_EQ(size, 4096u);
  EXPECT_EQ(validate(nullptr, h.data()), zol::kErrParm);
  EXPECT_EQ(validate(&size, nullptr), zol::kErrParm);
}

// Every query with a null out, a stale handle and a handle of another kind: the code and what
// the query stores on failure.
TEST_F(ProfileProcs, QueriesAnswerCodesAndTheirOutputsOnError) {
  ZOLProfile* stale = Make(SmallProfile("Stale"));
  Unref(stale);  // released: a handle the engine no longer knows
  ZOLString* text = nullptr;
  ASSERT_EQ(Proc2<ZOL_MakeStringProc2>("MakeString")(&text, "a string", nullptr), 0u);
  ZOLProfile* wrongKind = reinterpret_cast<ZOLProfile*>(text);

  struct U32Query {
    const char* method;
    uint32_t onError;
  } queries[] = {{"ProfileSize", 0},          {"ProfileColorSpace", 0}, {"ProfileIntent", 1},
                 {"ProfileInputCapable", 0},  {"ProfileOutputCapable", 0},
                 {"ProfileOverRange", 0}};
  using U32Fn = uint32_t (*)(ZOLProfile*, uint32_t*);
  for (const U32Query& q : queries) {
    U32Fn fn = P<U32Fn>(q.method);
    EXPECT_EQ(fn(stale, nullptr), zol::kErrParm) << q.method;
    for (ZOLProfile* bad : {stale, wrongKind}) {
      uint32_t out = 77;
      EXPECT_EQ(fn(bad, &out), zol::kErrGen) << q.method;
      EXPECT_EQ(out, q.onError) << q.method;
    }
    uint32_t out = 77;
    EXPECT_EQ(fn(nullptr, &out), zol::kErrParm) << q.method;
    EXPECT_EQ(out, q.onError) << q.method;
  }
  ZOLProfileHeader header;
  std::memset(&header, 0xEE, sizeof header);
  EXPECT_EQ(P<ZOL_ProfileHeaderProc2>("ProfileHeader")(stale, &header), zol::kErrGen);
  EXPECT_EQ(header.size, 0u);
  EXPECT_EQ(header.reserved[27], 0u);
  uint8_t id[16];
  std::memset(id, 0xEE, sizeof id);
  EXPECT_EQ(P<ZOL_ProfileIDProc2>("ProfileID")(stale, id), zol::kErrGen);
  EXPECT_EQ(std::vector<uint8_t>(id, id + 16), std::vector<uint8_t>(16, 0));
  ZOLString* s = kSentinelString;
  EXPECT_EQ(P<ZOL_ProfileDescriptionProc2>("ProfileDescription")(stale, &s), zol::kErrGen);
  EXPECT_EQ(s, nullptr);
  s = kSentinelString;
  EXPECT_EQ(P<ZOL_ProfileCopyrightProc2>("ProfileCopyright")(wrongKind, &s), zol::kErrGen);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(P<ZOL_ReferenceProfileProc2>("ReferenceProfile")(stale), zol::kErrGen);
  EXPECT_EQ(P<ZOL_UnReferenceProfileProc2>("UnReferenceProfile")(nullptr), zol::kErrParm);
  Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString")(text);
}

TEST_F(ProfileProcs, QueriesOfALiveProfile) {
  const std::vector<uint8_t> bytes = SmallProfile("Monitor One");
  ZOLProfile* p = Make(bytes);
  ASSERT_NE(p, nullptr);
  uint32_t out = 0;
  EXPECT_EQ(P<ZOL_ProfileSizeProc2>("ProfileSize")(p, &out), 0u);
  EXPECT_EQ(out, bytes.size());
  EXPECT_EQ(P<ZOL_ProfileColorSpaceProc2>("ProfileColorSpace")(p, &out), 0u);
  EXPECT_EQ(out, FourCC("RGB "));
  EXPECT_EQ(P<ZOL_ProfileIntentProc2>("ProfileIntent")(p, &out), 0u);
  EXPECT_EQ(out, 2u);
  EXPECT_EQ(P<ZOL_ProfileInputCapableProc2>("ProfileInputCapable")(p, &out), 0u);
  EXPECT_EQ(out, 0u);  // no colorants, no tables
  EXPECT_EQ(P<ZOL_ProfileOverRangeProc2>("ProfileOverRange")(p, &out), 0u);
  EXPECT_EQ(out, 0u);
  ZOLString* s = nullptr;
  ASSERT_EQ(P<ZOL_ProfileDescriptionProc2>("ProfileDescription")(p, &s), 0u);
  EXPECT_EQ(ASCII(s), "Monitor One");
  s = kSentinelString;
  EXPECT_EQ(P<ZOL_ProfileCopyrightProc2>("ProfileCopyright")(p, &s), zol::kErrBPro);
  EXPECT_EQ(s, nullptr);
  // A memory profile has no file: 'fnf ' and out untouched.
  s = kSentinelString;
  EXPECT_EQ(P<ZOL_ProfileFileNameProc2>("ProfileFileName")(p, &s), zol::kErrFnf);
  EXPECT_EQ(s, kSentinelString);

  std::vector<uint8_t> data(bytes.size());
  EXPECT_EQ(P<ZOL_ProfileDataProc2>("ProfileData")(p, nullptr), zol::kErrParm);
  ASSERT_EQ(P<ZOL_ProfileDataProc2>("ProfileData")(p, data.data()), 0u);
  EXPECT_EQ(data, bytes);
  auto copy = P<ZOL_ProfileCopyDataProc2>("ProfileCopyData");
  uint8_t four[4];
  EXPECT_EQ(copy(p, 0, 0, four), zol::kErrParm);
  EXPECT_EQ(copy(p, 0, 4, nullptr), zol::kErrParm);
  EXPECT_EQ(copy(p, uint32_t(bytes.size()) - 2, 4, four), zol::kErrBPro);
  ASSERT_EQ(copy(p, 36, 4, four), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(four), 4), "acsp");

  auto tagInfo = P<ZOL_ProfileTagInfoProc2>("ProfileTagInfo");
  uint32_t offset = 5, size = 5;
  EXPECT_EQ(tagInfo(p, FourCC("wtpt"), nullptr, nullptr), zol::kErrParm);
  EXPECT_EQ(tagInfo(p, FourCC("wtpt"), nullptr, &size), 0u);
  EXPECT_EQ(size, 20u);
  EXPECT_EQ(tagInfo(p, FourCC("none"), &offset, &size), 0u);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(size, 0u);

  uint32_t equal = 9;
  ZOLProfile* again = Make(bytes);
  EXPECT_EQ(P<ZOL_ProfilesEqualProc2>("ProfilesEqual")(p, again, &equal), 0u);
  EXPECT_EQ(equal, 1u);
  EXPECT_EQ(P<ZOL_ProfilesEqualProc2>("ProfilesEqual")(p, nullptr, &equal), zol::kErrParm);
  EXPECT_EQ(equal, 0u);
  Unref(again);

  ZOLProfileColorants colorants{};
  EXPECT_EQ(P<ZOL_ProfileColorantsProc2>("ProfileColorants")(p, nullptr), zol::kErrParm);
  // The names are written; the profile has no colorant tags, so no transform to Lab exists.
  EXPECT_NE(P<ZOL_ProfileColorantsProc2>("ProfileColorants")(p, &colorants), 0u);
  EXPECT_EQ(colorants.count, 3u);
  EXPECT_STREQ(colorants.entries[1].name, "Green");
  Unref(p);
}

TEST_F(ProfileProcs, EditsAnswerNewProfilesOrTheirCodes) {
  ZOLProfile* p = Make(SmallProfile("Editable"));
  ASSERT_NE(p, nullptr);
  auto setHeader = P<ZOL_SetProfileHeaderProc2>("SetProfileHeader");
  auto setTag = P<ZOL_SetProfileTagProc2>("SetProfileTag");
  auto setIntent = P<ZOL_SetProfileIntentProc2>("SetProfileIntent");
  ZOLProfileHeader h;
  ASSERT_EQ(P<ZOL_ProfileHeaderProc2>("ProfileHeader")(p, &h), 0u);
  EXPECT_EQ(h.magic, FourCC("acsp"));
  ZOLProfile* out = kSentinel;
  EXPECT_EQ(setHeader(nullptr, p, &h), zol::kErrParm);
  EXPECT_EQ(setHeader(&out, p, nullptr), zol::kErrParm);
  EXPECT_EQ(out, nullptr);
  ZOLProfileHeader resized = h;
  resized.size += 4;
  out = kSentinel;
  EXPECT_EQ(setHeader(&out, p, &resized), zol::kErrParm);
  EXPECT_EQ(out, kSentinel);
  ZOLProfileHeader other = h;
  other.manufacturer = FourCC("ACME");
  ASSERT_EQ(setHeader(&out, p, &other), 0u);
  ASSERT_NE(out, nullptr);
  ZOLProfileHeader read;
  ASSERT_EQ(P<ZOL_ProfileHeaderProc2>("ProfileHeader")(out, &read), 0u);
  EXPECT_EQ(read.manufacturer, FourCC("ACME"));
  Unref(out);

  out = kSentinel;
  EXPECT_EQ(setTag(&out, p, FourCC("none"), 8, nullptr), zol::kErrParm);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(setTag(&out, p, FourCC("none"), 0, nullptr), 0u);
  EXPECT_EQ(out, p);  // removing an absent tag: the same profile, one more reference
  Unref(out);

  ASSERT_EQ(setIntent(&out, p, 1), 0u);
  uint32_t intent = 9;
  ASSERT_EQ(P<ZOL_ProfileIntentProc2>("ProfileIntent")(out, &intent), 0u);
  EXPECT_EQ(intent, 1u);
  Unref(out);
  out = kSentinel;
  EXPECT_EQ(setIntent(&out, nullptr, 1), zol::kErrParm);
  EXPECT_EQ(out, nullptr);
  Unref(p);
}

TEST_F(ProfileProcs, LargeProfilesAreReusedAndKeptWithoutADatabase) {
  const std::vector<uint8_t> bytes = SmallProfile("Big embedded profile", 20000);
  ASSERT_GT(bytes.size(), 8192u);
  ZOLProfile* first = Make(bytes);
  ZOLProfile* second = Make(bytes);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  uint32_t size = 0;
  EXPECT_EQ(P<ZOL_ProfileSizeProc2>("ProfileSize")(first, &size), 0u);
  EXPECT_EQ(size, bytes.size());
  Unref(first);
  Unref(second);
}

TEST_F(ProfileProcs, BuiltInProfilesByCode) {
  auto fromCode = P<ZOL_ProfileFromCodeProc2>("ProfileFromCode");
  ZOLProfile* gray = nullptr;
  ASSERT_EQ(fromCode(&gray, FourCC("GG22")), 0u);
  ZOLProfileHeader h;
  ASSERT_EQ(P<ZOL_ProfileHeaderProc2>("ProfileHeader")(gray, &h), 0u);
  EXPECT_EQ(h.deviceClass, FourCC("mntr"));
  EXPECT_EQ(h.colorSpace, FourCC("GRAY"));
  EXPECT_EQ(h.pcs, FourCC("XYZ "));
  EXPECT_EQ(h.version, 0x02100000u);
  EXPECT_EQ(h.size, 408u);
  ZOLProfile* again = nullptr;
  ASSERT_EQ(fromCode(&again, FourCC("GG22")), 0u);
  EXPECT_EQ(again, gray);
  Unref(again);
  Unref(gray);

  struct Case {
    const char* code;
    uint32_t status;
  } cases[] = {{"wRGB", zol::kErrParm}, {"wCMY", zol::kErrParm}, {"wGry", zol::kErrParm},
               {"none", zol::kErrUPrC}, {"mbt4", zol::kErrUPrC}};
  for (const Case& c : cases) {
    ZOLProfile* out = kSentinel;
    EXPECT_EQ(fromCode(&out, zol::FourCCFromText(c.code)), c.status) << c.code;
    EXPECT_EQ(out, nullptr) << c.code;
  }
  EXPECT_EQ(fromCode(nullptr, FourCC("GG22")), zol::kErrParm);

  // The two CMYK press profiles.
  struct Press {
    const char* code;
    uint32_t size;
  } presses[] = {{"mbt5", 43528}, {"mbt9", 86544}};
  for (const Press& c : presses) {
    ZOLProfile* press = nullptr;
    ASSERT_EQ(fromCode(&press, zol::FourCCFromText(c.code)), 0u) << c.code;
    ASSERT_NE(press, nullptr) << c.code;
    ZOLProfileHeader ph;
    ASSERT_EQ(P<ZOL_ProfileHeaderProc2>("ProfileHeader")(press, &ph), 0u) << c.code;
    EXPECT_EQ(ph.deviceClass, FourCC("prtr")) << c.code;
    EXPECT_EQ(ph.colorSpace, FourCC("CMYK")) << c.code;
    EXPECT_EQ(ph.pcs, FourCC("Lab ")) << c.code;
    EXPECT_EQ(ph.size, c.size) << c.code;
    Unref(press);
  }
}

}  // namespace
}  // namespace zoltest
