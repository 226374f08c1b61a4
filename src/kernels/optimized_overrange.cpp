// Over-range float RGB kernels: 'fRGB' pixels (values outside 0..1 allowed) through a 32^3 grid
// of float RGB nodes over the input range -1..6, reached through one shared curve that spends
// most of the grid on 0..1. Single precision; no result cache.
#include <cstring>
#include "kernels/optimized_kernels.h"

namespace zol {

namespace {

struct Axis {
  int index;  // 0..30
  float f;    // 0..1
};

// The curve entries are finite values in 0..1 (checked when the block is set up), so the grid
// position is finite and its truncation defined.
inline Axis Locate(float x, const float* curve) {
  if (!(x > -1.0f)) x = -1.0f;  // NaN becomes -1
  if (x > 6.0f) x = 6.0f;
  const float t = (x + 1.0f) / 7.0f;
  const float u = 7.0f * t;
  const int i = int(u);
  const float f = u - float(i);
  const float c = (1.0f - f) * curve[i] + f * curve[i + 1];
  const float g = 31.0f * c;
  int index = int(g);
  index = index > 30 ? 30 : index < 0 ? 0 : index;
  return {index, g - float(index)};
}

struct Cell {
  Axis r, g, b;
  size_t offset;  // of the base node inside its slice, in floats
};

inline Cell Locate(const float* px, const ZOLOverRangeTables& t) {
  Cell c{Locate(px[1], t.curve), Locate(px[2], t.curve), Locate(px[3], t.curve), 0};
  c.offset = size_t(c.g.index * 32 + c.b.index) * 3;
  return c;
}

constexpr size_t kStrideB = 3, kStrideG = 96;

// One slice's bilinear result, skipping the steps whose fraction is 0.
inline void Square(const float* p, float fG, float fB, float* o) {
  for (int ch = 0; ch < 3; ++ch) {
    float v = p[ch];
    if (fB != 0.0f) v = v + (p[ch + kStrideB] - v) * fB;
    if (fG != 0.0f) {
      float w = p[ch + kStrideG];
      if (fB != 0.0f) w = w + (p[ch + kStrideG + kStrideB] - w) * fB;
      v = v + (w - v) * fG;
    }
    o[ch] = v;
  }
}

template <class Interpolate>
inline void RunFloatPixels(const void* source, void* destination, uint32_t count,
                           Interpolate interpolate) {
  const float* s = static_cast<const float*>(source);
  float* d = static_cast<float*>(destination);
  for (uint32_t n = 0; n < count; ++n, s += 4, d += 4) {
    float px[4], o[3];
    std::memcpy(px, s, sizeof px);
    interpolate(px, o);
    std::memcpy(d + 1, o, sizeof o);  // the first float is left as it was
  }
}

}  // namespace

void ApplyRGBtoRGBOverRange(const void* source, void* destination, uint32_t count,
                            const void* tables) {
  const auto& t = *static_cast<const ZOLOverRangeTables*>(tables);
  RunFloatPixels(source, destination, count, [&](const float* px, float* o) {
    const Cell c = Locate(px, t);
    Square(t.slices[c.r.index] + c.offset, c.g.f, c.b.f, o);
    if (c.r.f != 0.0f) {
      float u[3];
      Square(t.slices[c.r.index + 1] + c.offset, c.g.f, c.b.f, u);
      for (int ch = 0; ch < 3; ++ch) o[ch] = o[ch] + (u[ch] - o[ch]) * c.r.f;
    }
  });
}

void ApplyRGBtoRGBOverRangeTetrahedral(const void* source, void* destination, uint32_t count,
                                       const void* tables) {
  const auto& t = *static_cast<const ZOLOverRangeTables*>(tables);
  RunFloatPixels(source, destination, count, [&](const float* px, float* o) {
    const Cell c = Locate(px, t);
    const float* lo = t.slices[c.r.index] + c.offset;
    const float* hi = t.slices[c.r.index + 1] + c.offset;
    const float fR = c.r.f, fG = c.g.f, fB = c.b.f;
    const float *v1, *v2;
    float f1, f2, f3;
    // Strict comparisons put the later channel first on equal fractions.
    if (fR > fG) {
      if (fG > fB) {
        v1 = hi, v2 = hi + kStrideG, f1 = fR, f2 = fG, f3 = fB;
      } else if (fR > fB) {
        v1 = hi, v2 = hi + kStrideB, f1 = fR, f2 = fB, f3 = fG;
      } else {
        v1 = lo + kStrideB, v2 = hi + kStrideB, f1 = fB, f2 = fR, f3 = fG;
      }
    } else if (fR > fB) {
      v1 = lo + kStrideG, v2 = hi + kStrideG, f1 = fG, f2 = fR, f3 = fB;
    } else if (fG > fB) {
      v1 = lo + kStrideG, v2 = lo + kStrideG + kStrideB, f1 = fG, f2 = fB, f3 = fR;
    } else {
      v1 = lo + kStrideB, v2 = lo + kStrideG + kStrideB, f1 = fB, f2 = fG, f3 = fR;
    }
    const float* v3 = hi + kStrideG + kStrideB;
    for (int ch = 0; ch < 3; ++ch)
      o[ch] = (1.0f - f1) * lo[ch] + (f1 - f2) * v1[ch] + (f2 - f3) * v2[ch] + f3 * v3[ch];
  });
}

}  // namespace zol
