#include "transform/special/nop_transform.h"

#include "core/globals.h"

namespace zol {

ZOLNOPTransform::ZOLNOPTransform(ZOLGlobals* context, uint32_t kind, uint32_t space, uint8_t flat)
    : ZOLTransform(context, nullptr, kind, space, kind == kGamutTest ? FourCC("GRAY") : space, flat,
                   kind == kGamutTest ? 0 : flat, 0) {}

ZOLNOPTransform* ZOLNOPTransform::Create(ZOLGlobals* context, uint32_t kind, uint32_t space,
                                         uint8_t flat) {
  return new (&context->MemoryProcs()) ZOLNOPTransform(context, kind, space, flat);
}

}  // namespace zol
