// The tone-mapping step of high-dynamic-range conversions: float RGB compressed into 0..1 by
// three curves, by exposure and gamma on the luminance, or by luminance compression.
#pragma once
#include <cstdint>

#include "transform/transform.h"
#include "zol/zol_tone.h"

namespace zol {

class ZOLHDRToningTransform : public ZOLTransform {
 public:
  // 'parm' for a null record, a curve of fewer than 2 samples, or samples that cannot be
  // copied; 'uSpc' for a space other than RGB. The curve samples are copied.
  static ZOLHDRToningTransform* Create(ZOLGlobals* context, uint32_t space,
                                       const ZOLToneParameters* parameters);
  ~ZOLHDRToningTransform() override;

  // 'fRGB' to 'fRGB' (pad, R, G, B); the pad of every output pixel is 0.
  void ApplyPacked(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  // The tone mapping is never replaced by a sampled table.
  bool IsSampleable() override { return false; }

  // Its GLSL shader ('safs' only): "ZOLHDRToning" and the id, family 0; the 'curv' mode has one
  // parameter, its three curves resampled onto a 2048-texel float texture.
  void GetShaderFunctionName(uint32_t language, uint32_t id, char* name, uint8_t ghqo,
                             uint8_t gftf) override;
  uint32_t GetShaderFamily() override;
  void GetShaderStrings(uint32_t language, const char* functionName, ZOLString** out,
                        uint32_t* count) override;
  uint32_t GetShaderNumParameters(uint32_t language) override;
  uint32_t GetShaderParameterDataSize(uint32_t language, uint32_t index) override;
  void GetShaderParameter(uint32_t language, const char* functionName, uint32_t index,
                          ZOLShaderParameter* record) override;

  const ZOLToneParameters& Parameters() const { return parameters_; }

 private:
  ZOLHDRToningTransform(ZOLGlobals* context, uint32_t space);

  ZOLToneParameters parameters_{};
  float* samples_[3] = {};
};

}  // namespace zol
