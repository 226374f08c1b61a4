// The gamut forms' shaders: their exact texts and lengths, the texels of their grids, and the
// shader run by Mesa's off-screen renderer against the forms' own thresholded application.
// (Names, families, counts, the option bytes, block sizes and the compiler are in the shared
// tables of shader_texts_test.cpp and shader_textures_test.cpp.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/string.h"
#include "fast_form_support.h"
#include "kernels/kernel_table.h"
#include "optimized/gamut_forms.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/shader_harness.h"
#include "zol/zol_shader.h"

namespace zol {
namespace {

using zoltest::CodeOf;

// A gamut form whose node at grid position u (each axis 0..1) is nodeValue(u), rounded.
template <class Form>
ZOLTransform* GamutGrid(ZOLGlobals* c, const std::function<double(const double*)>& nodeValue) {
  constexpr int n = Form::kSlices;
  constexpr int inputs = Form::kSliceBytes == uint64_t(n) * n ? 3 : 4;
  auto* f = new (&c->MemoryProcs()) Form(c);
  f->EnsureStorage();
  for (int i0 = 0; i0 < n; ++i0) {
    ZOLScratchMapping slice(f->Storage(), Form::SliceOffset(i0), Form::kSliceBytes, true);
    auto* p = static_cast<uint8_t*>(slice.Pointer());
    for (uint64_t k = 0; k < Form::kSliceBytes; ++k) {
      double u[4] = {double(i0) / (n - 1), 0, 0, 0};
      uint64_t rest = k;
      for (int axis = inputs - 1; axis >= 1; --axis) {
        u[axis] = double(rest % n) / (n - 1);
        rest /= n;
      }
      p[k] = uint8_t(std::lround(std::clamp(nodeValue(u), 0.0, 255.0)));
    }
  }
  f->CompleteFill();
  return f;
}

template <class Form>
ZOLTransform* TestNodes(ZOLGlobals* c) {
  auto* f = new (&c->MemoryProcs()) Form(c);
  f->EnsureStorage();
  zoltest::WriteNodes(f);
  f->CompleteFill();
  return f;
}

class GamutShaders : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
  std::string Text(ZOLTransform* t, const std::string& name, uint32_t* code = nullptr) {
    ZOLString* s = nullptr;
    uint32_t count = 0;
    const uint32_t c = CodeOf([&] { t->GetShaderStrings(kShaderGLSL, name.c_str(), &s, &count); });
    if (code) *code = c;
    if (c) return {};
    ZOLStringRef held(s);
    EXPECT_EQ(count, 1u);
    return s->ASCII();
  }
};

TEST_F(GamutShaders, ExactTextsAndTheirLengths) {
  struct Case {
    const char* what;
    std::function<ZOLTransform*(ZOLGlobals*)> make;
    size_t formatLength, names;  // the format's length with its %s, and how many it has
    const char* text;
  };
  const Case cases[] = {
      {"Lab", TestNodes<ZOLOptimizedLabGamut>, 259, 3,
       "uniform sampler3D F1Table;\n"
       "void F1(inout vec4 color)\n"
       "{\n"
       "\tcolor.rgb = clamp (color.rgb, 0.0, 1.0);\n"
       "\tcolor.rgb = (0.5 + 32.0 * color.rgb) / 64.0;\n"
       "\tcolor.rgb = texture3D (F1Table, color.rgb).rgb;\n"
       "\tcolor.rgb = color.r >= 128.0 / 255.0 ? vec3 (1.0) : vec3 (0.0);\n"
       "}\n"},
      {"RGB", TestNodes<ZOLOptimizedRGBGamut>, 258, 3,
       "uniform sampler3D F1Table;\n"
       "void F1(inout vec4 color)\n"
       "{\n"
       "\tcolor.rgb = clamp (color.rgb, 0.0, 1.0);\n"
       "\tcolor.rgb = (0.5 + 31.0 * color.rgb) / 32.0;\n"
       "\tcolor.rgb = texture3D(F1Table, color.rgb).rgb;\n"
       "\tcolor.rgb = color.r >= 128.0 / 255.0 ? vec3 (1.0) : vec3 (0.0);\n"
       "}\n"},
      {"CMYK", TestNodes<ZOLOptimizedCMYKGamut>, 488, 4,
       "uniform sampler3D F1Table;\n"
       "void F1(inout vec4 color)\n"
       "{\n"
       "\tfloat val = color.a * 15.0;\n"
       "\tfloat idx = floor (val);\n"
       "\tfloat frc = val - idx;\n"
       "\tvec2 rg = (0.5 + 15.0 * color.rg) / 16.0;\n"
       "\tfloat b0 = (0.5 + 15.0 * color.b + 16.0 * idx) / 256.0;\n"
       "\tfloat b1 = b0 + 16.0 / 256.0;\n"
       "\tvec4 k0 = vec4 (rg, b0, 0.0);\n"
       "\tvec4 k1 = vec4 (rg, b1, 0.0);\n"
       "\tk0 = texture3D (F1Table, k0.rgb);\n"
       "\tk1 = texture3D (F1Table, k1.rgb);\n"
       "\tcolor = mix (k0, k1, frc);\n"
       "\tcolor = color.r >= 128.0 / 255.0 ? vec4 (1.0) : vec4 (0.0);\n"
       "}\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ZOLTransformRef form(k.make(ctx));
    EXPECT_EQ(Text(form.get(), "F1"), k.text);
    // The format less its "%s", plus the name in each place.
    for (size_t length : {1u, 40u, 58u}) {
      const std::string name(length, 'g');
      EXPECT_EQ(Text(form.get(), name).size(), k.formatLength - 2 * k.names + k.names * length)
          << length;
    }
    // The parameter name must fit 64 bytes: 58 + "Table" does, 59 does not.
    uint32_t code = 0;
    Text(form.get(), std::string(59, 'g'), &code);
    EXPECT_EQ(code, kErrStrO);
    ZOLString* s = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(CodeOf([&] { form->GetShaderStrings(kShaderGLSL, nullptr, &s, &count); }), kErrParm);
  }
}

// The grids' texels: nodes as stored (not complemented), the CMYK axes reversed with K folded
// into the depth, the Lab grid's last node repeated to the edge of its 64 texels.
TEST_F(GamutShaders, Texels) {
  const auto run = [&](ZOLTransform* t, std::vector<uint8_t>* block) {
    ZOLShaderParameter record{};
    block->assign(t->GetShaderParameterDataSize(kShaderGLSL, 0), 0);
    record.data = block->data();
    t->GetShaderParameter(kShaderGLSL, "F3", 0, &record);
    ZOLStringRef held(record.name);
    EXPECT_STREQ(record.name->ASCII(), "F3Table");
    EXPECT_EQ(record.kind, kShaderTexture3D);
    EXPECT_EQ(record.type, 5121u);
    EXPECT_EQ(record.minFilter, 9729u);
    return record;
  };
  std::vector<uint8_t> b;
  {
    ZOLTransformRef t(TestNodes<ZOLOptimizedCMYKGamut>(ctx));
    const ZOLShaderParameter r = run(t.get(), &b);
    EXPECT_EQ(r.internalFormat, 6408u);
    EXPECT_EQ(r.width * r.height * r.depth, 16u * 16 * 256);
    const auto node = [](int c, int m, int y, int k) {
      return zoltest::NodeByte(c, (uint64_t(m) * 16 + y) * 16 + k);
    };
    const auto texel = [&](size_t x, size_t y, size_t z) {
      return &b[((z * 16 + y) * 16 + x) * 4];
    };
    // Texel (0, 0, 0) is node (15, 15, 15, 15); (15, 15, 255) node (0, 0, 0, 0); (2, 5, 37)
    // node (13, 10, 10, 13): z = 37 is the Y texel 5 of the K texel 2.
    const struct {
      size_t x, y, z;
      int c, m, yy, k;
    } spots[] = {{0, 0, 0, 15, 15, 15, 15}, {15, 15, 255, 0, 0, 0, 0}, {2, 5, 37, 13, 10, 10, 13}};
    for (const auto& s : spots)
      for (int j = 0; j < 4; ++j)
        EXPECT_EQ(texel(s.x, s.y, s.z)[j], node(s.c, s.m, s.yy, s.k)) << s.x << s.y << s.z << j;
  }
  {
    ZOLTransformRef t(TestNodes<ZOLOptimizedLabGamut>(ctx));
    const ZOLShaderParameter r = run(t.get(), &b);
    EXPECT_EQ(r.internalFormat, 6407u);
    EXPECT_EQ(r.width, 64u);
    EXPECT_EQ(r.depth, 64u);
    const auto node = [](int l, int a, int bb) {
      return zoltest::NodeByte(l, uint64_t(a) * 33 + bb);
    };
    const auto texel = [&](size_t x, size_t y, size_t z) {
      return &b[((z * 64 + y) * 64 + x) * 4];
    };
    const struct {
      size_t x, y, z;
      int l, a, bb;
    } spots[] = {{7, 20, 31, 7, 20, 31},
                 {63, 5, 40, 32, 5, 32},
                 {33, 63, 32, 32, 32, 32},
                 {0, 32, 50, 0, 32, 32}};
    for (const auto& s : spots) {
      for (int j = 0; j < 3; ++j) EXPECT_EQ(texel(s.x, s.y, s.z)[j], node(s.l, s.a, s.bb));
      EXPECT_EQ(texel(s.x, s.y, s.z)[3], 0);
    }
  }
  {
    ZOLTransformRef t(TestNodes<ZOLOptimizedRGBGamut>(ctx));
    const ZOLShaderParameter r = run(t.get(), &b);
    EXPECT_EQ(r.internalFormat, 6407u);
    EXPECT_EQ(r.width * r.height * r.depth, 32u * 32 * 32);
    const auto texel = [&](size_t x, size_t y, size_t z) {
      return &b[((z * 32 + y) * 32 + x) * 4];
    };
    for (const auto& s : {std::array<int, 3>{0, 0, 0}, {31, 2, 17}, {4, 31, 30}}) {
      const uint8_t want = zoltest::NodeByte(s[0], uint64_t(s[1]) * 32 + s[2]);
      for (int j = 0; j < 3; ++j) EXPECT_EQ(texel(s[0], s[1], s[2])[j], want);
      EXPECT_EQ(texel(s[0], s[1], s[2])[3], 0);
    }
  }
}

// How an 8-bit native pixel of a gamut form is handed to the shader: the inks complemented.
std::array<float, 4> ShaderInput(uint32_t space, const uint8_t* px) {
  if (space == FourCC("CMYK"))
    return {(255 - px[0]) / 255.0f, (255 - px[1]) / 255.0f, (255 - px[2]) / 255.0f,
            (255 - px[3]) / 255.0f};
  return {px[1] / 255.0f, px[2] / 255.0f, px[3] / 255.0f, 1.0f};
}

// The shader answers 1.0 in every component where the form answers 255, and 0.0 where it
// answers 0, except where the form's graded value is within one step of the 128 threshold.
TEST_F(GamutShaders, ShadersThresholdAsTheFormsDo) {
#if !ZOL_HAVE_OSMESA
  FAIL() << "built without Mesa's off-screen renderer (Debian libosmesa6-dev)";
#else
  // Planes through the grids with a different slope on each axis, so that a reversed, swapped
  // or complemented axis moves the boundary. Multilinear interpolation reproduces a plane, so
  // GPU and kernel differ by their rounding only.
  struct Case {
    const char* what;
    std::function<ZOLTransform*(ZOLGlobals*)> make;
    int components;  // set by the shader to 1.0 or 0.0
  };
  const Case cases[] = {
      {"CMYK",
       [](ZOLGlobals* c) {
         return GamutGrid<ZOLOptimizedCMYKGamut>(c, [](const double* u) {
           return 128 + 150 * (u[0] - 0.5) - 90 * (u[1] - 0.4) + 60 * (u[2] - 0.5) -
                  120 * (u[3] - 0.45);
         });
       },
       4},
      {"Lab",
       [](ZOLGlobals* c) {
         return GamutGrid<ZOLOptimizedLabGamut>(c, [](const double* u) {
           return 128 + 200 * (u[0] - 0.45) + 60 * (u[1] - 0.5) - 40 * (u[2] - 0.55);
         });
       },
       3},
      {"RGB",
       [](ZOLGlobals* c) {
         return GamutGrid<ZOLOptimizedRGBGamut>(c, [](const double* u) {
           return 128 + 170 * (u[0] - 0.55) - 110 * (u[1] - 0.45) + 70 * (u[2] - 0.5);
         });
       },
       3},
  };
  std::mt19937 rng(26);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ZOLTransformRef form(k.make(ctx));
    const zoltest::ExportedShader shader = zoltest::ExportShader(form.get(), kShaderGLSL, 11);
    const uint32_t sourcePacking = form->NativeSourcePacking(0);
    const int32_t bytes = GetPackingBytesPerPixel(sourcePacking);
    const size_t n = size_t(zoltest::kRenderSide) * zoltest::kRenderSide;
    std::vector<uint8_t> in(n * bytes);
    for (auto& v : in) v = uint8_t(rng() % 256);
    std::vector<uint8_t> mask(n), graded(n);
    form->ConvertPacked(in.data(), mask.data(), uint32_t(n), sourcePacking, packing::kG8K0, 0);
    {
      ZOLGamutThresholdOverride unthresholded(ctx);
      form->ConvertPacked(in.data(), graded.data(), uint32_t(n), sourcePacking, packing::kG8K0, 0);
    }
    std::vector<zoltest::Float4> inputs(n);
    for (size_t i = 0; i < n; ++i) inputs[i] = ShaderInput(form->SourceSpace(), &in[i * bytes]);
    std::string log;
    const std::vector<zoltest::Float4> out = zoltest::RenderShader(shader, inputs, &log);
    ASSERT_EQ(out.size(), n) << log;
    size_t inside = 0, near = 0, differing = 0;
    for (size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(mask[i] == 0 || mask[i] == 255);
      inside += mask[i] == 255;
      for (int c = 0; c < k.components; ++c)
        ASSERT_TRUE(out[i][c] == 0.0f || out[i][c] == 1.0f) << i << " " << out[i][c];
      for (int c = 1; c < k.components; ++c) ASSERT_EQ(out[i][c], out[i][0]) << i;
      if (std::abs(int(graded[i]) - 128) <= 1) {
        ++near;
        differing += (out[i][0] == 1.0f) != (mask[i] == 255);
        continue;
      }
      EXPECT_EQ(out[i][0] == 1.0f, mask[i] == 255)
          << "colour " << i << ": graded " << int(graded[i]);
    }
    std::printf("%-5s %zu of %zu in gamut, %zu at the threshold (%zu differ)\n", k.what, inside, n,
                near, differing);
    // Both answers occur, far from the threshold too.
    EXPECT_GT(inside, n / 5);
    EXPECT_LT(inside, n - n / 5);
  }
#endif
}

}  // namespace
}  // namespace zol
