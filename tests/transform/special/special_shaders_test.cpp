// The shaders of the no-op and of the HDR toning step: names, families, parameters, exact texts,
// the curve texture, numbers written whatever the process locale, every GLSL text compiled by
// glslangValidator, and the functions run by Mesa's off-screen renderer against the CPU path.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/string.h"
#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "optimized/gamut_forms.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/shader_harness.h"
#include "transform/composite/concat_transform.h"
#include "transform/special/hdr_toning.h"
#include "transform/special/nop_transform.h"
#include "zol/zol_shader.h"

namespace zol {
namespace {

using zoltest::CodeOf;

constexpr uint32_t kRGB = FourCC("RGB ");

class SpecialShaders : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
  std::string Text(ZOLTransform* t, uint32_t language, const char* name, uint32_t* code = nullptr) {
    ZOLString* s = nullptr;
    uint32_t count = 0;
    const uint32_t c = CodeOf([&] { t->GetShaderStrings(language, name, &s, &count); });
    if (code) *code = c;
    if (c) {
      EXPECT_NE(code, nullptr) << "unexpected code " << c;
      return {};
    }
    ZOLStringRef held(s);
    EXPECT_EQ(count, 1u);
    return s->ASCII();
  }
  ZOLRef<ZOLHDRToningTransform> HDR(const ZOLToneParameters& p) {
    return ZOLRef<ZOLHDRToningTransform>(ZOLHDRToningTransform::Create(ctx, kRGB, &p));
  }
};

ZOLToneParameters Mode(const char* mode, float exposure = 0, float gamma = 1) {
  ZOLToneParameters p{};
  p.mode = FourCCFromText(mode);
  p.exposure = exposure;
  p.gamma = gamma;
  return p;
}

// Three curves over different input ranges; the samples must outlive Create only.
struct Curves {
  std::vector<float> samples[3];
  ZOLToneParameters tone = Mode("curv");
  Curves(uint32_t n0, uint32_t n1, uint32_t n2) {
    const uint32_t counts[3] = {n0, n1, n2};
    const float lo[3] = {-0.25f, 0.0f, 0.125f}, hi[3] = {3.0f, 4.5f, 2.0f};
    for (int c = 0; c < 3; ++c) {
      for (uint32_t i = 0; i < counts[c]; ++i) {
        const double x = double(i) / (counts[c] - 1);
        // Rising, bent differently per channel, inside 0..1.
        samples[c].push_back(float(0.05 + 0.9 * std::pow(x, 0.45 + 0.3 * c)));
      }
      tone.curves[c] = ZOLToneCurve{counts[c], lo[c], hi[c], 0, samples[c].data()};
    }
  }
};

// An RGB gamut form whose nodes are a plane through the grid, in gamut on one side.
ZOLTransform* PlaneRGBGamut(ZOLGlobals* c) {
  auto* f = new (&c->MemoryProcs()) ZOLOptimizedRGBGamut(c);
  f->EnsureStorage();
  for (int r = 0; r < 32; ++r) {
    ZOLScratchMapping slice(f->Storage(), f->SliceOffset(r), f->kSliceBytes, true);
    auto* p = static_cast<uint8_t*>(slice.Pointer());
    for (int g = 0; g < 32; ++g)
      for (int b = 0; b < 32; ++b)
        p[g * 32 + b] = uint8_t(std::lround(std::clamp(
            128 + 170 * (r / 31.0 - 0.35) - 110 * (g / 31.0 - 0.3) + 70 * (b / 31.0 - 0.5), 0.0,
            255.0)));
  }
  f->CompleteFill();
  return f;
}

// ---- the no-op ----

TEST_F(SpecialShaders, NOPNameFamilyParametersAndTexts) {
  const struct {
    uint32_t language;
    const char* text;
  } cases[] = {
      {kShaderGLSL, "void F1 (inout vec4 color)\n{\n}\n"},
      {kShaderCg, "void F1 (inout float4 color)\n{\n\tcolor = color;\n}\n"},
      {kShaderHLSL, "void F1 (inout float4 color)\n{\n}\n"},
      {0, ""},
      {FourCC("none"), ""},
  };
  for (uint32_t kind : {kColorTransform, kGamutTest, kMixer}) {
    ZOLTransformRef nop(ZOLNOPTransform::Create(ctx, kind, kRGB, 0));
    for (const auto& k : cases) {
      SCOPED_TRACE(::testing::Message() << "kind " << kind << " language " << k.language);
      char name[68];
      nop->GetShaderFunctionName(k.language, 7, name, 0, 0);
      EXPECT_STREQ(name, "ZOLNOP7");
      nop->GetShaderFunctionName(k.language, 0xFFFFFFFFu, name, 0, 0);
      EXPECT_STREQ(name, "ZOLNOP4294967295");
      // The option bytes are not the no-op's.
      EXPECT_EQ(nop->ShaderQuality(0) + nop->ShaderQuality(1), 2);
      EXPECT_EQ(nop->GetShaderFamily(), FourCC("null"));
      EXPECT_EQ(nop->GetShaderNumParameters(k.language), 0u);
      EXPECT_EQ(CodeOf([&] { nop->GetShaderParameterDataSize(k.language, 0); }), kErrParm);
      ZOLShaderParameter untouched{};
      untouched.kind = 77;
      EXPECT_EQ(CodeOf([&] { nop->GetShaderParameter(k.language, "F1", 0, &untouched); }),
                kErrParm);
      EXPECT_EQ(untouched.kind, 77u);
      EXPECT_EQ(untouched.name, nullptr);
      EXPECT_EQ(Text(nop.get(), k.language, "F1"), k.text);
    }
  }
  ZOLTransformRef nop(ZOLNOPTransform::Create(ctx, kColorTransform, kRGB, 0));
  uint32_t code;
  EXPECT_EQ(Text(nop.get(), kShaderGLSL, std::string(63, 'f').c_str(), &code).size(), 63u + 29);
  Text(nop.get(), kShaderGLSL, std::string(64, 'f').c_str(), &code);
  EXPECT_EQ(code, kErrStrO);
  Text(nop.get(), kShaderGLSL, nullptr, &code);
  EXPECT_EQ(code, kErrParm);
}

// ---- the HDR toning step ----

TEST_F(SpecialShaders, HDRNameFamilyAndParameters) {
  Curves curves(2, 17, 300);
  auto curv = HDR(curves.tone);
  auto exga = HDR(Mode("exga", 1, 2));
  auto hico = HDR(Mode("hico"));
  auto other = HDR(Mode("none"));
  for (ZOLTransform* t :
       {static_cast<ZOLTransform*>(curv.get()), static_cast<ZOLTransform*>(exga.get()),
        static_cast<ZOLTransform*>(hico.get()), static_cast<ZOLTransform*>(other.get())}) {
    char name[68];
    t->GetShaderFunctionName(kShaderGLSL, 7, name, 0, 0);
    EXPECT_STREQ(name, "ZOLHDRToning7");
    t->GetShaderFunctionName(kShaderGLSL, 0x80000000u, name, 0, 0);
    EXPECT_STREQ(name, "ZOLHDRToning2147483648");
    for (uint32_t language : {kShaderCg, kShaderHLSL, 0u})
      EXPECT_EQ(CodeOf([&] { t->GetShaderFunctionName(language, 7, name, 0, 0); }), kErrParm);
    EXPECT_EQ(t->GetShaderFamily(), 0u);
    const uint32_t count = t == curv.get() ? 1 : 0;
    EXPECT_EQ(t->GetShaderNumParameters(kShaderGLSL), count);
    EXPECT_EQ(CodeOf([&] { t->GetShaderParameterDataSize(kShaderGLSL, count); }), kErrParm);
    ZOLShaderParameter untouched{};
    untouched.kind = 77;
    EXPECT_EQ(CodeOf([&] { t->GetShaderParameter(kShaderGLSL, "F1", count, &untouched); }),
              kErrParm);
    EXPECT_EQ(untouched.kind, 77u);
    EXPECT_EQ(untouched.name, nullptr);
  }
  ASSERT_EQ(curv->GetShaderParameterDataSize(kShaderGLSL, 0), 32768u);

  // The texture: 2048 texels of four floats, guarded; fields as for every 1-D float texture.
  constexpr size_t kGuard = 64;
  std::vector<uint8_t> block(32768 + kGuard, 0xA5);
  ZOLShaderParameter r{};
  r.hlslDepth = 1234;
  r.data = block.data();
  curv->GetShaderParameter(kShaderGLSL, "F1", 0, &r);
  ZOLStringRef held(r.name);
  EXPECT_STREQ(r.name->ASCII(), "F1Curves");
  for (size_t i = 32768; i < block.size(); ++i) ASSERT_EQ(block[i], 0xA5) << "past the block";
  EXPECT_EQ(r.kind, kShaderTexture1D);
  EXPECT_EQ(r.target, 0x0DE0u);
  EXPECT_EQ(r.level, 0u);
  EXPECT_EQ(r.internalFormat, 6407u);
  EXPECT_EQ(r.width, 2048u);
  EXPECT_EQ(r.height, 1u);
  EXPECT_EQ(r.depth, 1u);
  EXPECT_EQ(r.border, 0u);
  EXPECT_EQ(r.format, 6408u);
  EXPECT_EQ(r.type, 5126u);
  EXPECT_EQ(r.minFilter, 9729u);
  EXPECT_EQ(r.magFilter, 9729u);
  EXPECT_EQ(r.wrapS, 33071u);
  EXPECT_EQ(r.wrapT, 33071u);
  EXPECT_EQ(r.wrapR, 33071u);
  EXPECT_EQ(r.hlslDepth, 1234u);
  const float* texels = reinterpret_cast<const float*>(block.data());
  for (int c = 0; c < 3; ++c) {
    const std::vector<float>& s = curves.samples[c];
    const size_t n = s.size();
    EXPECT_EQ(texels[c], s.front());
    EXPECT_EQ(texels[4 * 2047 + c], s.back());
    // Texel j is the curve at the input fraction j / 2047, in double here.
    for (int j : {1, 100, 1023, 1024, 2000, 2046}) {
      const double x = double(n - 1) * j / 2047;
      const size_t i = std::min(size_t(x), n - 2);
      const double want = (1 - (x - i)) * s[i] + (x - i) * s[i + 1];
      EXPECT_NEAR(texels[4 * j + c], want, 1e-6) << "channel " << c << " texel " << j;
    }
  }
  for (int j = 0; j < 2048; ++j) ASSERT_EQ(texels[4 * j + 3], 0.0f) << j;
  // Without a block the fields are filled and nothing is written.
  ZOLShaderParameter bare{};
  curv->GetShaderParameter(kShaderGLSL, "F1", 0, &bare);
  ZOLStringRef heldBare(bare.name);
  EXPECT_EQ(bare.width, 2048u);
  // The parameter's name must fit: 58 + "Curves" does not.
  EXPECT_EQ(CodeOf([&] {
              ZOLShaderParameter p{};
              curv->GetShaderParameter(kShaderGLSL, std::string(58, 'f').c_str(), 0, &p);
            }),
            kErrStrO);
}

// The texts, with "%.6f" numbers; a zero is a vector in GLSL.
TEST_F(SpecialShaders, HDRExactTexts) {
  Curves curves(2, 3, 4);
  const struct {
    const char* what;
    ZOLToneParameters tone;
    const char* text;
  } cases[] = {
      {"hico", Mode("hico"),
       "void F1 (inout vec4 color)\n"
       "{\n"
       "\tvec3 rgb = vec3 (0.3, 0.59, 0.11);\n"
       "\tfloat lum = dot (color.rgb, rgb);\n"
       "\tif (lum < 0.0)\n"
       "\t\tcolor.rgb = vec3 (0.0);\n"
       "\telse\n"
       "\t\tcolor.rgb = clamp (color.rgb / (1.0 + lum), 0.0, 1.0);\n"
       "}\n"},
      {"exga", Mode("exga", 1.5f, 0.8f),
       "void F1 (inout vec4 color)\n"
       "{\n"
       "\tvec3 rgb = vec3 (0.3, 0.59, 0.11);\n"
       "\tfloat lum = dot (color.rgb, rgb);\n"
       "\tif (lum <= 0.0)\n"
       "\t\tcolor.rgb = vec3 (0.0);\n"
       "\telse\n"
       "\t{\n"
       "\t\tfloat res = pow (min (lum * 2.828427, 1.0), 0.800000) / lum;\n"
       "\t\tcolor.rgb = clamp (color.rgb * res, 0.0, 1.0);\n"
       "\t}\n"
       "}\n"},
      {"exga, clamped", Mode("exga", 100, 0),
       "void F1 (inout vec4 color)\n"
       "{\n"
       "\tvec3 rgb = vec3 (0.3, 0.59, 0.11);\n"
       "\tfloat lum = dot (color.rgb, rgb);\n"
       "\tif (lum <= 0.0)\n"
       "\t\tcolor.rgb = vec3 (0.0);\n"
       "\telse\n"
       "\t{\n"
       "\t\tfloat res = pow (min (lum * 1048576.000000, 1.0), 0.100000) / lum;\n"
       "\t\tcolor.rgb = clamp (color.rgb * res, 0.0, 1.0);\n"
       "\t}\n"
       "}\n"},
      {"curv", curves.tone,
       "uniform sampler1D F1Curves;\n"
       "void F1 (inout vec4 color)\n"
       "{\n"
       "\tvec3 minInput = vec3 (-0.250000, 0.000000, 0.125000);\n"
       "\tvec3 maxInput = vec3 (3.000000, 4.500000, 2.000000);\n"
       "\tcolor.rgb = clamp (color.rgb, minInput, maxInput);\n"
       "\tcolor.rgb = (color.rgb - minInput) / (maxInput - minInput);\n"
       "\tcolor.rgb = (0.5 + 2047.0 * color.rgb) / 2048.0;\n"
       "\tcolor.r = texture1D (F1Curves, color.r).r;\n"
       "\tcolor.g = texture1D (F1Curves, color.g).g;\n"
       "\tcolor.b = texture1D (F1Curves, color.b).b;\n"
       "}\n"},
      {"another mode", Mode("none"), "void F1 (inout vec4 color)\n{\n}\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto t = HDR(k.tone);
    // GLSL whatever the language the text is asked in.
    for (uint32_t language : {kShaderGLSL, kShaderHLSL, 0u})
      EXPECT_EQ(Text(t.get(), language, "F1"), k.text);
  }
}

// A decimal-comma locale changes no number of the texts.
TEST_F(SpecialShaders, HDRTextsDoNotFollowTheProcessLocale) {
  char dir[] = "/tmp/zol_locale_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string make =
      std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << "localedef (Debian locales) must make de_DE.UTF-8";
  Curves curves(2, 3, 4);
  auto curv = HDR(curves.tone);
  auto exga = HDR(Mode("exga", 1.5f, 0.8f));
  const std::string before[2] = {Text(curv.get(), kShaderGLSL, "F1"),
                                 Text(exga.get(), kShaderGLSL, "F1")};
  setenv("LOCPATH", dir, 1);
  const std::string old = setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << "the locale has a decimal comma";
  const std::string during[2] = {Text(curv.get(), kShaderGLSL, "F1"),
                                 Text(exga.get(), kShaderGLSL, "F1")};
  setlocale(LC_NUMERIC, old.c_str());
  unsetenv("LOCPATH");
  std::system((std::string("rm -rf ") + dir).c_str());
  EXPECT_EQ(during[0], before[0]);
  EXPECT_EQ(during[1], before[1]);
  EXPECT_NE(before[1].find("2.828427"), std::string::npos);
}

// Every GLSL text of the no-op and the toning step compiles as a fragment shader calling it.
TEST_F(SpecialShaders, EveryGLSLTextCompiles) {
  int status = 0;
  zoltest::RunGlslangValidator("#version 120\nvoid main() { gl_FragColor = vec4(0.0); }\n",
                               &status);
  ASSERT_EQ(status, 0) << "glslangValidator (Debian glslang-tools) must be installed";
  Curves curves(2, 17, 300);
  std::vector<ZOLTransformRef> transforms;
  transforms.emplace_back(ZOLNOPTransform::Create(ctx, kColorTransform, kRGB, 0));
  transforms.emplace_back(HDR(curves.tone).Detach());
  transforms.emplace_back(HDR(Mode("exga", -3, 2.2f)).Detach());
  transforms.emplace_back(HDR(Mode("hico")).Detach());
  transforms.emplace_back(HDR(Mode("none")).Detach());
  {
    // The toning step before a gamut form, as a concatenation of their functions.
    ZOLTransformRef gamut(PlaneRGBGamut(ctx));
    transforms.emplace_back(ZOLConcatTransform::Create(transforms[1].get(), gamut.get()));
  }
  for (ZOLTransformRef& t : transforms) {
    const zoltest::ExportedShader s = zoltest::ExportShader(t.get(), kShaderGLSL, 4000000000u);
    SCOPED_TRACE(s.name);
    const std::string source = zoltest::FragmentShader(s.text, s.name);
    const std::string log = zoltest::RunGlslangValidator(source, &status);
    EXPECT_EQ(status, 0) << log << "\n" << source;
  }
}

// The functions on the GPU (in software) against the CPU path on the same float pixels, within
// two 8-bit steps: the curve texture is held in 8 bits, and the exposure in six decimals.
TEST_F(SpecialShaders, ShadersComputeWhatTheCPUComputes) {
#if !ZOL_HAVE_OSMESA
  FAIL() << "built without Mesa's off-screen renderer (Debian libosmesa6-dev)";
#else
  Curves two(2, 2, 2), many(5, 300, 4096);
  const struct {
    const char* what;
    ZOLToneParameters tone;
  } cases[] = {
      {"hico", Mode("hico")},
      {"exga", Mode("exga", 1.5f, 0.8f)},
      {"exga, dark and steep", Mode("exga", -2, 2.2f)},
      {"curv, two samples", two.tone},
      {"curv", many.tone},
  };
  std::mt19937 rng(109);
  std::uniform_real_distribution<float> value(-0.5f, 5.0f);
  const size_t n = size_t(zoltest::kRenderSide) * zoltest::kRenderSide;
  std::vector<float> pixels(4 * n);
  for (size_t i = 0; i < n; ++i) {
    pixels[4 * i] = 0;
    for (int c = 1; c < 4; ++c) pixels[4 * i + c] = value(rng);
  }
  // Gray, white, black and the saturation points of the exposures.
  const float fixed[][3] = {{1, 1, 1}, {0, 0, 0},  {0.353553f, 0.353553f, 0.353553f},
                            {4, 4, 4}, {-1, 2, 0}, {3, 4.5f, 2}};
  for (size_t i = 0; i < std::size(fixed); ++i)
    for (int c = 0; c < 3; ++c) pixels[4 * i + 1 + c] = fixed[i][c];
  std::vector<zoltest::Float4> inputs(n);
  for (size_t i = 0; i < n; ++i)
    inputs[i] = {pixels[4 * i + 1], pixels[4 * i + 2], pixels[4 * i + 3], 1.0f};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto t = HDR(k.tone);
    std::vector<float> cpu(4 * n, -1.0f);
    t->ConvertPacked(pixels.data(), cpu.data(), uint32_t(n), packing::kFRGB, packing::kFRGB, 0);
    const zoltest::ExportedShader shader = zoltest::ExportShader(t.get(), kShaderGLSL, 3);
    std::string log;
    const std::vector<zoltest::Float4> gpu = zoltest::RenderShader(shader, inputs, &log);
    ASSERT_EQ(gpu.size(), n) << log;
    double worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) {
        const double d = std::abs(double(gpu[i][c]) - cpu[4 * i + 1 + c]);
        if (d > worst) worst = d, worstAt = i;
      }
    std::printf("%-22s max difference %.2f of an 8-bit step\n", k.what, worst * 255);
    EXPECT_LE(worst, 2.0 / 255) << "at pixel " << worstAt << " (" << inputs[worstAt][0] << ", "
                                << inputs[worstAt][1] << ", " << inputs[worstAt][2] << ")";
  }
#endif
}

// The toning step and a gamut form in one concatenated function: each part's parameters bind
// under its part's name, and the mask follows the CPU's except within one step of the threshold.
TEST_F(SpecialShaders, ToningThenGamutAsAConcatenation) {
#if !ZOL_HAVE_OSMESA
  FAIL() << "built without Mesa's off-screen renderer (Debian libosmesa6-dev)";
#else
  Curves curves(5, 300, 4096);
  auto toning = HDR(curves.tone);
  ZOLTransformRef gamut(PlaneRGBGamut(ctx));
  ZOLTransformRef chain(ZOLConcatTransform::Create(toning.get(), gamut.get()));
  const zoltest::ExportedShader shader = zoltest::ExportShader(chain.get(), kShaderGLSL, 9);
  ASSERT_EQ(shader.parameters.size(), 2u);
  EXPECT_EQ(shader.parameters[0].name, "ZOLGeneric9Part1Curves");
  EXPECT_EQ(shader.parameters[1].name, "ZOLGeneric9Part2Table");
  const size_t n = size_t(zoltest::kRenderSide) * zoltest::kRenderSide;
  std::mt19937 rng(110);
  std::uniform_real_distribution<float> value(-0.5f, 5.0f);
  std::vector<float> pixels(4 * n);
  std::vector<zoltest::Float4> inputs(n);
  for (size_t i = 0; i < n; ++i) {
    pixels[4 * i] = 0;
    for (int c = 1; c < 4; ++c) pixels[4 * i + c] = value(rng);
    inputs[i] = {pixels[4 * i + 1], pixels[4 * i + 2], pixels[4 * i + 3], 1.0f};
  }
  std::vector<uint8_t> mask(n), graded(n);
  chain->ConvertPacked(pixels.data(), mask.data(), uint32_t(n), packing::kFRGB, packing::kG8K0, 0);
  {
    ZOLGamutThresholdOverride unthresholded(ctx);
    chain->ConvertPacked(pixels.data(), graded.data(), uint32_t(n), packing::kFRGB, packing::kG8K0,
                         0);
  }
  std::string log;
  const std::vector<zoltest::Float4> gpu = zoltest::RenderShader(shader, inputs, &log);
  ASSERT_EQ(gpu.size(), n) << log;
  size_t inside = 0;
  for (size_t i = 0; i < n; ++i) {
    inside += mask[i] == 255;
    ASSERT_TRUE(gpu[i][0] == 0.0f || gpu[i][0] == 1.0f);
    if (std::abs(int(graded[i]) - 128) <= 1) continue;
    EXPECT_EQ(gpu[i][0] == 1.0f, mask[i] == 255) << "pixel " << i << ": graded " << int(graded[i]);
  }
  EXPECT_GT(inside, n / 5);
  EXPECT_LT(inside, n - n / 5);
#endif
}

// The no-op's function leaves a colour as the no-op's application does.
TEST_F(SpecialShaders, NOPShaderIsTheIdentity) {
#if !ZOL_HAVE_OSMESA
  FAIL() << "built without Mesa's off-screen renderer (Debian libosmesa6-dev)";
#else
  ZOLTransformRef nop(ZOLNOPTransform::Create(ctx, kColorTransform, kRGB, 0));
  const size_t n = size_t(zoltest::kRenderSide) * zoltest::kRenderSide;
  std::mt19937 rng(108);
  std::vector<uint8_t> in(4 * n), out(4 * n, 7);
  for (auto& v : in) v = uint8_t(rng() % 256);
  nop->ConvertPacked(in.data(), out.data(), uint32_t(n), packing::kPrgb, packing::kPrgb, 0);
  std::vector<zoltest::Float4> inputs(n);
  for (size_t i = 0; i < n; ++i)
    inputs[i] = {in[4 * i + 1] / 255.0f, in[4 * i + 2] / 255.0f, in[4 * i + 3] / 255.0f, 1.0f};
  std::string log;
  const std::vector<zoltest::Float4> gpu =
      zoltest::RenderShader(zoltest::ExportShader(nop.get(), kShaderGLSL, 1), inputs, &log);
  ASSERT_EQ(gpu.size(), n) << log;
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(std::lround(gpu[i][c] * 255.0f), out[4 * i + 1 + c]) << i;
#endif
}

}  // namespace
}  // namespace zol
