// The 1-D curve steps. A curve is a run of N + 1 float entries, entry i standing for the input
// i/N, with one guard cell before entry 0 and one after entry N that always repeat the end
// entries, so a kernel may read one entry beyond either end without a bounds test. The small
// table has N = 2048 and may also carry a parametric form; the large table has any N.
#pragma once
#include <cstdint>

#include "transform/steps/engine_step.h"
#include "transform/steps/step_buffer.h"

namespace zol {

class ICCStep3by4Matrix;
class PostScriptBuffer;

// Curve types of the 1-D tables.
namespace curvetype {
enum : uint32_t {
  Sampled = 0,           // entries, result clamped to 0..1
  Gamma = 1,             // x^g, mirrored for negative x
  SignedSqrt = 2,        // sign(x) sqrt|x|
  Parametric = 3,        // (a|x| + b)^g + c, c where the base is negative
  ParametricLinear = 4,  // (a|x| + b)^g + e from d on, c|x| + f below it
  SampledPower = 5,      // entries up to the end index, (a x + b)^g + c beyond it
};
}  // namespace curvetype

class ICCStep1DTable : public ICCEngineStep {
 public:
  virtual bool IsDecreasing() const;
  // entry := 1 - entry.
  virtual void Complement();
  // The whole stored run, guards included, in reverse order: x becomes 1 - x.
  virtual void Reverse();
  // Replaces the curve by its inverse; 'bPro' when it has none in its form (the curve is then
  // left as it was).
  virtual void Invert() = 0;
  // Linear interpolation of the entries; outside 0..1 the first or last segment continues.
  virtual double Evaluate(double x) const;
  uint32_t Channel() const { return channel_; }
  virtual uint32_t LastIndex() const = 0;
  // Same last index and equal entries (a NaN is equal to nothing).
  virtual bool Equals(const ICCStep1DTable* other) const;
  // The curve as a PostScript lookup procedure over 257 of its entries.
  virtual void WritePostScript(PostScriptBuffer& buffer) const = 0;
  // 12.20 fixed point, clamped to -1/64 .. 1 + 1/64.
  virtual void SetFixed(uint32_t i, int32_t v);
  virtual int32_t GetFixed(uint32_t i) const;
  // Clamped to -1 .. 2.
  virtual void SetValue(uint32_t i, double v);
  virtual double GetValue(uint32_t i) const;

  uint32_t CurveType() const { return curveType_; }
  // The sampled part of a type-5 curve ends at this entry; the continuation beyond it is
  // y = (a x + b)^g + c with (g, a, b, c) = Extrapolation().
  uint32_t EndIndex() const { return endIndex_; }
  const float* Extrapolation() const { return extrapolation_; }
  // Stores the continuation and sets the end index at the start of the flat end of the entries
  // (not below entry 30).
  void SetEndExtrapolation(float g, float a, float b, float c);
  // Fits the continuation to the last entries: a power curve through the end entry with the
  // median end slope. With skipFlatEnd the fit starts where a flat end begins.
  virtual void ComputeEndExtrapolation(uint8_t skipFlatEnd) = 0;

 protected:
  ICCStep1DTable(ZOLGlobals* context, uint32_t kind, uint32_t channel, uint32_t curveType);

  // Entry 0 of the stored run; 'gen ' while the data are dropped.
  virtual float* Entries() const = 0;
  // Rewrites the operation record after a change of type, end index or data.
  virtual void WriteOperation() = 0;
  // The g parameter of a type-1 curve; null for tables without parameters.
  virtual float* GammaParameter() { return nullptr; }

  void SetIdentityEntries();
  // Inversion of the sampled forms (types 0, 1 and 5).
  void InvertSampledCurve();
  // slopeGap is the distance between the two slope windows; lowestEnd the least end index.
  void ComputeEndExtrapolationWith(uint8_t skipFlatEnd, uint32_t slopeGap, uint32_t lowestEnd);
  uint32_t FlatEndIndex(uint32_t lowest) const;
  // The entries of a rising curve replaced by those of its inverse.
  void InvertEntries();

  uint32_t curveType_;
  uint32_t channel_;
  uint32_t endIndex_ = 0;
  float extrapolation_[4] = {};

};

class ICCStepSmall1DTable : public ICCStep1DTable {
 public:
  static constexpr uint32_t kLastIndex = 2048;
  // A guard, 2049 entries, a guard and slack.
  static constexpr uint32_t kDataBytes = 8224;

  // 'bPro' for a curve type above 5.
  ICCStepSmall1DTable(ZOLGlobals* context, uint32_t channel, uint32_t curveType);

  uint32_t DataSize() const override { return kDataBytes; }
  void* Data() override { return block_.data(); }
  void AllocateData() override;
  void FreeData() override;
  bool IsIdentity() const override;
  bool MergeWithNext() override;
  void Invert() override;
  uint32_t LastIndex() const override { return kLastIndex; }
  void WritePostScript(PostScriptBuffer& buffer) const override;
  void ComputeEndExtrapolation(uint8_t skipFlatEnd) override;

  // Eight floats: g, a, b, c, d, e, f and the doubled value at 0 (types 1 to 4).
  float* Parameters() { return params_; }
  const float* Parameters() const { return params_; }
  void SetCurveType(uint32_t curveType);
  void SetIdentity();
  // Makes the curve rise strictly, by 16 to 16384 fixed units per entry, up to its end value.
  // Without wholeRange flat runs at both ends are kept.
  void RepairMonotonic(uint8_t wholeRange);
  // Box filter of the given radius over the non-flat part, with odd reflection at its ends so
  // the end values stay.
  void Smooth(uint32_t radius, uint32_t passes);

 protected:
  float* Entries() const override;
  void WriteOperation() override;
  float* GammaParameter() override { return &params_[0]; }

 private:
  bool MergeIntoMatrix(ICCStep3by4Matrix* matrix);

  float params_[8] = {};
  ZOLStepBuffer<float> block_;
};

// The entries of a large table: a guard, the n + 1 entries, a guard and slack.
struct ICCLargeTableData {
  ICCLargeTableData(ZOLGlobals* context, uint32_t n);
  ZOLGlobals* context;
  uint32_t n;
  ZOLStepBuffer<float> values;
};

class ICCStepLarge1DTable : public ICCStep1DTable {
 public:
  // 'bPro' when the entries do not fit 32-bit sizes.
  ICCStepLarge1DTable(ZOLGlobals* context, uint32_t channel, uint32_t lastIndex,
                      uint32_t curveType);

  // The entries are never dropped: DataSize stays 0.
  void* Data() override { return &data_; }
  bool IsIdentity() const override { return false; }
  bool MergeWithNext() override;
  void Invert() override;
  uint32_t LastIndex() const override { return data_.n; }
  void WritePostScript(PostScriptBuffer& buffer) const override;
  void ComputeEndExtrapolation(uint8_t skipFlatEnd) override;

 protected:
  float* Entries() const override { return data_.values.data() + 1; }
  void WriteOperation() override;

 private:
  ICCLargeTableData data_;
};

}  // namespace zol
