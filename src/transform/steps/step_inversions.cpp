// Edits of matrix and grid steps that keep a composition unchanged while a
// neighbouring curve is made increasing, and the grid's re-evaluation through
// following steps: the PostScript colour models take only rising curves and
// fixed stage orders.
#include <algorithm>
#include <vector>

#include "core/exception.h"
#include "kernels/float_sample_block.h"
#include "transform/steps/matrix_steps.h"
#include "transform/steps/md_table.h"

namespace zol {

void ICCStep3by4Matrix::InvertInput(uint32_t c) {
  if (c >= 3) Throw(kErrParm);
  double m[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 4; ++k) m[r][k] = matrix_[r][k];
    // Since a(1 - x) = a - ax, the coefficient joins the offset before its sign changes. With 0.4
    // and offset 0.1 the row becomes -0.4 and 0.5: input 0.25 gives 0.4, as 0.75 did before.
    m[r][3] += m[r][c];
    m[r][c] = -m[r][c];
  }
  SetMatrix(m);
}

void ICCStep3by4Matrix::InvertOutput(uint32_t c) {
  if (c >= 3) Throw(kErrParm);
  double m[3][4];
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k) m[r][k] = matrix_[r][k];
  // 1 - (ax + b) is -ax + (1 - b), so only row c changes.
  for (int k = 0; k < 3; ++k) m[c][k] = -m[c][k];
  m[c][3] = 1.0 - m[c][3];
  SetMatrix(m);
}

namespace {

// The edits below call this first, so a refused table is left untouched.
uint16_t* Grid16(ICCStepMDTable* table) {
  if (table->FloatEntries()) Throw(kErrBPro);
  auto* grid = static_cast<uint16_t*>(table->Data());
  if (!grid) Throw(kErrGen);
  return grid;
}

}  // namespace

void ICCStepMDTable::TransformEntries(ICCEngineStep* const* steps, uint32_t count) {
  uint16_t* grid = Grid16(this);
  const ZOLClutParams& p = Layout();
  const uint32_t nodes = GridPointCount();
  const uint32_t m = p.outputs;
  // The sample block has 16 channels, which bounds the outputs it can carry.
  if (m > 16) Throw(kErrBPro);
  ZOLFloatSampleBlock block(16, int32_t(std::min<uint32_t>(nodes, 256)));
  const uint32_t capacity = uint32_t(block.capacity());
  // Nodes pass through in batches: with a capacity of 256, 600 nodes run as 256, 256 and 88.
  for (uint32_t first = 0; first < nodes; first += capacity) {
    const uint32_t n = std::min(capacity, nodes - first);
    // Clears the whole block, including unused samples and channels, so that the steps do not see
    // values from the previous batch.
    for (uint32_t i = 0; i < uint32_t(capacity); ++i)
      for (uint32_t c = 0; c < block.stride(); ++c) block.At(i, c) = 0;
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t c = 0; c < m; ++c) block.Set16(i, c, grid[uint64_t(first + i) * m + c]);
    for (uint32_t s = 0; s < count; ++s)
      if (steps[s]) ICCEngineStep::RunKernel(steps[s], block);
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t c = 0; c < m; ++c)
        grid[uint64_t(first + i) * m + c] =
            uint16_t(std::clamp<int64_t>(block.Get16(i, c), 0, 65535));
  }
}

void ICCStepMDTable::InvertOutput(uint32_t c) {
  uint16_t* grid = Grid16(this);
  const uint32_t m = Layout().outputs;
  if (c >= m) Throw(kErrParm);
  const uint32_t nodes = GridPointCount();
  for (uint32_t i = 0; i < nodes; ++i) {
    uint16_t& v = grid[uint64_t(i) * m + c];
    v = uint16_t(65535 - v);
  }
}

void ICCStepMDTable::ReverseInput(uint32_t c) {
  uint16_t* grid = Grid16(this);
  const ZOLClutParams& p = Layout();
  if (c >= p.inputs) Throw(kErrParm);
  // Entries of one node, then the stride of input c and the count of blocks
  // above it.
  uint64_t inner = p.outputs;
  // For grid points 5, 4, 3 with two outputs and c = 1, inner is 2 x 3 = 6 entries and outer is
  // 120 / (6 x 4) = 5 blocks.
  for (uint32_t k = p.inputs - 1; k > c; --k) inner *= p.gridPoints[k];
  const uint32_t points = p.gridPoints[c];
  const uint64_t outer = uint64_t(GridPointCount()) * p.outputs / (inner * points);
  for (uint64_t o = 0; o < outer; ++o) {
    uint16_t* base = grid + o * inner * points;
    // Slices are exchanged from both ends towards the middle; with an odd number of points the
    // middle slice stays in place.
    for (uint32_t a = 0, b = points - 1; a < b; ++a, --b)
      std::swap_ranges(base + a * inner, base + (a + 1) * inner, base + b * inner);
  }
}

}  // namespace zol
