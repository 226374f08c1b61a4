// The shader texts and their parameters, run by Mesa's off-screen renderer on the CPU, against
// the fast forms' own application of the same 8-bit colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/string.h"
#include "fast_form_support.h"
#include "kernels/packing_table.h"
#include "optimized/optimized_services.h"
#include "optimized/optimized_transforms.h"
#include "profile_pairs.h"
#include "support/context_fixture.h"
#include "support/shader_harness.h"
#include "zol/zol_shader.h"

namespace zol {
namespace {

using Colour = std::array<uint8_t, 4>;
using zoltest::kRenderSide;

#if ZOL_HAVE_OSMESA
// The function run on 8-bit colours (c / 255 each), answering 8-bit outputs.
std::vector<Colour> RenderBytes(const zoltest::ExportedShader& shader,
                                const std::vector<Colour>& inputs, std::string* log) {
  std::vector<zoltest::Float4> in(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i)
    for (int c = 0; c < 4; ++c) in[i][c] = float(inputs[i][c]) / 255.0f;
  const std::vector<zoltest::Float4> rendered = zoltest::RenderShader(shader, in, log);
  std::vector<Colour> out(rendered.size());
  for (size_t i = 0; i < rendered.size(); ++i)
    for (int c = 0; c < 4; ++c)
      out[i][c] = uint8_t(std::lround(std::clamp(rendered[i][c], 0.0f, 1.0f) * 255.0f));
  return out;
}
#endif

// The CPU kernels look an output curve up at the truncated interpolated byte while the GPU
// filters the curve at the exact value: a curve steeper than one code per code turns that into
// more than the tolerance, so the test's output curves have slopes of 1 and less.

// Smooth grid nodes: each output a different mix of the inputs, so that a reversed or swapped
// axis, a complement or a byte order shows.
double NodeValue(int channel, const double* u, int inputs) {
  static const double w[4][4] = {
      {0.9, 0.25, 0.1, 0.3}, {0.2, 0.7, 0.15, 0.2}, {0.1, 0.3, 0.8, 0.25}, {0.35, 0.1, 0.2, 0.6}};
  double v = 0.05, sum = 0.05;
  for (int i = 0; i < inputs; ++i) {
    v += w[channel][i] * u[i];
    sum += w[channel][i];
  }
  return v / sum;
}

template <class Form>
ZOLTransform* SmoothGrid(ZOLGlobals* c) {
  using Shape = typename Form::Tables::GridShape;
  constexpr int n = Shape::kNodes, s = Shape::kNodeBytes;
  constexpr int inputs = Form::kSliceBytes == uint64_t(n) * n * s ? 3 : 4;
  auto* f = new (&c->MemoryProcs()) Form(c);
  f->EnsureStorage();
  for (int i0 = 0; i0 < n; ++i0) {
    ZOLScratchMapping slice(f->Storage(), Form::SliceOffset(i0), Form::kSliceBytes, true);
    auto* p = static_cast<uint8_t*>(slice.Pointer());
    for (uint64_t k = 0; k < Form::kSliceBytes / s; ++k) {
      double u[4] = {double(i0) / (n - 1), 0, 0, 0};
      uint64_t rest = k;
      for (int axis = inputs - 1; axis >= 1; --axis) {
        u[axis] = double(rest % n) / (n - 1);
        rest /= n;
      }
      for (int j = 0; j < s; ++j)
        p[k * s + j] = uint8_t(std::lround(255 * NodeValue(j, u, inputs)));
    }
  }
  auto& t = f->MutableTables();
  zoltest::FillCurves(t);
  if constexpr (requires { t.outputCurves; }) {
    for (int i = 0; i < 256; ++i) {
      t.outputCurves[0][i] = uint8_t(i);
      t.outputCurves[1][i] = uint8_t(255 - i);
      t.outputCurves[2][i] = uint8_t(64 + i / 2);
    }
  }
  f->CompleteFill();
  return f;
}

ZOLTransform* SmoothRGBtoRGB(ZOLGlobals* c) {
  auto* f = new (&c->MemoryProcs()) ZOLOptimizedRGBtoRGB(c, 0);
  f->EnsureStorage();
  for (int i0 = 0; i0 < 16; ++i0) {
    ZOLScratchMapping s8(f->Storage8Bit(), uint64_t(i0) * 768, 768, true);
    ZOLScratchMapping s15(f->Storage15Bit(), uint64_t(i0) * 1536, 1536, true);
    for (int k = 0; k < 256; ++k) {
      const double u[3] = {i0 / 15.0, (k / 16) / 15.0, (k % 16) / 15.0};
      for (int j = 0; j < 3; ++j) {
        const double v = NodeValue(j, u, 3);
        static_cast<uint8_t*>(s8.Pointer())[3 * k + j] = uint8_t(std::lround(255 * v));
        static_cast<uint16_t*>(s15.Pointer())[3 * k + j] = uint16_t(std::lround(32768 * v));
      }
    }
  }
  zoltest::FillCurves(f->MutableTables());
  f->CompleteFill();
  return f;
}

ZOLTransform* SmoothMatrixRGBtoRGB(ZOLGlobals* c) {
  ZOLMatrixShaperRGBtoRGB r{};
  for (int ch = 0; ch < 3; ++ch) {
    for (int i = 0; i < 256; ++i)
      r.curves[ch][i] = uint16_t(std::lround(16384 * std::pow(i / 255.0, 2.2 - 0.3 * ch)));
    for (int i = 0; i < kMatrixOutputEntries; ++i) {
      const double v = std::pow(i / 4096.0, 1 / 2.2);
      r.outputTables[ch][i] = uint8_t(std::lround(255 * v));
      r.outputTables16[ch][i] = uint16_t(std::lround(65535 * v));
    }
  }
  const int16_t m[3][3] = {{11000, 4000, 1384}, {2000, 13000, 1384}, {500, 2884, 13000}};
  std::memcpy(r.matrix, m, sizeof m);
  return new (&c->MemoryProcs()) ZOLOptimizedMatrixRGBtoRGB(c, r);
}

ZOLTransform* SmoothXYZtoMatrixRGB(ZOLGlobals* c) {
  ZOLMatrixShaperXYZtoRGB r{};
  for (int ch = 0; ch < 3; ++ch)
    for (int i = 0; i < kMatrixOutputEntries; ++i)
      r.outputTables[ch][i] = uint8_t(std::lround(255 * i / 4096.0));
  // Linear outputs and rows near 8192 (1.0): a matrix scaled by 8192 / 8092 ends 3 codes off.
  const int16_t m[3][3] = {{8000, 150, 0}, {100, 8000, 50}, {0, 150, 8000}};
  std::memcpy(r.matrix, m, sizeof m);
  return new (&c->MemoryProcs()) ZOLOptimizedXYZtoMatrixRGB(c, r, 1);
}

ZOLTransform* SmoothGrayToRGB(ZOLGlobals* c) {
  auto* f = new (&c->MemoryProcs()) ZOLOptimizedGrayTo32(c, FourCC("RGB "));
  for (int i = 0; i < 256; ++i) {
    uint8_t* e = f->MutableTable() + 4 * i;
    e[0] = 0, e[1] = uint8_t(i), e[2] = uint8_t(255 - i), e[3] = uint8_t(i / 2 + 60);
  }
  return f;
}

ZOLTransform* SmoothMatrixRGBtoXYZ(ZOLGlobals* c) {
  ZOLMatrixShaperRGBtoXYZ r{};
  for (int ch = 0; ch < 3; ++ch)
    for (int i = 0; i < 256; ++i)
      r.curves[ch][i] = uint16_t(std::lround(16384 * std::pow(i / 255.0, 1.0 + 0.2 * ch)));
  // Rows below 16384 (1.0) that differ from one another, so that a transposed matrix shows.
  const int16_t m[3][3] = {{7000, 5000, 3000}, {3500, 10000, 1500}, {500, 2000, 12500}};
  std::memcpy(r.matrix, m, sizeof m);
  return new (&c->MemoryProcs()) ZOLOptimizedMatrixRGBtoXYZ(c, r, 1);
}

ZOLTransform* SmoothGrayToXYZ(ZOLGlobals* c) {
  auto* f = new (&c->MemoryProcs()) ZOLOptimizedGrayToXYZ(c, 1);
  for (int i = 0; i < 256; ++i) {
    const uint16_t e[4] = {0, uint16_t(std::lround(i * 30000.0 / 255)),
                           uint16_t(std::lround((255 - i) * 32768.0 / 255)),
                           uint16_t(std::lround(8000 + i * 60.0))};
    std::memcpy(f->MutableTable() + 8 * i, e, 8);
  }
  return f;
}

ZOLTransform* StandardLabToXYZ(ZOLGlobals* c) {
  return new (&c->MemoryProcs()) ZOLStandardLabToXYZ(c);
}

// How a form's native pixels and the shader's colour relate. CMYK bytes of the engine are the
// complement of the shader's ink values.
enum class Side { kRGB, kLab, kCMYK, kGray, kXYZ };

Colour ShaderColour(Side side, const uint8_t* px) {
  switch (side) {
    case Side::kRGB:
    case Side::kLab:
      return {px[1], px[2], px[3], 255};
    case Side::kCMYK:
      return {uint8_t(255 - px[0]), uint8_t(255 - px[1]), uint8_t(255 - px[2]),
              uint8_t(255 - px[3])};
    case Side::kGray:
      return {px[0], 0, 0, 255};
    case Side::kXYZ: {
      // 15-bit words after a pad word; the shader's XYZ runs 0..1.
      uint16_t w[4];
      std::memcpy(w, px, 8);
      Colour c{0, 0, 0, 255};
      for (int i = 0; i < 3; ++i)
        c[i] = uint8_t(std::min<long>(255, std::lround(w[i + 1] * 255.0 / 32768)));
      return c;
    }
  }
  return {};
}

struct RenderCase {
  const char* what;
  std::function<ZOLTransform*(ZOLGlobals*)> make;
  Side source, destination;
  uint8_t ghqo, gftf;
  int tolerance = 2;
};

class ShaderRender : public zoltest::ContextTest {};

TEST_F(ShaderRender, ShadersComputeWhatTheFastFormsCompute) {
#if !ZOL_HAVE_OSMESA
  FAIL() << "built without Mesa's off-screen renderer (Debian libosmesa6-dev)";
#else
  BuildKernelTable(false);
  const RenderCase cases[] = {
      {"RGB to RGB", SmoothRGBtoRGB, Side::kRGB, Side::kRGB, 0, 0},
      {"RGB to RGB, 15-bit table", SmoothRGBtoRGB, Side::kRGB, Side::kRGB, 1, 1},
      {"matrix RGB to RGB", SmoothMatrixRGBtoRGB, Side::kRGB, Side::kRGB, 0, 0},
      {"matrix RGB to RGB, 16-bit curves", SmoothMatrixRGBtoRGB, Side::kRGB, Side::kRGB, 1, 1},
      {"RGB to CMYK", SmoothGrid<ZOLOptimizedRGBtoCMYK>, Side::kRGB, Side::kCMYK, 1, 1},
      {"CMYK to CMYK", SmoothGrid<ZOLOptimizedCMYKtoCMYK>, Side::kCMYK, Side::kCMYK, 1, 1},
      {"CMYK to RGB", SmoothGrid<ZOLOptimizedCMYKtoRGB>, Side::kCMYK, Side::kRGB, 1, 1},
      {"Lab to RGB", SmoothGrid<ZOLOptimizedLabToRGB>, Side::kLab, Side::kRGB, 1, 1},
      {"RGB to Lab", SmoothGrid<ZOLOptimizedRGBtoLab>, Side::kRGB, Side::kLab, 1, 1},
      {"RGB to gray", SmoothGrid<ZOLOptimizedRGBtoGray>, Side::kRGB, Side::kGray, 1, 1},
      {"gray to RGB", SmoothGrayToRGB, Side::kGray, Side::kRGB, 1, 1},
      {"XYZ to matrix RGB", SmoothXYZtoMatrixRGB, Side::kXYZ, Side::kRGB, 1, 1},
      // XYZ from a Lab grid: the kernel converts the interpolated Lab after rounding it to 8 bits,
      // the shader before. One step of an 8-bit b* is 1/200 in the cube's argument, which near
      // white (slope 3) is up to 4 steps of an 8-bit XYZ, so these two are held to 4.
      {"RGB to XYZ", SmoothGrid<ZOLOptimizedRGBtoXYZ>, Side::kRGB, Side::kXYZ, 1, 1, 4},
      {"XYZ to RGB", SmoothGrid<ZOLOptimizedXYZtoRGB>, Side::kXYZ, Side::kRGB, 1, 1},
      {"XYZ to CMYK", SmoothGrid<ZOLOptimizedXYZtoCMYK>, Side::kXYZ, Side::kCMYK, 1, 1},
      {"CMYK to XYZ", SmoothGrid<ZOLOptimizedCMYKtoXYZ>, Side::kCMYK, Side::kXYZ, 1, 1, 4},
      {"matrix RGB to XYZ", SmoothMatrixRGBtoXYZ, Side::kRGB, Side::kXYZ, 1, 1},
      {"gray to XYZ", SmoothGrayToXYZ, Side::kGray, Side::kXYZ, 1, 1},
      {"Lab to XYZ by the formula", StandardLabToXYZ, Side::kLab, Side::kXYZ, 1, 1},
  };
  std::mt19937 rng(25);
  for (const RenderCase& k : cases) {
    SCOPED_TRACE(k.what);
    ZOLTransformRef form(k.make(ctx));
    const zoltest::ExportedShader shader =
        zoltest::ExportShader(form.get(), kShaderGLSL, 5, k.ghqo, k.gftf);
    // Native source pixels and the shader colours they stand for.
    const uint32_t sourcePacking = form->NativeSourcePacking(0);
    const uint32_t destinationPacking = form->NativeDestinationPacking(0);
    const int32_t sourceBytes = GetPackingBytesPerPixel(sourcePacking);
    const int32_t destinationBytes = GetPackingBytesPerPixel(destinationPacking);
    const size_t n = size_t(kRenderSide) * kRenderSide;
    std::vector<uint8_t> in(n * sourceBytes, 0), out(n * destinationBytes, 0);
    std::vector<Colour> colours(n);
    for (size_t i = 0; i < n; ++i) {
      uint8_t* px = &in[i * sourceBytes];
      if (k.source == Side::kXYZ) {
        // 15-bit XYZ whose 0..1 value is a byte fraction, as the shader receives it.
        for (int c = 0; c < 3; ++c) colours[i][c] = uint8_t(rng() % 256);
        colours[i][3] = 255;
        const uint16_t words[4] = {0, uint16_t(std::lround(colours[i][0] * 32768.0 / 255)),
                                   uint16_t(std::lround(colours[i][1] * 32768.0 / 255)),
                                   uint16_t(std::lround(colours[i][2] * 32768.0 / 255))};
        std::memcpy(px, words, 8);
        continue;
      }
      for (int32_t b = 0; b < sourceBytes; ++b) px[b] = uint8_t(rng() % 256);
      if (k.source == Side::kRGB || k.source == Side::kLab) px[0] = 0;
      colours[i] = ShaderColour(k.source, px);
    }
    form->ConvertPacked(in.data(), out.data(), uint32_t(n), sourcePacking, destinationPacking, 0);
    std::string log;
    const std::vector<Colour> rendered = RenderBytes(shader, colours, &log);
    ASSERT_EQ(rendered.size(), n) << log;
    int worst = 0;
    size_t worstAt = 0;
    const int channels = k.destination == Side::kGray ? 1 : k.destination == Side::kCMYK ? 4 : 3;
    for (size_t i = 0; i < n; ++i) {
      const Colour want = ShaderColour(k.destination, &out[i * destinationBytes]);
      for (int c = 0; c < channels; ++c) {
        const int d = std::abs(int(rendered[i][c]) - int(want[c]));
        if (d > worst) worst = d, worstAt = i;
      }
    }
    std::printf("%-34s max difference %d\n", k.what, worst);
    EXPECT_LE(worst, k.tolerance) << "at colour " << worstAt;
  }
#endif
}

// The over-range forms made from real profiles as OptimizeTransform makes them with 'ovrn', run
// on float colours inside and outside 0..1. The CPU form sends colours outside the range to the
// held float transform, and the others through 8 bits and its in-range fast form (whose accuracy
// the fast-form tests measure; it clips to 0..1).
//  - The matrix form's text computes the record's curves and matrix in float: it is compared with
//    the form's output outside the range and with the held float transform inside it, in
//    AppleRGB's linear light (its 1.8 curve undone), where the form's errors add: near black
//    the curve's slope turns a small error into many codes. Its input curves are sampled over
//    |x| in 0..1 and hold their last value beyond 1, so the colours outside the range keep
//    their channels within -1..1.
//  - The grid form's text reads a lookup over -1..6 and a 32-node float grid, against the CPU's
//    16-node 8-bit grid in range and the exact concatenation outside it, on a table profile: not
//    the two codes of the in-range grid forms. Its output is bytes.
TEST_F(ShaderRender, OverRangeShadersFollowTheirFormsOutsideTheRange) {
#if !ZOL_HAVE_OSMESA
  FAIL() << "built without Mesa's off-screen renderer (Debian libosmesa6-dev)";
#else
  BuildKernelTable(false);
  const struct {
    const char* from;
    const char* to;
    const char* prefix;
    bool bytes;       // the form writes 'prgb', else 'fRGB'
    float reach;      // colours outside the range have channels in -reach..reach
    float tolerance;  // in 0..1 units, after the power
    float gamma;      // compared after this sign-keeping power (0: as they are)
  } cases[] = {
      {"sRGB", "AppleRGB", "ZOLOptMatrixRGBtoRGBOverRange", false, 1.0f, 0.003f, 1.8f},
      {"Kodak_sRGB.icc", "sRGB", "ZOLOptRGBtoRGBOverRange", true, 1.5f, 10.0f / 255, 0.0f},
  };
  std::mt19937 rng(26);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.from);
    ZOLProfileRef from(zoltest::OpenNamedProfile(ctx, k.from));
    ZOLProfileRef to(zoltest::OpenNamedProfile(ctx, k.to));
    if (!from || !to) {
      std::printf("  skipped (corpus file absent): %s\n", k.from);
      continue;
    }
    ZOLTransformRef exact(zoltest::BuildBetween(from.get(), to.get(), kColorTransform, 1));
    ZOLTransformRef form(MakeOptimizedTransform(exact.get(), 0));
    const zoltest::ExportedShader shader = zoltest::ExportShader(form.get(), kShaderGLSL, 9);
    ASSERT_EQ(shader.name.rfind(k.prefix, 0), 0u) << shader.name;
    const size_t n = size_t(kRenderSide) * kRenderSide;
    std::vector<zoltest::Float4> colours(n);
    std::vector<float> in(4 * n);
    for (size_t i = 0; i < n; ++i) {
      // Half the colours in range, half with each channel anywhere in -reach..reach.
      for (int c = 0; c < 3; ++c)
        colours[i][c] = i % 2 ? k.reach * (2.0f * unit(rng) - 1.0f) : unit(rng);
      colours[i][3] = 1.0f;
      in[4 * i] = 0.0f;
      for (int c = 0; c < 3; ++c) in[4 * i + 1 + c] = colours[i][c];
    }
    const uint32_t destination = k.bytes ? packing::kPrgb : packing::kFRGB;
    std::vector<uint8_t> out(n * (k.bytes ? 4 : 16));
    form->ConvertPacked(in.data(), out.data(), uint32_t(n), packing::kFRGB, destination, 0);
    std::vector<float> precise(4 * n);
    exact->ConvertPacked(in.data(), precise.data(), uint32_t(n), packing::kFRGB, packing::kFRGB,
                         0);
    std::string log;
    const std::vector<zoltest::Float4> rendered = zoltest::RenderShader(shader, colours, &log);
    ASSERT_EQ(rendered.size(), n) << log;
    const auto power = [&](float v) {
      return k.gamma > 0 ? std::copysign(std::pow(std::fabs(v), k.gamma), v) : v;
    };
    float worst[2] = {0, 0};
    size_t worstAt[2] = {0, 0};
    for (size_t i = 0; i < n; ++i) {
      bool outside = false;
      for (int c = 0; c < 3; ++c) outside |= colours[i][c] < 0.0f || colours[i][c] > 1.0f;
      for (int c = 0; c < 3; ++c) {
        float want, got = rendered[i][c];
        if (k.bytes) {
          want = out[4 * i + 1 + c] / 255.0f;
          got = std::clamp(got, 0.0f, 1.0f);
        } else if (outside) {
          std::memcpy(&want, &out[16 * i + 4 * (1 + c)], 4);
        } else {
          want = precise[4 * i + 1 + c];
        }
        const float d = std::fabs(power(got) - power(want));
        if (d > worst[outside]) worst[outside] = d, worstAt[outside] = i;
      }
    }
    std::printf("%-32s max difference in range %.4f, outside %.4f\n", k.prefix, worst[0],
                worst[1]);
    EXPECT_LE(worst[0], k.tolerance) << "at colour " << worstAt[0];
    EXPECT_LE(worst[1], k.tolerance) << "at colour " << worstAt[1];
  }
#endif
}

}  // namespace
}  // namespace zol
