// Unit-test support: an engine context made directly, over a counting allocator, without the
// host framework.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include "core/globals.h"
#include "core/startup.h"

namespace zoltest {

struct CountingAllocator {
  int64_t live = 0;
  uint64_t calls = 0;
  uint64_t lastSize = 0;
  uint64_t maxSize = 0;  // the largest allocation asked for
  int64_t refuseAfter = -1;  // refuse once this many allocations succeeded

  static void* Alloc(uint32_t size, void* client) {
    auto* self = static_cast<CountingAllocator*>(client);
    ++self->calls;
    self->lastSize = size;
    if (size > self->maxSize) self->maxSize = size;
    if (self->refuseAfter == 0) return nullptr;
    if (self->refuseAfter > 0) --self->refuseAfter;
    ++self->live;
    return std::malloc(size);
  }
  static void Free(void* block, void* client) {
    --static_cast<CountingAllocator*>(client)->live;
    std::free(block);
  }
};

class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx = MakeContext(&alloc); }
  void TearDown() override {
    if (ctx) {
      EXPECT_EQ(zol::Terminate(ctx), 0u);
    }
    EXPECT_EQ(alloc.live, 0) << "engine memory still allocated after teardown";
  }

  static zol::ZOLGlobals* MakeContext(CountingAllocator* a, const ZOLOptionList* options = nullptr,
                                      uint32_t* status = nullptr) {
    ZOLCallbacks block;
    zol::DefaultCallbacks(&block, 3);
    block.alloc = &CountingAllocator::Alloc;
    block.free = &CountingAllocator::Free;
    block.clientData = a;
    zol::ZOLGlobals* out = nullptr;
    const uint32_t s = zol::CreateEngineContext(&out, &block, options);
    if (status) *status = s;
    return out;
  }

  CountingAllocator alloc;
  zol::ZOLGlobals* ctx = nullptr;

 public:
  static zol::ZOLGlobals* MakeContextForTest(CountingAllocator* a) { return MakeContext(a); }
};

}  // namespace zoltest
