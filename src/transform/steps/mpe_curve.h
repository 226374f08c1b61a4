// The segmented curve of a multi-process element: formula ('parf') and sampled ('samf')
// segments between breakpoints, on one channel.
#pragma once
#include <cstdint>

#include "transform/steps/engine_step.h"
#include "transform/steps/step_buffer.h"

namespace zol {

class ICCMPECurveSegment : public ZOLRoot {
 public:
  static constexpr uint32_t kMaxParameters = 5;
  // type: 'parf' or 'samf'.
  ICCMPECurveSegment(ZOLGlobals* context, uint32_t type);

  // At most five parameters ('bPro' for more); the others stay 0.
  void SetParameters(uint32_t functionType, uint32_t count, const float* parameters);
  // Keeps count samples, in a block with room for one more; 'bPro' beyond 32-bit sizes.
  void SetSamples(uint32_t count, const float* samples);

  uint32_t Type() const { return type_; }
  uint32_t FunctionType() const { return functionType_; }
  uint32_t ParameterCount() const { return parameterCount_; }
  const float* Parameters() const { return parameters_; }
  uint32_t SampleCount() const { return sampleCount_; }
  const float* Samples() const { return samples_.data(); }

 private:
  uint32_t type_;
  uint32_t functionType_ = 0;
  uint32_t parameterCount_ = 0;
  float parameters_[kMaxParameters] = {};
  uint32_t sampleCount_ = 0;
  ZOLStepBuffer<float> samples_;
};

class ICCStepMPECurve : public ICCEngineStep {
 public:
  // segmentCount - 1 breakpoints are copied; 'bPro' for no segments or sizes beyond 32 bits.
  ICCStepMPECurve(ZOLGlobals* context, uint32_t channel, uint32_t segmentCount,
                  const float* breakpoints);
  ~ICCStepMPECurve() override;

  // Takes the segment (deleting it if refused) and stores it at the next position; 'bPro' when
  // all positions are taken. The operation is written when the last segment arrives, so an
  // incomplete curve runs as nothing.
  void AddSegment(ICCMPECurveSegment* segment);

  uint32_t Channel() const { return channel_; }
  uint32_t SegmentCount() const { return segmentCount_; }
  uint32_t SegmentsAdded() const { return added_; }
  const ICCMPECurveSegment* Segment(uint32_t i) const { return segments_[i]; }
  const float* Breakpoints() const { return breakpoints_.data(); }
  bool IsIdentity() const override { return false; }

 private:
  uint32_t channel_;
  uint32_t segmentCount_;
  uint32_t added_ = 0;
  ZOLStepBuffer<float> breakpoints_;
  ZOLStepBuffer<ICCMPECurveSegment*> segments_;
  ZOLStepBuffer<uint32_t> types_;
  ZOLStepBuffer<uint32_t> functionTypes_;
  ZOLStepBuffer<const float*> parameterPointers_;
  ZOLStepBuffer<uint32_t> sampleCounts_;
  ZOLStepBuffer<const float*> samplePointers_;
};

}  // namespace zol
