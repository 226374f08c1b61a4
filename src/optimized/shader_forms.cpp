// The shader operations of the fast forms that are not grid forms (those are in
// optimized_transforms.h): each names, counts and writes the function of its form.
#include "core/exception.h"
#include "optimized/optimized_transforms.h"
#include "optimized/shader_texts.h"
#include "zol/zol_shader.h"

namespace zol {

#define ZOL_DEFINE_SHADER_FORM(Class, form, ...)                                               \
  void Class::GetShaderFunctionName(uint32_t language, uint32_t id, char* name, uint8_t ghqo, \
                                    uint8_t gftf) {                                           \
    if (NameShaderForm(form, language, id, name)) {                                           \
      shaderQuality_[0] = ghqo;                                                               \
      shaderQuality_[1] = gftf;                                                               \
    }                                                                                         \
  }                                                                                           \
  uint32_t Class::GetShaderFamily() { return ShaderFormInfo(form).family; }                   \
  void Class::GetShaderStrings(uint32_t language, const char* functionName, ZOLString** out,  \
                               uint32_t* count) {                                             \
    ShaderFormStrings(Owner(), form, language, functionName, out, count);                     \
  }                                                                                           \
  uint32_t Class::GetShaderNumParameters(uint32_t) { return ShaderFormInfo(form).parameters; } \
  uint32_t Class::GetShaderParameterDataSize(uint32_t language, uint32_t index) {             \
    return ShaderFormParameterSize(form, language, index, shaderQuality_[0], shaderQuality_[1]); \
  }                                                                                           \
  void Class::GetShaderParameter(uint32_t language, const char* functionName, uint32_t index, \
                                 ZOLShaderParameter* record) {                                \
    ZOLShaderSource source;                                                                   \
    source.ghqo = shaderQuality_[0];                                                          \
    source.gftf = shaderQuality_[1];                                                          \
    __VA_ARGS__;                                                                              \
    ExportShaderFormParameter(this, form, source, language, functionName, index, record);     \
  }

ZOL_DEFINE_SHADER_FORM(ZOLOptimizedRGBtoRGB, ZOLShaderForm::kRGBtoRGB,
                       source.slices = tables_.slices, source.wideSlices = wideSlices_,
                       source.inputCurves = &tables_.curves[0][0])
ZOL_DEFINE_SHADER_FORM(ZOLOptimizedGrayToXYZ, ZOLShaderForm::kGrayToXYZ,
                       source.grayEntries = &table_[0][0])
ZOL_DEFINE_SHADER_FORM(ZOLOptimizedMatrixRGBtoRGB, ZOLShaderForm::kMatrixRGBtoRGB,
                       source.inputCurves = &record_.curves[0][0],
                       source.matrix = &record_.matrix[0][0],
                       source.outputCurves = &record_.outputTables[0][0],
                       source.outputCurves16 = &record_.outputTables16[0][0])
ZOL_DEFINE_SHADER_FORM(ZOLOptimizedMatrixRGBtoXYZ, ZOLShaderForm::kMatrixRGBtoXYZ,
                       source.inputCurves = &record_.curves[0][0],
                       source.matrix = &record_.matrix[0][0])
ZOL_DEFINE_SHADER_FORM(ZOLOptimizedXYZtoMatrixRGB, ZOLShaderForm::kXYZtoMatrixRGB,
                       source.matrix = &record_.matrix[0][0],
                       source.outputCurves = &record_.outputTables[0][0])
ZOL_DEFINE_SHADER_FORM(ZOLStandardLabToXYZ, ZOLShaderForm::kStandardLabToXYZ, (void)source)

#undef ZOL_DEFINE_SHADER_FORM

// Gray to a 4-byte space has a shader only when that space is RGB.
void ZOLOptimizedGrayTo32::GetShaderFunctionName(uint32_t language, uint32_t id, char* name,
                                                 uint8_t, uint8_t) {
  if (destinationSpace_ != FourCC("RGB ")) Throw(kErrParm);
  NameShaderForm(ZOLShaderForm::kGrayToRGB, language, id, name);
}

uint32_t ZOLOptimizedGrayTo32::GetShaderFamily() {
  if (destinationSpace_ != FourCC("RGB ")) Throw(kErrParm);
  return ShaderFormInfo(ZOLShaderForm::kGrayToRGB).family;
}

void ZOLOptimizedGrayTo32::GetShaderStrings(uint32_t language, const char* functionName,
                                            ZOLString** out, uint32_t* count) {
  ShaderFormStrings(Owner(), ZOLShaderForm::kGrayToRGB, language, functionName, out, count);
}

uint32_t ZOLOptimizedGrayTo32::GetShaderNumParameters(uint32_t) {
  return ShaderFormInfo(ZOLShaderForm::kGrayToRGB).parameters;
}

uint32_t ZOLOptimizedGrayTo32::GetShaderParameterDataSize(uint32_t language, uint32_t index) {
  return ShaderFormParameterSize(ZOLShaderForm::kGrayToRGB, language, index, 1, 1);
}

void ZOLOptimizedGrayTo32::GetShaderParameter(uint32_t language, const char* functionName,
                                              uint32_t index, ZOLShaderParameter* record) {
  ZOLShaderSource source;
  source.grayEntries = &table_[0][0];
  ExportShaderFormParameter(this, ZOLShaderForm::kGrayToRGB, source, language, functionName,
                            index, record);
}

void ZOLOptimizedMatrixRGBtoRGBOverRange::GetShaderFunctionName(uint32_t language, uint32_t id,
                                                                char* name, uint8_t, uint8_t) {
  if (language != kShaderGLSL) Throw(kErrParm);
  WriteShaderFunctionName("ZOLOptMatrixRGBtoRGBOverRange", id, name);
}

uint32_t ZOLOptimizedMatrixRGBtoRGBOverRange::GetShaderFamily() { return 0; }

void ZOLOptimizedMatrixRGBtoRGBOverRange::GetShaderStrings(uint32_t, const char* functionName,
                                                           ZOLString** out, uint32_t* count) {
  if (!out || !count) Throw(kErrParm);
  *out = MakeOverRangeMatrixShaderText(Owner(), record_, functionName);
  *count = 1;
}

uint32_t ZOLOptimizedMatrixRGBtoRGBOverRange::GetShaderNumParameters(uint32_t) {
  return OverRangeMatrixShaderParameters(record_);
}

uint32_t ZOLOptimizedMatrixRGBtoRGBOverRange::GetShaderParameterDataSize(uint32_t,
                                                                         uint32_t index) {
  return OverRangeMatrixParameterSize(record_, index);
}

void ZOLOptimizedMatrixRGBtoRGBOverRange::GetShaderParameter(uint32_t, const char* functionName,
                                                             uint32_t index,
                                                             ZOLShaderParameter* record) {
  ExportOverRangeMatrixParameter(this, record_, functionName, index, record);
}

// The held fast form answers; without one there is no shader.
namespace {
ZOLTransform* HeldForm(ZOLTransform* form) {
  if (!form) Throw(kErrParm);
  return form;
}
}  // namespace

void ZOLOptimizedRGBtoRGBOverRangeConcat::GetShaderFunctionName(uint32_t language, uint32_t id,
                                                                char* name, uint8_t ghqo,
                                                                uint8_t gftf) {
  HeldForm(fastForm_)->GetShaderFunctionName(language, id, name, ghqo, gftf);
}

uint32_t ZOLOptimizedRGBtoRGBOverRangeConcat::GetShaderFamily() {
  return HeldForm(fastForm_)->GetShaderFamily();
}

void ZOLOptimizedRGBtoRGBOverRangeConcat::GetShaderStrings(uint32_t language,
                                                           const char* functionName,
                                                           ZOLString** out, uint32_t* count) {
  HeldForm(fastForm_)->GetShaderStrings(language, functionName, out, count);
}

uint32_t ZOLOptimizedRGBtoRGBOverRangeConcat::GetShaderNumParameters(uint32_t language) {
  return HeldForm(fastForm_)->GetShaderNumParameters(language);
}

uint32_t ZOLOptimizedRGBtoRGBOverRangeConcat::GetShaderParameterDataSize(uint32_t language,
                                                                         uint32_t index) {
  return HeldForm(fastForm_)->GetShaderParameterDataSize(language, index);
}

void ZOLOptimizedRGBtoRGBOverRangeConcat::GetShaderParameter(uint32_t language,
                                                             const char* functionName,
                                                             uint32_t index,
                                                             ZOLShaderParameter* record) {
  HeldForm(fastForm_)->GetShaderParameter(language, functionName, index, record);
}

uint32_t ZOLOptimizedRGBtoRGBOverRangeConcat::GetShaderParameterLargestSize(uint32_t language,
                                                                            uint32_t index) {
  return HeldForm(fastForm_)->GetShaderParameterLargestSize(language, index);
}

}  // namespace zol
