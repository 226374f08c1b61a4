// The procedures of "ZOLShaderInterface": each finds the shader from its container instance and
// answers 0 or a host error handle that the host owns.
#pragma once
#include <cstdint>

#include "yux/yux_abi.h"
#include "zol/zol.h"

namespace zol {
class ZOLString;
}

extern "C" {

YUXErrorHandle ZOL_NewShader(uint32_t language, void* transform, const ZOLOptionList* options,
                             void** out);
YUXErrorHandle ZOL_ShaderFamily(void* instance, uint32_t* out);
YUXErrorHandle ZOL_ShaderStrings(void* instance, zol::ZOLString** outName,
                                 zol::ZOLString** outSource, uint32_t* outCount);
YUXErrorHandle ZOL_ShaderNumParameters(void* instance, uint32_t* out);
YUXErrorHandle ZOL_ShaderParameter(void* instance, uint32_t index, void* record);
YUXErrorHandle ZOL_ShaderCopyData(void* instance, uint32_t index, void* destination,
                                  uint32_t* size);

}  // extern "C"
