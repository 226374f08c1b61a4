#include "optimized/shader_procs.h"

#include "core/exception.h"
#include "core/hosted_object.h"
#include "core/startup.h"
#include "optimized/shader_object.h"
#include "zol/zol_shader.h"

using namespace zol;

namespace {

ZOLShader* FindShader(void* instance) {
  auto* object = static_cast<ZOLHostedObject*>(FindHostedObject(instance, kShaderImplName));
  auto* shader = dynamic_cast<ZOLShader*>(object);
  if (!shader) Throw(kErrParm);
  return shader;
}

}  // namespace

extern "C" {

YUXErrorHandle ZOL_NewShader(uint32_t language, void* transform, const ZOLOptionList* options,
                             void** out) {
  return ObjectFrame([&] {
    if (!out) Throw(kErrParm);
    *out = nullptr;
    // A failed construction gives the block back to the host before its error passes on.
    auto* shader =
        new ZOLShader(GlobalEngine(), language, static_cast<ZOLTransform*>(transform), options);
    *out = WrapShader(shader);
  });
}

YUXErrorHandle ZOL_ShaderFamily(void* instance, uint32_t* out) {
  return ObjectFrame([&] {
    if (!out) Throw(kErrParm);
    *out = 0xFFFFFFFFu;
    *out = FindShader(instance)->Family();
  });
}

YUXErrorHandle ZOL_ShaderStrings(void* instance, ZOLString** outName, ZOLString** outSource,
                                 uint32_t* outCount) {
  return ObjectFrame([&] {
    if (outName) *outName = nullptr;
    FindShader(instance)->Strings(outName, outSource, outCount);
  });
}

YUXErrorHandle ZOL_ShaderNumParameters(void* instance, uint32_t* out) {
  return ObjectFrame([&] {
    if (!out) Throw(kErrParm);
    *out = 0;
    *out = FindShader(instance)->NumParameters();
  });
}

YUXErrorHandle ZOL_ShaderParameter(void* instance, uint32_t index, void* record) {
  return ObjectFrame([&] {
    FindShader(instance)->ParameterData(index, static_cast<ZOLShaderParameter*>(record));
  });
}

YUXErrorHandle ZOL_ShaderCopyData(void* instance, uint32_t index, void* destination,
                                  uint32_t* size) {
  return ObjectFrame([&] { FindShader(instance)->CopyData(index, destination, size); });
}

}  // extern "C"
