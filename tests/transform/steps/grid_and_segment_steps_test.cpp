// The grid step's sizes, data operations and identity; the segmented curve's construction.
#include <gtest/gtest.h>

#include <vector>

#include "support/codes.h"
#include "support/context_fixture.h"
#include "transform/steps/md_table.h"
#include "transform/steps/mpe_curve.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

using zoltest::CodeOf;
using GridStep = zoltest::ContextTest;
using SegmentedCurveStep = zoltest::ContextTest;

// The chain holds the new step while SetLayout runs, because SetLayout can throw on a refused
// layout. ReleaseOwnedObject then hands the bare step to the caller, which must put it in a chain
// of its own.
ICCStepMDTable* Grid(ZOLGlobals* ctx, uint8_t floats, std::vector<uint32_t> points, uint32_t outputs,
                     ZOLPixelOpCode code = opcode::CLUT) {
  ICCStepChain step(NewStep<ICCStepMDTable>(ctx, floats));
  static_cast<ICCStepMDTable*>(step.Get())
      ->SetLayout(code, FourCC("RGB "), FourCC("Lab "), uint32_t(points.size()), outputs, points.data());
  return static_cast<ICCStepMDTable*>(step.ReleaseOwnedObject());
}

// Nodes are the product of the grid points, and the data takes nodes times outputs times 2 or 4
// bytes, plus 32. For 17 x 17 x 17 points and 3 outputs that is 4913 * 3 * 2 + 32 = 29510. Without
// inputs the empty product leaves one node.
TEST_F(GridStep, SizesFollowTheGridAndTheEntryWidth) {
  struct Case {
    const char* name;
    uint8_t floats;
    std::vector<uint32_t> points;
    uint32_t outputs;
    uint32_t nodes, bytes;
  } cases[] = {
      {"16-bit", 0, {17, 17, 17}, 3, 4913, 4913 * 3 * 2 + 32},
      {"float", 1, {9, 9, 9, 9}, 4, 6561, 6561 * 4 * 4 + 32},
      {"no inputs", 0, {}, 3, 1, 3 * 2 + 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ICCStepChain holder(Grid(ctx, c.floats, c.points, c.outputs));
    auto* g = static_cast<ICCStepMDTable*>(holder.Get());
    EXPECT_EQ(g->GridPointCount(), c.nodes);
    EXPECT_EQ(g->DataSize(), c.bytes);
  }
  // 256^4 nodes do not fit 32 bits, and 2^30 nodes of 4 floats do not either.
  EXPECT_EQ(CodeOf([&] { ICCStepChain h(Grid(ctx, 0, {256, 256, 256, 256}, 3)); }), kErrBPro);
  // Here the node count 2^30 still fits, but 4 outputs of 4 bytes make it 2^34 bytes, so the byte
  // size needs a check apart from the node count.
  EXPECT_EQ(CodeOf([&] { ICCStepChain h(Grid(ctx, 1, {1024, 1024, 1024}, 4)); }), kErrBPro);
  // Two points on 17 inputs are just 131072 nodes and less than 1 MiB, so it is the number of
  // inputs that is refused here, not the size.
  std::vector<uint32_t> seventeen(17, 2);
  EXPECT_EQ(CodeOf([&] { ICCStepChain h(Grid(ctx, 0, seventeen, 3)); }), kErrBPro);
}

// SetLayout allocates nothing: the data pointer stays null until AllocateData, which also writes
// it into the operation's parameters.
TEST_F(GridStep, DataOperationsPointTheOperationAtTheChosenGrid) {
  for (uint8_t floats : {0, 1}) {
    SCOPED_TRACE(int(floats));
    ICCStepChain holder(Grid(ctx, floats, {3, 3, 3}, 3, opcode::ClampCLUT));
    auto* g = static_cast<ICCStepMDTable*>(holder.Get());
    EXPECT_EQ(g->Op().code, opcode::ClampCLUT);
    EXPECT_EQ(g->Data(), nullptr);
    g->AllocateData();
    ASSERT_NE(g->Data(), nullptr);
    EXPECT_EQ(alloc.lastSize, g->DataSize());
    // This reference looks into the step's own operation, so the checks after FreeData and
    // AllocateData see the current pointers.
    const ZOLClutParams& p = g->Op().params.clut;
    // The kernel takes a null 16-bit grid for a float one, so only the chosen pointer is set.
    EXPECT_EQ(static_cast<const void*>(floats ? static_cast<const void*>(p.floatGrid) : p.grid), g->Data());
    EXPECT_EQ(floats ? static_cast<const void*>(p.grid) : static_cast<const void*>(p.floatGrid), nullptr);
    EXPECT_EQ(p.inputs, 3u);
    EXPECT_EQ(p.gridPoints[2], 3u);
    EXPECT_EQ(p.inputSpace, FourCC("RGB "));
    // The count of live blocks must fall by exactly one, which shows that the grid is a single
    // allocation and is really given back.
    const int64_t live = alloc.live;
    g->FreeData();
    EXPECT_EQ(g->Data(), nullptr);
    EXPECT_EQ(p.grid, nullptr);
    EXPECT_EQ(p.floatGrid, nullptr);
    EXPECT_EQ(alloc.live, live - 1);
    g->AllocateData();
    EXPECT_NE(floats ? static_cast<const void*>(p.floatGrid) : p.grid, nullptr);
    // A new layout of another size drops a grid that would be too small.
    const uint32_t bigger[3] = {5, 5, 5};
    // Going from 3 to 5 points per input raises the nodes from 27 to 125. A kernel reading the old
    // block with the new layout would run past its end.
    g->SetLayout(opcode::CLUT, FourCC("RGB "), FourCC("Lab "), 3, 3, bigger);
    EXPECT_EQ(g->Data(), nullptr);
  }
}

TEST_F(GridStep, IdentityIsTheTwoPointSixteenBitCube) {
  auto identityGrid = [&](uint8_t floats) {
    auto* g = Grid(ctx, floats, {2, 2, 2}, 3);
    g->AllocateData();
    for (uint32_t node = 0; node < 8; ++node)
      for (uint32_t o = 0; o < 3; ++o) {
        // The first input is the highest bit of the node index, so the last input varies fastest.
        // Node 6 is binary 110 and holds the outputs 1, 1, 0, which are its own coordinates.
        const uint32_t bit = (node >> (2 - o)) & 1;
        if (floats)
          static_cast<float*>(g->Data())[node * 3 + o] = float(bit);
        else
          static_cast<uint16_t*>(g->Data())[node * 3 + o] = uint16_t(bit * 65535);
      }
    return g;
  };
  ICCStepChain identity(identityGrid(0));
  EXPECT_TRUE(identity->IsIdentity());
  // Value 5 is the third output of node 1, where the identity needs 65535. One unit less must
  // already fail, as the comparison has no tolerance.
  static_cast<uint16_t*>(identity->Data())[5] = 65534;
  EXPECT_FALSE(identity->IsIdentity());
  ICCStepChain floats(identityGrid(1));
  EXPECT_FALSE(floats->IsIdentity()) << "a float grid is never taken for an identity";
  ICCStepChain empty(Grid(ctx, 0, {2, 2, 2}, 3));
  EXPECT_FALSE(empty->IsIdentity()) << "no grid yet";
}

TEST_F(SegmentedCurveStep, ConstructionAndSegmentsAreChecked) {
  const float breaks[2] = {0.25f, 0.75f};
  EXPECT_EQ(CodeOf([&] { NewStep<ICCStepMPECurve>(ctx, 0u, 0u, breaks); }), kErrBPro);
  // Four bytes for each of 0x40000000 segments are already 2^32, so a 32-bit size would wrap to 0.
  // The count must be refused before the breakpoints are read, since the array has just two.
  EXPECT_EQ(CodeOf([&] { NewStep<ICCStepMPECurve>(ctx, 0u, 0x40000000u, breaks); }), kErrBPro);

  // Three segments on channel 1 need two breakpoints, one between each pair of neighbours.
  ICCStepChain holder(NewStep<ICCStepMPECurve>(ctx, 1u, 3u, breaks));
  auto* curve = static_cast<ICCStepMPECurve*>(holder.Get());
  auto segment = [&](uint32_t type) { return new (&ctx->MemoryProcs()) ICCMPECurveSegment(ctx, type); };
  const float params[6] = {1, 2, 3, 4, 5, 6};
  const float samples[3] = {0.1f, 0.2f, 0.3f};
  ICCMPECurveSegment* first = segment(FourCC("parf"));
  // Formula type 0 takes four parameters here and type 2 takes five. The refused call leaves the
  // segment usable, so the same object is set correctly next.
  EXPECT_EQ(CodeOf([&] { first->SetParameters(0, 6, params); }), kErrBPro);
  first->SetParameters(0, 4, params);
  EXPECT_EQ(first->Parameters()[4], 0.0f) << "unused parameters stay 0";
  curve->AddSegment(first);
  ICCMPECurveSegment* middle = segment(FourCC("samf"));
  middle->SetSamples(3, samples);
  curve->AddSegment(middle);
  EXPECT_EQ(curve->Op().code, 0u) << "an incomplete curve writes no operation";
  ICCMPECurveSegment* last = segment(FourCC("parf"));
  last->SetParameters(2, 5, params + 1);
  curve->AddSegment(last);
  // The third segment completes the curve, and only then is the operation written. The assertion
  // stops the test here on failure, because the arrays read below would not be filled in.
  ASSERT_EQ(curve->Op().code, opcode::MPESegmentedCurve);
  const ZOLMPESegmentedCurveParams& p = curve->Op().params.segmentedCurve;
  EXPECT_EQ(p.channel, 1u);
  EXPECT_EQ(p.segmentCount, 3u);
  EXPECT_EQ(p.breakpoints[1], 0.75f);
  EXPECT_NE(p.breakpoints, breaks) << "breakpoints are copied";
  EXPECT_EQ(p.kinds[1], FourCC("samf"));
  EXPECT_EQ(p.formulaTypes[2], 2u);
  EXPECT_EQ(p.formulaParams[2][0], 2.0f);
  EXPECT_EQ(p.sampleCounts[1], 3u);
  EXPECT_EQ(p.samples[1][2], 0.3f);
  EXPECT_NE(p.samples[1], samples) << "samples are copied";
  // A fourth segment has no place; it is deleted, not leaked.
  EXPECT_EQ(CodeOf([&] { curve->AddSegment(segment(FourCC("parf"))); }), kErrBPro);
  EXPECT_FALSE(curve->IsIdentity());
}

}  // namespace
}  // namespace zol
