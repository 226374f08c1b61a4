#include "transform/special/parameter_transforms.h"

#include <cmath>
#include <cstring>

#include "core/exception.h"
#include "core/globals.h"
#include "kernels/memory_kernels.h"
#include "kernels/packing_table.h"
#include "transform/special/nop_transform.h"

namespace zol {

namespace {
constexpr uint32_t kXYZ = FourCC("XYZ ");
constexpr uint32_t kCMYKSpace = FourCC("CMYK");
constexpr uint32_t kGraySpace = FourCC("GRAY");

uint16_t Clamp16(int64_t v) { return uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v); }
}  // namespace

// ---- null white ----

ZOLNullWhiteXYZ::ZOLNullWhiteXYZ(ZOLGlobals* context)
    : ZOLTransform(context, nullptr, kColorTransform, 0, kXYZ, 0, 1, 0) {}

ZOLNullWhiteXYZ* ZOLNullWhiteXYZ::Create(ZOLGlobals* context) {
  return new (&context->MemoryProcs()) ZOLNullWhiteXYZ(context);
}

void ZOLNullWhiteXYZ::ApplyPacked(const void*, void* destination, uint32_t count, uint32_t,
                                  uint32_t) {
  static const uint16_t kWhite[4] = {0, 0x8000, 0x8000, 0x8000};
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (uint32_t i = 0; i < count; ++i) std::memcpy(d + 8 * size_t(i), kWhite, 8);
}

// ---- compression ----

ZOLCompressXYZ::ZOLCompressXYZ(ZOLGlobals* context, uint32_t factor)
    : ZOLTransform(context, nullptr, kColorTransform, kXYZ, kXYZ, 1, 1, 0), factor_(factor) {}

ZOLTransform* ZOLCompressXYZ::Create(ZOLGlobals* context, double factor) {
  // std::round rounds half away from zero; NaN compares false everywhere and ends at 0.
  const double r = std::round(factor * 4096.0);
  const uint32_t f = r >= 32768.0 ? 32768u : r > 0.0 ? uint32_t(r) : 0u;
  if (f == 4096) return ZOLNOPTransform::Create(context, kColorTransform, kXYZ, 1);
  return new (&context->MemoryProcs()) ZOLCompressXYZ(context, f);
}

void ZOLCompressXYZ::ApplyNative(const void* source, void* destination, uint32_t count, uint32_t,
                                 uint32_t) {
  const uint64_t bytes = uint64_t(count) * 8;
  if (source != destination && CallCopyChecked(source, destination, bytes, bytes) != 0)
    Throw(kErrParm);
  uint16_t* p = static_cast<uint16_t*>(destination);
  const int64_t f = factor_;
  for (uint32_t i = 0; i < count; ++i, p += 4) {
    const int64_t y = p[2];
    p[1] = Clamp16(y + (((int64_t(p[1]) - y) * f + 2048) >> 12));
    p[3] = Clamp16(y + (((int64_t(p[3]) - y) * f + 2048) >> 12));
  }
}

bool ZOLCompressXYZ::GetMatrixXYZtoXYZ(int32_t matrix[9]) {
  const int32_t a = int32_t(16 * factor_);
  const int32_t m[9] = {a, 65536 - a, 0, 0, 65536, 0, 0, 65536 - a, a};
  std::memcpy(matrix, m, sizeof(m));
  return true;
}

// ---- channel extraction and subset ----

ZOLExtractCMYK::ZOLExtractCMYK(ZOLGlobals* context, uint32_t mask)
    : ZOLTransform(context, nullptr, kColorTransform, kCMYKSpace, kGraySpace, 0, 0, 0),
      mask_(mask) {}

ZOLExtractCMYK* ZOLExtractCMYK::Create(ZOLGlobals* context, uint32_t mask) {
  return new (&context->MemoryProcs()) ZOLExtractCMYK(context, mask);
}

void ZOLExtractCMYK::ApplyNative(const void* source, void* destination, uint32_t count, uint32_t,
                                 uint32_t) {
  int word;
  switch (mask_) {
    case 1: word = 0; break;
    case 2: word = 1; break;
    case 4: word = 2; break;
    case 8: word = 3; break;
    default: Throw(kErrGen);
  }
  const uint16_t* s = static_cast<const uint16_t*>(source);
  uint16_t* d = static_cast<uint16_t*>(destination);
  for (uint32_t i = 0; i < count; ++i) d[i] = s[4 * size_t(i) + word];
}

ZOLSubsetCMYK::ZOLSubsetCMYK(ZOLGlobals* context, uint32_t mask)
    : ZOLTransform(context, nullptr, kColorTransform, kCMYKSpace, kCMYKSpace, 0, 0, 1),
      mask_(mask) {}

ZOLSubsetCMYK* ZOLSubsetCMYK::Create(ZOLGlobals* context, uint32_t mask) {
  return new (&context->MemoryProcs()) ZOLSubsetCMYK(context, mask);
}

void ZOLSubsetCMYK::ApplyNative(const void* source, void* destination, uint32_t count, uint32_t,
                                uint32_t) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < size_t(count) * 4; ++i) d[i] = (mask_ >> (i & 3)) & 1 ? s[i] : 255;
}

}  // namespace zol
