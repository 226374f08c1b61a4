#include "optimized/shader_texts.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/exception.h"
#include "core/safe_str.h"
#include "core/string.h"
#include "transform/engine/engine_transform.h"
#include "zol/zol_shader.h"

namespace zol {

namespace {

using Param = ZOLShaderParam;

struct FormEntry {
  ZOLShaderFormInfo info;
  Param params[3];
};

constexpr FormEntry kForms[] = {
    {{"ZOLOptCMYKtoCMYK", FourCC("olcc"), false, false, 1}, {Param::kTable3D}},
    {{"ZOLOptCMYKtoRGB", FourCC("olcr"), false, false, 1}, {Param::kTable3D}},
    {{"ZOLOptCMYKtoXYZ", FourCC("olcx"), false, false, 2}, {Param::kCurves1D, Param::kTable3D}},
    {{"ZOLOptGrayToRGB", FourCC("olgr"), true, false, 1}, {Param::kCurves1D}},
    {{"ZOLOptGrayToXYZ", FourCC("olgr"), true, false, 1}, {Param::kCurves1D}},
    {{"ZOLOptLabToRGB", FourCC("ollr"), true, false, 2}, {Param::kTable3D, Param::kCurves1D}},
    {{"ZOLOptMatrixRGBtoRGB", FourCC("omrr"), false, true, 3},
     {Param::kInCurves1D, Param::kMatrix, Param::kOutCurves1D}},
    {{"ZOLOptMatrixRGBtoXYZ", FourCC("omrx"), false, false, 2}, {Param::kCurves1D, Param::kMatrix}},
    {{"ZOLOptRGBtoCMYK", FourCC("olrc"), false, false, 1}, {Param::kTable3D}},
    {{"ZOLOptRGBtoGray", FourCC("olrg"), true, true, 2}, {Param::kCurves1D, Param::kTable3D}},
    {{"ZOLOptRGBtoLab", FourCC("orlx"), true, false, 2}, {Param::kCurves1D, Param::kTable3D}},
    {{"ZOLOptRGBtoRGB", FourCC("olrr"), false, true, 2}, {Param::kCurves1D, Param::kTable3D}},
    {{"ZOLOptRGBtoRGBOverRange", 0, true, false, 2}, {Param::kCurves1D, Param::kTable3D}},
    {{"ZOLOptRGBtoXYZ", FourCC("olrx"), false, false, 2}, {Param::kCurves1D, Param::kTable3D}},
    {{"ZOLOptXYZtoCMYK", FourCC("olxc"), false, false, 1}, {Param::kTable3D}},
    {{"ZOLOptXYZtoMatrixRGB", FourCC("omxr"), false, false, 2}, {Param::kMatrix, Param::kCurves1D}},
    {{"ZOLOptXYZtoRGB", FourCC("olxr"), false, false, 2}, {Param::kTable3D, Param::kCurves1D}},
    {{"ZOLStdLabToXYZ", FourCC("slxx"), true, false, 0}, {}},
    {{"ZOLOptCMYKGamut", FourCC("cgam"), true, false, 1}, {Param::kTable3D}},
    {{"ZOLOptLabGamut", FourCC("lgam"), true, true, 1}, {Param::kTable3D}},
    {{"ZOLOptRGBGamut", FourCC("rgam"), true, true, 1}, {Param::kTable3D}},
};
static_assert(sizeof kForms / sizeof kForms[0] == size_t(ZOLShaderForm::kRGBGamut) + 1);

const FormEntry& Entry(ZOLShaderForm form) { return kForms[size_t(form)]; }

const char* SuffixOf(Param p) {
  switch (p) {
    case Param::kTable3D:
      return "Table";
    case Param::kCurves1D:
      return "Curves";
    case Param::kInCurves1D:
      return "InCurves";
    case Param::kOutCurves1D:
      return "OutCurves";
    case Param::kMatrix:
      break;
  }
  return "Matrix";
}

// name followed by suffix in a buffer of `size` bytes; refused rather than cut, since a cut name
// would not be the one the host binds.
void Join(char* out, size_t size, const char* name, const char* suffix) {
  out[0] = 0;
  if (SafeStrCat(out, size, name) != 0 || SafeStrCat(out, size, suffix) != 0) Throw(kErrStrO);
}

enum class Lang { kGLSL, kCg, kHLSL, kNone };

Lang LanguageOf(uint32_t language) {
  if (language == kShaderGLSL) return Lang::kGLSL;
  if (language == kShaderCg) return Lang::kCg;
  if (language == kShaderHLSL) return Lang::kHLSL;
  return Lang::kNone;
}

// One text being written; a piece that would not fit refuses the text.
template <size_t Bytes = kShaderTextBytes>
class Text {
 public:
  Text(Lang lang, const char* functionName) : lang_(lang), f_(functionName) { text_[0] = 0; }

  Text& operator<<(const char* piece) {
    if (SafeStrCat(text_, sizeof text_, piece) != 0) Throw(kErrStrO);
    return *this;
  }
  const char* Get() const { return text_; }
  bool GLSL() const { return lang_ == Lang::kGLSL; }
  bool HLSL() const { return lang_ == Lang::kHLSL; }
  const char* F() const { return f_; }

  // The parameter name X, and N(X), the name a lookup uses (its sampler in HLSL).
  struct Name {
    char x[kShaderNameBytes];
    char n[kShaderNameBytes + 16];
  };
  Name Named(Param p) const {
    Name out;
    Join(out.x, sizeof out.x, f_, SuffixOf(p));
    if (HLSL())
      Join(out.n, sizeof out.n, out.x, "Sampler");
    else
      Join(out.n, sizeof out.n, out.x, "");
    return out;
  }

  void Declare(Param p) {
    const Name name = Named(p);
    if (p == Param::kMatrix) {
      *this << (GLSL() ? "uniform mat3 " : "uniform float3x3 ") << name.x << ";\n";
      return;
    }
    const bool is3D = p == Param::kTable3D;
    if (!HLSL()) {
      *this << (is3D ? "uniform sampler3D " : "uniform sampler1D ") << name.x << ";\n";
      return;
    }
    *this << "uniform texture " << name.x << ";\n"
          << "sampler " << name.n << " = sampler_state\n"
          << "{\n"
          << "\tTexture = <" << name.x << ">;\n"
          << "\tAddressU = CLAMP;\n"
          << "\tAddressV = CLAMP;\n";
    if (is3D) *this << "\tAddressW = CLAMP;\n";
    *this << "\tMinFilter = LINEAR;\n"
          << "\tMagFilter = LINEAR;\n"
          << "};\n";
  }
  void Header() {
    *this << "void " << f_ << (GLSL() ? " (inout vec4 color)\n" : " (inout float4 color)\n")
          << "{\n";
  }

  void Clamp() { *this << "\tcolor.rgb = clamp (color.rgb, 0.0, 1.0);\n"; }
  void Scale256() { *this << "\tcolor.rgb = (0.5 + 255.0 * color.rgb) / 256.0;\n"; }
  void Scale2048() { *this << "\tcolor.rgb = (0.5 + 2047.0 * color.rgb) / 2048.0;\n"; }
  void Grid16() { *this << "\tcolor.rgb = (0.5 + 15.0 * color.rgb) / 16.0;\n"; }
  void Grid25() { *this << "\tcolor.rgb = (0.5 + 24.0 * color.rgb) / 32.0;\n"; }
  void CurvesIn(Param p) {
    const Name name = Named(p);
    const char* lookup = GLSL() ? "texture1D (" : "tex1D (";
    *this << "\tcolor.r = " << lookup << name.n << ", color.r).r;\n"
          << "\tcolor.g = " << lookup << name.n << ", color.g).g;\n"
          << "\tcolor.b = " << lookup << name.n << ", color.b).b;\n";
  }
  void Table(Param p) {
    *this << (GLSL() ? "\tcolor.rgb = texture3D (" : "\tcolor.rgb = tex3D (") << Named(p).n
          << ", color.rgb).rgb;\n";
  }
  void Matrix() {
    *this << "\tcolor.rgb = " << Named(Param::kMatrix).x << " * color.rgb;\n";
  }
  const char* Vec3() const { return GLSL() ? "\tvec3 xyz;\n" : "\tfloat3 xyz;\n"; }

  void LabToXYZTail() {
    *this << "\tcolor.r = (color.r * 100.0 + 16.0) / 116.0;\n"
          << "\tcolor.g = (255.0 * color.g - 128.0) / 500.0;\n"
          << "\tcolor.b = (255.0 * color.b - 128.0) / 200.0;\n"
          << Vec3() << "\txyz.r = color.r + color.g;\n"
          << "\txyz.g = color.r;\n"
          << "\txyz.b = color.r - color.b;\n"
          << "\tfloat brk = 6.0 / 29.0;\n"
          << "\tfloat scale = 108.0 / 841.0;\n"
          << "\tfloat offset = 4.0 / 29.0;\n";
    for (const char* c : {"r", "g", "b"})
      *this << "\tif (xyz." << c << " >= brk)\n"
            << "\t\tcolor." << c << " = pow (xyz." << c << ", 3.0);\n"
            << "\telse\n"
            << "\t\tcolor." << c << " = scale * (xyz." << c << " - offset);\n";
  }
  void XYZToLabHead() {
    *this << "\tfloat brk = 216.0 / 24389.0;\n"
          << "\tfloat scale = 24389.0 / 27.0;\n";
    for (const char* c : {"r", "g", "b"})
      *this << "\tif (color." << c << " >= brk)\n"
            << "\t\tcolor." << c << " = 116.0 * pow (color." << c << ", 1.0 / 3.0) - 16.0;\n"
            << "\telse\n"
            << "\t\tcolor." << c << " = color." << c << " * scale;\n";
    *this << Vec3() << "\txyz.r = color.g / 100.0;\n"
          << "\txyz.g = ((500.0 / 116.0) * (color.r - color.g) + 128.0) / 255.0;\n"
          << "\txyz.b = ((200.0 / 116.0) * (color.g - color.b) + 128.0) / 255.0;\n"
          << "\tcolor.rgb = clamp (xyz.rgb, 0.0, 1.0);\n";
  }
  void RGBtoCMYKBody() {
    Grid25();
    *this << (GLSL() ? "\tcolor = texture3D (" : "\tcolor = tex3D (") << Named(Param::kTable3D).n
          << ", color.rgb);\n"
          << "\tcolor = 1.0 - color;\n";
  }
  // K splits over the depth axis: the two K slices around the value, mixed linearly.
  void CMYK16() {
    const Name t = Named(Param::kTable3D);
    *this << "\tfloat val = color.a * 15.0;\n"
          << "\tfloat idx = floor (val);\n"
          << "\tfloat frc = val - idx;\n"
          << (GLSL() ? "\tvec2 rg" : "\tfloat2 rg") << " = (0.5 + 15.0 * color.rg) / 16.0;\n"
          << "\tfloat b0 = (0.5 + 15.0 * color.b + 16.0 * idx) / 256.0;\n"
          << "\tfloat b1 = b0 + 16.0 / 256.0;\n"
          << (GLSL() ? "\tvec4 k0 = vec4 (rg, b0, 0.0);\n"
                     : "\tfloat4 k0 = float4 (rg, b0, 0.0);\n")
          << (GLSL() ? "\tvec4 k1 = vec4 (rg, b1, 0.0);\n"
                     : "\tfloat4 k1 = float4 (rg, b1, 0.0);\n");
    if (GLSL())
      *this << "\tk0 = texture3D (" << t.n << ", k0.rgb);\n"
            << "\tk1 = texture3D (" << t.n << ", k1.rgb);\n"
            << "\tcolor = mix (k0, k1, frc);\n";
    else
      *this << "\tk0 = tex3D (" << t.n << ", k0);\n"
            << "\tk1 = tex3D (" << t.n << ", k1);\n"
            << "\tcolor = lerp (k0, k1, frc);\n";
  }
  void CMYK9(bool toXYZ) {
    const Name t = Named(Param::kTable3D);
    *this << "\tfloat val = color.a * 8.0;\n"
          << "\tfloat idx = floor (val);\n"
          << "\tfloat frc = val - idx;\n"
          << (GLSL() ? "\tvec2 rg" : "\tfloat2 rg") << " = (0.5 + 8.0 * color.rg) / 16.0;\n"
          << "\tfloat b0 = (0.5 + 8.0 * color.b + 9.0 * idx) / 128.0;\n"
          << "\tfloat b1 = b0 + 9.0 / 128.0;\n"
          << (GLSL() ? "\tvec3 k0 = vec3 (rg, b0);\n" : "\tfloat3 k0 = float3 (rg, b0);\n")
          << (GLSL() ? "\tvec3 k1 = vec3 (rg, b1);\n" : "\tfloat3 k1 = float3 (rg, b1);\n");
    if (GLSL()) {
      const char* at0 = toXYZ ? ", k0.rgb).rgb;\n" : ", k0).rgb;\n";
      const char* at1 = toXYZ ? ", k1.rgb).rgb;\n" : ", k1).rgb;\n";
      *this << "\tk0 = texture3D (" << t.n << at0 << "\tk1 = texture3D (" << t.n << at1
            << "\tcolor.rgb = mix (k0, k1, frc);\n";
    } else {
      *this << "\tk0 = tex3D (" << t.n << ", k0).rgb;\n"
            << "\tk1 = tex3D (" << t.n << ", k1).rgb;\n"
            << "\tcolor = float4 (lerp (k0, k1, frc), 1.0);\n";
    }
  }
  // -1..6 through the eight breakpoints of the curve onto the 32-node table.
  void OverRangeLookup() {
    const Name c = Named(Param::kCurves1D);
    *this << "\tcolor.rgb = clamp (color.rgb, -1.0, 6.0) + 1.0;\n"
          << "\tvec4 idx = floor (color);\n"
          << "\tvec4 frc = color - idx;\n"
          << "\tvec4 color0 = (idx + 0.5) / 8.0;\n"
          << "\tvec4 color1 = (idx + 1.5) / 8.0;\n";
    for (const char* k : {"0", "1"})
      for (const char* ch : {"r", "g", "b"})
        *this << "\tcolor" << k << "." << ch << " = texture1D (" << c.n << ", color" << k << "."
              << ch << ")." << ch << ";\n";
    *this << "\tcolor.rgb = mix (color0.rgb, color1.rgb, frc.rgb);\n"
          << "\tcolor.rgb = (0.5 + 31.0 * color.rgb) / 32.0;\n";
    Table(Param::kTable3D);
  }

 private:
  Lang lang_;
  const char* f_;
  char text_[Bytes];
};

void Body(Text<>& t, ZOLShaderForm form) {
  using F = ZOLShaderForm;
  switch (form) {
    case F::kMatrixRGBtoRGB:
      if (t.GLSL()) t.Clamp();
      t.Scale256();
      t.CurvesIn(Param::kInCurves1D);
      t.Matrix();
      t.Scale2048();
      t.CurvesIn(Param::kOutCurves1D);
      break;
    case F::kMatrixRGBtoXYZ:
      t.Scale256();
      t.CurvesIn(Param::kCurves1D);
      t.Matrix();
      break;
    case F::kXYZtoMatrixRGB:
      t.Matrix();
      if (t.GLSL()) t.Clamp();
      t.Scale2048();
      t.CurvesIn(Param::kCurves1D);
      break;
    case F::kRGBtoRGB:
      if (t.GLSL()) t.Clamp();
      t.Scale256();
      t.CurvesIn(Param::kCurves1D);
      t.Grid16();
      t.Table(Param::kTable3D);
      break;
    case F::kRGBtoXYZ:
      t.Scale256();
      t.CurvesIn(Param::kCurves1D);
      t.Grid25();
      t.Table(Param::kTable3D);
      t.LabToXYZTail();
      break;
    case F::kXYZtoRGB:
      t.XYZToLabHead();
      t.Grid25();
      t.Table(Param::kTable3D);
      t.Scale256();
      t.CurvesIn(Param::kCurves1D);
      break;
    case F::kRGBtoCMYK:
      t.RGBtoCMYKBody();
      break;
    case F::kXYZtoCMYK:
      t.XYZToLabHead();
      t.RGBtoCMYKBody();
      break;
    case F::kCMYKtoCMYK:
      t.CMYK16();
      break;
    case F::kCMYKtoRGB:
      t.CMYK9(false);
      break;
    case F::kCMYKtoXYZ: {
      t << "\tcolor = (0.5 + 255.0 * color) / 256.0;\n";
      t.CurvesIn(Param::kCurves1D);
      t << (t.GLSL() ? "\tcolor.a = texture1D (" : "\tcolor.a = tex1D (")
        << t.Named(Param::kCurves1D).n << ", color.a).a;\n";
      t.CMYK9(true);
      t.LabToXYZTail();
      break;
    }
    case F::kGrayToRGB:
    case F::kGrayToXYZ:
      t.Clamp();
      t.Scale256();
      t << "\tcolor.rgb = texture1D (" << t.Named(Param::kCurves1D).n << ", color.r).rgb;\n";
      break;
    case F::kLabToRGB:
      t.Clamp();
      t.Grid25();
      t.Table(Param::kTable3D);
      t.Scale256();
      t.CurvesIn(Param::kCurves1D);
      break;
    case F::kRGBtoGray:
      t.Clamp();
      t.Scale256();
      t.CurvesIn(Param::kCurves1D);
      t.Grid16();
      t.Table(Param::kTable3D);
      break;
    case F::kRGBtoLab:
      t.Clamp();
      t.Scale256();
      t.CurvesIn(Param::kCurves1D);
      t.Grid25();
      t.Table(Param::kTable3D);
      break;
    case F::kStandardLabToXYZ:
      t.Clamp();
      t.LabToXYZTail();
      break;
    case F::kRGBtoRGBOverRange:
      t.OverRangeLookup();
      break;
    case F::kCMYKGamut:
    case F::kLabGamut:
    case F::kRGBGamut:
      break;  // one fixed format each (GamutFormat)
  }
}

// The gamut texts: one format each, every %s the function name. The value looked up is in gamut
// at 128 / 255 or more, and the answer is 1.0 or 0.0 in every component. (The header has no
// blank before its parenthesis, and the RGB lookup none before its own.)
const char* GamutFormat(ZOLShaderForm form) {
  switch (form) {
    case ZOLShaderForm::kLabGamut:
      return "uniform sampler3D %sTable;\n"
             "void %s(inout vec4 color)\n"
             "{\n"
             "\tcolor.rgb = clamp (color.rgb, 0.0, 1.0);\n"
             "\tcolor.rgb = (0.5 + 32.0 * color.rgb) / 64.0;\n"
             "\tcolor.rgb = texture3D (%sTable, color.rgb).rgb;\n"
             "\tcolor.rgb = color.r >= 128.0 / 255.0 ? vec3 (1.0) : vec3 (0.0);\n"
             "}\n";
    case ZOLShaderForm::kRGBGamut:
      return "uniform sampler3D %sTable;\n"
             "void %s(inout vec4 color)\n"
             "{\n"
             "\tcolor.rgb = clamp (color.rgb, 0.0, 1.0);\n"
             "\tcolor.rgb = (0.5 + 31.0 * color.rgb) / 32.0;\n"
             "\tcolor.rgb = texture3D(%sTable, color.rgb).rgb;\n"
             "\tcolor.rgb = color.r >= 128.0 / 255.0 ? vec3 (1.0) : vec3 (0.0);\n"
             "}\n";
    case ZOLShaderForm::kCMYKGamut:
      return "uniform sampler3D %sTable;\n"
             "void %s(inout vec4 color)\n"
             "{\n"
             "\tfloat val = color.a * 15.0;\n"
             "\tfloat idx = floor (val);\n"
             "\tfloat frc = val - idx;\n"
             "\tvec2 rg = (0.5 + 15.0 * color.rg) / 16.0;\n"
             "\tfloat b0 = (0.5 + 15.0 * color.b + 16.0 * idx) / 256.0;\n"
             "\tfloat b1 = b0 + 16.0 / 256.0;\n"
             "\tvec4 k0 = vec4 (rg, b0, 0.0);\n"
             "\tvec4 k1 = vec4 (rg, b1, 0.0);\n"
             "\tk0 = texture3D (%sTable, k0.rgb);\n"
             "\tk1 = texture3D (%sTable, k1.rgb);\n"
             "\tcolor = mix (k0, k1, frc);\n"
             "\tcolor = color.r >= 128.0 / 255.0 ? vec4 (1.0) : vec4 (0.0);\n"
             "}\n";
    default:
      return nullptr;
  }
}

// The format with the name in each of its %s; refused rather than cut when it does not fit.
ZOLString* GamutText(ZOLGlobals* context, const char* format, const char* name) {
  char text[kShaderTextBytes];
  text[0] = 0;
  for (const char* p = format; *p;) {
    const char* mark = std::strstr(p, "%s");
    const size_t run = mark ? size_t(mark - p) : std::strlen(p);
    if (SafeStrNCat(text, sizeof text, p, run) != 0) Throw(kErrStrO);
    if (!mark) break;
    if (SafeStrCat(text, sizeof text, name) != 0) Throw(kErrStrO);
    p = mark + 2;
  }
  return CreateString(context, text, nullptr);
}

// ---- the over-range matrix form ----

// A float widened to double and written with six decimals, independent of the locale (a
// decimal comma would not be GLSL).
struct Number {
  explicit Number(double v) {
    const auto r = std::to_chars(text, text + sizeof text - 1, v, std::chars_format::fixed, 6);
    *(r.ec == std::errc() ? r.ptr : text) = 0;
  }
  // The tests are made on the written text, as the shader reads it.
  bool IsZero() const { return std::strcmp(text, "0.000000") == 0; }
  bool IsOne() const { return std::strcmp(text, "1.000000") == 0; }
  char text[64];
};

using OverRangeText = Text<8192>;
using Record = ZOLMatrixShaperRGBtoRGBOverRange;

struct Side {
  const int32_t* types;
  const float (*parameters)[8];
  const float (*samples)[Record::kSamples];
  const char* power;     // "is" or "os"
  const char* variable;  // "input" or "output" (types 3, 4)
  const char* sampled;   // "in" or "out" (type 5)
  Param texture;
};

bool HasSampled(const int32_t types[3]) {
  return types[0] == 5 || types[1] == 5 || types[2] == 5;
}

// Mirrors a curve's value V to negative inputs: m - V where m is not zero, else -V.
void SignLines(OverRangeText& t, const char* x, const char* v, const Number& m, bool mIsZero) {
  if (!mIsZero)
    t << "\tif (" << x << " >= 0.0)\n"
      << "\t\t" << x << " = " << v << ";\n"
      << "\telse\n"
      << "\t\t" << x << " = " << m.text << " - " << v << ";\n";
  else
    t << "\t" << x << " = sign (" << x << ") * " << v << ";\n";
}

// [" + " q]
void PlusUnlessZero(OverRangeText& t, const Number& q) {
  if (!q.IsZero()) t << " + " << q.text;
}

void Curves(OverRangeText& t, const Side& side) {
  const int32_t* types = side.types;
  if (types[0] == 1 && types[1] == 1 && types[2] == 1 &&
      side.parameters[0][0] == side.parameters[1][0] &&
      side.parameters[1][0] == side.parameters[2][0]) {
    const Number g(side.parameters[0][0]);
    if (g.IsOne()) return;
    t << "\tvec3 " << side.power << " = sign (color.rgb);\n"
      << "\tcolor.rgb = " << side.power << " * pow (" << side.power << " * color.rgb, vec3 ("
      << g.text << ", " << g.text << ", " << g.text << "));\n";
    return;
  }
  const char* channels[3] = {"color.r", "color.g", "color.b"};
  const char* letters[3] = {"r", "g", "b"};
  for (int n = 0; n < 3; ++n) {
    const char* x = channels[n];
    const float* p = side.parameters[n];
    char v[16];
    switch (types[n]) {
      case 1:
      case 2:
        t << "\t" << x << " = sign (" << x << ") * pow (sign (" << x << ") * " << x << ", "
          << Number(p[0]).text << ");\n";
        break;
      case 3: {
        std::snprintf(v, sizeof v, "%s%d", side.variable, n);
        t << "\tfloat " << v << " = abs (" << x << ");\n"
          << "\t" << v << " = pow (max (0.0, " << Number(p[1]).text << " * " << v;
        PlusUnlessZero(t, Number(p[2]));
        t << "), " << Number(p[0]).text << ")";
        PlusUnlessZero(t, Number(p[3]));
        t << ";\n";
        const Number m(p[7]);
        SignLines(t, x, v, m, m.IsZero());
        break;
      }
      case 4: {
        std::snprintf(v, sizeof v, "%s%d", side.variable, n);
        t << "\tfloat " << v << " = abs (" << x << ");\n";
        const Number p4(p[4]);
        const auto power = [&](const char* indent) {
          t << indent << v << " = pow (" << Number(p[1]).text << " * " << v;
          PlusUnlessZero(t, Number(p[2]));
          t << ", " << Number(p[0]).text << ")";
          PlusUnlessZero(t, Number(p[5]));
          t << ";\n";
        };
        if (p4.IsZero()) {
          power("\t");
        } else {
          t << "\tif (" << v << " >= " << p4.text << ")\n";
          power("\t\t");
          t << "\telse\n"
            << "\t\t" << v << " = ";
          const Number p3(p[3]);
          if (!p3.IsZero()) {
            t << p3.text << " * " << v;
            PlusUnlessZero(t, Number(p[6]));
          } else {
            t << Number(p[6]).text;
          }
          t << ";\n";
        }
        const Number m(p[7]);
        SignLines(t, x, v, m, m.IsZero());
        break;
      }
      case 5: {
        std::snprintf(v, sizeof v, "%s%s", side.sampled, letters[n]);
        t << "\tfloat " << v << " = abs (" << x << ") * " << "2047.0" << ";\n"
          << "\t" << v << " = (0.5 + " << v << ") / 2048.0;\n"
          << "\t" << v << " = texture1D (" << t.Named(side.texture).x << ", " << v << ")."
          << letters[n] << ";\n";
        const float first = side.samples[n][0];
        SignLines(t, x, v, Number(double(first) * 2.0), first == 0.0f);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

uint32_t OverRangeMatrixShaderParameters(const Record& record) {
  return 1 + (HasSampled(record.inputTypes) ? 1 : 0) + (HasSampled(record.outputTypes) ? 1 : 0);
}

ZOLString* MakeOverRangeMatrixShaderText(ZOLGlobals* context, const Record& record,
                                         const char* functionName) {
  if (!functionName) Throw(kErrParm);
  if (std::strlen(functionName) >= kShaderNameBytes) Throw(kErrStrO);
  OverRangeText t(Lang::kGLSL, functionName);
  if (HasSampled(record.inputTypes)) t.Declare(Param::kInCurves1D);
  t.Declare(Param::kMatrix);
  if (HasSampled(record.outputTypes)) t.Declare(Param::kOutCurves1D);
  t.Header();
  Curves(t, {record.inputTypes, record.inputParameters, record.inputSamples, "is", "input", "in",
             Param::kInCurves1D});
  t.Matrix();
  const float* const offsets[3] = {&record.matrix[0][3], &record.matrix[1][3],
                                   &record.matrix[2][3]};
  if (*offsets[0] != 0.0f || *offsets[1] != 0.0f || *offsets[2] != 0.0f)
    t << "\tcolor.rgb = color.rgb + vec3 (" << Number(*offsets[0]).text << ", "
      << Number(*offsets[1]).text << ", " << Number(*offsets[2]).text << ");\n";
  Curves(t, {record.outputTypes, record.outputParameters, record.outputSamples, "os", "output",
             "out", Param::kOutCurves1D});
  t << "}\n";
  return CreateString(context, t.Get(), nullptr);
}

const ZOLShaderFormInfo& ShaderFormInfo(ZOLShaderForm form) { return Entry(form).info; }

const char* ShaderParameterSuffix(ZOLShaderParam parameter) { return SuffixOf(parameter); }

ZOLShaderParam ShaderFormParameter(ZOLShaderForm form, uint32_t index) {
  const FormEntry& entry = Entry(form);
  if (index >= entry.info.parameters) Throw(kErrParm);
  return entry.params[index];
}

void WriteShaderFunctionName(const char* prefix, uint32_t id, char* name) {
  if (!name) Throw(kErrParm);
  // The longest prefix has 29 characters and the id 10 digits.
  std::snprintf(name, kShaderNameBytes, "%s%u", prefix, unsigned(id));
}

bool NameShaderForm(ZOLShaderForm form, uint32_t language, uint32_t id, char* name) {
  const ZOLShaderFormInfo& info = Entry(form).info;
  if (info.glslOnly && language != kShaderGLSL) Throw(kErrParm);
  WriteShaderFunctionName(info.prefix, id, name);
  return info.keepsOptions;
}

void ShaderFormStrings(ZOLGlobals* context, ZOLShaderForm form, uint32_t language,
                       const char* functionName, ZOLString** out, uint32_t* count) {
  if (!out || !count) Throw(kErrParm);
  *out = MakeShaderText(context, form, language, functionName);
  *count = 1;
}

void CheckShaderFunctionName(ZOLShaderForm form, const char* functionName) {
  if (!functionName) Throw(kErrParm);
  if (std::strlen(functionName) >= kShaderNameBytes) Throw(kErrStrO);
  const FormEntry& entry = Entry(form);
  char name[kShaderNameBytes];
  for (uint32_t i = 0; i < entry.info.parameters; ++i)
    Join(name, sizeof name, functionName, SuffixOf(entry.params[i]));
}

ZOLString* MakeShaderText(ZOLGlobals* context, ZOLShaderForm form, uint32_t language,
                          const char* functionName) {
  CheckShaderFunctionName(form, functionName);
  if (const char* format = GamutFormat(form)) return GamutText(context, format, functionName);
  const FormEntry& entry = Entry(form);
  const Lang lang = entry.info.glslOnly ? Lang::kGLSL : LanguageOf(language);
  Text<> text(lang, functionName);
  if (lang != Lang::kNone) {
    for (uint32_t i = 0; i < entry.info.parameters; ++i) text.Declare(entry.params[i]);
    text.Header();
    Body(text, form);
    text << "}\n";
  }
  return CreateString(context, text.Get(), nullptr);
}

// ---- the no-op and the HDR toning step ----

ZOLString* MakeNOPShaderText(ZOLGlobals* context, uint32_t language, const char* functionName) {
  if (!functionName) Throw(kErrParm);
  if (std::strlen(functionName) >= kShaderNameBytes) Throw(kErrStrO);
  const Lang lang = LanguageOf(language);
  Text<> t(lang, functionName);
  if (lang != Lang::kNone) {
    t.Header();
    // Cg wants a statement in the body.
    if (lang == Lang::kCg) t << "\tcolor = color;\n";
    t << "}\n";
  }
  return CreateString(context, t.Get(), nullptr);
}

ZOLString* MakeHDRToningShaderText(ZOLGlobals* context, const ZOLToneParameters& tone,
                                   const char* functionName) {
  if (!functionName) Throw(kErrParm);
  if (std::strlen(functionName) >= kShaderNameBytes) Throw(kErrStrO);
  const bool curves = tone.mode == FourCC("curv");
  Text<> t(Lang::kGLSL, functionName);
  if (curves) t.Declare(Param::kCurves1D);
  t.Header();
  const auto luminance = [&] {
    t << "\tvec3 rgb = vec3 (0.3, 0.59, 0.11);\n"
      << "\tfloat lum = dot (color.rgb, rgb);\n";
  };
  if (tone.mode == FourCC("hico")) {
    luminance();
    t << "\tif (lum < 0.0)\n"
      << "\t\tcolor.rgb = vec3 (0.0);\n"
      << "\telse\n"
      << "\t\tcolor.rgb = clamp (color.rgb / (1.0 + lum), 0.0, 1.0);\n";
  } else if (tone.mode == FourCC("exga")) {
    luminance();
    t << "\tif (lum <= 0.0)\n"
      << "\t\tcolor.rgb = vec3 (0.0);\n"
      << "\telse\n"
      << "\t{\n"
      << "\t\tfloat res = pow (min (lum * " << Number(std::exp2(double(tone.exposure))).text
      << ", 1.0), " << Number(tone.gamma).text << ") / lum;\n"
      << "\t\tcolor.rgb = clamp (color.rgb * res, 0.0, 1.0);\n"
      << "\t}\n";
  } else if (curves) {
    const auto bounds = [&](const char* line, float ZOLToneCurve::*field) {
      t << line << "(" << Number(tone.curves[0].*field).text << ", "
        << Number(tone.curves[1].*field).text << ", " << Number(tone.curves[2].*field).text
        << ");\n";
    };
    bounds("\tvec3 minInput = vec3 ", &ZOLToneCurve::inputMin);
    bounds("\tvec3 maxInput = vec3 ", &ZOLToneCurve::inputMax);
    t << "\tcolor.rgb = clamp (color.rgb, minInput, maxInput);\n"
      << "\tcolor.rgb = (color.rgb - minInput) / (maxInput - minInput);\n";
    t.Scale2048();
    t.CurvesIn(Param::kCurves1D);
  }
  t << "}\n";
  return CreateString(context, t.Get(), nullptr);
}

}  // namespace zol
