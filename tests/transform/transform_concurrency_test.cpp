// Applying transforms from several threads: the host's road (pin under the engine lock, apply
// outside it) against the engine's own conversions (under the engine lock), many threads on
// thread-safe and serialised transforms, and a part shared by two composites. These tests also
// run under ThreadSanitizer (tools/run_tests.sh --tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "support/context_fixture.h"
#include "transform/test_transforms.h"

namespace zol {
namespace {

using namespace std::chrono_literals;
using zoltest::kPRGB;
using zoltest::kPrgb;

// Fails the whole run when the work has not finished in time: deadlocked threads cannot be
// joined, so the process ends here with a message.
void Watchdog(std::vector<std::future<void>>& work, std::chrono::seconds limit, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto& f : work) {
    if (f.wait_until(deadline) != std::future_status::ready) {
      std::fprintf(stderr, "watchdog: %s did not finish within %lld s (deadlock)\n", what,
                   static_cast<long long>(limit.count()));
      std::fflush(stderr);
      std::_Exit(3);
    }
  }
  for (auto& f : work) f.get();
}

struct Pixels {
  explicit Pixels(uint32_t n, uint16_t seed) : in(4 * n), out(4 * n, 0) {
    for (uint32_t i = 0; i < 4 * n; ++i) in[i] = i % 4 ? uint16_t((seed + 97 * i) % 32769) : 0;
  }
  ZOLBufferDescriptor Source() const { return Describe(in.data()); }
  ZOLBufferDescriptor Destination() { return Describe(out.data()); }
  static ZOLBufferDescriptor Describe(const void* p) {
    ZOLBufferDescriptor d{};
    d.packing = kPRGB;
    d.channel[0].address = reinterpret_cast<uint64_t>(p);
    return d;
  }
  std::vector<uint16_t> in, out;
};

// The host's road: pin the transform under the engine lock, apply without it, unpin.
void HostRoad(ZOLGlobals* ctx, ZOLTransform* t, Pixels& px, uint32_t rows, uint32_t columns) {
  {
    ZOLLockGuard lock(ctx->EngineLock());
    t->Lock();
  }
  t->ApplySerialized(px.Source(), px.Destination(), rows, columns, 0);
  ZOLLockGuard lock(ctx->EngineLock());
  t->Unlock();
}

class TransformConcurrency : public zoltest::ContextTest {};

// One thread holds the engine lock and converts through a transform that is not thread-safe
// while another applies it on the host's road. The engine-lock holder's first native
// application waits at a barrier until the other thread is on its way; then it gives the other
// thread time to take the apply lock and converts again. Had the host's road drawn its ticket
// under the apply lock, each thread would now wait for the other's lock.
TEST_F(TransformConcurrency, HostRoadAndEngineConversionsDoNotDeadlock) {
  auto* t = zoltest::MakeColour(ctx, {kPRGB}, {kPRGB}, false);
  ZOLTransformRef hold(t);
  std::barrier meet(2);
  std::latch pinned(1);
  std::atomic<int> nativeCalls{0};
  t->probe.hook = [&] {
    if (nativeCalls.fetch_add(1) == 0) meet.arrive_and_wait();
  };
  Pixels hostPixels(64, 1), enginePixels(64, 1);
  std::vector<std::future<void>> work;
  work.push_back(std::async(std::launch::async, [&] {  // the host's road
    {
      ZOLLockGuard lock(ctx->EngineLock());
      t->Lock();
    }
    pinned.count_down();
    meet.arrive_and_wait();  // the other thread is inside the native application
    t->ApplySerialized(hostPixels.Source(), hostPixels.Destination(), 1, 64, 0);
    ZOLLockGuard lock(ctx->EngineLock());
    t->Unlock();
  }));
  work.push_back(std::async(std::launch::async, [&] {  // the engine's own conversions
    pinned.wait();
    ZOLLockGuard lock(ctx->EngineLock());
    t->ConvertPacked(enginePixels.in.data(), enginePixels.out.data(), 64, kPRGB, kPRGB, 0);
    // Wait (boundedly) until the host's road holds the apply lock, as it would if it took the
    // engine lock only after the apply lock.
    const auto until = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < until) {
      if (!t->ApplyLock().try_lock()) break;
      t->ApplyLock().unlock();
      std::this_thread::sleep_for(1ms);
    }
    t->ConvertPacked(enginePixels.in.data(), enginePixels.out.data(), 64, kPRGB, kPRGB, 0);
  }));
  Watchdog(work, 20s, "the host's road against the engine's conversions");
  EXPECT_EQ(t->probe.calls.load(), 3u);
  EXPECT_FALSE(t->probe.overlapped.load());
  EXPECT_EQ(t->LockCount(), 0u);
  EXPECT_EQ(hostPixels.out, enginePixels.out);  // the same input pattern, the same result
}

// Many threads apply a thread-safe and a serialised transform by both roads at once. Each result
// matches a single-threaded one, the serialised transform never runs on two threads at once,
// and every application draws one ticket.
TEST_F(TransformConcurrency, ManyThreadsApplySafeAndSerialisedTransforms) {
  auto* safe = zoltest::MakeColour(ctx, {kPRGB}, {kPRGB}, true);
  auto* serial = zoltest::MakeColour(ctx, {kPRGB}, {kPRGB}, false);
  ZOLTransformRef hold1(safe), hold2(serial);
  serial->probe.hook = [] { std::this_thread::yield(); };
  constexpr int kThreads = 8, kRounds = 40;
  constexpr uint32_t kRows = 3, kColumns = 1500;
  Pixels reference(kRows * kColumns, 5);
  {
    ZOLLockGuard lock(ctx->EngineLock());
    safe->ConvertPacked(reference.in.data(), reference.out.data(), kRows * kColumns, kPRGB, kPRGB,
                        0);
  }
  const uint32_t firstTicket = ctx->stackGuard.ditherTicket;
  std::vector<std::future<void>> work;
  std::atomic<int> wrong{0};
  for (int i = 0; i < kThreads; ++i) {
    work.push_back(std::async(std::launch::async, [&, i] {
      Pixels px(kRows * kColumns, 5);
      for (int round = 0; round < kRounds; ++round) {
        ZOLTransform* t = (round + i) % 2 ? serial : safe;
        std::fill(px.out.begin(), px.out.end(), 0);
        if (round % 3 == 0) {
          ZOLLockGuard lock(ctx->EngineLock());
          t->ConvertPacked(px.in.data(), px.out.data(), kRows * kColumns, kPRGB, kPRGB, 0);
        } else {
          HostRoad(ctx, t, px, kRows, kColumns);
        }
        if (px.out != reference.out) ++wrong;
      }
    }));
  }
  Watchdog(work, 120s, "many threads");
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(serial->probe.overlapped.load());
  EXPECT_EQ(ctx->stackGuard.ditherTicket, firstTicket + kThreads * kRounds);
  EXPECT_EQ(safe->LockCount(), 0u);
  EXPECT_EQ(serial->LockCount(), 0u);
}

// A composite as composites and wrappers apply their parts: through the base's serialising
// entry, which takes the part's own apply lock when the part is not thread-safe.
class TestComposite : public ZOLTransform {
 public:
  TestComposite(ZOLGlobals* c, ZOLTransform* part)
      : ZOLTransform(c, nullptr, kColorTransform, FourCC("RGB "), FourCC("RGB "), 0, 0, 0),
        part_(part) {}
  bool IsThreadSafe() override { return part_->IsThreadSafe(); }
  void Apply(const ZOLBufferDescriptor& s, const ZOLBufferDescriptor& d, uint32_t rows,
             uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext) override {
    ApplyPart(part_, s, d, rows, columns, dither, applyContext);
  }

 private:
  ZOLTransform* part_;
};

TEST_F(TransformConcurrency, APartSharedByTwoCompositesNeverRunsOnTwoThreads) {
  auto* leaf = zoltest::MakeColour(ctx, {kPRGB}, {kPRGB}, false);
  ZOLTransformRef holdLeaf(leaf);
  ZOLTransformRef first(new (&ctx->MemoryProcs()) TestComposite(ctx, leaf));
  ZOLTransformRef second(new (&ctx->MemoryProcs()) TestComposite(ctx, leaf));
  leaf->probe.hook = [] { std::this_thread::sleep_for(100us); };
  std::vector<std::future<void>> work;
  for (int i = 0; i < 4; ++i) {
    ZOLTransform* composite = i % 2 ? first.get() : second.get();
    work.push_back(std::async(std::launch::async, [&, composite] {
      Pixels px(256, 9);
      for (int round = 0; round < 50; ++round) HostRoad(ctx, composite, px, 1, 256);
    }));
  }
  Watchdog(work, 60s, "two composites over one part");
  EXPECT_EQ(leaf->probe.calls.load(), 200u);
  EXPECT_FALSE(leaf->probe.overlapped.load());
}

}  // namespace
}  // namespace zol
