// Interpolation in multidimensional colour lookup tables. Nodes are in row-major order with the
// last input varying fastest and outputs values per node. 16-bit grids are interpolated as
// floats and scaled by 1/65535 at the end; float grids hold working values.
#include <cstring>
#include "core/float_mode.h"
#include "kernels/kernel_math.h"
#include "kernels/pipeline_kernels.h"
#include "zol/fourcc.h"

namespace zol::portable {

namespace {

// Interpolates 16-bit and float lookup tables pixel by pixel, in place in the sample buffer. An
// interpolating kernel turns the grid shape into strides, finds a pixel's cell and fractions from
// its inputs, and only then writes outputs over the same samples, so the reads must stay ahead of
// the output loop. Trilinear and quadrilinear kernels blend the corners of a cell by repeated
// linear steps; tetrahedral and simplex kernels walk from the base corner along the inputs in
// order of falling fraction. OpCLUT picks a kernel by grid type, channel counts and input space,
// and OpClampCLUT limits the inputs before handing over to it.
inline float Lerp(float p, float q, float f) { return (q - p) * f + p; }

// Strides in values per input: the last input's stride is the output count.
void GridStrides(const ZOLClutParams& b, uint32_t strides[kMaxClutInputs]) {
  // Walks from the last input back to the first, so each stride is the product of the output count
  // and all later grid sizes. Three inputs of 17 points with 3 outputs give 867, 51, 3.
  uint32_t s = b.outputs;
  for (uint32_t k = b.inputs; k-- > 0;) {
    strides[k] = s;
    s *= b.gridPoints[k];
  }
}

// The cell of input k and the fraction within it. Inputs outside 0..1 extrapolate from the
// first or last cell; x = 1 lands in the last cell with fraction 1.
inline void Cell(float x, uint32_t points, uint32_t& index, float& fraction) {
  const float u = x * float(points - 1);
  // The cap of points - 2 keeps node i + 1 inside the grid, since every kernel also reads the
  // upper neighbour. With 17 points, x = 1 gives u = 16, index 15 and fraction 1.
  const int32_t i = kmath::TruncIndex(u, int32_t(points) - 2);
  index = uint32_t(i);
  fraction = u - float(i);
}

// The lower corner of a pixel's cell, as an offset in values from the grid start, with the
// position inside the cell along each input.
struct Cell3 {
  size_t base;
  float f[3];
};

inline Cell3 Locate3(const float* px, const ZOLClutParams& b, const uint32_t* strides) {
  Cell3 c{0, {}};
  for (int k = 0; k < 3; ++k) {
    uint32_t i;
    Cell(px[k], b.gridPoints[k], i, c.f[k]);
    c.base += size_t(i) * strides[k];
  }
  return c;
}

// kOutputs fixes the output count at compile time, and 0 means it is taken from the parameters. A
// nonzero value must equal b.outputs, because the strides still come from there.
template <uint32_t kOutputs>
void Trilinear(float* samples, uint32_t count, uint32_t stride, const ZOLClutParams& b) {
  uint32_t st[kMaxClutInputs];
  GridStrides(b, st);
  const uint32_t m = kOutputs ? kOutputs : b.outputs;
  const uint16_t* g = b.grid;
  ZOLFloatModeGuard guard;
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    const Cell3 c = Locate3(px, b, st);
    // The digits name the step along inputs 0, 1 and 2, so n011 is one node up in inputs 1 and 2.
    const uint16_t* n000 = g + c.base;
    const uint16_t* n001 = n000 + st[2];
    const uint16_t* n010 = n000 + st[1];
    const uint16_t* n011 = n010 + st[2];
    const uint16_t* n100 = n000 + st[0];
    const uint16_t* n101 = n100 + st[2];
    const uint16_t* n110 = n100 + st[1];
    const uint16_t* n111 = n110 + st[2];
    for (uint32_t o = 0; o < m; ++o) {
      // Input 2 is collapsed first, then input 1, then input 0: eight corners become four, two and
      // one. The scale to 0..1 is applied once, after the last blend.
      const float e00 = Lerp(float(n000[o]), float(n001[o]), c.f[2]);
      const float e01 = Lerp(float(n010[o]), float(n011[o]), c.f[2]);
      const float e10 = Lerp(float(n100[o]), float(n101[o]), c.f[2]);
      const float e11 = Lerp(float(n110[o]), float(n111[o]), c.f[2]);
      const float e0 = Lerp(e00, e01, c.f[1]);
      const float e1 = Lerp(e10, e11, c.f[1]);
      px[o] = Lerp(e0, e1, c.f[0]) * kInv65535;
    }
  }
}

}  // namespace

void ClutTrilinear(float* samples, uint32_t count, uint32_t stride, const void* params) {
  Trilinear<0>(samples, count, stride, *static_cast<const ZOLClutParams*>(params));
}

void ClutTrilinear4(float* samples, uint32_t count, uint32_t stride, const void* params) {
  Trilinear<4>(samples, count, stride, *static_cast<const ZOLClutParams*>(params));
}

void ClutTetrahedral(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto& b = *static_cast<const ZOLClutParams*>(params);
  uint32_t st[kMaxClutInputs];
  GridStrides(b, st);
  const uint32_t m = b.outputs;
  ZOLFloatModeGuard guard;
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    const Cell3 c = Locate3(px, b, st);
    const float fx = c.f[0], fy = c.f[1], fz = c.f[2];
    // Dimensions by fraction, largest first; ties go to the later input.
    int order[3];
    // The order picks which of the six tetrahedra of the cell holds the point. Ties may go either
    // way, because the node on which the two choices differ then has weight 0.
    if (fy >= fx) {
      if (fz >= fy) order[0] = 2, order[1] = 1, order[2] = 0;
      else if (fz >= fx) order[0] = 1, order[1] = 2, order[2] = 0;
      else order[0] = 1, order[1] = 0, order[2] = 2;
    } else {
      if (fz >= fx) order[0] = 2, order[1] = 0, order[2] = 1;
      else if (fz >= fy) order[0] = 0, order[1] = 2, order[2] = 1;
      else order[0] = 0, order[1] = 1, order[2] = 2;
    }
    const float fmax = c.f[order[0]], fmid = c.f[order[1]], fmin = c.f[order[2]];
    const uint16_t* c0 = b.grid + c.base;
    // The path runs from the base corner along the largest fraction, then the middle one, to the
    // opposite corner c3, so four nodes are read instead of eight.
    const uint16_t* c1 = c0 + st[order[0]];
    const uint16_t* c2 = c1 + st[order[1]];
    const uint16_t* c3 = c0 + st[0] + st[1] + st[2];
    // The four weights, with fmin for c3, add up to 1. Fractions 0.5, 0.25, 0.75 give the order 2,
    // 0, 1 and a weight of 0.25 for each node.
    const float w1 = fmax - fmid, w0 = 1.0f - fmax, w2 = fmid - fmin;
    for (uint32_t o = 0; o < m; ++o) {
      const float v = ((float(c1[o]) * w1 + float(c0[o]) * w0) + float(c2[o]) * w2) +
                      float(c3[o]) * fmin;
      px[o] = v * kInv65535;
    }
  }
}

void ClutQuadrilinear(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto& b = *static_cast<const ZOLClutParams*>(params);
  uint32_t st[kMaxClutInputs];
  GridStrides(b, st);
  const uint32_t m = b.outputs;
  ZOLFloatModeGuard guard;
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    size_t base = 0;
    float f[4];
    for (int k = 0; k < 4; ++k) {
      uint32_t i;
      Cell(px[k], b.gridPoints[k], i, f[k]);
      base += size_t(i) * st[k];
    }
    const uint16_t* n0 = b.grid + base;
    // Corner c has bit 3 for input 0 .. bit 0 for input 3.
    size_t corners[16];
    // Corner 5 is binary 0101, so it steps along inputs 1 and 3 and its offset is st[1] + st[3].
    for (int corner = 0; corner < 16; ++corner) {
      size_t off = 0;
      for (int k = 0; k < 4; ++k)
        if (corner & (8 >> k)) off += st[k];
      corners[corner] = off;
    }
    for (uint32_t o = 0; o < m; ++o) {
      float v[16];
      for (int corner = 0; corner < 16; ++corner) v[corner] = float(n0[corners[corner] + o]);
      float e3[8];
      // Neighbouring entries differ only in bit 0, which is input 3, so f[3] must be used first.
      // Each halving shifts the index right by one bit and brings the next earlier input into bit
      // 0.
      for (int i = 0; i < 8; ++i) e3[i] = Lerp(v[2 * i], v[2 * i + 1], f[3]);
      float e2[4];
      for (int i = 0; i < 4; ++i) e2[i] = Lerp(e3[2 * i], e3[2 * i + 1], f[2]);
      const float e10 = Lerp(e2[0], e2[1], f[1]);
      const float e11 = Lerp(e2[2], e2[3], f[1]);
      px[o] = Lerp(e10, e11, f[0]) * kInv65535;
    }
  }
}

namespace {

// Offsets of A_k for each input k: the base moved along every input that ranks above k, where
// an earlier input ranks above on equal fractions and a later one only on a larger fraction.
void SimplexOffsets(const float* f, uint32_t n, const uint32_t* st, size_t* offsetA) {
  // Ranks the inputs by pairwise comparison instead of sorting. The uneven tie rule puts exactly
  // one of two equal inputs above the other; otherwise both would start from the same node and the
  // path would break. Fractions 0.5, 0.25, 0.75 give the offsets st[2], st[0] + st[2] and 0.
  for (uint32_t k = 0; k < n; ++k) {
    size_t off = 0;
    for (uint32_t j = 0; j < n; ++j) {
      if (j == k) continue;
      const bool above = j < k ? f[j] >= f[k] : f[j] > f[k];
      if (above) off += st[j];
    }
    offsetA[k] = off;
  }
}

template <bool kFloatGrid>
void Simplex(float* samples, uint32_t count, uint32_t stride, const ZOLClutParams& b) {
  uint32_t st[kMaxClutInputs];
  GridStrides(b, st);
  const uint32_t n = b.inputs, m = b.outputs;
  // Outputs may overlap the inputs of the same pixel; all inputs are read before any write.
  ZOLFloatModeGuard guard;
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    float f[kMaxClutInputs];
    size_t base = 0;
    for (uint32_t k = 0; k < n; ++k) {
      // Only float grids clamp here; a 16-bit grid extrapolates unless the caller clamped the
      // samples first, as OpClampCLUT does.
      const float x = kFloatGrid ? kmath::Clamp01(px[k]) : px[k];
      uint32_t i;
      Cell(x, b.gridPoints[k], i, f[k]);
      base += size_t(i) * st[k];
    }
    size_t offA[kMaxClutInputs];
    SimplexOffsets(f, n, st, offA);
    for (uint32_t o = 0; o < m; ++o) {
      float v;
      if constexpr (kFloatGrid) {
        const float* g = b.floatGrid + base + o;
        v = g[0];
        // Each input adds its fraction of the step taken along it from its own A_k. The steps form
        // one path from the base to the opposite corner, so n + 1 nodes decide the result.
        for (uint32_t k = 0; k < n; ++k) v += (g[offA[k] + st[k]] - g[offA[k]]) * f[k];
      } else {
        const uint16_t* g = b.grid + base + o;
        v = float(g[0]);
        for (uint32_t k = 0; k < n; ++k) {
          // The subtraction is done in integers: unsigned operands could not hold a falling step,
          // and a difference within -65535..65535 converts to float exactly.
          const int32_t d = int32_t(g[offA[k] + st[k]]) - int32_t(g[offA[k]]);
          v += float(d) * f[k];
        }
        v *= kInv65535;
      }
      px[o] = v;
    }
  }
}

}  // namespace

void ClutSimplex(float* samples, uint32_t count, uint32_t stride, const void* params) {
  Simplex<false>(samples, count, stride, *static_cast<const ZOLClutParams*>(params));
}

void ClutSimplexFloat(float* samples, uint32_t count, uint32_t stride, const void* params) {
  Simplex<true>(samples, count, stride, *static_cast<const ZOLClutParams*>(params));
}

void OpCLUT(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto& b = *static_cast<const ZOLClutParams*>(params);
  // A null 16-bit grid marks a float table, which takes the simplex kernel whatever its input
  // count.
  if (b.grid == nullptr) {
    ClutSimplexFloat(samples, count, stride, params);
    return;
  }
  int s;
  if (b.inputs == 3) {
    // Tetrahedral interpolation needs at least 3 points on every input as well as an XYZ or RGB
    // input space; other three-input tables are trilinear.
    const bool tetrahedral = (b.inputSpace == FourCC("XYZ ") || b.inputSpace == FourCC("RGB ")) &&
                             b.gridPoints[0] > 2 && b.gridPoints[1] > 2 && b.gridPoints[2] > 2;
    if (tetrahedral)
      s = b.outputs == 3 ? slot::ClutTetrahedral3 : slot::ClutTetrahedral;
    else
      s = b.outputs == 3 ? slot::ClutTrilinear3 : b.outputs == 4 ? slot::ClutTrilinear4
                                                                 : slot::ClutTrilinear;
  } else if (b.inputs == 4) {
    s = b.outputs == 3 ? slot::ClutQuadrilinear3 : slot::ClutQuadrilinear;
  } else {
    // Covers 1, 2 and more than 4 inputs. With one input the simplex is plain linear interpolation
    // between two nodes.
    s = slot::ClutSimplex;
  }
  CallProcessingKernel(s, samples, count, stride, params);
}

void OpClampCLUT(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto& b = *static_cast<const ZOLClutParams*>(params);
  // Only the input channels are clamped, and the clamped values stay in the caller's buffer until
  // the table overwrites them.
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    for (uint32_t k = 0; k < b.inputs; ++k) px[k] = kmath::Clamp01(px[k]);
  }
  CallProcessingKernel(slot::OpCLUT, samples, count, stride, params);
}

}  // namespace zol::portable
