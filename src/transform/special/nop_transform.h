// The transform that does nothing: application converts packings (a colour transform), fills the
// all-in-gamut mask (a gamut test) or writes nothing (a mixer), so its own native application is
// never reached.
#pragma once
#include <cstdint>

#include "transform/transform.h"

namespace zol {

class ZOLNOPTransform : public ZOLTransform {
 public:
  // space to space; a gamut test goes to 'GRAY' with a destination flag of 0. One reference.
  static ZOLNOPTransform* Create(ZOLGlobals* context, uint32_t kind, uint32_t space, uint8_t flat);

  ZOLNOPTransform(ZOLGlobals* context, uint32_t kind, uint32_t space, uint8_t flat);
  bool IsNOP() override { return true; }

  // Its shader leaves the colour as it is: "ZOLNOP" and the id for any language, family 'null',
  // no parameters.
  void GetShaderFunctionName(uint32_t language, uint32_t id, char* name, uint8_t ghqo,
                             uint8_t gftf) override;
  uint32_t GetShaderFamily() override;
  void GetShaderStrings(uint32_t language, const char* functionName, ZOLString** out,
                        uint32_t* count) override;
  uint32_t GetShaderNumParameters(uint32_t language) override;
  uint32_t GetShaderParameterDataSize(uint32_t language, uint32_t index) override;
  void GetShaderParameter(uint32_t language, const char* functionName, uint32_t index,
                          ZOLShaderParameter* record) override;
};

}  // namespace zol
