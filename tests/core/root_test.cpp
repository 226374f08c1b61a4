#include "core/root.h"
#include <gtest/gtest.h>
#include <cstdint>
#include "core/memory.h"
#include "core/pooled.h"
#include "platform/memory_status.h"
#include "support/context_fixture.h"

namespace zol {
namespace {

using zoltest::ContextTest;
using zoltest::CountingAllocator;

class Plain : public ZOLRoot {
 public:
  explicit Plain(ZOLGlobals* c) : ZOLRoot(c) {}
};

class Other : public ZOLRoot {
 public:
  explicit Other(ZOLGlobals* c) : ZOLRoot(c) {}
};

uint32_t CodeOf(void (*f)(const void*, ZOLGlobals*), const void* o, ZOLGlobals* c) {
  return GuardStatus([&] { f(o, c); });
}

using RootTest = ContextTest;

TEST_F(RootTest, ObjectsCarryTheAllocationHeader) {
  const uint64_t before = alloc.calls;
  auto* p = new (&ctx->MemoryProcs()) Plain(ctx);
  EXPECT_EQ(alloc.calls, before + 1);
  EXPECT_EQ(alloc.lastSize, sizeof(Plain) + 16);
  // The header holds the free procedure and the client data, so the block frees alone.
  auto* header = reinterpret_cast<uint8_t*>(p) - 16;
  void (*freeProc)(void*, void*);
  void* client;
  std::memcpy(&freeProc, header, 8);
  std::memcpy(&client, header + 8, 8);
  EXPECT_EQ(freeProc, &CountingAllocator::Free);
  EXPECT_EQ(client, &alloc);
  delete p;
  ZOLRoot::operator delete(nullptr);  // frees nothing
}

TEST_F(RootTest, SizesThatDoNotFitThe32BitCountAreRefusedBeforeTheHostIsAsked) {
  struct Case {
    uint64_t size;
    uint32_t expected;
  } cases[] = {{~uint64_t(0) - 7, kErrMemF}, {uint64_t(1) << 32, kErrMemF},
               {0xFFFFFFFFull - 15, kErrMemF}, {0xFFFFFFFFull - 16, kErrMemF}};
  for (const auto& c : cases) {
    alloc.refuseAfter = 0;  // a host that is asked refuses: 'memF' either way
    const uint64_t before = alloc.calls;
    EXPECT_EQ(GuardStatus([&] { AllocWithHeader(c.size, ctx->MemoryProcs()); }), c.expected);
    if (c.size > 0xFFFFFFFFull - 16) {
      EXPECT_EQ(alloc.calls, before) << c.size;
    }
    alloc.refuseAfter = -1;
  }
  EXPECT_EQ(GuardStatus([&] { ctx->AllocBuffer(uint64_t(1) << 32); }), kErrMemF);
  void* one = ctx->AllocBuffer(0);
  EXPECT_EQ(alloc.lastSize, 1u);
  ctx->FreeBuffer(one);
  ctx->FreeBuffer(nullptr);
}

TEST_F(RootTest, RefusedAllocationThrowsMemF) {
  alloc.refuseAfter = 0;
  EXPECT_EQ(GuardStatus([&] { new (&ctx->MemoryProcs()) Plain(ctx); }), kErrMemF);
  EXPECT_EQ(GuardStatus([&] { ctx->AllocBuffer(8); }), kErrMemF);
}

TEST_F(RootTest, HandleValidation) {
  CountingAllocator otherAlloc;
  ZOLGlobals* other = MakeContext(&otherAlloc);
  ASSERT_NE(other, nullptr);
  auto* mine = new (&ctx->MemoryProcs()) Plain(ctx);
  auto* foreign = new (&other->MemoryProcs()) Plain(other);
  auto* stale = new (&ctx->MemoryProcs()) Plain(ctx);
  delete stale;  // its memory is gone: validation must not read it
  alignas(16) uint8_t garbage[64];
  std::memset(garbage, 0x5A, sizeof garbage);

  struct Case {
    const char* name;
    const void* object;
    ZOLGlobals* context;
    uint32_t expected;
  };
  // The released object's address is handed on on purpose: a host may keep a stale handle, and
  // validation must refuse it without reading the freed memory.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
  const Case cases[] = {
      {"own object", mine, ctx, 0},
      {"null object", nullptr, ctx, kErrParm},
      {"null context", mine, nullptr, kErrParm},
      {"object of another context", foreign, ctx, kErrGen},
      {"released object", stale, ctx, kErrGen},
      {"garbage pointer", garbage, ctx, kErrGen},
      {"garbage context", mine, reinterpret_cast<ZOLGlobals*>(garbage), kErrGen},
      {"context as object", ctx, ctx, kErrGen},
  };
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  for (const auto& c : cases)
    EXPECT_EQ(CodeOf(&ValidateHandle, c.object, c.context), c.expected) << c.name;

  EXPECT_EQ(GuardStatus([&] { ValidateGlobals(ctx); }), 0u);
  EXPECT_EQ(GuardStatus([&] { ValidateGlobals(nullptr); }), kErrParm);
  // A handle of another class is refused before it is used as the wrong one.
  EXPECT_EQ(GuardStatus([&] { ValidatedHandle<Plain>(mine, ctx); }), 0u);
  EXPECT_EQ(GuardStatus([&] { ValidatedHandle<Other>(mine, ctx); }), kErrGen);

  delete mine;
  delete foreign;
  EXPECT_EQ(Terminate(other), 0u);
  EXPECT_EQ(otherAlloc.live, 0);
  // A terminated context is stale too.
  EXPECT_EQ(GuardStatus([&] { ValidateGlobals(other); }), kErrGen);
  EXPECT_EQ(Terminate(other), kErrGen);
}

TEST_F(RootTest, TempBufferUsesInlineStorageUpTo256Bytes) {
  const uint64_t before = alloc.calls;
  ZOLTempBuffer small(ctx, 256);
  EXPECT_FALSE(small.OnHeap());
  EXPECT_EQ(alloc.calls, before);
  ZOLTempBuffer big(ctx, 257);
  EXPECT_TRUE(big.OnHeap());
  EXPECT_EQ(alloc.calls, before + 1);
  // Assignment resizes; a refused block leaves the buffer empty, never freed twice.
  small = big;
  EXPECT_TRUE(small.OnHeap());
  EXPECT_EQ(small.size(), 257u);
  alloc.refuseAfter = 0;
  ZOLTempBuffer target(ctx, 10);
  EXPECT_EQ(GuardStatus([&] { target = big; }), kErrMemF);
  EXPECT_FALSE(target.OnHeap());
  alloc.refuseAfter = -1;
}

TEST(StackBuffer, IsAlignedAndStackCheckHonoursTheGuard) {
  ZOLStackBuffer buffer;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data) % 16, 0u);
  EXPECT_EQ(buffer.size, 8192u);
  ZOLStackGuard guard;
  EXPECT_EQ(GuardStatus([&] { guard.Check(1u << 30); }), 0u);  // disabled: never fails
  guard.checkEnabled = 1;
  guard.stackBase = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
  guard.stackSize = 1024 * 1024;
  EXPECT_EQ(GuardStatus([&] { guard.Check(0); }), 0u);
  EXPECT_EQ(GuardStatus([&] { guard.Check(900 * 1024); }), 0u);
  EXPECT_EQ(GuardStatus([&] { guard.Check(1025 * 1024); }), kErrStkF);
  EXPECT_EQ(GuardStatus([&] { ZOLStackBuffer b(&guard); (void)b; }), 0u);
  guard.stackSize = 10000;
  EXPECT_EQ(GuardStatus([&] { ZOLStackBuffer b(&guard); (void)b; }), kErrStkF);
}

uint32_t gReserveAnswer = 1;
std::vector<int32_t> gReserveCalls;
uint32_t RecordingReserve(uint32_t delta) {
  gReserveCalls.push_back(int32_t(delta));
  return gReserveAnswer;
}

uint64_t gCommitted = 0;
uint64_t FakeCommitted() { return gCommitted; }

TEST_F(RootTest, ReservationsAndCommitTracking) {
  ZOLMemoryReservation none(ctx);  // no reserve procedure: everything is granted
  none.Reserve(1000);
  EXPECT_EQ(none.Reserved(), 1000u);

  ctx->reserve_ = &RecordingReserve;
  gReserveCalls.clear();
  ZOLMemoryReservation r(ctx);
  gReserveAnswer = 0;
  EXPECT_EQ(GuardStatus([&] { r.Reserve(500); }), kErrMemF);
  EXPECT_EQ(r.Reserved(), 0u);
  gReserveAnswer = 1;

  SetCommittedMemoryHook(&FakeCommitted);
  struct Case {
    int64_t growth;
    uint32_t expectedReserved;
  } cases[] = {
      {-10, 300000},          // fell below the baseline: nothing changes
      {200000, 200000},       // less than reserved: the difference is given back
      {500000, 500000},       // more: topped up
      {900001, 300000},       // beyond three times the amount: nothing changes
  };
  for (const auto& c : cases) {
    ZOLMemoryReservation res(ctx);
    gCommitted = 1'000'000;
    ZOLCommitTracker tracker(&res, 300000);
    gCommitted = uint64_t(int64_t(1'000'000) + c.growth);
    tracker.Settle();
    EXPECT_EQ(res.Reserved(), c.expectedReserved) << "growth " << c.growth;
    res.ReleaseAll();
    EXPECT_EQ(res.Reserved(), 0u);
  }
  SetCommittedMemoryHook(nullptr);
  ctx->reserve_ = nullptr;
}

// A pooled object whose reference release fails: teardown must still run every step.
class Failing : public ZOLPooled {
 public:
  explicit Failing(ZOLGlobals* c) : ZOLPooled(c, nullptr) {}
  void ReleaseReferences() override { Throw(kErrBPro); }
};

TEST(Teardown, FailureDoesNotSkipTheRestAndFirstCodeIsAnswered) {
  CountingAllocator a;
  ZOLGlobals* ctx = ContextTest::MakeContextForTest(&a);
  ASSERT_NE(ctx, nullptr);
  new (&ctx->MemoryProcs()) Failing(ctx);
  auto* kept = new (&ctx->MemoryProcs()) Plain(ctx);
  (void)kept;
  delete kept;
  for (int i = 0; i < 3; ++i) new (&ctx->MemoryProcs()) Failing(ctx);
  EXPECT_EQ(Terminate(ctx), kErrBPro);
  EXPECT_EQ(a.live, 0);  // every object and the context were freed
  EXPECT_EQ(GuardStatus([&] { ValidateGlobals(ctx); }), kErrGen);
}

}  // namespace
}  // namespace zol
