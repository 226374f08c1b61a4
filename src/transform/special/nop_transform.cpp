#include "transform/special/nop_transform.h"

#include "core/exception.h"
#include "core/globals.h"
#include "optimized/shader_services.h"

namespace zol {

ZOLNOPTransform::ZOLNOPTransform(ZOLGlobals* context, uint32_t kind, uint32_t space, uint8_t flat)
    : ZOLTransform(context, nullptr, kind, space, kind == kGamutTest ? FourCC("GRAY") : space, flat,
                   kind == kGamutTest ? 0 : flat, 0) {}

ZOLNOPTransform* ZOLNOPTransform::Create(ZOLGlobals* context, uint32_t kind, uint32_t space,
                                         uint8_t flat) {
  return new (&context->MemoryProcs()) ZOLNOPTransform(context, kind, space, flat);
}

void ZOLNOPTransform::GetShaderFunctionName(uint32_t, uint32_t id, char* name, uint8_t,
                                            uint8_t) {
  WriteShaderFunctionName("ZOLNOP", id, name);
}

uint32_t ZOLNOPTransform::GetShaderFamily() { return FourCC("null"); }

void ZOLNOPTransform::GetShaderStrings(uint32_t language, const char* functionName,
                                       ZOLString** out, uint32_t* count) {
  if (!out || !count) Throw(kErrParm);
  *out = MakeNOPShaderText(Owner(), language, functionName);
  *count = 1;
}

uint32_t ZOLNOPTransform::GetShaderNumParameters(uint32_t) { return 0; }

// No index is one of its parameters.
uint32_t ZOLNOPTransform::GetShaderParameterDataSize(uint32_t, uint32_t) { Throw(kErrParm); }

void ZOLNOPTransform::GetShaderParameter(uint32_t, const char*, uint32_t, ZOLShaderParameter*) {
  Throw(kErrParm);
}

}  // namespace zol
