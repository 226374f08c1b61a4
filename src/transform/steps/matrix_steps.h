// The matrix steps: the 3 x 4 affine matrix with its fixed-point and float forms and its
// special codes for common shapes, the general matrix of up to four outputs and inputs, and the
// copy of channel 0 into further channels.
#pragma once
#include <cstdint>

#include "profile/tag_model_services.h"
#include "transform/steps/engine_step.h"
#include "transform/steps/step_buffer.h"

namespace zol {

class ICCStep3by4Matrix : public ICCEngineStep {
 public:
  // A zero matrix; overRange keeps values outside 0..1 (code 8 instead of the clamping forms).
  ICCStep3by4Matrix(ZOLGlobals* context, uint8_t overRange);

  // Row r: three coefficients and an offset.
  void SetMatrix(const double m[3][4]);
  void SetMatrix(const ICC3by4Matrix& m) { SetMatrix(m.m); }
  void SetIdentity();

  bool IsIdentity() const override;
  bool MergeWithNext() override;

  // The map now expects 1 - x on input c, or gives 1 - y on output c, with the same
  // composition once the neighbouring curve is reversed or complemented (step_inversions.cpp).
  void InvertInput(uint32_t c);
  void InvertOutput(uint32_t c);

  const double (&Matrix() const)[3][4] { return matrix_; }
  ICC3by4Matrix AsMatrix() const;
  uint8_t OverRange() const { return overRange_; }
  uint32_t FractionBits() const { return values_.fractionBits; }
  // Row by row, with FractionBits fraction bits.
  int32_t Fixed(int r, int c) const { return values_.fixedMatrix[r * 3 + c]; }
  // 12.20 fixed point.
  int32_t FixedOffset(int r) const { return values_.fixedOffsets[r]; }

 private:
  void WriteOperation();

  double matrix_[3][4] = {};
  // The fixed coefficients through the float offsets, in the order of the operation record.
  ZOLMatrixOffsetParams values_{};
  uint8_t overRange_;
};

class ICCStep1toNCopy : public ICCEngineStep {
 public:
  explicit ICCStep1toNCopy(ZOLGlobals* context);
  // Channels 1..n-1 receive channel 0.
  void SetCount(uint32_t n);
  uint32_t Count() const { return Op().params.replicate.channels; }
  bool IsIdentity() const override;
};

// P outputs from Q inputs: P rows of Q coefficients, then P offsets. Owns its data.
class ICCQxPMatrix {
 public:
  static constexpr uint32_t kMaxChannels = 4;
  // 'uPro' for more than four outputs or inputs; the coefficients start at zero.
  ICCQxPMatrix(ZOLGlobals* context, uint32_t outputs, uint32_t inputs);
  ICCQxPMatrix(const ICCQxPMatrix&) = delete;
  ICCQxPMatrix& operator=(const ICCQxPMatrix&) = delete;

  void Assign(const ICCQxPMatrix& other);
  uint32_t Outputs() const { return outputs_; }
  uint32_t Inputs() const { return inputs_; }
  float* Data() const { return data_.data(); }
  float& Coefficient(uint32_t output, uint32_t input) const {
    return data_[uint64_t(output) * inputs_ + input];
  }
  float& Offset(uint32_t output) const { return data_[uint64_t(outputs_) * inputs_ + output]; }
  uint64_t FloatCount() const { return (uint64_t(inputs_) + 1) * outputs_; }

 private:
  uint32_t outputs_;
  uint32_t inputs_;
  ZOLStepBuffer<float> data_;
};

class ICCStepQxPMatrix : public ICCEngineStep {
 public:
  explicit ICCStepQxPMatrix(ZOLGlobals* context);
  void SetMatrix(const ICCQxPMatrix& matrix);
  const ICCQxPMatrix& Matrix() const { return matrix_; }
  bool IsIdentity() const override { return false; }

 private:
  ICCQxPMatrix matrix_;
};

}  // namespace zol
