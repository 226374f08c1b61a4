/*
 * Checks typed reads and writes over a block of bytes, and what the stream base class does for the
 * kinds derived from it. Typed calls end in Read or Write, which refuse a count larger than the
 * bytes left before they move anything, so a failed call leaves position and data as they were.
 * Values are big-endian in the stream unless the swap flag is off. Two small derived classes, one
 * that records its calls and one that only reads, show the behaviour that belongs to the base
 * class.
 */
#include "core/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "core/exception.h"
#include "support/codes.h"

namespace zol {
namespace {

using zoltest::CodeOf;

TEST(PtrStream, ReadsBigEndianAndStopsAtTheEnd) {
  const uint8_t bytes[4] = {0x00, 0x00, 0x01, 0x02};
  ZOLPtrStream s(bytes, 4);
  EXPECT_EQ(s.ReadU32(), 0x102u);
  EXPECT_EQ(CodeOf([&] { s.ReadU8(); }), kErrEof);
  EXPECT_EQ(s.position, 4u);
}

TEST(PtrStream, ReadPastTheEndMovesNothing) {
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  ZOLPtrStream s(bytes, 5);
  s.ReadU16();
  uint8_t out[4] = {9, 9, 9, 9};
  // Position is 2 and 3 bytes are left, so a read of 4 fails as a whole and copies nothing.
  EXPECT_EQ(CodeOf([&] { s.Read(4, out); }), kErrEof);
  EXPECT_EQ(s.position, 2u);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(CodeOf([&] { s.ReadU32(); }), kErrEof);
  EXPECT_EQ(s.ReadU16(), 0x0304u);  // the bytes that are there still read
  EXPECT_EQ(s.ReadU8(), 5);
}

TEST(PtrStream, CountsThatWrapAroundSixtyFourBitsAreRefused) {
  uint8_t block[8] = {};
  // Writable, so that the write below reaches the range check instead of being refused as
  // read-only.
  ZOLPtrStream s(block, 8, /*canWrite=*/true);
  s.position = 2;
  uint8_t sink[1];
  const uint64_t wrap = std::numeric_limits<uint64_t>::max() - 1;  // 2 + wrap wraps to 0
  // Position plus count is 0 here and would pass a comparison with the size of 8. The count has to
  // be compared with the 6 bytes left.
  EXPECT_EQ(CodeOf([&] { s.Read(wrap, sink); }), kErrEof);
  EXPECT_EQ(CodeOf([&] { s.Write(wrap, sink); }), kErrEof);
  EXPECT_EQ(s.position, 2u);
}

TEST(PtrStream, TypedValuesFollowTheSwapFlag) {
  struct Case {
    uint8_t swap;
    uint16_t u16;
    uint32_t u32;
  };
  const uint8_t bytes[6] = {0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4};
  for (const Case& c : {Case{1, 0x1234, 0xA1B2C3D4u}, Case{0, 0x3412, 0xD4C3B2A1u}}) {
    // For a const block the third argument is the swap flag; for a writable block it is canWrite,
    // and the swap flag comes fourth.
    ZOLPtrStream s(bytes, 6, c.swap != 0);
    EXPECT_EQ(s.ReadU16(), c.u16) << "swap " << int(c.swap);
    EXPECT_EQ(s.ReadU32(), c.u32) << "swap " << int(c.swap);
  }
}

TEST(PtrStream, FloatsAreSwappedBeforeTheirBitsAreTaken) {
  const uint8_t big[4] = {0x3F, 0xC0, 0x00, 0x00};  // 1.5f in big-endian order
  ZOLPtrStream s(big, 4);
  EXPECT_EQ(s.ReadF32(), 1.5f);

  uint8_t out[4] = {};
  ZOLPtrStream w(out, 4, true);
  // The bits of -2.0f are 0xC0000000, so the byte 0xC0 comes first in the stream.
  w.WriteF32(-2.0f);
  const uint8_t expected[4] = {0xC0, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(out, expected, 4), 0);
}

TEST(PtrStream, WritesStoreTheBytesInStreamOrder) {
  struct Case {
    uint8_t swap;
    uint8_t expected[7];
  };
  // The last byte is the same in both rows because a single byte has no order to swap.
  const Case cases[] = {{1, {0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 0x7F}},
                        {0, {0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0x7F}}};
  for (const Case& c : cases) {
    uint8_t out[7] = {};
    ZOLPtrStream s(out, 7, true, c.swap != 0);
    s.WriteU16(0x1234);
    s.WriteU32(0xDEADBEEF);
    s.WriteU8(0x7F);
    EXPECT_EQ(std::memcmp(out, c.expected, 7), 0) << "swap " << int(c.swap);
    EXPECT_EQ(s.position, 7u);
  }
}

TEST(PtrStream, WritePastTheEndKeepsEarlierBytes) {
  uint8_t out[5] = {};
  ZOLPtrStream s(out, 5, true);
  s.WriteU32(0x01020304);
  // One byte is left for a value of two, and the write is refused whole rather than storing half
  // of it.
  EXPECT_EQ(CodeOf([&] { s.WriteU16(0xFFFF); }), kErrEof);
  EXPECT_EQ(s.position, 4u);
  const uint8_t expected[5] = {1, 2, 3, 4, 0};
  EXPECT_EQ(std::memcmp(out, expected, 5), 0);
}

TEST(PtrStream, ReadOnlyStreamRefusesWrites) {
  uint8_t block[4] = {7, 7, 7, 7};
  ZOLPtrStream s(block, 4, /*canWrite=*/false);
  // There is room for the byte, so the code is the general one and not end of stream.
  EXPECT_EQ(CodeOf([&] { s.WriteU8(1); }), kErrGen);
  EXPECT_EQ(CodeOf([&] { s.WriteZeros(2); }), kErrGen);
  EXPECT_EQ(s.position, 0u);
  EXPECT_EQ(block[0], 7);
}

TEST(PtrStream, U16ArrayReadsAndSwapsEachValue) {
  const uint8_t bytes[6] = {0x00, 0x01, 0xAB, 0xCD, 0xFF, 0x00};
  ZOLPtrStream s(bytes, 6);
  uint16_t out[3] = {};
  // The count is in values, not bytes: 3 values take 6 bytes.
  s.ReadU16Array(3, out);
  EXPECT_EQ(out[0], 0x0001);
  EXPECT_EQ(out[1], 0xABCD);
  EXPECT_EQ(out[2], 0xFF00);
  EXPECT_EQ(s.position, 6u);
}

TEST(PtrStream, U16ArrayOfNothingSucceeds) {
  const uint8_t bytes[1] = {0};
  ZOLPtrStream s(bytes, 1);
  EXPECT_NO_THROW(s.ReadU16Array(0, nullptr));
  EXPECT_EQ(s.position, 0u);
}

// Records the pieces it is asked to write.
class RecordingStream : public ZOLStream {
 public:
  // Only counts the call; the buffer and the position stay as they are.
  void Read(uint64_t, uint8_t*) override { reads++; }
  void Write(uint64_t count, const uint8_t* source) override {
    pieces.push_back(count);
    for (uint64_t i = 0; i < count; ++i) nonZero |= source[i] != 0;
    position += count;
  }
  std::vector<uint64_t> pieces;
  bool nonZero = false;
  int reads = 0;
};

TEST(Stream, WriteZerosGoesInPiecesOfAtMost256) {
  RecordingStream s;
  s.WriteZeros(600);
  // 600 is 256 + 256 + 88. A count of 0 makes no Write call at all.
  EXPECT_EQ(s.pieces, (std::vector<uint64_t>{256, 256, 88}));
  EXPECT_FALSE(s.nonZero);
  RecordingStream none;
  none.WriteZeros(0);
  EXPECT_TRUE(none.pieces.empty());
}

TEST(Stream, U16ArrayTooLargeForThirtyTwoBitsIsRefusedBeforeReading) {
  RecordingStream s;
  uint16_t sink[1];
  // 0x80000000 values of 2 bytes are 2^32 bytes, one more than 32 bits can hold; 0x7FFFFFFF values
  // give 0xFFFFFFFE, which fits.
  EXPECT_EQ(CodeOf([&] { s.ReadU16Array(0x80000000u, sink); }), kErrEof);
  EXPECT_EQ(s.reads, 0);
  EXPECT_NO_THROW(s.ReadU16Array(0x7FFFFFFFu, nullptr));  // the recorder reads nothing
  // The whole array is fetched with a single Read.
  EXPECT_EQ(s.reads, 1);
}

// A stream kind that only reads keeps the base class's Write.
class ReadOnlyKind : public ZOLStream {
 public:
  void Read(uint64_t, uint8_t*) override {}
};

TEST(Stream, BaseWriteRefusesWithGen) {
  ReadOnlyKind s;
  EXPECT_EQ(CodeOf([&] { s.WriteU32(1); }), kErrGen);
  // The count has to be at least 1, since zero bytes would never reach Write.
  EXPECT_EQ(CodeOf([&] { s.WriteZeros(1); }), kErrGen);
}

}  // namespace
}  // namespace zol
