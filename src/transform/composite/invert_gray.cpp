#include "transform/composite/invert_gray.h"

#include "core/globals.h"

namespace zol {

ZOLInvertGrayTransform::ZOLInvertGrayTransform(ZOLGlobals* context)
    : ZOLTransform(context, nullptr, kColorTransform, FourCC("GRAY"), FourCC("GRAY"), 0, 0, 0) {}

ZOLInvertGrayTransform* ZOLInvertGrayTransform::Create(ZOLGlobals* context) {
  return new (&context->MemoryProcs()) ZOLInvertGrayTransform(context);
}

void ZOLInvertGrayTransform::ApplyNative(const void* source, void* destination, uint32_t count,
                                         uint32_t, uint32_t) {
  // Word by word, so the same buffer may be both source and destination.
  const uint16_t* in = static_cast<const uint16_t*>(source);
  uint16_t* out = static_cast<uint16_t*>(destination);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = in[i];
    out[i] = uint16_t(32768 - (v < 32768 ? v : 32768));
  }
}

}  // namespace zol
