// Unit-test support: a host scratch store behind the scratch procedures of the callback block.
// The procedures carry no client data, so the store is one process-wide object that each test
// resets. It records every lock, checks every unlock against its lock, and fails on request.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "core/globals.h"
#include "core/startup.h"
#include "support/context_fixture.h"

namespace zoltest {

struct HostScratchStore {
  struct Lock {
    uint64_t handle, offset, length;
    uint8_t writable;
  };
  std::map<uint64_t, std::vector<uint8_t>> stores;
  std::map<uint64_t, uint32_t> blockSizes;
  std::vector<Lock> locks;
  uint64_t nextHandle = 1;
  uint32_t blockSize = 4096;   // answered by create (0 to test the refusal)
  uint32_t createStatus = 0;   // non-zero: create fails with it
  bool giveNoHandle = false;   // create succeeds without storage
  int64_t failLockAfter = -1;  // the lock after this many succeeded answers lockStatus
  uint32_t lockStatus = zol::FourCC("scrF");
  uint64_t disposed = 0;
  uint64_t outstanding = 0;     // locks not yet unlocked
  uint64_t badUnlocks = 0;      // unlocks that do not match a lock
  uint64_t crossings = 0;       // locks that cross a block boundary
  std::vector<Lock> open;

  void Reset() { *this = HostScratchStore(); }

  static HostScratchStore& Get() {
    static HostScratchStore store;
    return store;
  }

  static uint32_t Create(uint64_t* handle, uint64_t size, uint64_t, uint32_t* block) {
    HostScratchStore& s = Get();
    if (s.createStatus) return s.createStatus;
    if (s.giveNoHandle) {
      *handle = 0;
      return 0;
    }
    *handle = s.nextHandle++;
    s.stores[*handle].assign(size, 0xA5);
    s.blockSizes[*handle] = s.blockSize;
    *block = s.blockSize;
    return 0;
  }
  static void Dispose(uint64_t handle) {
    HostScratchStore& s = Get();
    ++s.disposed;
    s.stores.erase(handle);
  }
  static uint32_t LockProc(uint64_t handle, uint64_t offset, uint64_t length, uint8_t writable,
                           void** out) {
    HostScratchStore& s = Get();
    if (s.failLockAfter == 0) return s.lockStatus;
    if (s.failLockAfter > 0) --s.failLockAfter;
    auto it = s.stores.find(handle);
    if (it == s.stores.end() || offset + length > it->second.size()) return zol::FourCC("parm");
    const uint32_t b = s.blockSizes[handle];
    if (length && b && offset / b != (offset + length - 1) / b) ++s.crossings;
    s.locks.push_back({handle, offset, length, writable});
    s.open.push_back({handle, offset, length, writable});
    ++s.outstanding;
    *out = it->second.data() + offset;
    return 0;
  }
  static void UnlockProc(uint64_t handle, uint64_t offset, uint64_t length, uint8_t writable,
                         void* address) {
    HostScratchStore& s = Get();
    for (size_t i = 0; i < s.open.size(); ++i) {
      const Lock& l = s.open[i];
      if (l.handle == handle && l.offset == offset && l.length == length &&
          l.writable == writable && s.stores[handle].data() + offset == address) {
        s.open.erase(s.open.begin() + long(i));
        --s.outstanding;
        return;
      }
    }
    ++s.badUnlocks;
  }
};

// A context whose callback block carries the host scratch procedures.
class HostScratchTest : public ContextTest {
 protected:
  void SetUp() override {
    HostScratchStore::Get().Reset();
    ZOLCallbacks block;
    zol::DefaultCallbacks(&block, 3);
    block.alloc = &CountingAllocator::Alloc;
    block.free = &CountingAllocator::Free;
    block.clientData = &alloc;
    block.scratchCreate = &HostScratchStore::Create;
    block.scratchDispose = &HostScratchStore::Dispose;
    block.scratchLock = &HostScratchStore::LockProc;
    block.scratchUnlock = &HostScratchStore::UnlockProc;
    ASSERT_EQ(zol::CreateEngineContext(&ctx, &block, nullptr), 0u);
  }
  void TearDown() override {
    ContextTest::TearDown();
    HostScratchStore& s = HostScratchStore::Get();
    EXPECT_EQ(s.outstanding, 0u) << "host scratch ranges left locked";
    EXPECT_EQ(s.badUnlocks, 0u) << "unlocks that did not match their lock";
    EXPECT_EQ(s.crossings, 0u) << "mappings that crossed a block boundary";
    EXPECT_TRUE(s.stores.empty()) << "host scratch storage not disposed of";
  }
  HostScratchStore& host() { return HostScratchStore::Get(); }
};

}  // namespace zoltest
