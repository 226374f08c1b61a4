// The transform the built-in ICC engine makes from profiles: one chain of engine steps compiled
// once into what the float pipeline runs (an input operation per class of source packing, with
// 256-entry tables that absorb the leading curves for 8-bit sources, three operation lists and
// two output operations). The steps' large data are copied into host scratch storage so that
// the pooled object can drop and reload them, and a chain of the right shape describes itself
// as a matrix-and-curves record for the fast forms.
#pragma once
#include <cstdint>

#include "core/scratch.h"
#include "kernels/optimized_tables.h"
#include "transform/steps/engine_step.h"
#include "transform/transform.h"

namespace zol {

class ZOLProfile;
struct ZOLEngineRequest;

// The over-range RGB to RGB record: float curves around a float matrix.
struct ZOLMatrixShaperRGBtoRGBOverRange {
  static constexpr int kSamples = 2048;
  int32_t inputTypes[3];
  float inputParameters[3][8];
  float inputSamples[3][kSamples];
  float matrix[3][4];
  int32_t outputTypes[3];
  float outputParameters[3][8];
  float outputSamples[3][kSamples];
};

// What an engine transform was built from; its factory compares it to reuse a live transform.
struct EngineTransformKey {
  uint8_t absoluteWhiteDiffers = 0;
  int32_t sourceMediaWhite[3] = {};
  int32_t destinationMediaWhite[3] = {};
  uint8_t blackPointsDiffer = 0;
  uint16_t sourceBlackL = 0;
  uint16_t destinationBlackL = 0;
  uint8_t neutralBlack = 0;
  uint8_t preserveBlack = 0;
  uint8_t preserveAll = 0;
  uint8_t grayToK = 0;
  uint8_t overRange = 0;
  // A transform made without profiles keeps these at 1 so that no search matches it.
  uint8_t preferFloat = 1;
  uint8_t sceneRendering = 1;
  uint8_t runLength = 1;
  uint32_t sourceKey = 0;
  uint32_t destinationKey = 0;
};

class ZOLEngineTransform : public ZOLTransform {
 public:
  // Joins the context's list of live engine transforms.
  ZOLEngineTransform(ZOLGlobals* context, uint32_t sourceSpace, uint32_t destinationSpace,
                     uint8_t sourceFlat, uint8_t destinationFlat, uint8_t overRange);
  ~ZOLEngineTransform() override;

  // The built-in engine's factory (engine_create.cpp): a new reference to a live transform
  // built from equal inputs, or to a new build.
  static ZOLTransform* Create(ZOLProfile* source, ZOLProfile* destination, uint32_t intentWord,
                              const ZOLEngineRequest& request);
  static ZOLEngineTransform* New(ZOLGlobals* context, uint32_t sourceSpace,
                                 uint32_t destinationSpace, uint8_t sourceFlat,
                                 uint8_t destinationFlat, uint8_t overRange);

  // The chain, filled by the builder before Compile.
  ICCStepChain& Chain() { return chain_; }
  EngineTransformKey& Key() { return key_; }
  const EngineTransformKey& Key() const { return key_; }
  uint32_t WorkingChannels() const { return workingChannels_; }

  // After the chain is final: the input operations and tables, the lists, the output codes.
  void Compile();
  // After Compile: the steps' data copied into host scratch storage when the host has some.
  void SaveStepData();

  uint64_t PurgeableSize() override;
  void Reload() override;
  void Purge() override;
  void ApplyPacked(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  // Whether the optimization choice has a fast form for it (CanOptimizeTransform).
  bool CanOptimize() override;
  bool GetMatrixShaperXYZtoRGB(ZOLMatrixShaperXYZtoRGB* record) override;
  bool GetMatrixShaperRGBtoXYZ(ZOLMatrixShaperRGBtoXYZ* record) override;
  bool GetMatrixShaperRGBtoRGB(ZOLMatrixShaperRGBtoRGB* record) override;
  bool GetMatrixShaperRGBtoRGBOverRange(ZOLMatrixShaperRGBtoRGBOverRange* record) override;

  // Compiled state, for tests of the compilation.
  const ZOLPixelOp& FloatInputOp() const { return floatInput_; }
  const ZOLPixelOp& Input15Op() const { return input15_; }
  const ZOLPixelOp& Input8Op() const { return input8_; }
  const ZOLPixelOpNode* FloatList() const { return floatList_; }
  const ZOLPixelOpNode* List15() const { return list15_; }
  const ZOLPixelOpNode* List8() const { return list8_; }
  const ZOLPixelOp& OutputOp() const { return output_; }
  const ZOLPixelOp& FloatOutputOp() const { return floatOutput_; }
  const float* InputTable(uint32_t channel) const { return inputTables_[channel]; }
  const ZOLScratch* StepDataBlock() const { return stepData_.Get(); }

 private:
  void AddNativePackings(uint8_t overRange);

  ICCStepChain chain_;
  ZOLPixelOp floatInput_{};
  ZOLPixelOp input15_{};
  ZOLPixelOp input8_{};
  float inputTables_[15][256] = {};
  const ZOLPixelOpNode* floatList_ = nullptr;
  const ZOLPixelOpNode* list15_ = nullptr;
  const ZOLPixelOpNode* list8_ = nullptr;
  ZOLPixelOp floatOutput_{};
  ZOLPixelOp output_{};
  ZOLOwnedObject<ZOLScratch> stepData_;
  EngineTransformKey key_;
  uint32_t workingChannels_;
};

}  // namespace zol
