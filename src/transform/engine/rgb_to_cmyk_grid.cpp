// The RGB to CMYK gray-to-K grid: RGB neutrals print with black ink only, matched in lightness
// to the CMYK profile's own black ramp, and the colours around the neutral axis are bent toward
// it with the black shift of black preservation.
#include <algorithm>
#include <cmath>

#include "core/exception.h"
#include "core/globals.h"
#include "core/memory.h"
#include "kernels/packing_table.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "transform/engine/black_preservation.h"
#include "transform/engine/engine_create.h"
#include "transform/engine/engine_transform.h"
#include "transform/readers/step_builders.h"
#include "transform/transform_services.h"

namespace zol {

namespace {

constexpr uint32_t kPoints = 33;  // grid points per RGB channel, 1024 apart in 15 bits
constexpr uint32_t kNodes = kPoints * kPoints * kPoints;
constexpr uint32_t kRampSteps = 256;

uint32_t NodeIndex(uint32_t r, uint32_t g, uint32_t b) { return (r * kPoints + g) * kPoints + b; }

// The black ink (16-bit, 65535 full) whose measured Y on the black ramp KY (full black first)
// is Y; beyond the ends, full black or no ink.
uint16_t BlackForLuminance(uint16_t y, const uint16_t* ky) {
  if (y < ky[0]) return 65535;
  for (uint32_t j = 0; j + 1 < kRampSteps; ++j) {
    if (y == ky[j]) return uint16_t((255 - j) * 65535 / 255);
    // The walk reaches j only with y above ky[j], so this segment rises.
    if (y < ky[j + 1]) {
      const float within = float(y - ky[j]) / float(ky[j + 1] - ky[j]);
      return uint16_t(std::trunc((float(255 - j) - within) * 65535.0f / 255.0f));
    }
  }
  return 0;
}

ZOLInks InksOf(const uint16_t* v) {
  return ZOLInks{float(v[0]) / 65535.0f, float(v[1]) / 65535.0f, float(v[2]) / 65535.0f,
                 float(v[3]) / 65535.0f};
}

}  // namespace

void ScaleXYZTowardWhite(uint16_t* pxyz, uint32_t count, double s) {
  for (uint32_t i = 0; i < count; ++i)
    for (int c = 1; c <= 3; ++c) {
      // With s above 1 the darkest values fall below 0 and those above 1.0 past 2.0: they stop
      // at the ends of the encoding instead of wrapping round.
      const double v = std::trunc(32768.0 - (32768.0 - pxyz[4 * i + c]) * s);
      pxyz[4 * i + c] = uint16_t(std::clamp(v, 0.0, 65535.0));
    }
}

ZOLTransform* BuildRGBToCMYKByGrid(ZOLTransform* plainTransform, ZOLProfile* source,
                                   ZOLProfile* destination, uint32_t intentWord) {
  if (source->Header().colorSpace != FourCC("RGB ") ||
      destination->Header().colorSpace != FourCC("CMYK")) {
    plainTransform->AddRef();
    return plainTransform;
  }
  auto* plain = static_cast<ZOLEngineTransform*>(plainTransform);
  ZOLGlobals* context = source->Owner();
  const uint32_t destinationIntent =
      (intentWord & kSplitIntentBit) ? (intentWord >> 8) & 7 : intentWord & 7;

  ZOLTransformRef holder(ZOLEngineTransform::New(context, FourCC("RGB "), FourCC("CMYK"), 0, 0, 0));
  auto* t = static_cast<ZOLEngineTransform*>(holder.get());
  const EngineTransformKey& from = plain->Key();
  EngineTransformKey& key = t->Key();
  key.absoluteWhiteDiffers = from.absoluteWhiteDiffers;
  std::copy(from.sourceMediaWhite, from.sourceMediaWhite + 3, key.sourceMediaWhite);
  std::copy(from.destinationMediaWhite, from.destinationMediaWhite + 3, key.destinationMediaWhite);
  key.blackPointsDiffer = from.blackPointsDiffer;
  key.sourceBlackL = from.sourceBlackL;
  key.destinationBlackL = from.destinationBlackL;
  key.overRange = from.overRange;
  key.runLength = from.runLength;
  key.neutralBlack = key.preserveBlack = key.preserveAll = 0;
  key.grayToK = 1;
  // The profile keys stay 0 and the float and scene flags 1: no search matches this grid.

  ZOLProfileRef flat(MakeBuiltInFlatXYZProfile(context));
  if (!flat) Throw(kErrUPrC);
  ZOLTempBuffer buffer(context, uint64_t(kNodes) * 4 * sizeof(uint16_t));
  uint16_t* grid = reinterpret_cast<uint16_t*>(buffer.data());
  for (uint32_t r = 0; r < kPoints; ++r)
    for (uint32_t g = 0; g < kPoints; ++g)
      for (uint32_t b = 0; b < kPoints; ++b) {
        uint16_t* px = grid + 4 * NodeIndex(r, g, b);
        px[0] = 0;
        px[1] = uint16_t(r * 1024);
        px[2] = uint16_t(g * 1024);
        px[3] = uint16_t(b * 1024);
      }
  {
    ZOLTransformRef toXYZ(BuildColorTransform(source, flat.get(), intentWord, {}, 0, 0, 0));
    toXYZ->ConvertPacked(grid, grid, kNodes, packing::kPRGB, packing::kPXYZ, 0);
  }

  // The destination's black ramp, full black first, read with the destination's own intent.
  uint16_t ky[kRampSteps];
  {
    ZOLTransformBuildOptions runLength;
    runLength.rle = 1;
    ZOLTransformRef toXYZ(
        BuildColorTransform(destination, flat.get(), destinationIntent, runLength, 0, 0, 0));
    uint16_t ramp[kRampSteps][4], xyz[kRampSteps][4];
    for (uint32_t k = 0; k < kRampSteps; ++k) {
      ramp[k][0] = ramp[k][1] = ramp[k][2] = 32768;
      ramp[k][3] = uint16_t(std::trunc(k * 32768.0 / 255.0 + 0.5));
    }
    toXYZ->ConvertPacked(ramp, xyz, kRampSteps, packing::kCMYK, packing::kPXYZ, 0);
    for (uint32_t k = 0; k < kRampSteps; ++k) ky[k] = xyz[k][2];
  }
  // Black ink that does not darken the paper has nothing to match.
  if (ky[0] >= ky[kRampSteps - 1]) {
    plainTransform->AddRef();
    return plainTransform;
  }

  // Scale the RGB black onto the ink's black, keeping white. An RGB black at or above white
  // leaves no range to scale from.
  const double divisor = 1.0 - grid[2] / 32768.0;
  if (!(divisor > 0.0)) {
    plainTransform->AddRef();
    return plainTransform;
  }
  ScaleXYZTowardWhite(grid, kNodes, (1.0 - ky[0] / 32768.0) / divisor);
  uint16_t axisY[kPoints];
  for (uint32_t i = 0; i < kPoints; ++i) axisY[i] = grid[4 * NodeIndex(i, i, i) + 2];

  {
    ZOLTransformBuildOptions runLength;
    runLength.rle = 1;
    ZOLTransformRef toCMYK(
        BuildColorTransform(flat.get(), destination, intentWord, runLength, 0, 0, 0));
    toCMYK->ConvertPacked(grid, grid, kNodes, packing::kPXYZ, packing::kCMYK, 0);
  }
  for (uint32_t i = 0; i < 4 * kNodes; ++i) {
    const uint32_t v = std::min<uint32_t>(grid[i], 32768);
    grid[i] = uint16_t(65535 - ((v * 65535) >> 15));
  }

  // The neutral axis: black ink only, with the saved plain inks as the shift's reference.
  uint16_t axisPlain[kPoints][4];
  uint16_t axisBlack[kPoints];
  for (uint32_t i = 0; i < kPoints; ++i) {
    uint16_t* px = grid + 4 * NodeIndex(i, i, i);
    std::copy(px, px + 4, axisPlain[i]);
    axisBlack[i] = BlackForLuminance(axisY[i], ky);
    px[0] = px[1] = px[2] = 0;
    px[3] = axisBlack[i];
  }

  // How far from the axis yellow saturates sets how quickly the shift fades with chroma.
  float chroma = 1.0f;
  for (uint32_t k = 0; k <= 16; ++k) {
    const uint16_t yellow = grid[4 * NodeIndex(16 + k, 16 + k, 16 - k) + 2];
    if (yellow >= 58981) {
      chroma = (float(yellow) / 65535.0f) / (float(2 * k) / 32.0f);
      break;
    }
  }

  for (uint32_t r = 0; r < kPoints; ++r)
    for (uint32_t g = 0; g < kPoints; ++g)
      for (uint32_t b = 0; b < kPoints; ++b) {
        if (r == g && g == b) continue;
        const uint32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
        uint16_t* px = grid + 4 * NodeIndex(r, g, b);
        const ZOLInks out = PreserveBlackShift(
            InksOf(px), float(mx - mn) / 32.0f * chroma, InksOf(axisPlain[mx]),
            ZOLInks{0, 0, 0, float(axisBlack[mx]) / 65535.0f});
        const float inks[4] = {out.c, out.m, out.y, out.k};
        for (int c = 0; c < 4; ++c)
          px[c] = uint16_t(std::trunc(std::clamp(inks[c], 0.0f, 1.0f) * 65535.0f));
      }

  const uint32_t points[3] = {kPoints, kPoints, kPoints};
  AppendStep(t->Chain(), MakeGridTableStep(context, grid, points, FourCC("RGB "), FourCC("CMYK")));
  t->Compile();
  t->SaveStepData();
  return holder.Detach();
}

}  // namespace zol
