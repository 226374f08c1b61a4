#include "transform/steps/engine_step.h"

#include <cstring>

#include "core/globals.h"
#include "kernels/float_sample_block.h"
#include "kernels/pipeline_kernels.h"

namespace zol {

ICCEngineStep::ICCEngineStep(ZOLGlobals* context, uint32_t kind) : ZOLRoot(context), kind_(kind) {
  std::memset(&node_, 0, sizeof node_);
}

ICCEngineStep::~ICCEngineStep() {
  // A profile can describe a chain of a hundred thousand steps: each successor is unlinked
  // before it is deleted, so no destructor recurses and the stack stays flat.
  ICCEngineStep* step = next_;
  next_ = nullptr;
  node_.next = nullptr;
  while (step) {
    ICCEngineStep* following = step->next_;
    step->next_ = nullptr;
    step->node_.next = nullptr;
    delete step;
    step = following;
  }
}

uint32_t ICCEngineStep::DataSize() const { return 0; }
void* ICCEngineStep::Data() { return nullptr; }
void ICCEngineStep::AllocateData() {}
void ICCEngineStep::FreeData() {}
bool ICCEngineStep::MergeWithNext() { return false; }

void ICCEngineStep::Append(ICCEngineStep* chain) {
  if (!chain) return;
  ICCEngineStep* last = this;
  while (last->next_) last = last->next_;
  last->next_ = chain;
  last->node_.next = &chain->node_;
}

void ICCEngineStep::DeleteNext(ICCEngineStep* step) {
  ICCEngineStep* rest = step->next_;
  step->next_ = nullptr;
  step->node_.next = nullptr;
  delete rest;
}

ICCEngineStep* ICCEngineStep::DetachNext() {
  ICCEngineStep* rest = next_;
  next_ = nullptr;
  node_.next = nullptr;
  return rest;
}

void ICCEngineStep::RunKernel(const ICCEngineStep* step, ZOLFloatSampleBlock& block) {
  CallRunProcessingOp(block.data(), uint32_t(block.capacity()), block.stride(), &step->Op());
}

void AppendStep(ICCStepChain& chain, ICCEngineStep* step) {
  if (!step) return;
  if (!chain.Get())
    chain.ResetOwnedObject(step);
  else
    chain->Append(step);
}

void PrependStep(ICCStepChain& chain, ICCEngineStep* step) {
  if (!step) return;
  step->Append(chain.ReleaseOwnedObject());
  chain.ResetOwnedObject(step);
}

}  // namespace zol
