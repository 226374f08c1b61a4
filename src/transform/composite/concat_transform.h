// One transform after another. The concatenation takes its source side from the first part and
// its destination side and kind from the second, and passes everything else to its parts:
// validation, references, the pooled lock (so locking it reaches the parts' purgeable data) and
// thread safety.
#pragma once
#include <cstdint>

#include "transform/transform.h"

namespace zol {

class ZOLConcatTransform : public ZOLTransform {
 public:
  // A new reference: 'bCat' when a is a mixer or the seam does not match (space and flat flag);
  // a no-op colour transform in front gives b itself, a no-op colour transform behind gives a
  // itself, and another no-op behind gives a no-op of its kind on a's source side.
  static ZOLTransform* Create(ZOLTransform* a, ZOLTransform* b);

  ZOLConcatTransform(ZOLTransform* first, ZOLTransform* second);
  ~ZOLConcatTransform() override;

  void Validate(ZOLGlobals* context) override;
  void ReleaseReferences() override;
  void Reload() override;
  void Purge() override;
  uint32_t GetInputChannels() override;
  void Apply(const ZOLBufferDescriptor& source, const ZOLBufferDescriptor& destination,
             uint32_t rows, uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext) override;
  bool IsSampleable() override;
  bool IsOverRange() override;
  bool CanOptimize() override;
  ZOLTransform* Optimize(uint8_t quality) override;
  // Composed from the parts' records and matrices in fixed point; false when a part has none or
  // a composed coefficient leaves -32767..32767.
  bool GetMatrixShaperXYZtoRGB(ZOLMatrixShaperXYZtoRGB* record) override;
  bool GetMatrixShaperRGBtoXYZ(ZOLMatrixShaperRGBtoXYZ* record) override;
  bool GetMatrixShaperRGBtoRGB(ZOLMatrixShaperRGBtoRGB* record) override;
  bool HasPurgeableData() override;
  bool IsThreadSafe() override;
  // The shader is the two parts' functions, named after this one with "Part1" and "Part2", and a
  // function of this name that calls them in turn. Names live in 64 bytes and the text in 8192:
  // what does not fit is refused with 'strO', never cut.
  void GetShaderFunctionName(uint32_t language, uint32_t id, char* name, uint8_t ghqo,
                             uint8_t gftf) override;
  uint32_t GetShaderFamily() override;
  void GetShaderStrings(uint32_t language, const char* functionName, ZOLString** out,
                        uint32_t* count) override;
  uint32_t GetShaderNumParameters(uint32_t language) override;
  uint32_t GetShaderParameterDataSize(uint32_t language, uint32_t index) override;
  void GetShaderParameter(uint32_t language, const char* functionName, uint32_t index,
                          ZOLShaderParameter* record) override;
  // A part's own option bytes may change its layouts: the part answers.
  uint32_t GetShaderParameterLargestSize(uint32_t language, uint32_t index) override;

  ZOLTransform* First() const { return first_; }
  ZOLTransform* Second() const { return second_; }

 private:
  void ApplyTiled(const ZOLBufferDescriptor& source, const ZOLBufferDescriptor& destination,
                  uint32_t rows, uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext);

  ZOLTransform* first_;
  ZOLTransform* second_;
};

}  // namespace zol
