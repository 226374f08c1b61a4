// What the transform engine's own transforms (the no-op, the HDR toning step) need of the shader
// export to describe themselves as shaders: function and parameter names, their texts, and the
// fields of a texture record (src/optimized/shader_texts.cpp and shader_textures.cpp).
#pragma once
#include <cstdint>

#include "zol/zol_tone.h"

namespace zol {

class ZOLGlobals;
class ZOLString;
struct ZOLShaderParameter;

// prefix followed by the id printed unsigned (a '-' has no place in a shading-language name).
void WriteShaderFunctionName(const char* prefix, uint32_t id, char* name);

// The name string of a parameter: the function name and the suffix; 'strO' when they do not
// fit 64 bytes, 'parm' for a missing name.
ZOLString* MakeShaderParameterName(ZOLGlobals* context, const char* functionName,
                                   const char* suffix);

// The function of the no-op transform, which leaves the colour as it is: GLSL, Cg or HLSL, empty
// for another language. 'parm' for a missing name, 'strO' for one that does not fit 64 bytes.
ZOLString* MakeNOPShaderText(ZOLGlobals* context, uint32_t language, const char* functionName);

// The GLSL function of the HDR toning step for its (clamped) tone record, its numbers written
// as "%.6f" would write them in the C locale, whatever the process locale is. The 'curv' mode
// reads the texture named functionName "Curves"; a mode other than the three has an empty body.
ZOLString* MakeHDRToningShaderText(ZOLGlobals* context, const ZOLToneParameters& tone,
                                   const char* functionName);

// The GL texture fields of a record: component type 0, 1, 2 = u8, u16, float.
void FillTexture3DParameter(ZOLShaderParameter* record, uint32_t width, uint32_t height,
                            uint32_t depth, uint32_t componentType, uint8_t linear,
                            uint32_t internalFormat);
void FillTexture1DParameter(ZOLShaderParameter* record, uint32_t width, uint32_t componentType,
                            uint8_t linear, uint32_t internalFormat);

}  // namespace zol
