// The shader functions of the fast forms: for each form with a shader, its name prefix, family
// code, the languages its name accepts, its parameters in index order, and the source text of its
// function in GLSL, Cg or HLSL effect syntax. (What the engine's own transforms use to describe
// their shaders is in shader_services.h.)
#pragma once
#include <cstdint>

#include "optimized/shader_services.h"

namespace zol {

class ZOLGlobals;
class ZOLString;
class ZOLTransform;
struct ZOLMatrixShaperRGBtoRGBOverRange;

enum class ZOLShaderForm : uint8_t {
  kCMYKtoCMYK,
  kCMYKtoRGB,
  kCMYKtoXYZ,
  kGrayToRGB,
  kGrayToXYZ,
  kLabToRGB,
  kMatrixRGBtoRGB,
  kMatrixRGBtoXYZ,
  kRGBtoCMYK,
  kRGBtoGray,
  kRGBtoLab,
  kRGBtoRGB,
  kRGBtoRGBOverRange,
  kRGBtoXYZ,
  kXYZtoCMYK,
  kXYZtoMatrixRGB,
  kXYZtoRGB,
  kStandardLabToXYZ,
  // The gamut forms: a thresholded lookup of the in-gamut grid.
  kCMYKGamut,
  kLabGamut,
  kRGBGamut,
};

// Names, parameter names and texts are built in fixed buffers: a function name and its
// parameter names in 64 bytes (terminator included), a text in 4096 bytes.
inline constexpr uint32_t kShaderNameBytes = 64;
inline constexpr uint32_t kShaderTextBytes = 4096;

// What a parameter is; its name is the function name and the suffix.
enum class ZOLShaderParam : uint8_t { kTable3D, kCurves1D, kInCurves1D, kOutCurves1D, kMatrix };

// "Table", "Curves", "InCurves", "OutCurves", "Matrix".
const char* ShaderParameterSuffix(ZOLShaderParam parameter);

struct ZOLShaderFormInfo {
  const char* prefix;
  uint32_t family;
  bool glslOnly;       // the name refuses every language but 'safs' with 'parm'
  bool keepsOptions;   // the name stores the 'ghqo' and 'gftf' bytes into the transform
  uint32_t parameters;
};

const ZOLShaderFormInfo& ShaderFormInfo(ZOLShaderForm form);

// Parameter `index` of a form; 'parm' for an index at or above its count.
ZOLShaderParam ShaderFormParameter(ZOLShaderForm form, uint32_t index);

// The function name checked for a form: 'parm' for a missing name, 'strO' when the name or a
// parameter name made from it does not fit its 64-byte buffer.
void CheckShaderFunctionName(ZOLShaderForm form, const char* functionName);

// Checks the language of a form whose name accepts only 'safs' ('parm' otherwise) and writes the
// name; true when the form keeps the 'ghqo' and 'gftf' bytes.
bool NameShaderForm(ZOLShaderForm form, uint32_t language, uint32_t id, char* name);

// A new string holding the form's text for the language (empty for an unknown language in the
// forms that switch on it). 'strO' for a name that does not fit.
ZOLString* MakeShaderText(ZOLGlobals* context, ZOLShaderForm form, uint32_t language,
                          const char* functionName);

// The over-range matrix form writes its curves and matrix into its text: a new string of its
// GLSL function, and the number of its parameters (the curve textures only for sides with a
// sampled curve). Numbers are written as "%.6f" would in the C locale, whatever the process
// locale is.
ZOLString* MakeOverRangeMatrixShaderText(ZOLGlobals* context,
                                         const ZOLMatrixShaperRGBtoRGBOverRange& record,
                                         const char* functionName);
uint32_t OverRangeMatrixShaderParameters(const ZOLMatrixShaperRGBtoRGBOverRange& record);

// ---- parameters (textures and matrices) ----

struct ZOLShaderParameter;

// What the parameters of a form are made from: the fields that a form does not have stay null.
// Grids are the kernels' slices (node (i0, i1, i2[, i3]) at slices[i0] + ((i1 n + i2) n + i3) s).
struct ZOLShaderSource {
  const uint8_t* const* slices = nullptr;
  const uint16_t* const* wideSlices = nullptr;  // RGB to RGB: the 15-bit grid
  const float* const* floatSlices = nullptr;    // over-range RGB grid
  const float* breakpoints = nullptr;           // over-range RGB: nine floats
  const uint16_t* inputCurves = nullptr;        // [channels][256]
  const uint8_t* outputCurves = nullptr;        // [3][256], or [3][4097] for the matrix forms
  const uint16_t* outputCurves16 = nullptr;     // [3][4097]
  const int16_t* matrix = nullptr;              // [3][3], row r = output r
  const uint8_t* grayEntries = nullptr;         // [256][4] bytes, or [256][4] u16 for XYZ
  uint8_t ghqo = 1;
  uint8_t gftf = 1;
};

// Bytes of the block of parameter `index`; 'parm' for an index the form does not have.
uint32_t ShaderFormParameterSize(ZOLShaderForm form, uint32_t language, uint32_t index,
                                 uint8_t ghqo, uint8_t gftf);

// GetShaderParameter of a form: 'parm' for an index out of range (the record untouched); else,
// with the transform locked (its tables resident), the kind, a new name string, the data when
// the record's block is set, and the texture fields.
void ExportShaderFormParameter(ZOLTransform* transform, ZOLShaderForm form,
                               const ZOLShaderSource& source, uint32_t language,
                               const char* functionName, uint32_t index,
                               ZOLShaderParameter* record);

// The same for the over-range matrix form (its numbering skips curve textures it has none of).
uint32_t OverRangeMatrixParameterSize(const ZOLMatrixShaperRGBtoRGBOverRange& record,
                                      uint32_t index);
void ExportOverRangeMatrixParameter(ZOLTransform* transform,
                                    const ZOLMatrixShaperRGBtoRGBOverRange& record,
                                    const char* functionName, uint32_t index,
                                    ZOLShaderParameter* parameter);

// GetShaderStrings of a form: the text, and 1 as the count.
void ShaderFormStrings(ZOLGlobals* context, ZOLShaderForm form, uint32_t language,
                       const char* functionName, ZOLString** out, uint32_t* count);

}  // namespace zol
