// 15-bit gray turned over (32768 - v), used around gray profiles whose lightness falls.
#pragma once
#include "transform/transform.h"

namespace zol {

class ZOLInvertGrayTransform : public ZOLTransform {
 public:
  // One reference; 'G15K' in and out.
  static ZOLInvertGrayTransform* Create(ZOLGlobals* context);

  explicit ZOLInvertGrayTransform(ZOLGlobals* context);
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
};

}  // namespace zol
