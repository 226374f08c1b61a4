/*
 * Collects the segments of a curve into parallel arrays with one entry per segment, and gives the
 * engine the addresses of those arrays once the last segment is in. Parameters or samples must be
 * set on a segment before it is added, because its counts and pointers are read at that moment.
 * The sample and parameter pointers lead into the segment objects, which the step therefore keeps
 * until it is destroyed.
 */
#include "transform/steps/mpe_curve.h"

#include <cstring>

#include "zol/fourcc.h"

namespace zol {

ICCMPECurveSegment::ICCMPECurveSegment(ZOLGlobals* context, uint32_t type)
    : ZOLRoot(context), type_(type), samples_(context) {}

void ICCMPECurveSegment::SetParameters(uint32_t functionType, uint32_t count,
                                       const float* parameters) {
  if (count > kMaxParameters) Throw(kErrBPro);
  functionType_ = functionType;
  parameterCount_ = count;
  std::memset(parameters_, 0, sizeof parameters_);
  if (count) std::memcpy(parameters_, parameters, count * sizeof(float));
}

void ICCMPECurveSegment::SetSamples(uint32_t count, const float* samples) {
  // The block arrives zero-filled and only count values are copied, so the extra last element
  // stays 0.
  samples_.Allocate(uint64_t(count) + 1);
  if (count) std::memcpy(samples_.data(), samples, uint64_t(count) * sizeof(float));
  sampleCount_ = count;
}

ICCStepMPECurve::ICCStepMPECurve(ZOLGlobals* context, uint32_t channel, uint32_t segmentCount,
                                 const float* breakpoints)
    : ICCEngineStep(context, stepkind::MPECurve),
      channel_(channel),
      segmentCount_(segmentCount),
      breakpoints_(context),
      segments_(context),
      types_(context),
      functionTypes_(context),
      parameterPointers_(context),
      sampleCounts_(context),
      samplePointers_(context) {
  // Zero has to be refused before segmentCount - 1 is computed below, where it would wrap to 2^32
  // - 1.
  if (segmentCount == 0) Throw(kErrBPro);
  // The widest arrays first: a count they cannot hold is refused before anything is copied.
  segments_.Allocate(segmentCount);
  parameterPointers_.Allocate(segmentCount);
  samplePointers_.Allocate(segmentCount);
  types_.Allocate(segmentCount);
  functionTypes_.Allocate(segmentCount);
  sampleCounts_.Allocate(segmentCount);
  breakpoints_.Allocate(segmentCount - 1);
  if (segmentCount > 1)
    std::memcpy(breakpoints_.data(), breakpoints, uint64_t(segmentCount - 1) * sizeof(float));
}

ICCStepMPECurve::~ICCStepMPECurve() {
  // Only the first added_ entries hold segments. The member buffers are destroyed after this body,
  // so the array is still readable here.
  for (uint32_t i = 0; i < added_; ++i) delete segments_[i];
}

void ICCStepMPECurve::AddSegment(ICCMPECurveSegment* segment) {
  if (!segment) Throw(kErrParm);
  if (added_ >= segmentCount_) {
    delete segment;
    Throw(kErrBPro);
  }
  const uint32_t i = added_++;
  segments_[i] = segment;
  types_[i] = segment->Type();
  // The fields of the other kind keep the zeros from allocation: a formula segment has a sample
  // count of 0 and null samples.
  if (segment->Type() == FourCC("parf")) {
    functionTypes_[i] = segment->FunctionType();
    parameterPointers_[i] = segment->Parameters();
  } else {
    sampleCounts_[i] = segment->SampleCount();
    samplePointers_[i] = segment->Samples();
  }
  // With three segments the first two calls return here and the third fills the record. The arrays
  // are not reallocated after construction, so the stored addresses stay valid.
  if (added_ < segmentCount_) return;
  ZOLPixelOp& op = Op();
  op.code = opcode::MPESegmentedCurve;
  ZOLMPESegmentedCurveParams& p = op.params.segmentedCurve;
  p.channel = channel_;
  p.segmentCount = segmentCount_;
  p.breakpoints = breakpoints_.data();
  p.kinds = types_.data();
  p.formulaTypes = functionTypes_.data();
  p.formulaParams = parameterPointers_.data();
  p.sampleCounts = sampleCounts_.data();
  p.samples = samplePointers_.data();
}

}  // namespace zol
