/*
 * Gathers the portable, SSE2 and AVX2 kernels once into a static set, then layers them into the
 * global slot table in that order, so the last variant stored wins. Refills reuse the same set.
 * The ready flag is touched only under KernelTableLock.
 */
#include "kernels/kernel_table.h"
#include <mutex>
#include "core/statics.h"
#include "kernels/avx2/avx2_kernels.h"

namespace zol {

ZOLKernelTable gKernelTable;

namespace {

bool gKernelTableReady = false;  // set after the first fill, never cleared

const KernelSet& DefaultKernels() {
  static const KernelSet set = [] {
    KernelSet s;
    FillMemoryKernels(s);
    FillPipelineKernels(s);
    FillEncodingKernels(s);
    FillOptimizedKernels(s);
    FillSse2Kernels(s);
    FillAvx2Kernels(s);
    return s;
  }();
  return set;
}

}  // namespace

// Takes no lock and leaves the ready flag alone. Storing every portable kernel first is what
// removes earlier variants when optimized is false.
void BuildKernelTable(bool optimized) {
  const KernelSet& set = DefaultKernels();
  for (int i = 0; i < kKernelSlotCount; ++i)
    gKernelTable.slots[i].store(set.portable[i], std::memory_order_relaxed);
  if (!optimized) return;
  for (int s : kSse2Slots) {
    // A slot whose SSE2 variant is not there keeps its portable kernel.
    if (set.sse2[s]) gKernelTable.slots[s].store(set.sse2[s], std::memory_order_relaxed);
  }
  if (!CpuHasAvx2()) return;
  for (int i = 0; i < kKernelSlotCount; ++i)
    if (set.avx2[i]) gKernelTable.slots[i].store(set.avx2[i], std::memory_order_relaxed);
}

void InitKernelTableOnce() {
  std::lock_guard<std::mutex> lock(KernelTableLock());
  // The lock is held through the fill, so a concurrent second caller returns only once the table
  // is complete.
  if (!gKernelTableReady) {
    BuildKernelTable(true);
    gKernelTableReady = true;
  }
}

bool IsKernelTableReady() {
  std::lock_guard<std::mutex> lock(KernelTableLock());
  return gKernelTableReady;
}

}  // namespace zol
