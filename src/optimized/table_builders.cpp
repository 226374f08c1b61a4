// The grids are sampled a whole slice per call into the transform (at most 4096 pixels), into
// work buffers on the stack; each slice is then written through one writable mapping.
#include "optimized/table_builders.h"

#include <cstring>

#include "core/exception.h"
#include "core/globals.h"
#include "core/scratch.h"
#include "optimized/curve_routines.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "transform/transform_services.h"

namespace zol {

namespace {

using namespace packing;

// Step 1 of every build: the stack reserve, then the storage.
template <class Form>
void BeginBuild(Form* form) {
  form->Owner()->stackGuard.Check(0);
  form->EnsureStorage();
}

// One slice of a storage, writable for the scope.
class SliceWriter {
 public:
  SliceWriter(ZOLScratch* storage, uint64_t offset, uint64_t bytes)
      : mapping_(storage, offset, bytes, true) {}
  uint8_t* data() const { return static_cast<uint8_t*>(mapping_.Pointer()); }

 private:
  ZOLScratchMapping mapping_;
};

// The three node positions of a 3-D grid of N nodes per channel (pad word first, as in 'PRGB'
// and 'PLAB'), sampled slice by slice along channel 0: write(slice, results) receives the N x N
// results of a slice, outWords words each, in row-major order with channel 2 fastest.
template <int N, class Write>
void SampleGrid3(ZOLTransform* t, uint32_t inPacking, uint32_t outPacking, int outWords,
                 const uint16_t* p0, const uint16_t* p1, const uint16_t* p2, Write write) {
  constexpr int kCount = N * N;
  uint16_t in[kCount][4];
  uint16_t out[kCount * 4];
  for (int i = 0; i < N; ++i) {
    int n = 0;
    for (int j = 0; j < N; ++j)
      for (int k = 0; k < N; ++k, ++n) {
        in[n][0] = 0;
        in[n][1] = p0[i];
        in[n][2] = p1[j];
        in[n][3] = p2[k];
      }
    t->ConvertPacked(in, out, kCount, inPacking, outPacking, 0);
    write(i, static_cast<const uint16_t*>(out), outWords);
  }
}

// The same over the four 'CMYK' channels (no pad word): slices along C, then M, Y, K fastest.
// Converted in place: the work buffer holds one slice.
template <int N, class Write>
void SampleGrid4(ZOLTransform* t, uint32_t outPacking, const uint16_t (&pos)[4][N], Write write) {
  constexpr int kCount = N * N * N;
  uint16_t px[kCount][4];
  for (int i = 0; i < N; ++i) {
    int n = 0;
    for (int m = 0; m < N; ++m)
      for (int y = 0; y < N; ++y)
        for (int k = 0; k < N; ++k, ++n) {
          px[n][0] = pos[0][i];
          px[n][1] = pos[1][m];
          px[n][2] = pos[2][y];
          px[n][3] = pos[3][k];
        }
    t->ConvertPacked(px, px, kCount, kCMYK, outPacking, 0);
    write(i, &px[0][0]);
  }
}

template <int N, uint16_t (*Node)(uint32_t)>
struct Uniform {
  uint16_t v[N];
  Uniform() {
    for (int k = 0; k < N; ++k) v[k] = Node(uint32_t(k));
  }
};

uint16_t N16(uint32_t k) { return Node16(k); }
uint16_t N25(uint32_t k) { return Node25(k); }

// Lab nodes: q(L), then a* and b* by their own rule.
void StoreLab(uint8_t* node, const uint16_t* lab) {
  node[0] = Quantize15(lab[1]);
  node[1] = QuantizeAB(lab[2]);
  node[2] = QuantizeAB(lab[3]);
}

// ---- the neutral-axis shaper -------------------------------------------------------------

enum class Measure { Gray, Lightness, Luminance };

// Converts the neutral ramp (RGB sources: R = G = B = r_i; Lab sources: L = r_i, a = b = 0),
// measures each result, and leaves the smoothed curve (the identity where the measure falls
// anywhere) and its inverse.
void NeutralShaper(ZOLTransform* t, bool labSource, Measure measure, uint16_t curve[256],
                   uint16_t inverse[1025]) {
  uint16_t ramp[256][4];
  for (uint32_t i = 0; i < 256; ++i) {
    const uint16_t r = uint16_t((257u * i + 1u) >> 1);
    ramp[i][0] = 0;
    if (labSource) {
      ramp[i][1] = r;
      ramp[i][2] = ramp[i][3] = 16384;
    } else {
      ramp[i][1] = ramp[i][2] = ramp[i][3] = r;
    }
  }
  const uint32_t inPacking = labSource ? kPLAB : kPRGB;
  if (measure == Measure::Gray) {
    uint16_t gray[256];
    t->ConvertPacked(ramp, gray, 256, inPacking, kG15K, 0);
    std::memcpy(curve, gray, sizeof gray);
  } else {
    uint16_t out[256][4];
    t->ConvertPacked(ramp, out, 256, inPacking, measure == Measure::Lightness ? kPLAB : kPRGB, 0);
    for (int i = 0; i < 256; ++i)
      curve[i] = measure == Measure::Lightness ? out[i][1] : NeutralLuminance(out[i]);
  }
  if (!IsCurveNonDecreasing(curve)) MakeIdentityCurve(curve);
  SmoothCurve(curve, 2);
  BuildInverseCurve1025(curve, inverse);
}

// Node positions along the neutral axis: where the shaper curve reaches the regular nodes.
template <int N>
void ShapedNodes(const uint16_t inverse[1025], uint16_t (*node)(uint32_t), uint16_t out[N]) {
  for (int k = 0; k < N; ++k) out[k] = InterpolateCurve1025(inverse, node(uint32_t(k)));
}

void StoreInputCurves(uint16_t (&curves)[3][256], const uint16_t curve[256]) {
  for (auto& c : curves) std::memcpy(c, curve, sizeof c);
}

// The transform an XYZ form samples: the source joined to the conversion on its XYZ side.
ZOLTransform* XYZSampled(ZOLTransform* source, bool xyzDestination) {
  ZOLTransformRef conversion(MakeFlatXYZLabConversion(source->Owner(), xyzDestination));
  return xyzDestination ? ZOLTransform::Concat(source, conversion.get())
                        : ZOLTransform::Concat(conversion.get(), source);
}

// ---- builders over the sampled transform ---------------------------------------------------

template <class Form>
void FillCMYKtoLab(Form* form, ZOLTransform* t) {
  BeginBuild(form);
  ZOLPooledLockGuard locked(t);
  auto& tables = form->MutableTables();
  uint16_t pos[4][9];
  for (int c = 0; c < 4; ++c) {
    uint16_t ramp[256][4];
    for (uint32_t i = 0; i < 256; ++i) {
      ramp[i][0] = ramp[i][1] = ramp[i][2] = ramp[i][3] = 32768;
      ramp[i][c] = uint16_t((257u * i + 1u) >> 1);
    }
    t->ConvertPacked(ramp, ramp, 256, kCMYK, kPLAB, 0);
    uint16_t curve[256];
    MakeInkShaperCurve(ramp, curve);
    SmoothCurve(curve, 8);
    std::memcpy(tables.curves[c], curve, sizeof curve);
    uint16_t inverse[1025];
    BuildInverseCurve1025(curve, inverse);
    for (uint32_t k = 0; k < 9; ++k) pos[c][k] = InterpolateCurve1025(inverse, 4096u * k);
  }
  SampleGrid4<9>(t, kPLAB, pos, [&](int i, const uint16_t* lab) {
    SliceWriter slice(form->Storage(), Form::SliceOffset(i), Form::kSliceBytes);
    for (int n = 0; n < 729; ++n) StoreLab(slice.data() + 3 * n, lab + 4 * n);
  });
}

template <class Form>
void FillLabToLab(Form* form, ZOLTransform* t) {
  BeginBuild(form);
  ZOLPooledLockGuard locked(t);
  const Uniform<25, N25> u;
  SampleGrid3<25>(t, kPLAB, kPLAB, 4, u.v, u.v, u.v, [&](int i, const uint16_t* out, int) {
    SliceWriter slice(form->Storage(), Form::SliceOffset(i), Form::kSliceBytes);
    for (int n = 0; n < 625; ++n) StoreLab(slice.data() + 3 * n, out + 4 * n);
  });
}

template <class Form>
void FillLabToRGB(Form* form, ZOLTransform* t) {
  BeginBuild(form);
  ZOLPooledLockGuard locked(t);
  uint16_t curve[256], inverse[1025];
  NeutralShaper(t, true, Measure::Luminance, curve, inverse);
  auto& tables = form->MutableTables();
  for (auto& out : tables.outputCurves)
    for (int i = 0; i < 256; ++i) out[i] = Quantize15(curve[i]);
  const Uniform<25, N25> u;
  SampleGrid3<25>(t, kPLAB, kPRGB, 4, u.v, u.v, u.v, [&](int i, const uint16_t* out, int) {
    SliceWriter slice(form->Storage(), Form::SliceOffset(i), Form::kSliceBytes);
    for (int n = 0; n < 625; ++n)
      for (int c = 0; c < 3; ++c)
        slice.data()[3 * n + c] = Quantize15(InterpolateCurve1025(inverse, out[4 * n + 1 + c]));
  });
}

template <class Form>
void FillLabToCMYK(Form* form, ZOLTransform* t) {
  BeginBuild(form);
  ZOLPooledLockGuard locked(t);
  const Uniform<25, N25> u;
  SampleGrid3<25>(t, kPLAB, kCMYK, 4, u.v, u.v, u.v, [&](int i, const uint16_t* out, int) {
    SliceWriter slice(form->Storage(), Form::SliceOffset(i), Form::kSliceBytes);
    for (int n = 0; n < 625 * 4; ++n) slice.data()[n] = Quantize15(out[n]);
  });
}

template <class Form>
void FillRGBtoLab(Form* form, ZOLTransform* t) {
  BeginBuild(form);
  ZOLPooledLockGuard locked(t);
  uint16_t curve[256], inverse[1025], pos[25];
  NeutralShaper(t, false, Measure::Lightness, curve, inverse);
  StoreInputCurves(form->MutableTables().curves, curve);
  ShapedNodes<25>(inverse, N25, pos);
  SampleGrid3<25>(t, kPRGB, kPLAB, 4, pos, pos, pos, [&](int i, const uint16_t* out, int) {
    SliceWriter slice(form->Storage(), Form::SliceOffset(i), Form::kSliceBytes);
    for (int n = 0; n < 625; ++n) StoreLab(slice.data() + 3 * n, out + 4 * n);
  });
}

}  // namespace

// ---- the builders ----------------------------------------------------------------------------

void BuildCMYKtoCMYKTable(ZOLOptimizedCMYKtoCMYK* form, ZOLTransform* source) {
  using Form = ZOLOptimizedCMYKtoCMYK;
  BeginBuild(form);
  uint16_t pos[4][16];
  for (auto& p : pos)
    for (int k = 0; k < 16; ++k) p[k] = Node16(uint32_t(k));
  SampleGrid4<16>(source, kCMYK, pos, [&](int i, const uint16_t* cmyk) {
    SliceWriter slice(form->Storage(), Form::SliceOffset(i), Form::kSliceBytes);
    for (int n = 0; n < 4096 * 4; ++n) slice.data()[n] = Quantize15(cmyk[n]);
  });
}

void BuildCMYKtoRGBTable(ZOLOptimizedCMYKtoRGB* form, ZOLTransform* source) {
  using Form = ZOLOptimizedCMYKtoRGB;
  BeginBuild(form);
  uint16_t pos[4][9];
  for (auto& p : pos)
    for (int k = 0; k < 9; ++k) p[k] = Node9(uint32_t(k));
  SampleGrid4<9>(source, kPRGB, pos, [&](int i, const uint16_t* rgb) {
    SliceWriter slice(form->Storage(), Form::SliceOffset(i), Form::kSliceBytes);
    // The fourth byte of a node is not read by the kernels and is left as it is.
    for (int n = 0; n < 729; ++n)
      for (int c = 0; c < 3; ++c) slice.data()[4 * n + c] = Quantize15(rgb[4 * n + 1 + c]);
  });
}

void BuildCMYKtoLabTable(ZOLOptimizedCMYKtoLab* form, ZOLTransform* source) {
  FillCMYKtoLab(form, source);
}

void BuildCMYKtoLabTable(ZOLOptimizedCMYKtoXYZ* form, ZOLTransform* source) {
  ZOLTransformRef sampled(XYZSampled(source, true));
  FillCMYKtoLab(form, sampled.get());
}

void BuildLabToCMYKTable(ZOLOptimizedXYZtoCMYK* form, ZOLTransform* source) {
  ZOLTransformRef sampled(XYZSampled(source, false));
  FillLabToCMYK(form, sampled.get());
}

void BuildLabToLabTable(ZOLOptimizedLabToLab* form, ZOLTransform* source) {
  FillLabToLab(form, source);
}

void BuildLabToLabTable(ZOLOptimizedLabToXYZ* form, ZOLTransform* source) {
  ZOLTransformRef sampled(XYZSampled(source, true));
  FillLabToLab(form, sampled.get());
}

void BuildLabToRGBTable(ZOLOptimizedLabToRGB* form, ZOLTransform* source) {
  FillLabToRGB(form, source);
}

void BuildLabToRGBTable(ZOLOptimizedXYZtoRGB* form, ZOLTransform* source) {
  ZOLTransformRef sampled(XYZSampled(source, false));
  FillLabToRGB(form, sampled.get());
}

void BuildRGBtoCMYKTable(ZOLOptimizedRGBtoCMYK* form, ZOLTransform* source) {
  using Form = ZOLOptimizedRGBtoCMYK;
  BeginBuild(form);
  ZOLPooledLockGuard locked(source);
  const Uniform<25, N25> u;
  SampleGrid3<25>(source, kPRGB, kCMYK, 4, u.v, u.v, u.v, [&](int i, const uint16_t* out, int) {
    SliceWriter slice(form->Storage(), Form::SliceOffset(i), Form::kSliceBytes);
    for (int n = 0; n < 625 * 4; ++n) slice.data()[n] = Quantize15(out[n]);
  });
}

void BuildRGBtoGrayTable(ZOLOptimizedRGBtoGray* form, ZOLTransform* source) {
  using Form = ZOLOptimizedRGBtoGray;
  BeginBuild(form);
  ZOLPooledLockGuard locked(source);
  uint16_t curve[256], inverse[1025], pos[16];
  NeutralShaper(source, false, Measure::Gray, curve, inverse);
  StoreInputCurves(form->MutableTables().curves, curve);
  ShapedNodes<16>(inverse, N16, pos);
  SampleGrid3<16>(source, kPRGB, kG15K, 1, pos, pos, pos, [&](int i, const uint16_t* out, int) {
    SliceWriter slice(form->Storage(), Form::SliceOffset(i), Form::kSliceBytes);
    for (int n = 0; n < 256; ++n) slice.data()[n] = Quantize15(out[n]);
  });
}

void BuildRGBtoLabTable(ZOLOptimizedRGBtoLab* form, ZOLTransform* source) {
  FillRGBtoLab(form, source);
}

void BuildRGBtoLabTable(ZOLOptimizedRGBtoXYZ* form, ZOLTransform* source) {
  ZOLTransformRef sampled(XYZSampled(source, true));
  FillRGBtoLab(form, sampled.get());
}

void BuildRGBtoRGBTable(ZOLOptimizedRGBtoRGB* form, ZOLTransform* source) {
  constexpr uint64_t kBytes8 = ZOLOptimizedRGBtoRGB::Storage8::kSliceBytes;
  constexpr uint64_t kBytes15 = ZOLOptimizedRGBtoRGB::Storage15::kSliceBytes;
  BeginBuild(form);
  ZOLPooledLockGuard locked(source);
  uint16_t curve[256], inverse[1025], pos[16];
  NeutralShaper(source, false, Measure::Luminance, curve, inverse);
  StoreInputCurves(form->MutableTables().curves, curve);
  ShapedNodes<16>(inverse, N16, pos);
  SampleGrid3<16>(source, kPRGB, kPRGB, 4, pos, pos, pos, [&](int i, const uint16_t* out, int) {
    {
      SliceWriter slice(form->Storage8Bit(), uint64_t(i) * kBytes8, kBytes8);
      for (int n = 0; n < 256; ++n)
        for (int c = 0; c < 3; ++c) slice.data()[3 * n + c] = Quantize15(out[4 * n + 1 + c]);
    }
    SliceWriter wide(form->Storage15Bit(), uint64_t(i) * kBytes15, kBytes15);
    for (int n = 0; n < 256; ++n)
      for (int c = 0; c < 3; ++c) {
        const uint16_t v = out[4 * n + 1 + c];
        std::memcpy(wide.data() + 2 * (3 * n + c), &v, 2);
      }
  });
}

void OverRangeBreakpoints(float b[9]) {
  const float v[9] = {0.0f,        3.0f / 31.0f,  19.0f / 31.0f, 23.0f / 31.0f, 25.0f / 31.0f,
                      27.0f / 31.0f, 29.0f / 31.0f, 1.0f,          1.0f};
  std::memcpy(b, v, sizeof v);
}

void OverRangeNodes(float nodes[32]) {
  float b[9];
  OverRangeBreakpoints(b);
  for (int i = 0; i < 32; ++i) {
    const float x = float(i) / 31.0f;
    int k = 0;
    for (int e = 1; e <= 6; ++e)
      if (b[e] <= x) ++k;
    const float t = (x - b[k]) / (b[k + 1] - b[k]);
    const float u = (float(k) + t) / 7.0f;
    nodes[i] = 7.0f * u - 1.0f;
  }
}

void BuildRGBtoRGBOverRangeTable(ZOLOptimizedRGBtoRGBOverRange* form, ZOLTransform* source) {
  using Form = ZOLOptimizedRGBtoRGBOverRange;
  BeginBuild(form);
  ZOLPooledLockGuard locked(source);
  OverRangeBreakpoints(form->MutableTables().curve);
  float nodes[32];
  OverRangeNodes(nodes);
  float px[1024][4];
  for (int i = 0; i < 32; ++i) {
    int n = 0;
    for (int g = 0; g < 32; ++g)
      for (int b = 0; b < 32; ++b, ++n) {
        px[n][0] = 0.0f;
        px[n][1] = nodes[i];
        px[n][2] = nodes[g];
        px[n][3] = nodes[b];
      }
    source->ConvertPacked(px, px, 1024, kFRGB, kFRGB, 0);
    SliceWriter slice(form->Storage(), Form::SliceOffset(i), Form::kSliceBytes);
    auto* out = reinterpret_cast<float*>(slice.data());
    for (int k = 0; k < 1024; ++k)
      for (int c = 0; c < 3; ++c) out[3 * k + c] = px[k][1 + c];
  }
}

ZOLTransform* MakeFlatXYZLabConversion(ZOLGlobals* context, bool toLab) {
  ZOLProfileRef flat(MakeBuiltInFlatXYZProfile(context));
  ZOLProfileRef lab(MakeBuiltInLabD50Profile(context, 0));
  if (!flat || !lab) Throw(kErrUPrC);
  ZOLTransformBuildOptions options;
  options.rle = 1;
  return toLab ? BuildColorTransform(flat.get(), lab.get(), 0, options, 0, 0, kColorTransform)
               : BuildColorTransform(lab.get(), flat.get(), 0, options, 0, 0, kColorTransform);
}

}  // namespace zol
