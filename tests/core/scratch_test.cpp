/*
 * Exercises scratch storage of three kinds: one block of engine memory, static data read in place,
 * and storage kept by the host and locked one block at a time. ZOLScratch::Create takes host
 * storage when the host gives a handle, and otherwise falls back to engine memory unless the
 * caller asked for host storage only. The host tests set up the failure or block size first,
 * create the storage, and then look at the locks and disposals the host recorded. Failures are
 * thrown, and GuardStatus turns them into codes to compare.
 */
#include "core/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "core/globals.h"
#include "support/context_fixture.h"
#include "support/host_scratch.h"

namespace zol {
namespace {

using zoltest::ContextTest;
using zoltest::HostScratchStore;
using zoltest::HostScratchTest;

// Deletes through the base type, because Create may return either a memory or a host kind.
struct ScratchDeleter {
  void operator()(ZOLScratch* s) const { delete s; }
};
using ScratchPtr = std::unique_ptr<ZOLScratch, ScratchDeleter>;

// The values repeat only every 256 bytes (byte 36 is 255, byte 37 wraps to 6), so a chunk copied
// to a wrong place shows unless it is off by a multiple of 256.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 3);
  return v;
}

// ---- engine memory and static data -------------------------------------------------------

using MemoryScratchTest = ContextTest;

TEST_F(MemoryScratchTest, WithoutHostProceduresUsesOneBlockOfEngineMemory) {
  ScratchPtr s(ZOLScratch::Create(ctx, 1000, 1, false));
  ASSERT_NE(dynamic_cast<ZOLMemoryScratch*>(s.get()), nullptr);
  EXPECT_EQ(s->TotalSize(), 1000u);
  EXPECT_EQ(s->BlockSize(), 1000u);
  const auto data = Pattern(1000);
  s->Write(0, 1000, data.data());
  uint8_t tail[10];
  s->Read(990, 10, tail);
  EXPECT_EQ(std::memcmp(tail, data.data() + 990, 10), 0);
}

TEST_F(MemoryScratchTest, HostOnlyWithoutHostProceduresGivesNull) {
  EXPECT_EQ(ZOLScratch::Create(ctx, 1000, 1, true), nullptr);
}

TEST_F(MemoryScratchTest, RefusedBlockLeavesNoObject) {
  alloc.refuseAfter = 1;  // the object, then the block is refused
  uint32_t code = GuardStatus([&] { ZOLMemoryScratch::Create(ctx, 1000); });
  EXPECT_EQ(code, kErrMemF);
  alloc.refuseAfter = -1;
}

// An empty storage has no size to serve as its block size; block arithmetic must still work.
TEST_F(MemoryScratchTest, EmptyStorageHasUsableBlockSize) {
  ScratchPtr s(ZOLMemoryScratch::Create(ctx, 0));
  EXPECT_NE(s->BlockSize(), 0u);
  EXPECT_TRUE(s->IsWithinOneBlock(0, 0));
  // The total size is 0, yet a length of 1 is accepted: this test asks only about block
  // boundaries, not about the end of the storage.
  EXPECT_TRUE(s->IsWithinOneBlock(0, 1));
  s->Read(0, 0, nullptr);  // nothing to copy
  ScratchPtr rom(ZOLROMScratch::Create(ctx, 0, "x"));
  EXPECT_NE(rom->BlockSize(), 0u);
  EXPECT_TRUE(rom->IsWithinOneBlock(0, 0));
}

TEST_F(MemoryScratchTest, StaticDataIsReadInPlaceAndNeverMappedWritable) {
  static const uint8_t kData[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ScratchPtr s(ZOLROMScratch::Create(ctx, sizeof kData, kData));
  // The mapping is a pointer into the caller's own array, not a copy, so the array has to outlive
  // the scratch object.
  EXPECT_EQ(s->Map(4, 4, false), kData + 4);
  uint8_t out[4];
  s->Read(12, 4, out);
  EXPECT_EQ(std::memcmp(out, kData + 12, 4), 0);
  EXPECT_EQ(GuardStatus([&] { s->Map(0, 4, true); }), kErrParm);
  const uint8_t replacement[4] = {0, 0, 0, 0};
  EXPECT_EQ(GuardStatus([&] { s->Write(0, 4, replacement); }), kErrParm);
  EXPECT_EQ(kData[0], 1);
}

TEST_F(MemoryScratchTest, RangeBeyondSixtyFourBitsIsRefused) {
  ScratchPtr s(ZOLMemoryScratch::Create(ctx, 16));
  uint8_t b[2];
  // The end of this range wraps: 2^64 - 1 plus 2 is 1, which a plain comparison with the size of
  // 16 would accept.
  EXPECT_EQ(GuardStatus([&] { s->Read(~uint64_t(0), 2, b); }), kErrGen);
  EXPECT_EQ(GuardStatus([&] { s->Write(~uint64_t(0), 2, b); }), kErrGen);
}

// ---- host storage ----------------------------------------------------------------------

TEST_F(HostScratchTest, CopiesAreCutAtBlockBoundaries) {
  ScratchPtr s(ZOLScratch::Create(ctx, 10000, 1, false));
  ASSERT_NE(dynamic_cast<ZOLClientScratch*>(s.get()), nullptr);
  EXPECT_EQ(s->BlockSize(), 4096u);
  const auto data = Pattern(10000);
  s->Write(0, 10000, data.data());
  // Forgets the locks made by the write, so that the list holds only those of the read below.
  host().locks.clear();
  std::vector<uint8_t> out(200);
  s->Read(4000, 200, out.data());
  ASSERT_EQ(host().locks.size(), 2u);
  // Offset 4000 has 96 bytes left before the boundary at 4096; the other 104 of the 200 need a
  // second lock.
  EXPECT_EQ(host().locks[0].offset, 4000u);
  EXPECT_EQ(host().locks[0].length, 96u);
  EXPECT_EQ(host().locks[1].offset, 4096u);
  EXPECT_EQ(host().locks[1].length, 104u);
  EXPECT_EQ(host().locks[0].writable, 0);
  EXPECT_EQ(std::memcmp(out.data(), data.data() + 4000, 200), 0);
}

TEST_F(HostScratchTest, RoundTripOfEveryRangeShapeStaysInsideBlocks) {
  struct Case {
    uint32_t block;
    uint64_t offset, length;
  };
  // The shapes include a range that ends exactly on a boundary (3 + 61 = 64 with blocks of 16),
  // one that crosses after a single byte (15, length 2), one-byte blocks, and an empty range.
  const Case cases[] = {{16, 0, 1}, {16, 15, 2}, {16, 3, 61}, {7, 0, 100}, {1, 5, 9},
                        {4096, 4095, 1}, {4096, 1, 8190}, {100, 0, 0}};
  for (const Case& c : cases) {
    host().blockSize = c.block;
    ScratchPtr s(ZOLScratch::Create(ctx, 9000, 1, false));
    const auto data = Pattern(size_t(c.length) + 1);
    s->Write(c.offset, c.length, data.data());
    // The extra byte gives an empty range a real buffer too; the comparison leaves it out.
    std::vector<uint8_t> back(size_t(c.length) + 1, 0);
    s->Read(c.offset, c.length, back.data());
    EXPECT_TRUE(std::equal(back.begin(), back.end() - 1, data.begin()))
        << "block " << c.block << " offset " << c.offset << " length " << c.length;
    EXPECT_EQ(host().crossings, 0u) << "block " << c.block << " offset " << c.offset;
  }
}

TEST_F(HostScratchTest, WithinOneBlock) {
  ScratchPtr s(ZOLScratch::Create(ctx, 10000, 1, false));
  struct Case {
    uint64_t offset, length;
    bool within;
  };
  // Offset 4095 with length 2 touches bytes 4095 and 4096, which lie in different blocks. The last
  // row wraps past 64 bits and has to answer false rather than throw.
  const Case cases[] = {{4095, 1, true}, {4095, 2, false}, {0, 4096, true}, {0, 4097, false},
                        {4096, 4096, true}, {~uint64_t(0), 2, false}};
  for (const Case& c : cases)
    EXPECT_EQ(s->IsWithinOneBlock(c.offset, c.length), c.within)
        << c.offset << "+" << c.length;
}

TEST_F(HostScratchTest, LockFailureIsThrownAndLeavesNothingMapped) {
  ScratchPtr s(ZOLScratch::Create(ctx, 10000, 1, false));
  host().failLockAfter = 1;  // the first chunk maps, the second is refused
  std::vector<uint8_t> out(200);
  EXPECT_EQ(GuardStatus([&] { s->Read(4000, 200, out.data()); }), kErrScrF);
  // The lock of the first chunk was released although the second one threw.
  EXPECT_EQ(host().outstanding, 0u);
  host().failLockAfter = 0;
  // The host's own lock status reaches the caller unchanged.
  host().lockStatus = kErrMemF;
  EXPECT_EQ(GuardStatus([&] { s->Write(0, 4, out.data()); }), kErrMemF);
}

TEST_F(HostScratchTest, CreateFailureIsThrown) {
  host().createStatus = kErrScrF;
  EXPECT_EQ(GuardStatus([&] { ZOLScratch::Create(ctx, 100, 1, false); }), kErrScrF);
}

TEST_F(HostScratchTest, NoHostStorageFallsBackToEngineMemoryUnlessHostOnly) {
  host().giveNoHandle = true;
  // A missing handle is not an error: the host kind answers null without throwing, which lets
  // ZOLScratch::Create choose the fallback.
  EXPECT_EQ(ZOLClientScratch::Create(ctx, 100, 1), nullptr);
  EXPECT_EQ(ZOLScratch::Create(ctx, 100, 1, true), nullptr);
  ScratchPtr s(ZOLScratch::Create(ctx, 100, 1, false));
  EXPECT_NE(dynamic_cast<ZOLMemoryScratch*>(s.get()), nullptr);
}

// A host block size of 0 would be a divisor of every block computation.
TEST_F(HostScratchTest, ZeroBlockSizeFromHostIsRefused) {
  host().blockSize = 0;
  EXPECT_EQ(GuardStatus([&] { ZOLScratch::Create(ctx, 100, 1, false); }), kErrScrF);
  // The host storage already exists when its block size turns out to be 0, so it has to be given
  // back before the throw.
  EXPECT_EQ(host().disposed, 1u);
}

TEST_F(HostScratchTest, RefusedObjectDisposesOfTheHostStorage) {
  // Refuses the very first engine allocation, the scratch object, at a point where the host
  // storage has already been made.
  alloc.refuseAfter = 0;
  EXPECT_EQ(GuardStatus([&] { ZOLScratch::Create(ctx, 100, 1, false); }), kErrMemF);
  alloc.refuseAfter = -1;
  EXPECT_EQ(host().disposed, 1u);
}

TEST_F(HostScratchTest, MappingGuardUnmapsWithItsArguments) {
  ScratchPtr s(ZOLScratch::Create(ctx, 10000, 1, false));
  {
    // Bytes 4100 to 4149 lie inside the block from 4096 to 8191, so one lock covers them. The
    // guard releases it when the inner scope ends.
    ZOLScratchMapping m(s.get(), 4100, 50, true);
    EXPECT_NE(m.Pointer(), nullptr);
    EXPECT_EQ(host().outstanding, 1u);
    EXPECT_EQ(host().locks.back().writable, 1);
  }
  EXPECT_EQ(host().outstanding, 0u);
}

}  // namespace
}  // namespace zol
