// Lock and Unlock run on every apply: their cost must not grow with the number of live objects.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>
#include "core/globals.h"
#include "core/pooled.h"
#include "core/startup.h"

namespace {

using namespace zol;

class Cached : public ZOLPooled {
 public:
  Cached(ZOLGlobals* c, uint64_t size) : ZOLPooled(c, nullptr), size_(size) {}
  uint64_t PurgeableSize() override { return size_; }

 private:
  uint64_t size_;
};

void BM_LockUnlock(benchmark::State& state) {
  ZOLGlobals* ctx = nullptr;
  CreateEngineContext(&ctx, nullptr, nullptr);
  const int64_t live = state.range(0);
  // Every live object is queued, so the purge queue holds them all.
  ctx->options.purgeBudget = 0xFFFFFFFFu;
  std::vector<Cached*> objects;
  for (int64_t i = 0; i < live; ++i) {
    auto* o = new (&ctx->MemoryProcs()) Cached(ctx, 64);
    o->Lock();
    o->Unlock();
    objects.push_back(o);
  }
  Cached* hot = objects[objects.size() / 2];
  for (auto _ : state) {
    hot->Lock();
    hot->Unlock();
  }
  state.SetItemsProcessed(state.iterations());
  Terminate(ctx);
}
BENCHMARK(BM_LockUnlock)->Arg(10)->Arg(100000);

}  // namespace
