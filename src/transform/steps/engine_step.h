// The steps of the engine's transform chain. Each step keeps its exact data for analysis and
// simplification, and carries a ready operation record for the float pixel pipeline. Every
// step embeds a pipeline node whose link points at the next step's node, so a chain of steps
// is at the same time the pipeline's operation list and needs no second structure.
#pragma once
#include <cstdint>

#include "core/globals.h"
#include "core/root.h"
#include "kernels/pixel_op.h"

namespace zol {

class ZOLFloatSampleBlock;

// The kind of a step, fixed by its class.
namespace stepkind {
enum : uint32_t {
  Matrix3by4 = 0,
  Copy1toN = 1,
  Small1DTable = 2,
  Large1DTable = 3,
  MDTable = 4,
  QxPMatrix = 5,
  MPECurve = 6,
};
}  // namespace stepkind

class ICCEngineStep : public ZOLRoot {
 public:
  // Deletes the successors as well, so deleting the head deletes the chain.
  ~ICCEngineStep() override;

  // Purgeable table data: its size in bytes, the block itself, and dropping and restoring it
  // while the bytes are kept elsewhere.
  virtual uint32_t DataSize() const;
  virtual void* Data();
  virtual void AllocateData();
  virtual void FreeData();
  virtual bool IsIdentity() const = 0;
  // Folds this step into a following one where the two can be expressed as one; true when the
  // chain changed.
  virtual bool MergeWithNext();

  uint32_t Kind() const { return kind_; }
  ICCEngineStep* Next() const { return next_; }
  ZOLPixelOpNode* Node() { return &node_; }
  const ZOLPixelOpNode* Node() const { return &node_; }
  ZOLPixelOp& Op() { return node_.op; }
  const ZOLPixelOp& Op() const { return node_.op; }

  // Links a step or a chain after the last step of this chain; the chain takes ownership.
  void Append(ICCEngineStep* chain);
  // Deletes everything after the step.
  static void DeleteNext(ICCEngineStep* step);
  // Cuts the chain after the step and hands the rest to the caller.
  ICCEngineStep* DetachNext();
  // Runs the step's operation over the block's whole capacity.
  static void RunKernel(const ICCEngineStep* step, ZOLFloatSampleBlock& block);

 protected:
  ICCEngineStep(ZOLGlobals* context, uint32_t kind);
  void SetCode(ZOLPixelOpCode code) { node_.op.code = code; }

 private:
  ZOLPixelOpNode node_;
  uint32_t kind_;
  ICCEngineStep* next_ = nullptr;
};

// Allocates a step with the engine allocator.
template <class T, class... Args>
T* NewStep(ZOLGlobals* context, Args&&... args) {
  return new (&context->MemoryProcs()) T(context, static_cast<Args&&>(args)...);
}

// Owns one object and deletes it when replaced or when the holder goes, so a builder's partial
// chain is freed when an exception passes.
template <class T>
class ZOLOwnedObject {
 public:
  explicit ZOLOwnedObject(T* object = nullptr) : object_(object) {}
  ~ZOLOwnedObject() { DeleteOwnedObject(); }
  ZOLOwnedObject(const ZOLOwnedObject&) = delete;
  ZOLOwnedObject& operator=(const ZOLOwnedObject&) = delete;

  void ResetOwnedObject(T* object) {
    if (object == object_) return;
    T* old = object_;
    object_ = object;
    delete old;
  }
  T* ReleaseOwnedObject() {
    T* held = object_;
    object_ = nullptr;
    return held;
  }
  void DeleteOwnedObject() { ResetOwnedObject(nullptr); }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }

 private:
  T* object_;
};

using ICCStepChain = ZOLOwnedObject<ICCEngineStep>;

// The step (or chain) becomes the head of an empty chain, else goes after its last step.
void AppendStep(ICCStepChain& chain, ICCEngineStep* step);
// The existing chain goes after the given step (or chain), which becomes the head.
void PrependStep(ICCStepChain& chain, ICCEngineStep* step);

}  // namespace zol
