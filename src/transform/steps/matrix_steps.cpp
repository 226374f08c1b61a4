#include "transform/steps/matrix_steps.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "transform/colour_math.h"
#include "transform/steps/step_math.h"

namespace zol {
namespace {

// The fixed forms of the two Lab matrices of the float pipeline, which it runs with built-in
// constants: 24 fraction bits for coefficients, 20 for offsets.
constexpr int32_t kLabFromFFixed[9] = {
    0, 0x199999A, 0, 0x2B1A7B9, int32_t(0xFD4E5847), 0, 0, 0x113DCB1, int32_t(0xFEEC234F)};
constexpr int32_t kLabFromFOffsets[3] = {0, 0x80000, 0x80000};
constexpr int32_t kFFromLabFixed[9] = {0xA00000, 0x5F06F7, 0, 0xA00000, 0, 0, 0xA00000, 0,
                                       int32_t(0xFF126E98)};
constexpr int32_t kFFromLabOffsets[3] = {int32_t(0xFFFD07C8), 0, 0x76C8B};

constexpr int32_t kFixedOne24 = 0x1000000;
constexpr double kOffsetScale = 1048576.0;  // 2^20

bool SameFixed(const ZOLMatrixOffsetParams& v, const int32_t (&m)[9], const int32_t (&o)[3]) {
  return std::memcmp(v.fixedMatrix, m, sizeof m) == 0 && std::memcmp(v.fixedOffsets, o, sizeof o) == 0;
}

}  // namespace

// ---- 3 x 4 matrix ---------------------------------------------------------------------------

ICCStep3by4Matrix::ICCStep3by4Matrix(ZOLGlobals* context, uint8_t overRange)
    : ICCEngineStep(context, stepkind::Matrix3by4), overRange_(overRange) {
  values_.fractionBits = 16;
}

void ICCStep3by4Matrix::SetMatrix(const double m[3][4]) {
  std::memcpy(matrix_, m, sizeof matrix_);
  double largest = 0.0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) largest = std::fmax(largest, std::fabs(m[r][c]));
  const uint32_t bits = largest > 127.0 ? 16 : 24;
  const double scale = std::ldexp(1.0, int(bits));
  values_.fractionBits = bits;
  for (int r = 0; r < 3; ++r) {
    // A coefficient too small for the fixed form is not dropped: its value moves on to the
    // next coefficient of the row, so the row's sum keeps it.
    double carry = 0.0;
    for (int c = 0; c < 3; ++c) {
      double v = ClampToInt32Range(scale * m[r][c]);
      int32_t fixed = 0;
      if (RoundToInt32(v) == 0) {
        carry += v;
      } else {
        v += carry;
        fixed = RoundToInt32(v);
        carry = v - double(fixed);
      }
      values_.fixedMatrix[r * 3 + c] = fixed;
      values_.matrix[r * 3 + c] = float(double(fixed) / scale);
    }
    values_.fixedOffsets[r] = RoundToInt32(ClampToInt32Range(kOffsetScale * m[r][3]));
    values_.offsets[r] = float(double(values_.fixedOffsets[r]) / kOffsetScale);
  }
  WriteOperation();
}

void ICCStep3by4Matrix::SetIdentity() {
  ICC3by4Matrix identity;
  identity.SetIdentity();
  SetMatrix(identity.m);
}

ICC3by4Matrix ICCStep3by4Matrix::AsMatrix() const {
  ICC3by4Matrix out;
  std::memcpy(out.m, matrix_, sizeof matrix_);
  return out;
}

void ICCStep3by4Matrix::WriteOperation() {
  ZOLPixelOp& op = Op();
  std::memset(&op.params, 0, sizeof op.params);
  const int32_t* f = values_.fixedMatrix;
  const float* v = values_.matrix;
  auto vector3 = [&](ZOLPixelOpCode code, int i0, int i1, int i2) {
    op.code = code;
    const int idx[3] = {i0, i1, i2};
    for (int k = 0; k < 3; ++k) {
      op.params.vector3.fixed[k] = f[idx[k]];
      op.params.vector3.v[k] = v[idx[k]];
    }
  };
  if (overRange_ || values_.fractionBits != 24) {
    op.code = overRange_ ? opcode::MatrixOffset : opcode::MatrixOffsetClamp;
    op.params.matrixOffset = values_;
    return;
  }
  const bool zeroOffsets =
      values_.fixedOffsets[0] == 0 && values_.fixedOffsets[1] == 0 && values_.fixedOffsets[2] == 0;
  if (!zeroOffsets) {
    op.code = SameFixed(values_, kLabFromFFixed, kLabFromFOffsets)   ? opcode::LabFromF
              : SameFixed(values_, kFFromLabFixed, kFFromLabOffsets) ? opcode::FFromLab
                                                                     : opcode::MatrixOffsetClamp;
    op.params.matrixOffset = values_;
    return;
  }
  bool diagonalOnly = true, column0Only = true, row0Only = true;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      if (f[r * 3 + c] == 0) continue;
      if (r != c) diagonalOnly = false;
      if (c != 0) column0Only = false;
      if (r != 0) row0Only = false;
    }
  if (diagonalOnly) {
    vector3(opcode::ScaleClamp, 0, 4, 8);
  } else if (column0Only) {
    vector3(opcode::GrayTo3, 0, 3, 6);
  } else if (row0Only) {
    vector3(opcode::WeightedGray, 0, 1, 2);
  } else {
    op.code = opcode::MatrixClamp;
    std::memcpy(op.params.matrix.fixedMatrix, f, sizeof op.params.matrix.fixedMatrix);
    std::memcpy(op.params.matrix.matrix, v, sizeof op.params.matrix.matrix);
  }
}

bool ICCStep3by4Matrix::IsIdentity() const {
  if (values_.fractionBits != 24) return false;
  for (int r = 0; r < 3; ++r) {
    if (values_.fixedOffsets[r] != 0) return false;
    for (int c = 0; c < 3; ++c)
      if (values_.fixedMatrix[r * 3 + c] != (r == c ? kFixedOne24 : 0)) return false;
  }
  return true;
}

bool ICCStep3by4Matrix::MergeWithNext() {
  ICCEngineStep* next = Next();
  if (!next || next->Kind() != stepkind::Matrix3by4) return false;
  auto* following = static_cast<ICCStep3by4Matrix*>(next);
  if (following->overRange_ != overRange_) return false;
  ICC3by4Matrix product;
  product.SetProduct(following->AsMatrix(), AsMatrix());
  SetMatrix(product.m);
  following->SetIdentity();
  return true;
}

// ---- channel copy ---------------------------------------------------------------------------

ICCStep1toNCopy::ICCStep1toNCopy(ZOLGlobals* context)
    : ICCEngineStep(context, stepkind::Copy1toN) {}

void ICCStep1toNCopy::SetCount(uint32_t n) {
  Op().code = opcode::ReplicateChannel0;
  Op().params.replicate.channels = n;
}

bool ICCStep1toNCopy::IsIdentity() const { return Count() == 1; }

// ---- general matrix -------------------------------------------------------------------------

ICCQxPMatrix::ICCQxPMatrix(ZOLGlobals* context, uint32_t outputs, uint32_t inputs)
    : outputs_(outputs), inputs_(inputs), data_(context) {
  // The pipeline kernel gathers at most four results per pixel.
  if (outputs > kMaxChannels || inputs > kMaxChannels) Throw(kErrUPro);
  data_.Allocate(FloatCount());
}

void ICCQxPMatrix::Assign(const ICCQxPMatrix& other) {
  if (&other == this) return;
  data_.Allocate(other.FloatCount());
  outputs_ = other.outputs_;
  inputs_ = other.inputs_;
  std::memcpy(data_.data(), other.data_.data(), other.FloatCount() * sizeof(float));
}

ICCStepQxPMatrix::ICCStepQxPMatrix(ZOLGlobals* context)
    : ICCEngineStep(context, stepkind::QxPMatrix), matrix_(context, 0, 0) {}

void ICCStepQxPMatrix::SetMatrix(const ICCQxPMatrix& matrix) {
  matrix_.Assign(matrix);
  ZOLPixelOp& op = Op();
  op.code = opcode::MPEMatrix;
  op.params.mpeMatrix.outputs = matrix_.Outputs();
  op.params.mpeMatrix.inputs = matrix_.Inputs();
  op.params.mpeMatrix.coefficients = matrix_.Data();
}

}  // namespace zol
