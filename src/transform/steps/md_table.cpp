/*
 * Ties a lookup grid to the operation record the engine runs: the layout gives the node count, the
 * node count gives the byte size, and each change of the buffer or layout rewrites the record's
 * grid pointers. SetLayout has to come before AllocateData, which sizes the buffer from the
 * layout. The step owns the buffer until FreeData or its destructor releases it.
 */
#include "transform/steps/md_table.h"

namespace zol {

ICCStepMDTable::ICCStepMDTable(ZOLGlobals* context, uint8_t floatEntries)
    : ICCEngineStep(context, stepkind::MDTable), floatEntries_(floatEntries) {}

ICCStepMDTable::~ICCStepMDTable() { Owner()->FreeBuffer(grid_); }

void ICCStepMDTable::SetLayout(ZOLPixelOpCode code, uint32_t inputSpace, uint32_t outputSpace,
                               uint32_t inputs, uint32_t outputs, const uint32_t* gridPoints) {
  if (inputs > kMaxClutInputs) Throw(kErrBPro);
  ZOLPixelOp& op = Op();
  ZOLClutParams& p = op.params.clut;
  p = ZOLClutParams{};
  p.inputSpace = inputSpace;
  p.outputSpace = outputSpace;
  p.inputs = inputs;
  p.outputs = outputs;
  for (uint32_t k = 0; k < inputs; ++k) p.gridPoints[k] = gridPoints[k];
  op.code = code;
  // A grid beyond 32 bits is refused now rather than at allocation, and a grid made for
  // another layout would be too small for this one.
  const uint32_t bytes = DataSize();
  // A grid of the same byte size survives with its old entries. The record was cleared above, so
  // its pointers need setting again either way.
  if (grid_ && bytes != gridBytes_) FreeData();
  PointAtGrid();
}

uint32_t ICCStepMDTable::GridPointCount() const {
  const ZOLClutParams& p = Layout();
  uint64_t count = 1;
  for (uint32_t k = 0; k < p.inputs; ++k) {
    count *= p.gridPoints[k];
    // Testing after each factor keeps count within 32 bits before the next multiplication, so the
    // 64-bit product cannot wrap.
    if (count > UINT32_MAX) Throw(kErrBPro);
  }
  return uint32_t(count);
}

uint32_t ICCStepMDTable::DataSize() const {
  // Three inputs of 17 points with three 16-bit outputs need 4913 x 3 x 2 + 32 = 29510 bytes.
  const uint64_t bytes =
      uint64_t(GridPointCount()) * Layout().outputs * (floatEntries_ ? 4 : 2) + 32;
  if (bytes > UINT32_MAX) Throw(kErrBPro);
  return uint32_t(bytes);
}

void ICCStepMDTable::PointAtGrid() {
  // The kernel takes a null 16-bit grid to mean float entries.
  ZOLClutParams& p = Op().params.clut;
  p.grid = floatEntries_ ? nullptr : static_cast<const uint16_t*>(grid_);
  p.floatGrid = floatEntries_ ? static_cast<const float*>(grid_) : nullptr;
}

void ICCStepMDTable::AllocateData() {
  if (!grid_) {
    gridBytes_ = DataSize();
    grid_ = Owner()->AllocBuffer(gridBytes_);
  }
  PointAtGrid();
}

void ICCStepMDTable::FreeData() {
  Owner()->FreeBuffer(grid_);
  grid_ = nullptr;
  PointAtGrid();
}

bool ICCStepMDTable::IsIdentity() const {
  const ZOLClutParams& p = Layout();
  if (floatEntries_ || !grid_ || p.inputs != 3 || p.outputs != 3) return false;
  for (int k = 0; k < 3; ++k)
    if (p.gridPoints[k] != 2) return false;
  const auto* g = static_cast<const uint16_t*>(grid_);
  for (uint32_t node = 0; node < 8; ++node) {
    // The first input varies slowest, so it is the top bit: node 6 is (1, 1, 0) and must hold
    // 65535, 65535, 0.
    const uint32_t coordinate[3] = {(node >> 2) & 1, (node >> 1) & 1, node & 1};
    for (int o = 0; o < 3; ++o)
      if (g[node * 3 + o] != coordinate[o] * 65535) return false;
  }
  return true;
}

}  // namespace zol
