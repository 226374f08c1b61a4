// The profile writer: header fields, tag table layout, padding, tag limits and dates.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <cmath>
#include <memory>

#include "platform/clock.h"
#include "profile/tag_basic.h"
#include "profile/tag_curves.h"
#include "profile/writer.h"
#include "support/context_fixture.h"
#include "support/fixed_clock.h"
#include "profile/icc_bytes.h"

using namespace zol;
using namespace zoltest;

namespace {

// Serialises small profiles and checks the bytes at their offsets: a 128-byte header, a tag count,
// one 12-byte entry for each signature, then the elements padded to multiples of four. Dates come
// either from a fixed argument or from a clock hook that FixedClock installs for the length of one
// test. Tag classes with false or huge sizes drive the writer to its limits, and the fixture's
// allocator counters show whether a failed serialisation gives its memory back. After a refused
// call the tests also check that the earlier state is still there.
bool BrokenLocal(int64_t, std::tm*) { return false; }

// Installs a clock hook for the scope of the object and removes it in the destructor, so it does
// not carry over into the next test even if this one returns early.
class FixedClock {
 public:
  explicit FixedClock(const ZOLClockHook& hook) { SetClockHook(&hook); }
  ~FixedClock() { SetClockHook(nullptr); }
};

constexpr ZOLDateTime kDate{2023, 7, 14, 9, 8, 7};

class ProfileWriterTest : public ContextTest {};

TEST_F(ProfileWriterTest, HeaderCarriesTheFixedFieldsAndTheArguments) {
  CProfileWriter writer(ctx, FourCC("mntr"), FourCC("RGB "), FourCC("XYZ "), 1, &kDate);
  const std::vector<uint8_t> b = ProfileBytes(writer);
  // Without tags a profile is the 128-byte header and the 4-byte tag count.
  ASSERT_EQ(b.size(), 132u);
  struct Case {
    // Offsets count from the start of the profile, and each value is read as a big-endian 32-bit
    // word. The date at 24 to 35 is checked separately because its fields have 16 bits.
    uint32_t offset;
    uint32_t expected;
    const char* field;
  } cases[] = {
      {0, 132, "size"},
      {4, FourCC("QUNZ"), "CMM"},
      {8, 0x02100000, "version"},
      {12, FourCC("mntr"), "class"},
      {16, FourCC("RGB "), "colour space"},
      {20, FourCC("XYZ "), "PCS"},
      {36, FourCC("acsp"), "magic"},
      {40, FourCC("APPL"), "platform"},
      {44, 0, "flags"},
      {48, FourCC("none"), "manufacturer"},
      {52, 0, "model"},
      {56, 0, "attributes high"},
      {60, 0, "attributes low"},
      {64, 1, "intent"},
      {68, 0x0000F6D6, "illuminant X"},
      {72, 0x00010000, "illuminant Y"},
      {76, 0x0000D32C, "illuminant Z"},
      {80, FourCC("QUNZ"), "creator"},
      {128, 0, "tag count"},
  };
  for (const Case& c : cases) EXPECT_EQ(U32At(b, c.offset), c.expected) << c.field;
  const uint16_t date[6] = {2023, 7, 14, 9, 8, 7};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(U16At(b, 24 + 2 * i), date[i]) << "date field " << i;
  // Bytes 84 to 127 are the 16-byte profile ID and 28 reserved bytes.
  for (uint32_t i = 84; i < 128; ++i) EXPECT_EQ(b[i], 0) << "ID or reserved byte " << i;
}

TEST_F(ProfileWriterTest, IlluminantWordsAreD50RoundedHalfAwayFromZero) {
  // Both fractions are exact multiples of 1/65536: 63190 (0xF6D6) and 54060 (0xD32C).
  const double d50[3] = {0.964202880859375, 1.0, 0.82489013671875};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(kD50Words[i], uint32_t(std::llround(d50[i] * 65536.0))) << "component " << i;
}

TEST_F(ProfileWriterTest, NullDateTakesTheLocalTimeUnderTheClockHook) {
  FixedClock clock(ZOLClockHook{FixedNow, FixedLocal});
  CProfileWriter writer(ctx, FourCC("mntr"), FourCC("RGB "), FourCC("XYZ "), 0, nullptr);
  const std::vector<uint8_t> b = ProfileBytes(writer);
  // In a std::tm this date has tm_year 124 and tm_mon 1, so the writer has to add 1900 and 1 to
  // reach these fields.
  const uint16_t date[6] = {2024, 2, 29, 14, 34, 56};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(U16At(b, 24 + 2 * i), date[i]) << "date field " << i;
}

TEST_F(ProfileWriterTest, LocalTimeThatCannotBeConvertedIsRefused) {
  FixedClock clock(ZOLClockHook{FixedNow, BrokenLocal});
  // The date is taken while the writer is constructed, so the failure comes from the constructor
  // and not from a later serialisation.
  EXPECT_EQ(CodeOf([&] {
              CProfileWriter writer(ctx, FourCC("mntr"), FourCC("RGB "), FourCC("XYZ "), 0,
                                    nullptr);
            }),
            kErrParm);
  ZOLDateTime record{};
  EXPECT_EQ(CodeOf([&] { FillDateTimeNumber(&record, false); }), kErrParm);
}

TEST_F(ProfileWriterTest, DateWithoutTimeLeavesTheClockFieldsAlone) {
  FixedClock clock(ZOLClockHook{FixedNow, FixedLocal});
  // 77, 78 and 79 cannot be clock values, so finding them afterwards shows that those fields were
  // not written.
  ZOLDateTime record{1, 1, 1, 77, 78, 79};
  FillDateTimeNumber(&record, false);
  EXPECT_EQ(record.year, 2024);
  EXPECT_EQ(record.month, 2);
  EXPECT_EQ(record.day, 29);
  EXPECT_EQ(record.hour, 77);
  EXPECT_EQ(record.second, 79);
}

TEST_F(ProfileWriterTest, OneCurveUnderThreeSignaturesSharesItsData) {
  CTRCTag trc(FourCC("rTRC"), FourCC("gTRC"), FourCC("bTRC"));
  trc.SetGamma(2.2, 0.0);
  CProfileWriter writer(ctx, FourCC("mntr"), FourCC("RGB "), FourCC("XYZ "), 0, &kDate);
  writer.AddTag(&trc);
  // 132 + 3 x 12 = 168, and the 14-byte curve padded to 16.
  EXPECT_EQ(writer.ProfileSize(), 168u + 16u);
  const std::vector<uint8_t> b = ProfileBytes(writer);
  ASSERT_EQ(b.size(), 184u);
  EXPECT_EQ(U32At(b, 0), 184u);
  EXPECT_EQ(U32At(b, 128), 3u);
  const char* names[3] = {"rTRC", "gTRC", "bTRC"};
  for (int i = 0; i < 3; ++i) {
    // Entries are 12 bytes apart: signature, then offset at +4 and size at +8. All three give
    // offset 168, where the single copy of the curve lies.
    EXPECT_EQ(SigAt(b, 132 + 12 * i), names[i]);
    EXPECT_EQ(U32At(b, 136 + 12 * i), 168u) << names[i];
    EXPECT_EQ(U32At(b, 140 + 12 * i), 14u) << names[i] << ": sizes are listed unpadded";
  }
  EXPECT_EQ(SigAt(b, 168), "curv");
  // The value follows the type, reserved and count words, at 168 + 12 = 180. It is 2.2 x 256 =
  // 563.2, stored as 563.
  EXPECT_EQ(U16At(b, 180), 563);
  EXPECT_EQ(U16At(b, 182), 0) << "padding";
}

TEST_F(ProfileWriterTest, ElementsStartOnMultiplesOfFourAndPaddingIsZero) {
  CTextTag text(FourCC("cprt"), "Hello");  // 8 + 5 + 1 = 14 bytes
  CXYZTag white(FourCC("wtpt"), 0.9642, 1.0, 0.8249);
  CTextTag odd(FourCC("targ"), "abcdefg");  // 16 bytes: no padding
  CProfileWriter writer(ctx, FourCC("mntr"), FourCC("RGB "), FourCC("XYZ "), 0, &kDate);
  writer.AddTag(&text);
  writer.AddTag(&white);
  writer.AddTag(&odd);
  const std::vector<uint8_t> b = ProfileBytes(writer);
  const uint32_t first = 132 + 12 * 3;
  // The first element starts at 168 and its 14 bytes are padded to 16, so the next starts at 184;
  // that one has 20 bytes, which puts the third at 204.
  struct Case {
    const char* signature;
    uint32_t offset;
    uint32_t size;
  } cases[] = {{"cprt", first, 14}, {"wtpt", first + 16, 20}, {"targ", first + 36, 16}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(SigAt(b, 132 + 12 * i), cases[i].signature);
    EXPECT_EQ(U32At(b, 136 + 12 * i), cases[i].offset) << cases[i].signature;
    EXPECT_EQ(U32At(b, 140 + 12 * i), cases[i].size) << cases[i].signature;
    EXPECT_EQ(cases[i].offset % 4, 0u);
  }
  EXPECT_EQ(b[first + 14], 0);
  EXPECT_EQ(b[first + 15], 0);
  EXPECT_EQ(SigAt(b, first + 16), "XYZ ");
  EXPECT_EQ(b.size(), first + 16 + 20 + 16);
  EXPECT_EQ(U32At(b, 0), b.size());
}

TEST_F(ProfileWriterTest, ThirtyThirdTagIsRefusedAndChangesNothing) {
  // The writer is given plain pointers, so each tag is allocated on its own and keeps its address
  // while the vector grows.
  std::vector<std::unique_ptr<CXYZTag>> tags;
  CProfileWriter writer(ctx, FourCC("mntr"), FourCC("RGB "), FourCC("XYZ "), 0, &kDate);
  for (int i = 0; i < 32; ++i) {
    // Adding i to the signature gives each tag a different one.
    tags.push_back(std::make_unique<CXYZTag>(FourCC("wtpt") + i, 0.5, 0.5, 0.5));
    writer.AddTag(tags.back().get());
  }
  const uint32_t size = writer.ProfileSize();
  // Each tag costs a 12-byte entry and a 20-byte element: 132 + 32 x 32 = 1156.
  EXPECT_EQ(size, 132u + 32u * (12u + 20u));
  CXYZTag extra(FourCC("bkpt"), 0, 0, 0);
  EXPECT_EQ(CodeOf([&] { writer.AddTag(&extra); }), kErrParm);
  EXPECT_EQ(writer.TagCount(), 32u);
  EXPECT_EQ(writer.ProfileSize(), size);
  EXPECT_EQ(ProfileBytes(writer).size(), size);
}

TEST_F(ProfileWriterTest, FourthSignatureIsRefused) {
  CTRCTag trc(FourCC("rTRC"), FourCC("gTRC"), FourCC("bTRC"));
  EXPECT_EQ(CodeOf([&] { trc.AddSignature(FourCC("kTRC")); }), kErrParm);
  // The refused signature must not be counted, or the tag would list an entry it has no signature
  // for.
  EXPECT_EQ(trc.signatureCount, 3u);
}

// Any value other than 'Lab ', including 0, ends up as 'XYZ '.
TEST_F(ProfileWriterTest, OnlyXYZAndLabAreTakenAsPCS) {
  struct Case {
    uint32_t pcs;
    uint32_t expected;
  } cases[] = {{FourCC("Lab "), FourCC("Lab ")}, {FourCC("RGB "), FourCC("XYZ ")},
               {FourCC("XYZ "), FourCC("XYZ ")}, {0, FourCC("XYZ ")}};
  for (const Case& c : cases) {
    CProfileWriter writer(ctx, FourCC("mntr"), FourCC("RGB "), FourCC("XYZ "), 0, &kDate);
    writer.SetPCS(c.pcs);
    EXPECT_EQ(U32At(ProfileBytes(writer), 20), c.expected) << std::hex << c.pcs;
  }
}

TEST_F(ProfileWriterTest, CopiedHeaderKeepsEverythingButTheSize) {
  ZOLProfileHeader header;
  uint8_t* raw = reinterpret_cast<uint8_t*>(&header);
  // Multiplying by 7 gives every header byte a different value, so a field that is moved, cleared
  // or overwritten shows up. The size field is filled too, which proves that the writer replaces
  // it with 132.
  for (uint32_t i = 0; i < sizeof header; ++i) raw[i] = uint8_t(i * 7 + 1);
  header.version = 0x04300000;
  header.deviceClass = FourCC("prtr");
  header.dateTime[0] = 2001;
  CProfileWriter writer(ctx, header);
  EXPECT_EQ(writer.ProfileSize(), 132u);
  const std::vector<uint8_t> b = ProfileBytes(writer);
  EXPECT_EQ(U32At(b, 0), 132u);
  EXPECT_EQ(U32At(b, 8), 0x04300000u);
  EXPECT_EQ(SigAt(b, 12), "prtr");
  EXPECT_EQ(U16At(b, 24), 2001);
  EXPECT_EQ(U32At(b, 80), header.creator);
  // The ID and reserved bytes are compared in memory order, since they are plain bytes and not
  // numbers to be converted.
  for (uint32_t i = 84; i < 128; ++i) EXPECT_EQ(b[i], raw[i]) << "raw byte " << i;
}

TEST_F(ProfileWriterTest, RestrictingToVersionTwoCapsTheVersionAndClearsIDAndReserved) {
  struct Case {
    uint32_t version;
    uint32_t expected;
  } cases[] = {{0x04200000, 0x02400000}, {0x02100000, 0x02100000}, {0x02400000, 0x02400000},
               {0x02400001, 0x02400000}};
  // 0x02400001 is only one above the limit, so it separates a true cap from a test of the major
  // version alone.
  for (const Case& c : cases) {
    ZOLProfileHeader header;
    // The non-zero fill makes cleared fields visible and gives the creator a known value.
    std::memset(&header, 0xAB, sizeof header);
    header.version = c.version;
    RestrictHeaderToV2(&header);
    EXPECT_EQ(header.version, c.expected) << std::hex << c.version;
    for (uint8_t byte : header.profileID) EXPECT_EQ(byte, 0);
    for (uint8_t byte : header.reserved) EXPECT_EQ(byte, 0);
    EXPECT_EQ(header.creator, 0xABABABABu) << "the creator stays";
  }
}

// A tag whose Write goes past its announced size.
class OverlongTag : public CProfileTag {
 public:
  uint32_t GetSize() override { return 12; }
  void Write(ZOLStream& stream) override { stream.WriteZeros(13); }
};

TEST_F(ProfileWriterTest, TagWritingPastItsSizeFailsWithEofAndReturnsTheBuffer) {
  OverlongTag tag;
  // Two tags make the output block large enough to come from the context's allocator.
  const std::string long_text(400, 'x');
  CTextTag text(FourCC("cprt"), long_text.c_str());
  CProfileWriter writer(ctx, FourCC("mntr"), FourCC("RGB "), FourCC("XYZ "), 0, &kDate);
  writer.AddTag(&text);
  writer.AddTag(&tag);
  // Taken after both tags were added, so the later comparison covers only what Serialize
  // allocates.
  const int64_t live = alloc.live;
  bool consumed = false;
  EXPECT_EQ(CodeOf([&] { writer.Serialize([&](const uint8_t*, uint32_t) { consumed = true; }); }),
            kErrEof);
  // The callback must not see a profile that is only partly written.
  EXPECT_FALSE(consumed);
  EXPECT_EQ(alloc.live, live);
}

TEST_F(ProfileWriterTest, RefusedOutputBufferIsMemF) {
  const std::string long_text(1000, 'x');
  CTextTag text(FourCC("cprt"), long_text.c_str());
  CProfileWriter writer(ctx, FourCC("mntr"), FourCC("RGB "), FourCC("XYZ "), 0, &kDate);
  writer.AddTag(&text);
  // Refusal starts only after the tag has been added, so the request that fails belongs to
  // Serialize. The value -1 switches refusal off again.
  alloc.refuseAfter = 0;
  EXPECT_EQ(CodeOf([&] { writer.Serialize([](const uint8_t*, uint32_t) {}); }), kErrMemF);
  alloc.refuseAfter = -1;
}

// An element too large for the 31-bit element mask would make a header that lies.
class HugeTag : public CProfileTag {
 public:
  // Only the announced size matters here: AddTag reads it, and this tag is never serialised.
  explicit HugeTag(uint32_t s) : size(s) {}
  uint32_t GetSize() override { return size; }
  void Write(ZOLStream&) override {}
  uint32_t size;
};

TEST_F(ProfileWriterTest, SizesBeyondTheWritersRangeAreRefused) {
  CProfileWriter writer(ctx, FourCC("mntr"), FourCC("RGB "), FourCC("XYZ "), 0, &kDate);
  HugeTag huge(0x80000000u);
  EXPECT_EQ(CodeOf([&] { writer.AddTag(&huge); }), kErrParm);
  // Each size fits in 31 bits, but two of them with the header and table come to 0xFFFFFFE0 + 156
  // = 0x10000007C, which is more than 32 bits can hold.
  HugeTag big(0x7FFFFFF0u), second(0x7FFFFFF0u);
  writer.AddTag(&big);
  EXPECT_EQ(CodeOf([&] { writer.AddTag(&second); }), kErrParm) << "total past 32 bits";
  EXPECT_EQ(writer.TagCount(), 1u);
}

}  // namespace
