// Small transforms made from parameters rather than profiles: a constant white, an XYZ
// compression toward the neutral of each colour's Y, and the extraction or masking of CMYK
// channels.
#pragma once
#include <cstdint>

#include "transform/transform.h"

namespace zol {

// Writes paper white ('PXYZ' 1, 1, 1) to every destination pixel; it has no input.
class ZOLNullWhiteXYZ : public ZOLTransform {
 public:
  static ZOLNullWhiteXYZ* Create(ZOLGlobals* context);
  explicit ZOLNullWhiteXYZ(ZOLGlobals* context);
  void ApplyPacked(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
};

// Pulls X and Z toward Y by a factor in 1/4096 (4096 keeps the colour, 0 gives its gray).
class ZOLCompressXYZ : public ZOLTransform {
 public:
  // A factor that rounds to 4096 gives a no-op instead. One reference.
  static ZOLTransform* Create(ZOLGlobals* context, double factor);
  ZOLCompressXYZ(ZOLGlobals* context, uint32_t factor);
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  bool GetMatrixXYZtoXYZ(int32_t matrix[9]) override;
  uint32_t Factor() const { return factor_; }

 private:
  uint32_t factor_;
};

// One CMYK channel (mask 1, 2, 4 or 8) as a 15-bit gray.
class ZOLExtractCMYK : public ZOLTransform {
 public:
  static ZOLExtractCMYK* Create(ZOLGlobals* context, uint32_t mask);
  ZOLExtractCMYK(ZOLGlobals* context, uint32_t mask);
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;

 private:
  uint32_t mask_;
};

// Keeps the 8-bit CMYK channels in the mask and sets the others to 255.
class ZOLSubsetCMYK : public ZOLTransform {
 public:
  static ZOLSubsetCMYK* Create(ZOLGlobals* context, uint32_t mask);
  ZOLSubsetCMYK(ZOLGlobals* context, uint32_t mask);
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;

 private:
  uint32_t mask_;
};

}  // namespace zol
