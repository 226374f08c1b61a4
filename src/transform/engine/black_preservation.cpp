#include "transform/engine/black_preservation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/exception.h"
#include "core/globals.h"
#include "core/memory.h"
#include "kernels/packing_table.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "transform/chain/pcs_glue.h"
#include "transform/chain/profile_chain.h"
#include "transform/engine/engine_create.h"
#include "transform/engine/engine_transform.h"
#include "transform/readers/step_builders.h"
#include "transform/transform_services.h"

namespace zol {

namespace {

constexpr uint32_t kLevels = 16;              // grid points per ink
constexpr uint32_t kSourceSteps = kLevels;    // source ramp steps
constexpr uint32_t kDestinationSteps = 256;   // destination ramp steps
constexpr uint32_t kNodes = kLevels * kLevels * kLevels * kLevels;
constexpr uint16_t kNoInk = 32768;            // 15-bit 'CMYK': 32768 no ink, 0 full ink

// Step i of an n-step ramp carries ink 1 - i / (n - 1).
uint16_t RampPacked(uint32_t i, uint32_t n) {
  return uint16_t(std::trunc(double(i) * 32768.0 / double(n - 1) + 0.5));
}

float& Ink(ZOLInks& p, int c) {
  switch (c) {
    case 0: return p.c;
    case 1: return p.m;
    case 2: return p.y;
    default: return p.k;
  }
}
float Ink(const ZOLInks& p, int c) { return Ink(const_cast<ZOLInks&>(p), c); }

ZOLInks FromPacked(const uint16_t* v) {
  ZOLInks p;
  for (int c = 0; c < 4; ++c) Ink(p, c) = 1.0f - float(v[c]) / 32768.0f;
  return p;
}

// The Y of each step of the ink's ramp (channel 0..3) through the given transform to 'PXYZ'.
void MeasureRamp(ZOLTransform* toXYZ, int channel, uint32_t steps, uint16_t* y) {
  uint16_t ramp[kDestinationSteps][4];
  uint16_t xyz[kDestinationSteps][4];
  for (uint32_t i = 0; i < steps; ++i) {
    for (int c = 0; c < 4; ++c) ramp[i][c] = kNoInk;
    ramp[i][channel] = RampPacked(i, steps);
  }
  toXYZ->ConvertPacked(ramp, xyz, steps, packing::kCMYK, packing::kPXYZ, 0);
  for (uint32_t i = 0; i < steps; ++i) y[i] = xyz[i][2];
}

// Lowers every step by a share of the darkest one, fading out toward paper, so that the darkest
// step becomes 0. A ramp that brightens at its dark end would have its next steps lowered below
// 0: they stop at 0 rather than wrap round to brighter than paper.
void RebaseRamp(uint32_t n, uint16_t* a) {
  if (a[0] == 0 || n < 2) return;
  const uint32_t share = a[0] / (n - 1);
  for (uint32_t i = 1; i < n; ++i) {
    const uint32_t drop = share * (n - 1 - i);
    a[i] = a[i] > drop ? uint16_t(a[i] - drop) : 0;
  }
  a[0] = 0;
}

}  // namespace

void MatchRampsByLuminance(uint32_t n, uint16_t* a, uint32_t m, uint16_t* b, uint16_t* out) {
  RebaseRamp(n, a);
  RebaseRamp(m, b);
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t y = a[i];
    uint32_t j = 0;
    if (b[1] < y) {
      j = 1;
      while (j < m - 2 && b[j + 1] < y) ++j;
    }
    float p = (float(y) - float(b[j])) / (float(b[j + 1]) - float(b[j])) + float(j);
    // A flat segment gives an undefined quotient: it counts as the start of the ramp.
    if (!(p > 0.0f)) p = 0.0f;
    if (p > float(m - 1)) p = float(m - 1);
    out[i] = uint16_t(std::trunc(p * 32768.0f / float(m - 1) + 0.5f));
  }
}

ZOLInks PreservePrimaryShift(const ZOLInks& p, const ZOLInks& o, const ZOLInks& t) {
  float d = 0.0f;
  for (int c = 0; c < 4; ++c) d = std::max(d, std::fabs(Ink(p, c) - Ink(o, c)));
  const float f = std::max(0.0f, 1.0f - 4.0f * d);
  ZOLInks out;
  for (int c = 0; c < 4; ++c)
    Ink(out, c) = std::clamp(Ink(p, c) + f * (Ink(t, c) - Ink(o, c)), 0.0f, 1.0f);
  return out;
}

ZOLInks PreserveBlackShift(const ZOLInks& n, float w, const ZOLInks& o, const ZOLInks& t) {
  if (n.k >= t.k) return n;
  const ZOLInks d{t.c - o.c, t.m - o.m, t.y - o.y, t.k - o.k};
  if (d.c > 0.0f || d.m > 0.0f || d.y > 0.0f) return n;
  // The inks the node carries beyond the plain black, less their common part: the direction
  // gives up more of an ink that stands out.
  const float ec = n.c - o.c, em = n.m - o.m, ey = n.y - o.y;
  const float mu = (ec + em + ey) / 3.0f;
  const float xc = std::max(ec - mu, 0.0f), xm = std::max(em - mu, 0.0f),
              xy = std::max(ey - mu, 0.0f);
  const float M = std::max({std::fabs(d.c), std::fabs(d.m), std::fabs(d.y), std::fabs(d.k)});
  const ZOLInks u{std::min(d.c + 2.3f * M * xc, 0.0f), std::min(d.m + 1.1f * M * xm, 0.0f),
                  std::min(d.y + 0.5f * M * xy, 0.0f), d.k};
  const float D = std::max({std::fabs(t.c - n.c), std::fabs(t.m - n.m), std::fabs(t.y - n.y),
                            std::fabs(t.k - n.k)});
  const float r = 1.6f * w;
  if (r > D) return n;
  auto ratio = [](float numerator, float divisor) {
    if (divisor == 0.0f) return -98.0f;
    const float q = numerator / divisor;
    return q > 3.0f ? -97.0f : q;
  };
  float s = std::max({ratio(t.c - n.c + r, u.c), ratio(t.m - n.m + r, u.m),
                      ratio(t.y - n.y + r, u.y), ratio(t.k - n.k - r, u.k)});
  // Around 0 the step eases in along a parabola instead of switching on.
  if (s >= -0.35f && s <= 0.35f) {
    const float h = s / 0.35f + 1.0f;
    s = 0.25f * 0.35f * h * h;
  }
  if (s <= 0.0f) return n;
  auto limit = [](float numerator, float divisor) {
    return divisor == 0.0f ? 99.0f : numerator / divisor;
  };
  const float l = std::min({limit(t.c - n.c, u.c), limit(t.m - n.m, u.m), limit(t.y - n.y, u.y),
                            limit(t.k - n.k, u.k)});
  const float f = std::max(std::min(s, l), 0.0f);
  return ZOLInks{n.c + f * u.c, n.m + f * u.m, n.y + f * u.y, n.k + f * u.k};
}

ZOLTransform* BuildCMYKToCMYKBlackPreserving(ZOLTransform* plain, ZOLProfile* source,
                                             ZOLProfile* destination, uint32_t intentWord,
                                             uint16_t sourceBlackL, uint16_t destinationBlackL,
                                             uint8_t runLength, uint8_t preserveAll) {
  if (plain->SourceSpace() != FourCC("CMYK") || plain->DestinationSpace() != FourCC("CMYK"))
    Throw(kErrBPro);
  ZOLGlobals* context = source->Owner();
  const uint32_t sourceIntent = intentWord & 7;
  const uint32_t destinationIntent =
      (intentWord & kSplitIntentBit) ? (intentWord >> 8) & 7 : sourceIntent;

  ZOLTransformRef holder(ZOLEngineTransform::New(context, FourCC("CMYK"), FourCC("CMYK"), 0, 0, 0));
  auto* t = static_cast<ZOLEngineTransform*>(holder.get());
  EngineTransformKey& key = t->Key();
  if (destinationIntent == 3) {
    ReadAbsoluteMediaWhite(source, key.sourceMediaWhite);
    ReadAbsoluteMediaWhite(destination, key.destinationMediaWhite);
    key.absoluteWhiteDiffers =
        EqualXYZNumbers(key.sourceMediaWhite, key.destinationMediaWhite) ? 0 : 1;
  }
  key.blackPointsDiffer = sourceBlackL != destinationBlackL ? 1 : 0;
  key.sourceBlackL = sourceBlackL;
  key.destinationBlackL = destinationBlackL;
  key.neutralBlack = 0;
  key.grayToK = 0;
  key.preserveBlack = preserveAll ? 0 : 1;
  key.preserveAll = preserveAll ? 1 : 0;
  key.overRange = 0;
  key.runLength = runLength;
  key.sourceKey = ComputeProfileCacheKey(source, chaindirection::DeviceToPCS, sourceIntent, 0);
  key.destinationKey =
      ComputeProfileCacheKey(destination, chaindirection::PCSToDevice, destinationIntent, 0);

  // Luminance of the ink ramps of both profiles, through the PCS XYZ profile.
  uint16_t map[4][kSourceSteps] = {};
  {
    ZOLProfileRef reference(MakeBuiltInPCSXYZProfile(context));
    if (!reference) Throw(kErrUPrC);
    ZOLTransformBuildOptions options;
    options.kptc = key.blackPointsDiffer;
    options.rle = 1;
    ZOLTransformRef fromSource(
        BuildColorTransform(source, reference.get(), intentWord, options, 0, 0, 0));
    ZOLTransformRef fromDestination(
        BuildColorTransform(destination, reference.get(), intentWord, options, 0, 0, 0));
    for (int ink = preserveAll ? 0 : 3; ink < 4; ++ink) {
      uint16_t a[kSourceSteps], b[kDestinationSteps];
      MeasureRamp(fromSource.get(), ink, kSourceSteps, a);
      MeasureRamp(fromDestination.get(), ink, kDestinationSteps, b);
      MatchRampsByLuminance(kSourceSteps, a, kDestinationSteps, b, map[ink]);
    }
  }
  // Node level l of an ink is source ramp step 15 - l: its target is that step's match.
  auto target = [&](int ink, uint32_t level) {
    return 1.0f - float(map[ink][kLevels - 1 - level]) / 32768.0f;
  };

  ZOLTempBuffer buffer(context, uint64_t(kNodes) * 4 * sizeof(uint16_t));
  uint16_t* grid = reinterpret_cast<uint16_t*>(buffer.data());
  for (uint32_t node = 0; node < kNodes; ++node)
    for (int c = 0; c < 4; ++c) {
      const uint32_t level = (node >> (4 * (3 - c))) & 15;
      grid[4 * node + c] = RampPacked(kLevels - 1 - level, kSourceSteps);
    }
  plain->ConvertPacked(grid, grid, kNodes, packing::kCMYK, packing::kCMYK, 0);

  // The plain result of each ink alone at each level; level 0 of all four is paper.
  ZOLInks axis[4][kLevels] = {};
  for (uint32_t node = 0; node < kNodes; ++node) {
    const uint32_t level[4] = {node >> 12, (node >> 8) & 15, (node >> 4) & 15, node & 15};
    ZOLInks p = FromPacked(grid + 4 * node);
    const uint32_t lit = (level[0] != 0) + (level[1] != 0) + (level[2] != 0) + (level[3] != 0);
    if (lit == 0) {
      for (auto& records : axis) records[0] = p;
    } else if (lit == 1) {
      for (int ink = 0; ink < 4; ++ink)
        if (level[ink] != 0 && (ink == 3 || preserveAll)) axis[ink][level[ink]] = p;
    }
    if (preserveAll) {
      p = PreservePrimaryShift(p, axis[0][level[0]], ZOLInks{target(0, level[0]), 0, 0, 0});
      p = PreservePrimaryShift(p, axis[1][level[1]], ZOLInks{0, target(1, level[1]), 0, 0});
      p = PreservePrimaryShift(p, axis[2][level[2]], ZOLInks{0, 0, target(2, level[2]), 0});
    }
    const float c4 = float(level[0]) * float(level[0]) * float(level[0]) * float(level[0]);
    const float m4 = float(level[1]) * float(level[1]) * float(level[1]) * float(level[1]);
    const float y4 = float(level[2]) * float(level[2]) * float(level[2]) * float(level[2]);
    const float w = std::pow(c4 + m4 + y4, 0.25f) / 15.0f;
    p = PreserveBlackShift(p, w, axis[3][level[3]], ZOLInks{0, 0, 0, target(3, level[3])});
    for (int c = 0; c < 4; ++c)
      grid[4 * node + c] =
          uint16_t(std::trunc(std::clamp(Ink(p, c), 0.0f, 1.0f) * 65535.0f + 0.5f));
  }

  const uint32_t points[4] = {kLevels, kLevels, kLevels, kLevels};
  AppendStep(t->Chain(),
             MakeGridTableStep(context, grid, points, FourCC("CMYK"), FourCC("CMYK")));
  t->Compile();
  t->SaveStepData();
  return holder.Detach();
}

}  // namespace zol
