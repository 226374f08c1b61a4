/*
 * Checks which kernel the global table holds in each slot after a portable or an optimized fill.
 * The expected pointers come from running the group fill functions on a local KernelSet, and are
 * compared with what BuildKernelTable stored. The table is shared by all tests in the process, so
 * each test fills it before reading.
 */
#include "kernel_test_util.h"

namespace zol::test {
namespace {

// Slots filled by the memory and pipeline groups.
bool IsPipelineSlot(int s) { return (s >= 0 && s <= 103); }

KernelSet ExpectedSet() {
  KernelSet set;
  FillMemoryKernels(set);
  FillPipelineKernels(set);
  FillSse2Kernels(set);
  return set;
}

bool HasSse2Variant(int s) {
  for (int v : kSse2Slots)
    if (v == s) return true;
  return false;
}

TEST(KernelTable, PortableFillPutsAKernelInEveryPipelineSlot) {
  BuildKernelTable(false);
  const KernelSet expected = ExpectedSet();
  for (int s = 0; s <= 103; ++s) {
    ASSERT_NE(expected.portable[s], nullptr) << "slot " << s;
    EXPECT_EQ(gKernelTable.slots[s].load(), expected.portable[s]) << "slot " << s;
  }
}

TEST(KernelTable, SharedSlotsHoldIdenticalKernels) {
  BuildKernelTable(false);
  auto at = [](int s) { return gKernelTable.slots[s].load(); };
  EXPECT_EQ(at(slot::ClutTrilinear), at(slot::ClutTrilinear3));
  EXPECT_EQ(at(slot::ClutTetrahedral), at(slot::ClutTetrahedral3));
  EXPECT_EQ(at(slot::ClutQuadrilinear), at(slot::ClutQuadrilinear3));
  // The generic slot follows the three-input kernel, so it must differ from the four-input one.
  EXPECT_NE(at(slot::ClutTrilinear), at(slot::ClutTrilinear4));
  BuildKernelTable(true);
  EXPECT_EQ(at(slot::ClutTrilinear), at(slot::ClutTrilinear3));
  EXPECT_EQ(at(slot::ClutQuadrilinear), at(slot::ClutQuadrilinear3));
  EXPECT_EQ(at(slot::ClutTetrahedral), at(slot::ClutTetrahedral3));
  EXPECT_EQ(at(slot::ClutTetrahedral), ExpectedSet().portable[slot::ClutTetrahedral])
      << "the tetrahedral slots have no SSE2 variant";
}

TEST(KernelTable, RefillSwitchesExactlyTheSse2SlotsBackAndForth) {
  const KernelSet expected = ExpectedSet();
  // Each fill is repeated after its opposite, so a pointer left over from the previous fill would
  // show.
  for (bool optimized : {true, false, true, false}) {
    BuildKernelTable(optimized);
    for (int s = 0; s < kKernelSlotCount; ++s) {
      // The expected set comes from the memory, pipeline and SSE2 groups alone, so slots outside
      // their range have nothing to be compared with.
      if (!IsPipelineSlot(s)) continue;
      KernelPtr want = expected.portable[s];
      if (optimized && HasSse2Variant(s) && expected.sse2[s]) want = expected.sse2[s];
      EXPECT_EQ(gKernelTable.slots[s].load(), want) << "slot " << s << " optimized " << optimized;
    }
  }
}

TEST(KernelTable, InitOnceLeavesALaterRefillAlone) {
  InitKernelTableOnce();
  EXPECT_TRUE(IsKernelTableReady());
  BuildKernelTable(false);
  // This second call must change nothing; refilling here could replace the portable kernels chosen
  // just above.
  InitKernelTableOnce();
  const KernelSet expected = ExpectedSet();
  for (int s = 0; s <= 103; ++s)
    EXPECT_EQ(gKernelTable.slots[s].load(), expected.portable[s]) << "slot " << s;
}

}  // namespace
}  // namespace zol::test
