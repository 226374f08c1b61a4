#include "transform/special/mixer_transforms.h"

#include <cmath>
#include <cstring>

#include "core/exception.h"
#include "core/globals.h"
#include "kernels/kernel_table.h"
#include "kernels/mixer_kernels.h"
#include "kernels/packing_table.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "transform/transform_services.h"
#include "zol/zol_pixels.h"

namespace zol {

namespace {
constexpr uint32_t kGraySpace = FourCC("GRAY");
constexpr uint32_t kXYZ = FourCC("XYZ ");

// Callers pass strengths in 0..1, so the result fits 0..32768.
uint16_t Strength15(double strength) { return uint16_t(std::round(strength * 32768.0)); }
}  // namespace

// ---- alpha ----

ZOLAlphaMixerXYZ::ZOLAlphaMixerXYZ(ZOLGlobals* context, const uint64_t* colour, double alpha)
    : ZOLTransform(context, nullptr, kMixer, kGraySpace, kXYZ, 0, 1, 1), colour_(*colour) {
  for (int i = 0; i < 256; ++i)
    ramp_[i] = uint16_t(32768 - std::lround((255 - i) * alpha * 128.50196078431372));
}

ZOLAlphaMixerXYZ* ZOLAlphaMixerXYZ::Create(ZOLGlobals* context, const uint64_t* colour,
                                           double alpha) {
  return new (&context->MemoryProcs()) ZOLAlphaMixerXYZ(context, colour, alpha);
}

void ZOLAlphaMixerXYZ::ApplyNative(const void* source, void* destination, uint32_t count,
                                   uint32_t, uint32_t) {
  gKernelTable.Get<AlphaMixerKernel>(slot::ApplyAlphaMixer)(
      static_cast<const uint8_t*>(source), static_cast<uint16_t*>(destination), count,
      reinterpret_cast<const uint16_t*>(&colour_), ramp_);
}

// ---- checkerboard ----

ZOLCheckerMixerXYZ::ZOLCheckerMixerXYZ(ZOLGlobals* context, uint32_t squareSize,
                                       const uint64_t* colour1, const uint64_t* colour2)
    : ZOLTransform(context, nullptr, kMixer, kGraySpace, kXYZ, 0, 1, 1),
      squareSize_(squareSize),
      colour1_(*colour1),
      colour2_(*colour2) {}

ZOLCheckerMixerXYZ* ZOLCheckerMixerXYZ::Create(ZOLGlobals* context, uint32_t squareSize,
                                               const uint64_t* colour1, const uint64_t* colour2) {
  return new (&context->MemoryProcs()) ZOLCheckerMixerXYZ(context, squareSize, colour1, colour2);
}

void ZOLCheckerMixerXYZ::ApplyRegion(const ZOLBufferDescriptor& source,
                                     const ZOLBufferDescriptor& destination, uint32_t rows,
                                     uint32_t columns) {
  // The square size is a power of two: its bit of row ^ column picks the colour.
  gKernelTable.Get<CheckerMixerKernel>(slot::ApplyCheckerMixer)(
      reinterpret_cast<const uint8_t*>(source.channel[0].address),
      reinterpret_cast<uint16_t*>(destination.channel[0].address), int32_t(rows),
      int32_t(columns), int32_t(destination.originRow), int32_t(destination.originColumn),
      squareSize_, &colour1_, &colour2_);
}

// ---- tint ----

ZOLTintMixerXYZ::ZOLTintMixerXYZ(ZOLGlobals* context, const uint64_t* ramp, double strength)
    : ZOLTransform(context, nullptr, kMixer, kGraySpace, kXYZ, 0, 1, 0),
      strength_(Strength15(strength)) {
  nativeSource_[0] = FourCC("g8k0");
  uint16_t copy[256 * 4];
  std::memcpy(copy, ramp, sizeof(copy));
  BuildTintMixerTable(copy, strength_, table_);
}

ZOLTintMixerXYZ* ZOLTintMixerXYZ::Create(ZOLGlobals* context, const uint64_t* ramp,
                                         double strength) {
  return new (&context->MemoryProcs()) ZOLTintMixerXYZ(context, ramp, strength);
}

void ZOLTintMixerXYZ::ApplyNative(const void* source, void* destination, uint32_t count,
                                  uint32_t, uint32_t) {
  gKernelTable.Get<TintMixerKernel>(slot::ApplyTintMixer)(static_cast<const uint8_t*>(source),
                                                          static_cast<uint16_t*>(destination),
                                                          count, table_, strength_);
}

// ---- spot ----

bool ZOLSpotMixerXYZ::BuildCoverage(const uint16_t* y, uint16_t coverage[256]) {
  const int64_t y0 = y[0], y255 = y[255];
  if (y255 <= y0) return false;
  const int64_t range = y255 - y0;
  for (int i = 0; i < 256; ++i) {
    const int64_t v = y[i];
    coverage[i] = v <= y0     ? 0
                  : v >= y255 ? 32768
                              : uint16_t((((v - y0) << 15) + range / 2) / range);
  }
  return true;
}

ZOLSpotMixerXYZ::ZOLSpotMixerXYZ(ZOLGlobals* context, const uint64_t* colour, double strength,
                                 const uint16_t* coverage)
    : ZOLTransform(context, nullptr, kMixer, kGraySpace, kXYZ, 0, 1, 0),
      colour_(*colour),
      strength_(Strength15(strength)) {
  nativeSource_[1] = packing::kG8K0;
  std::memcpy(coverage_, coverage, sizeof(coverage_));
}

ZOLSpotMixerXYZ* ZOLSpotMixerXYZ::Create(ZOLGlobals* context, const uint64_t* colour,
                                         double strength, ZOLProfile* profile) {
  ZOLRef<ZOLProfile> flat(MakeBuiltInFlatXYZProfile(context));
  ZOLTransformBuildOptions options;
  options.rle = 1;
  ZOLTransformRef t(BuildColorTransform(profile, flat.get(), 1, options, 0, 0, kColorTransform));
  uint8_t gray[256];
  for (int i = 0; i < 256; ++i) gray[i] = uint8_t(i);
  uint16_t xyz[256 * 4];
  t->ConvertPacked(gray, xyz, 256, packing::kG8K0, packing::kPXYZ, 0);
  uint16_t y[256], coverage[256];
  for (int i = 0; i < 256; ++i) y[i] = xyz[4 * i + 2];
  if (!BuildCoverage(y, coverage)) Throw(kErrBPro);
  return new (&context->MemoryProcs()) ZOLSpotMixerXYZ(context, colour, strength, coverage);
}

void ZOLSpotMixerXYZ::ApplyPacked(const void* source, void* destination, uint32_t count,
                                  uint32_t sourcePacking, uint32_t) {
  const uint16_t* colour = reinterpret_cast<const uint16_t*>(&colour_);
  uint16_t* pixels = static_cast<uint16_t*>(destination);
  if (sourcePacking == packing::kG8K0)
    gKernelTable.Get<SpotMixer8Kernel>(slot::ApplySpotMixer8)(
        static_cast<const uint8_t*>(source), pixels, count, colour, strength_, coverage_);
  else
    gKernelTable.Get<SpotMixer15Kernel>(slot::ApplySpotMixer15)(
        static_cast<const uint16_t*>(source), pixels, count, colour, strength_, coverage_);
}

}  // namespace zol
