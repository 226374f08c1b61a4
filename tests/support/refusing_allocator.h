// Test support: an allocator for the host's callback block that refuses on request.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "zol/zol.h"

namespace zoltest {

struct RefusingAllocator {
  int64_t live = 0;      // blocks handed out and not yet freed
  int64_t allowed = -1;  // allocations still granted; -1: all

  static void* Alloc(uint32_t size, void* client) {
    auto* r = static_cast<RefusingAllocator*>(client);
    if (r->allowed == 0) return nullptr;
    if (r->allowed > 0) --r->allowed;
    ++r->live;
    return std::malloc(size);
  }
  static void Free(void* block, void* client) {
    --static_cast<RefusingAllocator*>(client)->live;
    std::free(block);
  }
  // Makes the block's memory procedures this allocator's.
  void Install(ZOLCallbacks& block) {
    block.alloc = &Alloc;
    block.free = &Free;
    block.clientData = this;
  }
};

}  // namespace zoltest
