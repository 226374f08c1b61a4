// The forms without grids: 256-entry tables for gray sources (applied inline), the three
// matrix-and-curve forms over their copied records, and the closed-form Lab to XYZ.
#include <cstring>

#include "optimized/optimized_transforms.h"

namespace zol {

namespace {

template <class Fn, class... Args>
void CallKernel(int s, Args... args) {
  gKernelTable.Get<Fn>(s)(args...);
}

}  // namespace

// ---- gray sources ---------------------------------------------------------------------------

ZOLOptimizedGrayToGray::ZOLOptimizedGrayToGray(ZOLGlobals* context)
    : ZOLTransform(context, nullptr, kColorTransform, optimized::kGray, optimized::kGray, 0, 0, 1) {
}

void ZOLOptimizedGrayToGray::ApplyNative(const void* source, void* destination, uint32_t count,
                                         uint32_t, uint32_t) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  for (uint32_t i = 0; i < count; ++i) d[i] = table_[s[i]];
}

namespace {

// The spaces whose 8-bit native packing is four bytes a pixel.
uint32_t CheckedGray32Destination(uint32_t space) {
  switch (space) {
    case FourCC("3CLR"):
    case FourCC("4CLR"):
    case FourCC("CMYK"):
    case FourCC("Lab "):
    case FourCC("RGB "):
    case FourCC("YCbr"):
      return space;
    default:
      Throw(kErrParm);
  }
}

}  // namespace

ZOLOptimizedGrayTo32::ZOLOptimizedGrayTo32(ZOLGlobals* context, uint32_t destinationSpace)
    : ZOLTransform(context, nullptr, kColorTransform, optimized::kGray,
                   CheckedGray32Destination(destinationSpace), 0, 0, 1) {}

void ZOLOptimizedGrayTo32::ApplyNative(const void* source, void* destination, uint32_t count,
                                       uint32_t, uint32_t) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  for (uint32_t i = 0; i < count; ++i, d += 4) std::memcpy(d, table_[s[i]], 4);
}

ZOLOptimizedGrayToXYZ::ZOLOptimizedGrayToXYZ(ZOLGlobals* context, uint8_t destinationFlat)
    : ZOLTransform(context, nullptr, kColorTransform, optimized::kGray, optimized::kXYZ, 0,
                   destinationFlat, 1) {}

void ZOLOptimizedGrayToXYZ::ApplyNative(const void* source, void* destination, uint32_t count,
                                        uint32_t, uint32_t) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  for (uint32_t i = 0; i < count; ++i, d += 8) std::memcpy(d, table_[s[i]], 8);
}

// ---- matrix and curves ------------------------------------------------------------------------

ZOLOptimizedMatrixRGBtoRGB::ZOLOptimizedMatrixRGBtoRGB(ZOLGlobals* context,
                                                       const ZOLMatrixShaperRGBtoRGB& record)
    : ZOLTransform(context, nullptr, kColorTransform, optimized::kRGB, optimized::kRGB, 0, 0, 1),
      record_(record) {}

void ZOLOptimizedMatrixRGBtoRGB::ApplyNative(const void* source, void* destination, uint32_t count,
                                             uint32_t, uint32_t) {
  CallKernel<ZOLOptimizedKernelFn>(slot::ApplyMatrixRGBtoRGB, source, destination, count,
                                   static_cast<const void*>(&record_));
}

ZOLOptimizedMatrixRGBtoXYZ::ZOLOptimizedMatrixRGBtoXYZ(ZOLGlobals* context,
                                                       const ZOLMatrixShaperRGBtoXYZ& record,
                                                       uint8_t destinationFlat)
    : ZOLTransform(context, nullptr, kColorTransform, optimized::kRGB, optimized::kXYZ, 0,
                   destinationFlat, 1),
      record_(record) {}

void ZOLOptimizedMatrixRGBtoXYZ::ApplyNative(const void* source, void* destination, uint32_t count,
                                             uint32_t, uint32_t) {
  CallKernel<ZOLOptimizedKernelFn>(slot::ApplyMatrixRGBtoXYZ, source, destination, count,
                                   static_cast<const void*>(&record_));
}

ZOLOptimizedXYZtoMatrixRGB::ZOLOptimizedXYZtoMatrixRGB(ZOLGlobals* context,
                                                       const ZOLMatrixShaperXYZtoRGB& record,
                                                       uint8_t sourceFlat)
    : ZOLTransform(context, nullptr, kColorTransform, optimized::kXYZ, optimized::kRGB, sourceFlat,
                   0, 1),
      record_(record) {}

void ZOLOptimizedXYZtoMatrixRGB::ApplyNative(const void* source, void* destination, uint32_t count,
                                             uint32_t, uint32_t) {
  CallKernel<ZOLOptimizedKernelFn>(slot::ApplyXYZtoMatrixRGB, source, destination, count,
                                   static_cast<const void*>(&record_));
}

// ---- closed-form Lab to XYZ -------------------------------------------------------------------

ZOLStandardLabToXYZ::ZOLStandardLabToXYZ(ZOLGlobals* context)
    : ZOLTransform(context, nullptr, kColorTransform, optimized::kLab, optimized::kXYZ, 0, 1, 1) {}

void ZOLStandardLabToXYZ::ApplyNative(const void* source, void* destination, uint32_t count,
                                      uint32_t, uint32_t) {
  CallKernel<ZOLStandardLabToXYZFn>(slot::ApplyStandardLabToXYZ, source, destination, count);
}

}  // namespace zol
