#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "profile/profile.h"
#include "support/context_fixture.h"
#include "support/host_scratch.h"
#include "support/profile_bytes.h"

namespace zol {
namespace {

using namespace zoltest;

class ProfileIdentityTest : public ContextTest {
 protected:
  ZOLProfile* Open(const std::vector<uint8_t>& bytes) {
    return MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size()));
  }
};

std::vector<uint8_t> IDOf(ZOLProfile* p) {
  const uint8_t* id = p->GetProfileID();
  return std::vector<uint8_t>(id, id + 16);
}

std::vector<Tag> SomeTags() {
  std::vector<uint8_t> curve = Typed("curv", {0, 0, 0, 0, 0, 0, 0, 1, 1, 0});
  return {{Sig("desc"), Typed("desc", {0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 0})},
          {Sig("wtpt"), XYZData(0xF6D6, 0x10000, 0xD32D)},
          {Sig("rTRC"), curve},
          {Sig("cprt"), Typed("text", {0, 0, 0, 0, 'c', 0})}};
}

TEST_F(ProfileIdentityTest, WhichIDAProfileAnswers) {
  uint8_t wrong[16];
  for (int i = 0; i < 16; ++i) wrong[i] = uint8_t(0xA0 + i);
  struct Case {
    const char* name;
    uint32_t version;
    bool storedNonZero;
    bool answersStored;
  };
  const Case cases[] = {{"v2.1 with an ID field", 0x02100000, true, false},
                        {"v2.1 without", 0x02100000, false, false},
                        {"v4 without", 0x04200000, false, false},
                        {"v4 with a wrong ID", 0x04200000, true, true},
                        {"v3 with an ID field", 0x03000000, true, true}};
  for (const Case& c : cases) {
    HeaderFields h;
    h.version = c.version;
    h.intent = 1;
    h.flags = 0x00030000;
    if (c.storedNonZero) std::memcpy(h.id, wrong, 16);
    const auto bytes = MakeProfile(SomeTags(), h);
    ZOLProfileRef p(Open(bytes));
    const auto expected = c.answersStored ? std::vector<uint8_t>(wrong, wrong + 16)
                                          : ExpectedProfileID(bytes);
    EXPECT_EQ(IDOf(p.get()), expected) << c.name;
    EXPECT_EQ(p->HasStoredProfileID(), c.answersStored) << c.name;
  }
}

TEST_F(ProfileIdentityTest, WriteProfileIDMatchesTheIndependentDigest) {
  HeaderFields h;
  h.flags = 7;
  h.intent = 2;
  auto bytes = MakeProfile(SomeTags(), h);
  const auto expected = ExpectedProfileID(bytes);
  WriteProfileID(bytes.data(), uint32_t(bytes.size()));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 84, bytes.begin() + 100), expected);
  EXPECT_EQ(GuardStatus([&] { WriteProfileID(bytes.data(), 127); }), kErrParm);
}

using LargeProfileIDTest = HostScratchTest;

// The digest reads in chunks that end on multiples of 8192 from the profile's start.
TEST_F(LargeProfileIDTest, DigestOfALargeProfileReadsAlignedChunks) {
  host().blockSize = 8192;
  std::vector<uint8_t> big(30000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 31 + 7);
  const auto bytes = MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}, {Sig("data"), big}});
  ZOLProfileRef p(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
  host().locks.clear();
  EXPECT_EQ(IDOf(p.get()), ExpectedProfileID(bytes));
  ASSERT_GE(host().locks.size(), 4u);
  EXPECT_EQ(host().locks[1].offset, 128u);
  EXPECT_EQ(host().locks[1].length, 8064u);
  for (size_t i = 2; i < host().locks.size(); ++i)
    EXPECT_EQ(host().locks[i].offset % 8192, 0u) << "lock " << i;
}

TEST_F(ProfileIdentityTest, FingerprintsFollowColourDataOnly) {
  HeaderFields base;
  const auto reference = MakeProfile(SomeTags(), base);
  HeaderFields intent = base;
  intent.intent = 3;
  auto otherText = SomeTags();
  otherText[0].data.back() = 'z';
  otherText[3].data[9] = 'Z';
  auto mlucText = SomeTags();
  mlucText[0].data = Typed("mluc", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12});
  auto reordered = SomeTags();
  std::swap(reordered[0], reordered[2]);
  auto otherCurve = SomeTags();
  otherCurve[2].data.back() = 2;
  HeaderFields version = base;
  version.version = 0x02200000;

  ZOLProfileRef ref(Open(reference));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool sameFingerprint;
    bool sameComputedID;
    bool equal;
  };
  const Case cases[] = {
      {"intent only", MakeProfile(SomeTags(), intent), true, true, false},
      {"other desc and cprt text", MakeProfile(otherText, base), true, false, false},
      {"desc as mluc", MakeProfile(mlucText, base), true, false, false},
      // Same header and the same data under every signature: equal, though the bytes differ.
      {"tags in another file order", MakeProfile(reordered, base), true, false, true},
      {"another curve", MakeProfile(otherCurve, base), false, false, false},
      {"another version", MakeProfile(SomeTags(), version), false, false, false},
  };
  for (const Case& c : cases) {
    ZOLProfileRef p(Open(c.bytes));
    EXPECT_EQ(p->GetFingerprint() == ref->GetFingerprint(), c.sameFingerprint) << c.name;
    EXPECT_EQ(IDOf(p.get()) == IDOf(ref.get()), c.sameComputedID) << c.name;
    EXPECT_EQ(p->Equals(ref.get()), c.equal) << c.name;
    EXPECT_NE(p->GetFingerprint(), 0u);
  }
  EXPECT_TRUE(ref->Equals(ref.get()));
}

TEST_F(ProfileIdentityTest, EqualsComparesHeadersAndEveryTagCrc) {
  const auto bytes = MakeProfile(SomeTags());
  ZOLProfileRef a(Open(bytes));
  // Another object over the same content: a delta that rewrites the intent with its own value.
  const uint8_t sameIntent[4] = {bytes[64], bytes[65], bytes[66], bytes[67]};
  ZOLProfileRef twin(MakeDeltaProfile(ctx, a.get(), 64, 4, sameIntent));
  ASSERT_NE(twin.get(), a.get());
  EXPECT_TRUE(a->Equals(twin.get()));
  EXPECT_TRUE(twin->Equals(a.get()));

  auto extra = SomeTags();
  extra.push_back({Sig("zzzz"), Typed("data")});
  auto otherText = SomeTags();
  otherText[3].data[9] = 'Q';
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {{"one more tag", MakeProfile(extra)},
                        {"other copyright text", MakeProfile(otherText)}};
  for (const Case& c : cases) {
    ZOLProfileRef p(Open(c.bytes));
    EXPECT_FALSE(a->Equals(p.get())) << c.name;
    EXPECT_FALSE(p->Equals(a.get())) << c.name;
  }
}

TEST_F(ProfileIdentityTest, SourceProfileIDComesFromAValidPrivateTag) {
  std::vector<uint8_t> source(24, 0);
  PutBE32(source.data(), Sig("data"));
  for (int i = 0; i < 16; ++i) source[8 + i] = uint8_t(0x10 + i);
  struct Case {
    const char* name;
    std::vector<uint8_t> tag;
    bool valid;
  };
  auto longer = source;
  longer.resize(28, 0);
  auto otherType = source;
  PutBE32(otherType.data(), Sig("text"));
  const Case cases[] = {{"24-byte data tag", source, true},
                        {"28 bytes", longer, false},
                        {"text type", otherType, false}};
  for (const Case& c : cases) {
    auto tags = SomeTags();
    tags.push_back({Sig("QZ01"), c.tag});
    const auto bytes = MakeProfile(tags);
    ZOLProfileRef p(Open(bytes));
    uint8_t out[16];
    EXPECT_EQ(p->GetOriginalProfileID(out), c.valid) << c.name;
    const auto expected =
        c.valid ? std::vector<uint8_t>(source.begin() + 8, source.end()) : ExpectedProfileID(bytes);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), expected) << c.name;
  }
}

TEST_F(ProfileIdentityTest, MatchCacheKeepsTheThreeMostRecent) {
  ZOLProfileRef p(Open(MakeProfile(SomeTags())));
  const uint32_t A = 11, B = 22, C = 33, D = 44, E = 55;
  p->CacheMatch(A, true);
  p->CacheMatch(B, false);
  p->CacheMatch(C, true);
  p->CacheMatch(D, true);
  uint32_t r = 9;
  EXPECT_FALSE(p->FindCachedMatch(A, &r));
  EXPECT_EQ(r, 9u);
  EXPECT_FALSE(p->FindCachedMatch(0, &r)) << "the empty key never matches";
  ASSERT_TRUE(p->FindCachedMatch(B, &r));  // now B, D, C
  EXPECT_EQ(r, 0u);
  p->CacheMatch(E, false);  // E, B, D: C drops out
  EXPECT_FALSE(p->FindCachedMatch(C, &r));
  ASSERT_TRUE(p->FindCachedMatch(D, &r));
  EXPECT_EQ(r, 1u);
  EXPECT_TRUE(p->FindCachedMatch(B, &r));
  EXPECT_TRUE(p->FindCachedMatch(E, &r));
}

}  // namespace
}  // namespace zol
