#include "core/pooled.h"
#include <gtest/gtest.h>
#include "core/options.h"
#include "support/context_fixture.h"

namespace zol {
namespace {

// A pooled object with purgeable data of a given size, counting reloads and purges.
class Cached : public ZOLPooled {
 public:
  Cached(ZOLGlobals* c, uint64_t size, ZOLPooled** kind = nullptr)
      : ZOLPooled(c, kind), size_(size) {}
  uint64_t PurgeableSize() override { return size_; }
  void Reload() override { ++reloads; }
  void Purge() override { ++purges; }
  int reloads = 0;
  int purges = 0;

 private:
  uint64_t size_;
};

class PooledTest : public zoltest::ContextTest {
 protected:
  Cached* Make(uint64_t size) { return new (&ctx->MemoryProcs()) Cached(ctx, size); }
  void SetBudget(uint32_t budget) { ctx->options.Set(ctx, FourCC("LCL "), budget); }
};

TEST_F(PooledTest, ReferencesAndListsFollowCreationAndRelease) {
  auto* a = new (&ctx->MemoryProcs()) Cached(ctx, 0, &ctx->memoryProfiles);
  auto* b = new (&ctx->MemoryProcs()) Cached(ctx, 0, &ctx->memoryProfiles);
  auto* c = new (&ctx->MemoryProcs()) Cached(ctx, 0);
  EXPECT_EQ(ctx->allPooled, c);  // newest at the head
  EXPECT_EQ(ctx->memoryProfiles, b);
  EXPECT_EQ(b->NextOfKind(), a);
  EXPECT_EQ(a->RefCount(), 1u);
  EXPECT_EQ(a->Retain(), a);
  a->Release();
  EXPECT_EQ(a->RefCount(), 1u);
  b->Release();  // unlinks from both lists
  EXPECT_EQ(ctx->memoryProfiles, a);
  EXPECT_EQ(c->NextPooled(), a);
  a->Release();
  EXPECT_EQ(ctx->memoryProfiles, nullptr);
  // c is left for the context's teardown, which deletes it whatever its count.
  c->AddRef();
}

TEST_F(PooledTest, LockingAndPurgingFollowTheBudget) {
  SetBudget(0x80000);
  Cached* first = Make(0x50000);
  Cached* second = Make(0x50000);
  first->Lock();  // new object: reloads
  EXPECT_EQ(first->reloads, 1);
  first->Unlock();  // queued under the budget
  EXPECT_TRUE(first->IsResident());
  EXPECT_EQ(first->purges, 0);
  second->Lock();
  second->Unlock();  // queued; the total passes the budget, so the oldest goes
  EXPECT_FALSE(first->IsResident());
  EXPECT_EQ(first->purges, 1);
  EXPECT_TRUE(second->IsResident());
  // Locking a queued object takes it off the queue without a reload.
  second->Lock();
  EXPECT_EQ(second->reloads, 1);
  EXPECT_EQ(ZOLPooled::QueuedPurgeableSize(ctx), 0u);
  second->Unlock();
  // Larger than the budget: purged at once.
  Cached* big = Make(0x90000);
  big->Lock();
  big->Unlock();
  EXPECT_EQ(big->purges, 1);
  EXPECT_FALSE(big->IsResident());
  // Unlocking an unlocked object fails and changes nothing.
  EXPECT_EQ(GuardStatus([&] { big->Unlock(); }), kErrGen);
  EXPECT_EQ(big->LockCount(), 0u);
}

TEST_F(PooledTest, ZeroBudgetPurgesEveryUnlock) {
  SetBudget(0);
  Cached* a = Make(100);
  a->Lock();
  a->Unlock();
  EXPECT_EQ(a->purges, 1);
  uint32_t total = 77;
  EXPECT_EQ(PurgeCaches(ctx, 0, &total), 0u);
  EXPECT_EQ(total, 0u);
}

TEST_F(PooledTest, PurgeCachesTakesOldestFirstUpToTheLimit) {
  SetBudget(0x100000);
  Cached* older = Make(0x1000);
  Cached* newer = Make(0x2000);
  older->Lock();
  newer->Lock();
  older->Unlock();
  newer->Unlock();
  uint32_t total = 0;
  EXPECT_EQ(PurgeCaches(ctx, 1, &total), 0u);
  EXPECT_EQ(total, 0x1000u);  // only the older one
  EXPECT_EQ(older->purges, 1);
  EXPECT_EQ(newer->purges, 0);
  // Locking a purged object reloads it.
  older->Lock();
  EXPECT_EQ(older->reloads, 2);
  older->Unlock();
  EXPECT_EQ(PurgeCaches(ctx, 0, &total), 0u);
  EXPECT_EQ(total, 0x3000u);
  EXPECT_EQ(PurgeCaches(nullptr, 0, &total), kErrParm);
  EXPECT_EQ(total, 0u);
}

// An object whose purge leaves nothing to report: the queue still drains, nothing wraps.
class Empty : public Cached {
 public:
  using Cached::Cached;
  void Purge() override {
    ++purges;
    gone = true;
  }
  uint64_t PurgeableSize() override { return gone ? 0 : Cached::PurgeableSize(); }
  bool gone = false;
};

TEST_F(PooledTest, PurgeThatFreesNothingEndsTheLoop) {
  SetBudget(0x3000);
  auto* a = new (&ctx->MemoryProcs()) Empty(ctx, 0x2000);
  auto* b = new (&ctx->MemoryProcs()) Empty(ctx, 0x2000);
  a->Lock();
  a->Unlock();
  b->Lock();
  b->Unlock();  // over budget: a is purged and reports 0; the loop ends, the total is b's
  EXPECT_EQ(a->purges, 1);
  EXPECT_EQ(b->purges, 0);
  EXPECT_EQ(ZOLPooled::QueuedPurgeableSize(ctx), 0x2000u);
}

TEST_F(PooledTest, FailedReloadLeavesTheObjectUnlocked) {
  class Failing : public Cached {
   public:
    using Cached::Cached;
    void Reload() override { Throw(kErrScrF); }
  };
  auto* f = new (&ctx->MemoryProcs()) Failing(ctx, 10);
  EXPECT_EQ(GuardStatus([&] { f->Lock(); }), kErrScrF);
  EXPECT_EQ(f->LockCount(), 0u);
}

TEST_F(PooledTest, HoldersOwnOneReferenceAndOneLock) {
  Cached* a = Make(0);
  a->AddRef();
  {
    ZOLRef<Cached> ref(a);
    EXPECT_EQ(a->RefCount(), 2u);
  }
  EXPECT_EQ(a->RefCount(), 1u);
  {
    ZOLPooledLockGuard guard(a);
    EXPECT_EQ(a->LockCount(), 1u);
  }
  EXPECT_EQ(a->LockCount(), 0u);
}

}  // namespace
}  // namespace zol
