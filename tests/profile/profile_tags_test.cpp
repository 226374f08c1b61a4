/*
 * Checks tag lookup, cached type and CRC values, range sharing, fixed-layout readers and the
 * bounded tag stream on profiles wrapped around bytes in memory. A test builds profile bytes,
 * passes them to Open, which holds a copy for the life of the fixture, and queries the profile by
 * signature. CRC expectations are recomputed from the source bytes with CrcOf, and calls that may
 * fail run inside GuardStatus so that their status can be compared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <vector>

#include "core/crc32.h"
#include "profile/profile.h"
#include "profile/tag_stream.h"
#include "support/context_fixture.h"
#include "support/profile_bytes.h"

namespace zol {
namespace {

using namespace zoltest;

class ProfileTagsTest : public ContextTest {
 protected:
  // Wraps the stored copy, not the argument, so callers can pass a temporary, and later edits to
  // their own vector do not reach the profile.
  ZOLProfile* Open(const std::vector<uint8_t>& bytes) {
    kept_.push_back(bytes);
    return MakeMemoryProfileWrap(ctx, kept_.back().data(), uint32_t(bytes.size()));
  }
  std::list<std::vector<uint8_t>> kept_;  // wrapped bytes must not move
};

uint32_t CrcOf(const uint8_t* p, size_t n) {
  ZOLCrc32 c;
  c.Update(p, int64_t(n));
  return c.Value();
}

TEST_F(ProfileTagsTest, AbsentTagsAnswerZeroAndComputeNothing) {
  ZOLProfileRef p(Open(MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}})));
  EXPECT_EQ(p->FindTagOffset(Sig("none")), 0u);
  EXPECT_EQ(p->FindTagSize(Sig("none")), 0u);
  EXPECT_EQ(p->GetTagType(Sig("none")), 0u);
  EXPECT_EQ(p->GetTagCRC(Sig("none")), 0u);
  EXPECT_FALSE(p->IsTagDataShared(Sig("none")));
  int32_t xyz[3];
  EXPECT_FALSE(p->ReadXYZTag(Sig("none"), xyz));
  // Read straight from the table: the misses above must not have filled the entry that does exist.
  EXPECT_EQ(p->TagTable()[0].crc, 0u);
}

TEST_F(ProfileTagsTest, SharedBlockIsComputedOnceForEverySignature) {
  auto bytes = MakeRawProfile(220, 4, {{Sig("aaaa"), 184, 20}, {Sig("bbbb"), 184, 20},
                                        {Sig("cccc"), 184, 20}, {Sig("dddd"), 184, 16}});
  PutBE32(bytes.data() + 184, Sig("XYZ "));
  for (int i = 188; i < 204; ++i) bytes[i] = uint8_t(i);
  ZOLProfileRef p(Open(bytes));
  EXPECT_EQ(p->GetTagCRC(Sig("bbbb")), CrcOf(bytes.data() + 184, 20));
  // One query through bbbb must fill aaaa and cccc too, so the fields are read directly; a getter
  // could compute them on demand and hide a miss.
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(p->TagTable()[i].crc, CrcOf(bytes.data() + 184, 20)) << "entry " << i;
    EXPECT_EQ(p->TagTable()[i].type, Sig("XYZ ")) << "entry " << i;
  }
  // dddd starts at 184 as well but ends at 200 instead of 204, so matching has to compare the size
  // along with the offset.
  EXPECT_EQ(p->TagTable()[3].crc, 0u) << "a different range is not filled";
  EXPECT_EQ(p->GetTagCRC(Sig("dddd")), CrcOf(bytes.data() + 184, 16));
}

// An empty tag has nothing to lock; a tag under four bytes has no complete type.
TEST_F(ProfileTagsTest, ShortTagsHaveTypeZero) {
  for (uint32_t size : {0u, 1u, 3u, 4u}) {
    auto bytes = MakeRawProfile(200, 1, {{Sig("shrt"), 160, size}});
    std::memcpy(bytes.data() + 160, "abcd", 4);
    ZOLProfileRef p(Open(bytes));
    uint32_t type = 1, crc = 0;
    EXPECT_EQ(GuardStatus([&] {
                type = p->GetTagType(Sig("shrt"));
                crc = p->GetTagCRC(Sig("shrt"));
              }),
              kOK)
        << "size " << size;
    EXPECT_EQ(type, size >= 4 ? Sig("abcd") : 0u) << "size " << size;
    EXPECT_EQ(crc, CrcOf(bytes.data() + 160, size)) << "size " << size;
    // Even the empty tag has a nonzero CRC, which keeps it apart from the 0 given for an absent
    // signature.
    EXPECT_NE(crc, 0u);
  }
}

TEST_F(ProfileTagsTest, SharingRaisesOnlyThisTagsSizeToFour) {
  struct Case {
    uint32_t otherOffset, otherSize;
    bool shared;
  };
  // This tag: 10 bytes at 400, seen as [400, 412).
  const Case cases[] = {{411, 4, true},  {412, 4, false}, {410, 1, true}, {388, 12, false},
                        {389, 12, true}, {390, 10, false}, {400, 0, false}, {405, 0, true},
                        {300, 200, true}};
  // Only this tag's 10 bytes round up to 12. The other tag at 390 with 10 bytes ends at 400 and
  // does not overlap; rounded to 12 it would reach 402 and count as shared. An empty range counts
  // when it lies strictly inside, as at 405, but not at the start, 400.
  for (const Case& c : cases) {
    ZOLProfileRef p(Open(MakeRawProfile(600, 2, {{Sig("this"), 400, 10},
                                                 {Sig("othr"), c.otherOffset, c.otherSize}})));
    EXPECT_EQ(p->IsTagDataShared(Sig("this")), c.shared)
        << "other at " << c.otherOffset << " size " << c.otherSize;
  }
  ZOLProfileRef same(Open(MakeRawProfile(600, 2, {{Sig("this"), 400, 10}, {Sig("this"), 400, 10}})));
  EXPECT_FALSE(same->IsTagDataShared(Sig("this"))) << "only other signatures count";
}

TEST_F(ProfileTagsTest, FixedLayoutReaders) {
  auto calt = [](uint16_t year, uint32_t size) {
    std::vector<uint8_t> v(size, 0);
    PutBE32(v.data(), Sig("dtim"));
    v[8] = uint8_t(year >> 8);
    v[9] = uint8_t(year);
    v[10] = 0;
    v[11] = 1;
    return v;
  };
  std::vector<uint8_t> tech = Typed("sig ", {0, 0, 0, 0, 'C', 'R', 'T', ' '});
  ZOLProfileRef p(Open(MakeProfile({{Sig("wtpt"), XYZData(-5, 70000, 123)},
                                    {Sig("tech"), tech},
                                    {Sig("shrt"), std::vector<uint8_t>(19, 0)},
                                    {Sig("calt"), calt(2031, 20)}})));
  int32_t xyz[3];
  ASSERT_TRUE(p->ReadXYZTag(Sig("wtpt"), xyz));
  EXPECT_EQ(xyz[0], -5);
  EXPECT_EQ(xyz[1], 70000);
  EXPECT_EQ(xyz[2], 123);
  EXPECT_EQ(GuardStatus([&] { p->ReadXYZTag(Sig("shrt"), xyz); }), kErrBPro);
  EXPECT_EQ(p->GetTechnology(), Sig("CRT "));
  ZOLDateTime d;
  p->GetDate(&d);
  EXPECT_EQ(d.year, 2031);
  EXPECT_EQ(d.month, 1);

  struct DateCase {
    uint16_t year;
    uint32_t size;
    uint16_t expectedYear;
  };
  // Only the 20-byte tag dated 2031 wins: the same year in 24 bytes, or the year 2019 in 20, gives
  // 2020.
  const DateCase cases[] = {{2031, 20, 2031}, {2031, 24, 2020}, {2019, 20, 2020}, {2020, 20, 2020}};
  for (const DateCase& c : cases) {
    ZOLProfileRef q(Open(MakeProfile({{Sig("calt"), calt(c.year, c.size)}})));
    q->GetDate(&d);
    EXPECT_EQ(d.year, c.expectedYear) << "calt " << c.year << " of " << c.size << " bytes";
  }

  // Without wtpt the D50 white comes back in s15Fixed16: 0xF6D6 / 65536 is about 0.9642.
  ZOLProfileRef noWhite(Open(MakeProfile({{Sig("tech"), tech}})));
  noWhite->GetMediaWhitePoint(xyz);
  EXPECT_EQ(xyz[0], 0xF6D6);
  EXPECT_EQ(xyz[1], 0x10000);
  EXPECT_EQ(xyz[2], 0xD32D);
  EXPECT_EQ(noWhite->GetTechnology(), Sig("CRT "));
  ZOLProfileRef none(Open(MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}})));
  EXPECT_EQ(none->GetTechnology(), 0u);
}

TEST_F(ProfileTagsTest, TagStreamNeverLeavesTheTag) {
  std::vector<uint8_t> data = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
  ZOLProfileRef p(Open(MakeProfile({{Sig("twlv"), data}, {Sig("wtpt"), XYZData(1, 2, 3)}})));
  ZOLProfileTagStream s(p.get(), p->FindTagOffset(Sig("twlv")), p->FindTagSize(Sig("twlv")));
  EXPECT_EQ(s.ReadU32(), 1u);
  EXPECT_EQ(s.ReadU32(), 2u);
  EXPECT_EQ(s.ReadU32(), 3u);
  EXPECT_EQ(GuardStatus([&] { s.ReadU32(); }), kErrBPro);
  EXPECT_EQ(s.position, 12u);
  uint8_t none[1];
  EXPECT_EQ(GuardStatus([&] { s.Read(0, none); }), kOK);
  EXPECT_EQ(GuardStatus([&] { s.WriteU8(0); }), kErrGen);

  ZOLProfileTagStream t(p.get(), p->FindTagOffset(Sig("twlv")), 12);
  t.ReadU16();
  // Position 2 plus this count wraps to 1 in 64 bits, so a check on the sum would accept it; the
  // count must be held against the bytes left.
  EXPECT_EQ(GuardStatus([&] { t.Read(~uint64_t(0), none); }), kErrBPro);
  EXPECT_EQ(t.position, 2u);
  uint16_t words[5];
  // Five words take bytes 2 to 11, exactly the rest of the tag.
  t.ReadU16Array(5, words);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[4], 3u);
}

}  // namespace
}  // namespace zol
