// The shader functions of the fast forms: for each form with a shader, its name prefix, family
// code, the languages its name accepts, its parameters in index order, and the source text of its
// function in GLSL, Cg or HLSL effect syntax.
#pragma once
#include <cstdint>

namespace zol {

class ZOLGlobals;
class ZOLString;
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
};

// Names, parameter names and texts are built in fixed buffers: a function name and its
// parameter names in 64 bytes (terminator included), a text in 4096 bytes.
inline constexpr uint32_t kShaderNameBytes = 64;
inline constexpr uint32_t kShaderTextBytes = 4096;

struct ZOLShaderFormInfo {
  const char* prefix;
  uint32_t family;
  bool glslOnly;       // the name refuses every language but 'safs' with 'parm'
  bool keepsOptions;   // the name stores the 'ghqo' and 'gftf' bytes into the transform
  uint32_t parameters;
};

const ZOLShaderFormInfo& ShaderFormInfo(ZOLShaderForm form);

// prefix followed by the id printed unsigned (a '-' has no place in a shading-language name).
void WriteShaderFunctionName(const char* prefix, uint32_t id, char* name);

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

// GetShaderStrings of a form: the text, and 1 as the count.
void ShaderFormStrings(ZOLGlobals* context, ZOLShaderForm form, uint32_t language,
                       const char* functionName, ZOLString** out, uint32_t* count);

}  // namespace zol
