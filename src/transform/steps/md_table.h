// The multi-dimensional lookup step: a grid of up to 16 inputs with 16-bit or float entries,
// stored with the last input varying fastest and the outputs of one node together.
#pragma once
#include <cstdint>

#include "transform/steps/engine_step.h"
#include "transform/steps/step_buffer.h"

namespace zol {

class ICCStepMDTable : public ICCEngineStep {
 public:
  ICCStepMDTable(ZOLGlobals* context, uint8_t floatEntries);
  ~ICCStepMDTable() override;

  // Writes the operation (17 OpCLUT or 18 OpClampCLUT) and its grid description; 'bPro' for
  // more than 16 inputs or a grid whose size does not fit 32 bits. The grid itself comes with
  // AllocateData.
  void SetLayout(ZOLPixelOpCode code, uint32_t inputSpace, uint32_t outputSpace, uint32_t inputs,
                 uint32_t outputs, const uint32_t* gridPoints);

  // The product of the grid points of the inputs (1 without inputs); 'bPro' beyond 32 bits.
  uint32_t GridPointCount() const;
  uint8_t FloatEntries() const { return floatEntries_; }
  const ZOLClutParams& Layout() const { return Op().params.clut; }

  // Nodes x outputs x (2 or 4) + 32 bytes.
  uint32_t DataSize() const override;
  // The 16-bit or float grid, as the flag chooses.
  void* Data() override { return grid_; }
  void AllocateData() override;
  void FreeData() override;
  bool IsIdentity() const override;

  // Edits that fitters of fixed colour models make (step_inversions.cpp). Every node's outputs
  // run through the steps (null entries skipped) and are stored back, clamped to 16 bits.
  // 'bPro' for float entries, 'gen ' while the grid is dropped.
  void TransformEntries(ICCEngineStep* const* steps, uint32_t count);
  // Output c becomes 65535 - v.
  void InvertOutput(uint32_t c);
  // The grid mirrored along input c, so it expects 1 - x there.
  void ReverseInput(uint32_t c);

 private:
  void PointAtGrid();

  uint8_t floatEntries_;
  void* grid_ = nullptr;
  uint32_t gridBytes_ = 0;
};

}  // namespace zol
