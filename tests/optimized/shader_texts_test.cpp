// The fast forms' shader functions: names, families and parameter counts per class, the exact
// texts of the worked cases, refusals (languages, classes without a shader, names too long for
// their buffers), and every GLSL text compiled by glslangValidator.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/string.h"
#include "optimized/gamut_forms.h"
#include "optimized/optimized_transforms.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "transform/composite/concat_transform.h"
#include "zol/zol_shader.h"

namespace zol {
namespace {

using zoltest::CodeOf;

template <class T, class... A>
ZOLTransform* New(ZOLGlobals* c, A&&... args) {
  return new (&c->MemoryProcs()) T(c, std::forward<A>(args)...);
}

struct FormCase {
  const char* prefix;
  uint32_t family;
  bool glslOnly;
  bool keepsOptions;
  uint32_t parameters;
  std::function<ZOLTransform*(ZOLGlobals*)> make;
};

std::vector<FormCase> Forms() {
  static ZOLMatrixShaperRGBtoRGB rgb{};
  static ZOLMatrixShaperRGBtoXYZ toXYZ{};
  static ZOLMatrixShaperXYZtoRGB toRGB{};
  return {
      {"ZOLOptCMYKtoCMYK", FourCC("olcc"), false, false, 1,
       [](ZOLGlobals* c) { return New<ZOLOptimizedCMYKtoCMYK>(c); }},
      {"ZOLOptCMYKtoRGB", FourCC("olcr"), false, false, 1,
       [](ZOLGlobals* c) { return New<ZOLOptimizedCMYKtoRGB>(c); }},
      {"ZOLOptCMYKtoXYZ", FourCC("olcx"), false, false, 2,
       [](ZOLGlobals* c) { return New<ZOLOptimizedCMYKtoXYZ>(c); }},
      {"ZOLOptGrayToRGB", FourCC("olgr"), true, false, 1,
       [](ZOLGlobals* c) { return New<ZOLOptimizedGrayTo32>(c, FourCC("RGB ")); }},
      {"ZOLOptGrayToXYZ", FourCC("olgr"), true, false, 1,
       [](ZOLGlobals* c) { return New<ZOLOptimizedGrayToXYZ>(c, uint8_t(1)); }},
      {"ZOLOptLabToRGB", FourCC("ollr"), true, false, 2,
       [](ZOLGlobals* c) { return New<ZOLOptimizedLabToRGB>(c); }},
      {"ZOLOptMatrixRGBtoRGB", FourCC("omrr"), false, true, 3,
       [](ZOLGlobals* c) { return New<ZOLOptimizedMatrixRGBtoRGB>(c, rgb); }},
      {"ZOLOptMatrixRGBtoXYZ", FourCC("omrx"), false, false, 2,
       [](ZOLGlobals* c) { return New<ZOLOptimizedMatrixRGBtoXYZ>(c, toXYZ, uint8_t(1)); }},
      {"ZOLOptRGBtoCMYK", FourCC("olrc"), false, false, 1,
       [](ZOLGlobals* c) { return New<ZOLOptimizedRGBtoCMYK>(c); }},
      {"ZOLOptRGBtoGray", FourCC("olrg"), true, true, 2,
       [](ZOLGlobals* c) { return New<ZOLOptimizedRGBtoGray>(c); }},
      {"ZOLOptRGBtoLab", FourCC("orlx"), true, false, 2,
       [](ZOLGlobals* c) { return New<ZOLOptimizedRGBtoLab>(c); }},
      {"ZOLOptRGBtoRGB", FourCC("olrr"), false, true, 2,
       [](ZOLGlobals* c) { return New<ZOLOptimizedRGBtoRGB>(c, uint8_t(0)); }},
      {"ZOLOptRGBtoRGBOverRange", 0, true, false, 2,
       [](ZOLGlobals* c) { return New<ZOLOptimizedRGBtoRGBOverRange>(c); }},
      {"ZOLOptRGBtoXYZ", FourCC("olrx"), false, false, 2,
       [](ZOLGlobals* c) { return New<ZOLOptimizedRGBtoXYZ>(c); }},
      {"ZOLOptXYZtoCMYK", FourCC("olxc"), false, false, 1,
       [](ZOLGlobals* c) { return New<ZOLOptimizedXYZtoCMYK>(c); }},
      {"ZOLOptXYZtoMatrixRGB", FourCC("omxr"), false, false, 2,
       [](ZOLGlobals* c) { return New<ZOLOptimizedXYZtoMatrixRGB>(c, toRGB, uint8_t(1)); }},
      {"ZOLOptXYZtoRGB", FourCC("olxr"), false, false, 2,
       [](ZOLGlobals* c) { return New<ZOLOptimizedXYZtoRGB>(c); }},
      {"ZOLStdLabToXYZ", FourCC("slxx"), true, false, 0,
       [](ZOLGlobals* c) { return New<ZOLStandardLabToXYZ>(c); }},
      {"ZOLOptCMYKGamut", FourCC("cgam"), true, false, 1,
       [](ZOLGlobals* c) { return New<ZOLOptimizedCMYKGamut>(c); }},
      {"ZOLOptLabGamut", FourCC("lgam"), true, true, 1,
       [](ZOLGlobals* c) { return New<ZOLOptimizedLabGamut>(c); }},
      {"ZOLOptRGBGamut", FourCC("rgam"), true, true, 1,
       [](ZOLGlobals* c) { return New<ZOLOptimizedRGBGamut>(c); }},
  };
}

class ShaderTexts : public zoltest::ContextTest {
 protected:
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
};

TEST_F(ShaderTexts, NamesFamiliesAndCountsOfEveryForm) {
  for (const FormCase& k : Forms()) {
    SCOPED_TRACE(k.prefix);
    ZOLTransformRef form(k.make(ctx));
    char name[68];
    form->GetShaderFunctionName(kShaderGLSL, 7, name, 0, 0);
    EXPECT_EQ(std::string(name), std::string(k.prefix) + "7");
    // An id above 2^31 stays a valid name: no minus sign.
    form->GetShaderFunctionName(kShaderGLSL, 0xFFFFFFFFu, name, 0, 0);
    EXPECT_EQ(std::string(name), std::string(k.prefix) + "4294967295");
    EXPECT_EQ(form->GetShaderFamily(), k.family);
    EXPECT_EQ(form->GetShaderNumParameters(kShaderGLSL), k.parameters);
    // 'ghqo' and 'gftf' land on the transform only for the forms whose layouts depend on them.
    form->GetShaderFunctionName(kShaderGLSL, 1, name, 0, 0);
    EXPECT_EQ(form->ShaderQuality(0) + form->ShaderQuality(1), k.keepsOptions ? 0 : 2);
    form->GetShaderFunctionName(kShaderGLSL, 1, name, 1, 1);
    EXPECT_EQ(form->ShaderQuality(0) + form->ShaderQuality(1), 2);
    const uint32_t cg = CodeOf([&] { form->GetShaderFunctionName(kShaderCg, 1, name, 0, 0); });
    EXPECT_EQ(cg, k.glslOnly ? kErrParm : 0u);
    // A GLSL-only form writes GLSL whatever it is asked; the others nothing for an unknown
    // language.
    const std::string other = Text(form.get(), FourCC("none"), "F1");
    EXPECT_EQ(other.empty(), !k.glslOnly);
    if (k.glslOnly) {
      EXPECT_EQ(other, Text(form.get(), kShaderGLSL, "F1"));
    }
  }
}

TEST_F(ShaderTexts, FormsWithoutAShaderRefuseEveryOperation) {
  const std::vector<std::function<ZOLTransform*(ZOLGlobals*)>> makers = {
      [](ZOLGlobals* c) { return New<ZOLOptimizedCMYKtoLab>(c); },
      [](ZOLGlobals* c) { return New<ZOLOptimizedLabToLab>(c); },
      [](ZOLGlobals* c) { return New<ZOLOptimizedLabToXYZ>(c); },
      [](ZOLGlobals* c) { return New<ZOLOptimizedGrayToGray>(c); },
  };
  for (const auto& make : makers) {
    ZOLTransformRef form(make(ctx));
    char name[68];
    uint32_t code;
    EXPECT_EQ(CodeOf([&] { form->GetShaderFunctionName(kShaderGLSL, 1, name, 0, 0); }), kErrParm);
    EXPECT_EQ(CodeOf([&] { form->GetShaderFamily(); }), kErrParm);
    EXPECT_EQ(CodeOf([&] { form->GetShaderNumParameters(kShaderGLSL); }), kErrParm);
    Text(form.get(), kShaderGLSL, "F1", &code);
    EXPECT_EQ(code, kErrParm);
  }
  // Gray to CMYK has no shader; gray to RGB has.
  ZOLTransformRef cmyk(New<ZOLOptimizedGrayTo32>(ctx, FourCC("CMYK")));
  char name[68];
  EXPECT_EQ(CodeOf([&] { cmyk->GetShaderFunctionName(kShaderGLSL, 1, name, 0, 0); }), kErrParm);
  EXPECT_EQ(CodeOf([&] { cmyk->GetShaderFamily(); }), kErrParm);
}

TEST_F(ShaderTexts, ExactTexts) {
  struct Case {
    const char* what;
    std::function<ZOLTransform*(ZOLGlobals*)> make;
    uint32_t language;
    const char* text;
  };
  const Case cases[] = {
      {"RGB to CMYK, GLSL", [](ZOLGlobals* c) { return New<ZOLOptimizedRGBtoCMYK>(c); },
       kShaderGLSL,
       "uniform sampler3D F1Table;\n"
       "void F1 (inout vec4 color)\n"
       "{\n"
       "\tcolor.rgb = (0.5 + 24.0 * color.rgb) / 32.0;\n"
       "\tcolor = texture3D (F1Table, color.rgb);\n"
       "\tcolor = 1.0 - color;\n"
       "}\n"},
      {"RGB to XYZ, HLSL", [](ZOLGlobals* c) { return New<ZOLOptimizedRGBtoXYZ>(c); },
       kShaderHLSL,
       "uniform texture F1Curves;\n"
       "sampler F1CurvesSampler = sampler_state\n"
       "{\n"
       "\tTexture = <F1Curves>;\n"
       "\tAddressU = CLAMP;\n"
       "\tAddressV = CLAMP;\n"
       "\tMinFilter = LINEAR;\n"
       "\tMagFilter = LINEAR;\n"
       "};\n"
       "uniform texture F1Table;\n"
       "sampler F1TableSampler = sampler_state\n"
       "{\n"
       "\tTexture = <F1Table>;\n"
       "\tAddressU = CLAMP;\n"
       "\tAddressV = CLAMP;\n"
       "\tAddressW = CLAMP;\n"
       "\tMinFilter = LINEAR;\n"
       "\tMagFilter = LINEAR;\n"
       "};\n"
       "void F1 (inout float4 color)\n"
       "{\n"
       "\tcolor.rgb = (0.5 + 255.0 * color.rgb) / 256.0;\n"
       "\tcolor.r = tex1D (F1CurvesSampler, color.r).r;\n"
       "\tcolor.g = tex1D (F1CurvesSampler, color.g).g;\n"
       "\tcolor.b = tex1D (F1CurvesSampler, color.b).b;\n"
       "\tcolor.rgb = (0.5 + 24.0 * color.rgb) / 32.0;\n"
       "\tcolor.rgb = tex3D (F1TableSampler, color.rgb).rgb;\n"
       "\tcolor.r = (color.r * 100.0 + 16.0) / 116.0;\n"
       "\tcolor.g = (255.0 * color.g - 128.0) / 500.0;\n"
       "\tcolor.b = (255.0 * color.b - 128.0) / 200.0;\n"
       "\tfloat3 xyz;\n"
       "\txyz.r = color.r + color.g;\n"
       "\txyz.g = color.r;\n"
       "\txyz.b = color.r - color.b;\n"
       "\tfloat brk = 6.0 / 29.0;\n"
       "\tfloat scale = 108.0 / 841.0;\n"
       "\tfloat offset = 4.0 / 29.0;\n"
       "\tif (xyz.r >= brk)\n\t\tcolor.r = pow (xyz.r, 3.0);\n\telse\n"
       "\t\tcolor.r = scale * (xyz.r - offset);\n"
       "\tif (xyz.g >= brk)\n\t\tcolor.g = pow (xyz.g, 3.0);\n\telse\n"
       "\t\tcolor.g = scale * (xyz.g - offset);\n"
       "\tif (xyz.b >= brk)\n\t\tcolor.b = pow (xyz.b, 3.0);\n\telse\n"
       "\t\tcolor.b = scale * (xyz.b - offset);\n"
       "}\n"},
      {"matrix RGB to RGB, Cg (no clamp)",
       [](ZOLGlobals* c) {
         static ZOLMatrixShaperRGBtoRGB r{};
         return New<ZOLOptimizedMatrixRGBtoRGB>(c, r);
       },
       kShaderCg,
       "uniform sampler1D F1InCurves;\n"
       "uniform float3x3 F1Matrix;\n"
       "uniform sampler1D F1OutCurves;\n"
       "void F1 (inout float4 color)\n"
       "{\n"
       "\tcolor.rgb = (0.5 + 255.0 * color.rgb) / 256.0;\n"
       "\tcolor.r = tex1D (F1InCurves, color.r).r;\n"
       "\tcolor.g = tex1D (F1InCurves, color.g).g;\n"
       "\tcolor.b = tex1D (F1InCurves, color.b).b;\n"
       "\tcolor.rgb = F1Matrix * color.rgb;\n"
       "\tcolor.rgb = (0.5 + 2047.0 * color.rgb) / 2048.0;\n"
       "\tcolor.r = tex1D (F1OutCurves, color.r).r;\n"
       "\tcolor.g = tex1D (F1OutCurves, color.g).g;\n"
       "\tcolor.b = tex1D (F1OutCurves, color.b).b;\n"
       "}\n"},
      {"CMYK to RGB, Cg", [](ZOLGlobals* c) { return New<ZOLOptimizedCMYKtoRGB>(c); }, kShaderCg,
       "uniform sampler3D F1Table;\n"
       "void F1 (inout float4 color)\n"
       "{\n"
       "\tfloat val = color.a * 8.0;\n"
       "\tfloat idx = floor (val);\n"
       "\tfloat frc = val - idx;\n"
       "\tfloat2 rg = (0.5 + 8.0 * color.rg) / 16.0;\n"
       "\tfloat b0 = (0.5 + 8.0 * color.b + 9.0 * idx) / 128.0;\n"
       "\tfloat b1 = b0 + 9.0 / 128.0;\n"
       "\tfloat3 k0 = float3 (rg, b0);\n"
       "\tfloat3 k1 = float3 (rg, b1);\n"
       "\tk0 = tex3D (F1Table, k0).rgb;\n"
       "\tk1 = tex3D (F1Table, k1).rgb;\n"
       "\tcolor = float4 (lerp (k0, k1, frc), 1.0);\n"
       "}\n"},
      {"CMYK to RGB, GLSL keeps the fourth component",
       [](ZOLGlobals* c) { return New<ZOLOptimizedCMYKtoRGB>(c); }, kShaderGLSL,
       "uniform sampler3D F1Table;\n"
       "void F1 (inout vec4 color)\n"
       "{\n"
       "\tfloat val = color.a * 8.0;\n"
       "\tfloat idx = floor (val);\n"
       "\tfloat frc = val - idx;\n"
       "\tvec2 rg = (0.5 + 8.0 * color.rg) / 16.0;\n"
       "\tfloat b0 = (0.5 + 8.0 * color.b + 9.0 * idx) / 128.0;\n"
       "\tfloat b1 = b0 + 9.0 / 128.0;\n"
       "\tvec3 k0 = vec3 (rg, b0);\n"
       "\tvec3 k1 = vec3 (rg, b1);\n"
       "\tk0 = texture3D (F1Table, k0).rgb;\n"
       "\tk1 = texture3D (F1Table, k1).rgb;\n"
       "\tcolor.rgb = mix (k0, k1, frc);\n"
       "}\n"},
      {"CMYK to CMYK, HLSL", [](ZOLGlobals* c) { return New<ZOLOptimizedCMYKtoCMYK>(c); },
       kShaderHLSL,
       "uniform texture F1Table;\n"
       "sampler F1TableSampler = sampler_state\n"
       "{\n"
       "\tTexture = <F1Table>;\n"
       "\tAddressU = CLAMP;\n"
       "\tAddressV = CLAMP;\n"
       "\tAddressW = CLAMP;\n"
       "\tMinFilter = LINEAR;\n"
       "\tMagFilter = LINEAR;\n"
       "};\n"
       "void F1 (inout float4 color)\n"
       "{\n"
       "\tfloat val = color.a * 15.0;\n"
       "\tfloat idx = floor (val);\n"
       "\tfloat frc = val - idx;\n"
       "\tfloat2 rg = (0.5 + 15.0 * color.rg) / 16.0;\n"
       "\tfloat b0 = (0.5 + 15.0 * color.b + 16.0 * idx) / 256.0;\n"
       "\tfloat b1 = b0 + 16.0 / 256.0;\n"
       "\tfloat4 k0 = float4 (rg, b0, 0.0);\n"
       "\tfloat4 k1 = float4 (rg, b1, 0.0);\n"
       "\tk0 = tex3D (F1TableSampler, k0);\n"
       "\tk1 = tex3D (F1TableSampler, k1);\n"
       "\tcolor = lerp (k0, k1, frc);\n"
       "}\n"},
      {"gray to RGB, any language gives GLSL",
       [](ZOLGlobals* c) { return New<ZOLOptimizedGrayTo32>(c, FourCC("RGB ")); }, kShaderCg,
       "uniform sampler1D F1Curves;\n"
       "void F1 (inout vec4 color)\n"
       "{\n"
       "\tcolor.rgb = clamp (color.rgb, 0.0, 1.0);\n"
       "\tcolor.rgb = (0.5 + 255.0 * color.rgb) / 256.0;\n"
       "\tcolor.rgb = texture1D (F1Curves, color.r).rgb;\n"
       "}\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ZOLTransformRef form(k.make(ctx));
    EXPECT_EQ(Text(form.get(), k.language, "F1"), k.text);
  }
}

// Parameter names are the function name and a suffix in 64 bytes: a name that leaves no room
// for the longest suffix of its form is refused rather than cut (the host would bind another
// name than the text declares).
TEST_F(ShaderTexts, NamesThatDoNotFitTheirBuffersAreRefused) {
  static ZOLMatrixShaperRGBtoRGB rgb{};
  ZOLTransformRef matrix(New<ZOLOptimizedMatrixRGBtoRGB>(ctx, rgb));
  ZOLTransformRef plain(New<ZOLStandardLabToXYZ>(ctx));
  uint32_t code;
  // "OutCurves" has 9 characters: 54 + 9 + 1 = 64.
  const std::string fits(54, 'f'), over(55, 'f');
  EXPECT_NE(Text(matrix.get(), kShaderGLSL, fits.c_str(), &code).find(fits + "OutCurves;"),
            std::string::npos);
  EXPECT_EQ(code, 0u);
  Text(matrix.get(), kShaderGLSL, over.c_str(), &code);
  EXPECT_EQ(code, kErrStrO);
  // Without parameters the function name itself must fit.
  Text(plain.get(), kShaderGLSL, std::string(63, 'f').c_str(), &code);
  EXPECT_EQ(code, 0u);
  Text(plain.get(), kShaderGLSL, std::string(64, 'f').c_str(), &code);
  EXPECT_EQ(code, kErrStrO);
}

// ---- the over-range matrix form ----

using OverRangeRecord = ZOLMatrixShaperRGBtoRGBOverRange;

std::unique_ptr<OverRangeRecord> GammaRecord(float in, float out) {
  auto r = std::make_unique<OverRangeRecord>();
  std::memset(r.get(), 0, sizeof *r);
  for (int c = 0; c < 3; ++c) {
    r->inputTypes[c] = r->outputTypes[c] = 1;
    r->inputParameters[c][0] = in;
    r->outputParameters[c][0] = out;
    r->matrix[c][c] = 1.0f;
  }
  return r;
}

// Every kind of curve on the input side, a power and two sides without curves on the output.
std::unique_ptr<OverRangeRecord> MixedRecord() {
  auto r = GammaRecord(1.0f, 1.0f);
  r->inputTypes[0] = 3;
  float* p = r->inputParameters[0];
  p[0] = 2.4f, p[1] = 0.947867f, p[2] = 1e-8f, p[3] = -1e-7f, p[7] = 0.0f;
  r->inputTypes[1] = 4;
  p = r->inputParameters[1];
  p[0] = 2.4f, p[1] = 0.947867f, p[2] = 0.052133f, p[3] = 0.077399f, p[4] = 0.04045f, p[7] = 2.0f;
  r->inputTypes[2] = 5;
  r->inputSamples[2][0] = 0.25f;
  r->matrix[0][3] = 0.1f;
  r->outputTypes[0] = 2;
  r->outputParameters[0][0] = 0.5f;
  r->outputTypes[1] = 0;
  r->outputTypes[2] = 7;
  return r;
}

TEST_F(ShaderTexts, OverRangeMatrixTexts) {
  struct Case {
    const char* what;
    std::unique_ptr<OverRangeRecord> record;
    uint32_t parameters;
    const char* text;
  };
  std::vector<Case> cases;
  cases.push_back({"gamma 1 on both sides: only the matrix", GammaRecord(1.0f, 1.0f), 1,
                   "uniform mat3 F1Matrix;\n"
                   "void F1 (inout vec4 color)\n"
                   "{\n"
                   "\tcolor.rgb = F1Matrix * color.rgb;\n"
                   "}\n"});
  cases.push_back({"one shared power per side", GammaRecord(2.2f, 1.0f / 2.2f), 1,
                   "uniform mat3 F1Matrix;\n"
                   "void F1 (inout vec4 color)\n"
                   "{\n"
                   "\tvec3 is = sign (color.rgb);\n"
                   "\tcolor.rgb = is * pow (is * color.rgb, vec3 (2.200000, 2.200000, 2.200000));\n"
                   "\tcolor.rgb = F1Matrix * color.rgb;\n"
                   "\tvec3 os = sign (color.rgb);\n"
                   "\tcolor.rgb = os * pow (os * color.rgb, vec3 (0.454545, 0.454545, 0.454545));\n"
                   "}\n"});
  // 1e-8 is written 0.000000 and left out; -1e-7 is written -0.000000 and kept.
  cases.push_back({"each curve type", MixedRecord(), 2,
                   "uniform sampler1D F1InCurves;\n"
                   "uniform mat3 F1Matrix;\n"
                   "void F1 (inout vec4 color)\n"
                   "{\n"
                   "\tfloat input0 = abs (color.r);\n"
                   "\tinput0 = pow (max (0.0, 0.947867 * input0), 2.400000) + -0.000000;\n"
                   "\tcolor.r = sign (color.r) * input0;\n"
                   "\tfloat input1 = abs (color.g);\n"
                   "\tif (input1 >= 0.040450)\n"
                   "\t\tinput1 = pow (0.947867 * input1 + 0.052133, 2.400000);\n"
                   "\telse\n"
                   "\t\tinput1 = 0.077399 * input1;\n"
                   "\tif (color.g >= 0.0)\n"
                   "\t\tcolor.g = input1;\n"
                   "\telse\n"
                   "\t\tcolor.g = 2.000000 - input1;\n"
                   "\tfloat inb = abs (color.b) * 2047.0;\n"
                   "\tinb = (0.5 + inb) / 2048.0;\n"
                   "\tinb = texture1D (F1InCurves, inb).b;\n"
                   "\tif (color.b >= 0.0)\n"
                   "\t\tcolor.b = inb;\n"
                   "\telse\n"
                   "\t\tcolor.b = 0.500000 - inb;\n"
                   "\tcolor.rgb = F1Matrix * color.rgb;\n"
                   "\tcolor.rgb = color.rgb + vec3 (0.100000, 0.000000, 0.000000);\n"
                   "\tcolor.r = sign (color.r) * pow (sign (color.r) * color.r, 0.500000);\n"
                   "}\n"});
  {
    // Sampled curves on both sides, a zero first sample, a type 4 without its linear part's
    // break (p4 zero) and a linear part that is only an offset.
    auto r = GammaRecord(1.0f, 1.0f);
    r->inputTypes[0] = 5;
    r->outputTypes[1] = 5;
    r->outputSamples[1][0] = 0.0f;
    r->inputTypes[1] = 4;
    float* p = r->inputParameters[1];
    p[0] = 2.0f, p[1] = 1.0f, p[2] = 0.0f, p[5] = 0.5f, p[7] = 0.0f;
    r->inputTypes[2] = 4;
    p = r->inputParameters[2];
    p[0] = 3.0f, p[1] = 2.0f, p[3] = 0.0f, p[4] = 0.25f, p[6] = 0.125f, p[7] = 0.0f;
    cases.push_back({"both sides sampled", std::move(r), 3,
                     "uniform sampler1D F1InCurves;\n"
                     "uniform mat3 F1Matrix;\n"
                     "uniform sampler1D F1OutCurves;\n"
                     "void F1 (inout vec4 color)\n"
                     "{\n"
                     "\tfloat inr = abs (color.r) * 2047.0;\n"
                     "\tinr = (0.5 + inr) / 2048.0;\n"
                     "\tinr = texture1D (F1InCurves, inr).r;\n"
                     "\tcolor.r = sign (color.r) * inr;\n"
                     "\tfloat input1 = abs (color.g);\n"
                     "\tinput1 = pow (1.000000 * input1, 2.000000) + 0.500000;\n"
                     "\tcolor.g = sign (color.g) * input1;\n"
                     "\tfloat input2 = abs (color.b);\n"
                     "\tif (input2 >= 0.250000)\n"
                     "\t\tinput2 = pow (2.000000 * input2, 3.000000);\n"
                     "\telse\n"
                     "\t\tinput2 = 0.125000;\n"
                     "\tcolor.b = sign (color.b) * input2;\n"
                     "\tcolor.rgb = F1Matrix * color.rgb;\n"
                     "\tcolor.r = sign (color.r) * pow (sign (color.r) * color.r, 1.000000);\n"
                     "\tfloat outg = abs (color.g) * 2047.0;\n"
                     "\toutg = (0.5 + outg) / 2048.0;\n"
                     "\toutg = texture1D (F1OutCurves, outg).g;\n"
                     "\tcolor.g = sign (color.g) * outg;\n"
                     "\tcolor.b = sign (color.b) * pow (sign (color.b) * color.b, 1.000000);\n"
                     "}\n"});
  }
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    ZOLTransformRef form(New<ZOLOptimizedMatrixRGBtoRGBOverRange>(ctx, *k.record));
    EXPECT_EQ(form->GetShaderNumParameters(kShaderGLSL), k.parameters);
    EXPECT_EQ(form->GetShaderFamily(), 0u);
    char name[68];
    form->GetShaderFunctionName(kShaderGLSL, 12, name, 1, 0);
    EXPECT_STREQ(name, "ZOLOptMatrixRGBtoRGBOverRange12");
    EXPECT_EQ(CodeOf([&] { form->GetShaderFunctionName(kShaderHLSL, 12, name, 1, 0); }),
              kErrParm);
    EXPECT_EQ(Text(form.get(), kShaderGLSL, "F1"), k.text);
  }
}

// A decimal-comma locale changes neither the numbers nor the zero and one tests.
TEST_F(ShaderTexts, TextsDoNotFollowTheProcessLocale) {
  char dir[] = "/tmp/zol_locale_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string make =
      std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << "localedef (Debian locales) must make de_DE.UTF-8";
  ZOLTransformRef form(New<ZOLOptimizedMatrixRGBtoRGBOverRange>(ctx, *MixedRecord()));
  const std::string before = Text(form.get(), kShaderGLSL, "F1");
  setenv("LOCPATH", dir, 1);
  const std::string old = setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << "the locale has a decimal comma";
  const std::string during = Text(form.get(), kShaderGLSL, "F1");
  setlocale(LC_NUMERIC, old.c_str());
  unsetenv("LOCPATH");
  std::system((std::string("rm -rf ") + dir).c_str());
  EXPECT_EQ(during, before);
}

// ---- a real GLSL compiler ----

std::string RunValidator(const std::string& source, int* status) {
  char path[] = "/tmp/zol_shader_XXXXXX.frag";
  const int fd = mkstemps(path, 5);
  if (fd < 0) {
    *status = -1;
    return "mkstemps failed";
  }
  close(fd);
  std::ofstream(path) << source;
  const std::string command = std::string("glslangValidator ") + path + " 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    *status = -1;
    return "popen failed";
  }
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  const int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  std::remove(path);
  return out;
}

// Every GLSL text the forms write, and a concatenation of two, compiles as a fragment shader
// that calls the function.
TEST_F(ShaderTexts, EveryGLSLTextCompiles) {
  int status = 0;
  RunValidator("#version 120\nvoid main() { gl_FragColor = vec4(0.0); }\n", &status);
  ASSERT_EQ(status, 0) << "glslangValidator (Debian glslang-tools) must be installed";
  std::vector<std::pair<std::string, std::string>> texts;  // name, text
  for (const FormCase& k : Forms()) {
    ZOLTransformRef form(k.make(ctx));
    char name[68];
    form->GetShaderFunctionName(kShaderGLSL, 4000000000u, name, 1, 1);
    texts.push_back({name, Text(form.get(), kShaderGLSL, name)});
  }
  {
    static ZOLMatrixShaperRGBtoRGB rgb{};
    ZOLTransformRef a(New<ZOLOptimizedMatrixRGBtoRGB>(ctx, rgb));
    ZOLTransformRef b(New<ZOLOptimizedRGBtoCMYK>(ctx));
    ZOLTransformRef chain(ZOLConcatTransform::Create(a.get(), b.get()));
    char name[68];
    chain->GetShaderFunctionName(kShaderGLSL, 3000000000u, name, 0, 0);
    texts.push_back({name, Text(chain.get(), kShaderGLSL, name)});
  }
  for (auto& record : {GammaRecord(1.0f, 1.0f), GammaRecord(2.2f, 0.4f), MixedRecord()}) {
    ZOLTransformRef form(New<ZOLOptimizedMatrixRGBtoRGBOverRange>(ctx, *record));
    char name[68];
    form->GetShaderFunctionName(kShaderGLSL, uint32_t(texts.size()), name, 0, 0);
    texts.push_back({name, Text(form.get(), kShaderGLSL, name)});
  }
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    const std::string source = "#version 120\n" + text +
                               "void main()\n{\n\tvec4 c = gl_Color;\n\t" + name +
                               " (c);\n\tgl_FragColor = c;\n}\n";
    const std::string log = RunValidator(source, &status);
    EXPECT_EQ(status, 0) << log << "\n" << source;
  }
}

}  // namespace
}  // namespace zol
