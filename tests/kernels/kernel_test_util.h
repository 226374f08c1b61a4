// Shared helpers of the pixel-kernel tests.
#pragma once
#include <gtest/gtest.h>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>
#include "kernels/kernel_table.h"
#include "kernels/memory_kernels.h"
#include "kernels/pipeline_kernels.h"

namespace zol::test {

// Every kernel test runs on the portable table.
class PortableKernels : public ::testing::Test {
 protected:
  void SetUp() override { BuildKernelTable(false); }
};

inline uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

inline ZOLPixelOp MakeOp(ZOLPixelOpCode code) {
  ZOLPixelOp op;
  std::memset(&op, 0, sizeof op);
  op.code = code;
  return op;
}

// A 2049-entry table with its guard entries: storage[0] is entry -1, storage[2050] entry 2049.
struct GuardedTable {
  std::vector<float> storage;
  explicit GuardedTable(uint32_t last) : storage(last + 3) {}
  template <class F>
  static GuardedTable From(uint32_t last, F f) {
    GuardedTable t(last);
    for (uint32_t i = 0; i <= last; ++i) t.storage[i + 1] = static_cast<float>(f(double(i) / last));
    t.storage[0] = t.storage[1];
    t.storage[last + 2] = t.storage[last + 1];
    return t;
  }
  const float* entries() const { return storage.data() + 1; }
  float operator[](uint32_t i) const { return storage[i + 1]; }
};

}  // namespace zol::test
