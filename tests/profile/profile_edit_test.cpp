/*
 * Checks that editing a profile's tags, intent or header gives exactly the bytes that a separate,
 * simple model of the file layout predicts. ExpectedAddition and ExpectedRemoval build the model's
 * result from the old bytes, using SortedTable for entry order and finishing with ApplyIDRule; a
 * replacement is modelled as a removal followed by an addition. The tests open a byte vector, call
 * the edit, read the result back through BytesOf and compare the two. They also check that edits
 * which change nothing return the same profile object, and that invalid edits are refused with a
 * code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "profile/profile.h"
#include "support/context_fixture.h"
#include "support/profile_bytes.h"

namespace zol {
namespace {

using namespace zoltest;

struct Entry {
  uint32_t signature, offset, size;
};

// The table as the file holds it, then in the order a loaded profile keeps it.
std::vector<Entry> SortedTable(const std::vector<uint8_t>& b) {
  std::vector<Entry> t;
  const uint32_t n = BE32(b.data() + 128);
  for (uint32_t i = 0; i < n; ++i) {
    // The count sits at byte 128 and the entries follow from 132, 12 bytes each: signature,
    // offset, size, all big-endian.
    const uint8_t* e = b.data() + 132 + 12 * i;
    t.push_back({BE32(e), BE32(e + 4), BE32(e + 8)});
  }
  // The comparison is signed and the sort stable. Both matter to the index passed to
  // ExpectedRemoval, above all when a signature occurs twice.
  std::stable_sort(t.begin(), t.end(), [](const Entry& x, const Entry& y) {
    return int32_t(x.signature) < int32_t(y.signature);
  });
  return t;
}

bool CarriesID(const std::vector<uint8_t>& old) {
  bool nonZero = false;
  for (int i = 84; i < 100; ++i) nonZero |= old[i] != 0;
  // Byte 8 is the major version. 0x04200000 gives 4 and carries an ID even if the field is zero;
  // 0x02100000 gives 2 and carries one only if some byte of 84 to 99 is set.
  return old[8] >= 3 || nonZero;
}

// This must run last, once size, table and data are in place, because the ID is computed from the
// finished bytes. A profile that carries no ID keeps the zero field copied from the old header.
void ApplyIDRule(const std::vector<uint8_t>& old, std::vector<uint8_t>& out) {
  if (!CarriesID(old)) return;
  const auto id = ExpectedProfileID(out);
  std::copy(id.begin(), id.end(), out.begin() + 84);
}

// The old profile plus one tag, laid out here from the old bytes.
std::vector<uint8_t> ExpectedAddition(const std::vector<uint8_t>& old, uint32_t signature,
                                      const std::vector<uint8_t>& data) {
  const uint32_t S = BE32(old.data());
  const auto table = SortedTable(old);
  const uint32_t n = uint32_t(table.size());
  // The new entry lengthens the table by 12 bytes, then the data start on the next multiple of
  // four. For an old size of 1001, 1013 rounds up to 1016, and 10 bytes of data padded to 12 give
  // a total of 1028.
  const uint32_t newOffset = (S + 12 + 3) & ~3u;
  const uint32_t newSize = newOffset + ((uint32_t(data.size()) + 3) & ~3u);
  // Starting from zeros supplies the padding both before and after the new data, which no later
  // step writes.
  std::vector<uint8_t> out(newSize, 0);
  PutBE32(out.data(), newSize);
  std::copy(old.begin() + 4, old.begin() + 128, out.begin() + 4);
  PutBE32(out.data() + 128, n + 1);
  for (uint32_t i = 0; i < n; ++i) {
    PutBE32(out.data() + 132 + 12 * i, table[i].signature);
    // The old data block moves as a whole behind the longer table, so each old offset grows by the
    // same 12 bytes.
    PutBE32(out.data() + 136 + 12 * i, table[i].offset + 12);
    PutBE32(out.data() + 140 + 12 * i, table[i].size);
  }
  // The new entry goes after the sorted old ones whatever its signature. A replaced "cccc"
  // therefore ends up behind "eeee" in the bytes.
  PutBE32(out.data() + 132 + 12 * n, signature);
  PutBE32(out.data() + 136 + 12 * n, newOffset);
  PutBE32(out.data() + 140 + 12 * n, uint32_t(data.size()));
  std::copy(old.begin() + 132 + 12 * n, old.begin() + S, out.begin() + 144 + 12 * n);
  std::copy(data.begin(), data.end(), out.begin() + newOffset);
  ApplyIDRule(old, out);
  return out;
}

// The old profile without the table entry at index (sorted order) and, unless another entry
// overlaps them, without its data.
std::vector<uint8_t> ExpectedRemoval(const std::vector<uint8_t>& old, size_t index) {
  const uint32_t S = BE32(old.data());
  const auto table = SortedTable(old);
  const uint32_t n = uint32_t(table.size());
  const Entry& r = table[index];
  // The cut covers the padding too: 10 bytes at 500 end at 512.
  const uint32_t rEnd = r.offset + ((r.size + 3) & ~3u);
  // Another entry shares the data if its range overlaps the padded range. An empty entry at the
  // very start of the range doesn't count, since its end is not beyond r.offset.
  bool shared = false;
  for (size_t i = 0; i < n; ++i)
    if (i != index && table[i].offset < rEnd && table[i].offset + table[i].size > r.offset)
      shared = true;
  // Shared data stay, which is expressed as an empty cut at the end of the file. Otherwise the cut
  // stops at S, because the last tag may lack padding: 409 bytes at 592 would round up to 1004 in
  // a file of 1001.
  const uint32_t c0 = shared ? S : r.offset;
  const uint32_t c1 = shared ? S : std::min(S, rEnd);
  std::vector<uint8_t> out;
  out.insert(out.end(), old.begin(), old.begin() + 128);
  PutBE32(out.data(), S - 12 - (c1 - c0));
  out.resize(132);
  PutBE32(out.data() + 128, n - 1);
  for (size_t i = 0; i < n; ++i) {
    if (i == index) continue;
    uint8_t e[12];
    // Entries up to the start of the cut lose only the 12 bytes of the table entry; later ones
    // lose the cut as well, so 600 becomes 576 after a 12-byte cut. Equality belongs to the first
    // group: an empty tag at 168, where a 40-byte cut starts, must move to 156 and not to 116,
    // inside the header.
    const uint32_t off = table[i].offset <= c0 ? table[i].offset - 12 : table[i].offset - 12 - (c1 - c0);
    PutBE32(e, table[i].signature);
    PutBE32(e + 4, off);
    PutBE32(e + 8, table[i].size);
    out.insert(out.end(), e, e + 12);
  }
  out.insert(out.end(), old.begin() + 132 + 12 * n, old.begin() + c0);
  out.insert(out.end(), old.begin() + c1, old.begin() + S);
  ApplyIDRule(old, out);
  return out;
}

class ProfileEditTest : public ContextTest {
 protected:
  // One test passes a temporary vector, so the profile must not depend on the caller's bytes once
  // this returns.
  ZOLProfile* Open(const std::vector<uint8_t>& bytes) {
    return MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size()));
  }
  static std::vector<uint8_t> BytesOf(ZOLProfile* p) {
    std::vector<uint8_t> out(p->ProfileSize());
    p->Read(0, out.size(), out.data());
    return out;
  }
};

std::vector<uint8_t> Filled(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  // Values wrap at 256, so seed 250 gives 250, 7, 20. Different seeds give different bytes at
  // every position, which exposes data taken from the wrong tag.
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 13);
  return v;
}

// 1001 bytes with 5 tags, in signature order.
std::vector<uint8_t> Profile1001(uint32_t version, bool withID) {
  // The header and count take 132 bytes, five entries 60, and the data 400 + 409, which makes
  // 1001. The odd size forces padding in front of an added tag.
  HeaderFields h;
  h.version = version;
  if (withID) h.id[3] = 1;
  return MakeProfile({{Sig("aaaa"), Filled(100, 1)},
                      {Sig("bbbb"), Filled(100, 2)},
                      {Sig("cccc"), Filled(100, 3)},
                      {Sig("dddd"), Filled(100, 4)},
                      {Sig("eeee"), Filled(409, 5)}},
                     h);
}

TEST_F(ProfileEditTest, AddTagLaysOutTheNewTagAtTheEnd) {
  const auto ten = Filled(10, 9);
  struct Case {
    const char* name;
    uint32_t version;
    bool withID;
  };
  // The cases take CarriesID through its outcomes: no ID, an ID because of a non-zero byte, and an
  // ID because of the version alone.
  const Case cases[] = {{"v2.1 without ID", 0x02100000, false},
                        {"v2.1 with an ID field", 0x02100000, true},
                        {"v4", 0x04200000, false}};
  for (const Case& c : cases) {
    const auto old = Profile1001(c.version, c.withID);
    ASSERT_EQ(old.size(), 1001u);
    ZOLProfileRef p(Open(old));
    ZOLProfileRef added(p->AddTag(Sig("newt"), 10, ten.data()));
    const auto got = BytesOf(added.get());
    ASSERT_EQ(got.size(), 1028u) << c.name;
    EXPECT_EQ(added->FindTagOffset(Sig("newt")), 1016u) << c.name;
    EXPECT_EQ(got[1026], 0) << c.name;
    EXPECT_EQ(got[1027], 0) << c.name;
    EXPECT_EQ(added->TagCount(), 6u);
    EXPECT_EQ(BE32(got.data() + 132 + 12 * 5), Sig("newt")) << "the new entry comes last";
    EXPECT_EQ(added->FindTagOffset(Sig("cccc")), p->FindTagOffset(Sig("cccc")) + 12);
    EXPECT_EQ(got, ExpectedAddition(old, Sig("newt"), ten)) << c.name;
    const bool idZero = std::all_of(got.begin() + 84, got.begin() + 100, [](uint8_t v) { return v == 0; });
    EXPECT_EQ(idZero, !CarriesID(old)) << c.name;
    EXPECT_EQ(BytesOf(p.get()), old) << "the edited profile is untouched";
  }
}

TEST_F(ProfileEditTest, AddTagOfNoBytes) {
  const auto old = Profile1001(0x04200000, false);
  ZOLProfileRef p(Open(old));
  // A null pointer is accepted when the size is 0: the entry is still added, and the file ends at
  // its offset. With a size of 4, null is refused.
  ZOLProfileRef added(p->AddTag(Sig("none"), 0, nullptr));
  EXPECT_EQ(BytesOf(added.get()), ExpectedAddition(old, Sig("none"), {}));
  EXPECT_EQ(GuardStatus([&] { p->AddTag(Sig("null"), 4, nullptr); }), kErrParm);
}

TEST_F(ProfileEditTest, RemoveTagCutsItsPaddedData) {
  // 2000 bytes: a 10-byte tag at 500, another at 600.
  auto old = MakeRawProfile(2000, 3, {{Sig("frst"), 200, 40}, {Sig("ten "), 500, 10}, {Sig("late"), 600, 100}});
  // The fill starts at 168, right after the three table entries (132 + 36), so that a cut at the
  // wrong place shows up in the bytes.
  for (size_t i = 168; i < old.size(); ++i) old[i] = uint8_t(i);
  ZOLProfileRef p(Open(old));
  ZOLProfileRef removed(p->RemoveTag(Sig("ten ")));
  const auto got = BytesOf(removed.get());
  EXPECT_EQ(got.size(), 2000u - 12 - 12);
  EXPECT_EQ(removed->FindTagOffset(Sig("late")), 576u);
  EXPECT_EQ(removed->FindTagOffset(Sig("frst")), 188u);
  EXPECT_EQ(got, ExpectedRemoval(old, 2));  // "ten " sorts last
}

// The ranges read around the cut are empty when the removed tag's data come first, come
// last, or stay because another tag shares them.
TEST_F(ProfileEditTest, RemovalsWithEmptyRanges) {
  auto firstLast = MakeProfile({{Sig("aaaa"), Filled(40, 1)}, {Sig("bbbb"), Filled(30, 2)}, {Sig("cccc"), Filled(24, 3)}});
  auto shared = MakeRawProfile(400, 3, {{Sig("aaaa"), 200, 40}, {Sig("bbbb"), 200, 40}, {Sig("cccc"), 240, 160}});
  auto everything = MakeRawProfile(400, 2, {{Sig("aaaa"), 156, 244}, {Sig("bbbb"), 156, 244}});
  auto duplicate = MakeRawProfile(400, 3, {{Sig("dupl"), 200, 40}, {Sig("dupl"), 200, 40}, {Sig("cccc"), 240, 160}});
  auto emptyAtCut = MakeRawProfile(400, 3, {{Sig("aaaa"), 168, 40}, {Sig("bbbb"), 168, 0}, {Sig("cccc"), 208, 192}});
  // The raw profiles get their patterned data here, starting behind each one's own table;
  // firstLast already has its data from Filled.
  for (auto* b : {&shared, &everything, &duplicate, &emptyAtCut})
    for (size_t i = 132 + 12 * BE32(b->data() + 128); i < b->size(); ++i) (*b)[i] = uint8_t(i * 3);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    uint32_t signature;
    size_t index;  // of the removed entry in table order
    // Always 12 for the table entry, plus the padded data if they are cut: 12 + 40 = 52 for
    // "aaaa", but 12 alone where another entry still uses the data.
    uint32_t shorterBy;
  };
  const Case cases[] = {{"first data tag", &firstLast, Sig("aaaa"), 0, 52},
                        {"last tag", &firstLast, Sig("cccc"), 2, 36},
                        {"shared data", &shared, Sig("aaaa"), 0, 12},
                        {"data shared, whole data area", &everything, Sig("bbbb"), 1, 12},
                        {"duplicate signature over the same data", &duplicate, Sig("dupl"), 1, 12},
                        {"empty tag at the start of the cut", &emptyAtCut, Sig("aaaa"), 0, 52}};
  for (const Case& c : cases) {
    ZOLProfileRef p(Open(*c.bytes));
    ZOLProfile* result = nullptr;
    ASSERT_EQ(GuardStatus([&] { result = p->RemoveTag(c.signature); }), kOK) << c.name;
    ZOLProfileRef removed(result);
    const auto got = BytesOf(removed.get());
    EXPECT_EQ(got.size(), c.bytes->size() - c.shorterBy) << c.name;
    // The expected layout removes the first entry of the signature in table order.
    size_t first = 0;
    const auto table = SortedTable(*c.bytes);
    while (table[first].signature != c.signature) ++first;
    EXPECT_EQ(got, ExpectedRemoval(*c.bytes, first)) << c.name;
    // Every tag left still reads its old bytes.
    for (uint32_t i = 0; i < removed->TagCount(); ++i) {
      const ZOLProfileTagEntry& e = removed->TagTable()[i];
      // Only the duplicate case still holds the removed signature. Its survivor can be checked
      // through the old lookup because both entries point at the same 40 bytes.
      if (e.signature == c.signature && c.signature != Sig("dupl")) continue;
      const uint32_t oldOffset = p->FindTagOffset(e.signature);
      EXPECT_EQ(std::memcmp(got.data() + e.offset, c.bytes->data() + oldOffset, e.size), 0)
          << c.name << ": tag " << i;
    }
  }
}

TEST_F(ProfileEditTest, RemovingTheOnlyTagIsRefusedAndAbsentTagsChangeNothing) {
  ZOLProfileRef p(Open(MakeProfile({{Sig("only"), Filled(20, 1)}})));
  EXPECT_EQ(GuardStatus([&] { p->RemoveTag(Sig("only")); }), kErrBPro);
  ZOLProfileRef same(p->RemoveTag(Sig("none")));
  EXPECT_EQ(same.get(), p.get());
}

TEST_F(ProfileEditTest, TagEdits) {
  const auto old = Profile1001(0x04200000, false);
  ZOLProfileRef p(Open(old));
  // These are the bytes Profile1001 gives to "cccc", so the edit below has nothing to change.
  const auto current = Filled(100, 3);
  ZOLProfileRef same(p->EditTag(Sig("cccc"), 100, current.data()));
  EXPECT_EQ(same.get(), p.get()) << "identical bytes";
  ZOLProfileRef absentEmpty(p->EditTag(Sig("none"), 0, nullptr));
  EXPECT_EQ(absentEmpty.get(), p.get());

  const auto replacement = Filled(100, 77);
  ZOLProfileRef replaced(p->EditTag(Sig("cccc"), 100, replacement.data()));
  const auto removedBytes = ExpectedRemoval(old, 2);
  EXPECT_EQ(BytesOf(replaced.get()), ExpectedAddition(removedBytes, Sig("cccc"), replacement));
  // The removal leaves 889 bytes; adding an entry makes 901, rounded up to 904, and the data end
  // at 1004. As 100 is a multiple of four, no padding follows them.
  EXPECT_EQ(replaced->FindTagOffset(Sig("cccc")), replaced->ProfileSize() - 100);
  // The same as the two steps one after the other.
  ZOLProfileRef step1(p->RemoveTag(Sig("cccc")));
  ZOLProfileRef step2(step1->AddTag(Sig("cccc"), 100, replacement.data()));
  // Comparing pointers asks for more than equal bytes: both routes must end at one and the same
  // profile object.
  EXPECT_EQ(step2.get(), replaced.get());

  // Size 0 for a tag that is present acts as a removal, while data for an absent tag, as with
  // "xtra" below, act as an addition.
  ZOLProfileRef dropped(p->EditTag(Sig("cccc"), 0, nullptr));
  EXPECT_EQ(BytesOf(dropped.get()), removedBytes);
  const auto extra = Filled(7, 5);
  ZOLProfileRef added(p->EditTag(Sig("xtra"), 7, extra.data()));
  EXPECT_EQ(BytesOf(added.get()), ExpectedAddition(old, Sig("xtra"), extra));
}

TEST_F(ProfileEditTest, ReplacingTheOnlyTag) {
  const auto old = MakeProfile({{Sig("only"), Filled(20, 1)}});
  ZOLProfileRef p(Open(old));
  const auto data = Filled(33, 4);
  ZOLProfile* result = nullptr;
  // Replacement must succeed here although RemoveTag alone refuses to take the only tag. The
  // expected bytes pass through a state with no tags: 164 bytes shrink to 132, then grow to 144 +
  // 36 = 180.
  ASSERT_EQ(GuardStatus([&] { result = p->EditTag(Sig("only"), 33, data.data()); }), kOK);
  ZOLProfileRef replaced(result);
  EXPECT_EQ(replaced->TagCount(), 1u);
  EXPECT_EQ(BytesOf(replaced.get()), ExpectedAddition(ExpectedRemoval(old, 0), Sig("only"), data));
}

// An empty tag is present: giving it data replaces it rather than adding a second entry that
// lookups would never reach.
TEST_F(ProfileEditTest, GivingAnEmptyTagDataReplacesIt) {
  // The table ends at 156 and the 64 bytes of "aaaa" fill the rest, so the empty tag's offset is
  // the end of the file.
  auto old = MakeRawProfile(220, 2, {{Sig("aaaa"), 156, 64}, {Sig("mpty"), 220, 0}});
  ZOLProfileRef p(Open(old));
  const auto data = Filled(8, 1);
  ZOLProfileRef edited(p->EditTag(Sig("mpty"), 8, data.data()));
  EXPECT_EQ(edited->TagCount(), 2u);
  EXPECT_EQ(edited->FindTagSize(Sig("mpty")), 8u);
  ZOLProfileRef unchanged(p->EditTag(Sig("mpty"), 0, nullptr));
  EXPECT_EQ(unchanged.get(), p.get());
}

TEST_F(ProfileEditTest, IntentEdits) {
  for (uint32_t version : {0x02100000u, 0x04200000u}) {
    HeaderFields h;
    h.version = version;
    h.intent = 1;
    auto bytes = MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}}, h);
    if (version >= 0x04000000) WriteProfileID(bytes.data(), uint32_t(bytes.size()));
    ZOLProfileRef p(Open(bytes));
    ZOLProfileRef same(p->EditIntent(1));
    EXPECT_EQ(same.get(), p.get());
    ZOLProfileRef edited(p->EditIntent(2));
    ASSERT_NE(dynamic_cast<ZOLDeltaProfile*>(edited.get()), nullptr);
    EXPECT_EQ(edited->Header().intent, 2u);
    // Only the four intent bytes may differ. The stored ID stays as it was even for version 4,
    // because the intent doesn't enter the digest.
    auto expected = bytes;
    PutBE32(expected.data() + 64, 2);
    EXPECT_EQ(BytesOf(edited.get()), expected);
    EXPECT_EQ(std::memcmp(edited->GetProfileID(), p->GetProfileID(), 16), 0) << std::hex << version;
    // Chained: the same range again is made on the original, and repeats are shared.
    ZOLProfileRef back(edited->EditIntent(3));
    EXPECT_EQ(static_cast<ZOLDeltaProfile*>(back.get())->Base(), p.get());
    ZOLProfileRef again(p->EditIntent(3));
    EXPECT_EQ(again.get(), back.get());
  }
}

TEST_F(ProfileEditTest, HeaderEdits) {
  struct Case {
    const char* name;
    uint32_t version;
    bool idRecomputed;
  };
  const Case cases[] = {{"v4", 0x04200000, true}, {"v2 without ID", 0x02100000, false}};
  for (const Case& c : cases) {
    HeaderFields h;
    h.version = c.version;
    const auto bytes = MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}}, h);
    ZOLProfileRef p(Open(bytes));
    ZOLProfileHeader header = p->Header();
    ZOLProfileRef same(p->EditHeader(&header));
    EXPECT_EQ(same.get(), p.get()) << c.name;
    header.deviceClass = Sig("prtr");
    ZOLProfileRef edited(p->EditHeader(&header));
    ASSERT_NE(dynamic_cast<ZOLDeltaProfile*>(edited.get()), nullptr) << c.name;
    auto expected = bytes;
    PutBE32(expected.data() + 12, Sig("prtr"));
    // Unlike an intent edit, a changed device class alters the digest, so the ID is computed after
    // the class has been patched in. The version 4 profile gets one although its field was zero
    // before.
    if (c.idRecomputed) {
      const auto id = ExpectedProfileID(expected);
      std::copy(id.begin(), id.end(), expected.begin() + 84);
    }
    EXPECT_EQ(BytesOf(edited.get()), expected) << c.name;
    EXPECT_EQ(edited->Header().deviceClass, Sig("prtr"));

    struct Bad {
      const char* what;
      void (*change)(ZOLProfileHeader&);
    };
    const Bad bad[] = {{"size", [](ZOLProfileHeader& x) { x.size += 4; }},
                       {"magic", [](ZOLProfileHeader& x) { x.magic = 0; }},
                       {"reserved", [](ZOLProfileHeader& x) { x.reserved[27] ^= 1; }}};
    for (const Bad& b : bad) {
      // Each change starts from a fresh copy of the header, so a refusal can be put down to that
      // one field.
      ZOLProfileHeader changed = p->Header();
      b.change(changed);
      EXPECT_EQ(GuardStatus([&] { p->EditHeader(&changed); }), kErrParm) << c.name << " " << b.what;
    }
  }
}

}  // namespace
}  // namespace zol
