// The parameters of the fast forms' shaders: the tables the kernels read, re-packed into GPU
// textures (grids spread over 3-D textures, the K axis of a CMYK grid folded into the depth,
// curves as 1-D textures) and fixed-point matrices as float matrices.
#include <cmath>
#include <cstring>

#include "core/exception.h"
#include "core/globals.h"
#include "core/pooled.h"
#include "core/safe_str.h"
#include "core/string.h"
#include "optimized/shader_texts.h"
#include "transform/engine/engine_transform.h"
#include "transform/transform.h"
#include "zol/zol_shader.h"

namespace zol {

namespace {

using Param = ZOLShaderParam;
using F = ZOLShaderForm;

constexpr uint32_t kGLTexture3D = 0x806F, kGLTexture1D = 0x0DE0;
constexpr uint32_t kGLRGB = 6407, kGLRGBA = 6408, kGLRGBA16F = 34842, kGLRGB16F = 34843;
constexpr uint32_t kGLLinear = 9729, kGLNearest = 9728, kGLClampToEdge = 33071;
constexpr uint32_t kD3DFormatA8R8G8B8 = 21;

enum Component : uint32_t { kU8 = 0, kU16 = 1, kFloat = 2 };

// One parameter as the record describes it.
struct Shape {
  bool matrix = false;
  bool is3D = false;
  uint32_t width = 1, height = 1, depth = 1;
  Component type = kU8;  // the GL type field
  bool linear = true;
  uint32_t internalFormat = kGLRGB;
};

uint32_t ComponentBytes(Component c) { return c == kU8 ? 1 : c == kU16 ? 2 : 4; }

Shape Texture3D(uint32_t w, uint32_t h, uint32_t d, Component type, uint32_t format,
                bool linear = true) {
  Shape s;
  s.is3D = true;
  s.width = w, s.height = h, s.depth = d;
  s.type = type, s.internalFormat = format, s.linear = linear;
  return s;
}

Shape Texture1D(uint32_t w, Component type, uint32_t format, bool linear) {
  Shape s;
  s.width = w;
  s.type = type, s.internalFormat = format, s.linear = linear;
  return s;
}

Shape MatrixShape() {
  Shape s;
  s.matrix = true;
  return s;
}

// The shape of a form's parameter for the language and option bytes.
Shape ShapeOf(ZOLShaderForm form, Param p, uint8_t ghqo, uint8_t gftf) {
  if (p == Param::kMatrix) return MatrixShape();
  switch (form) {
    case F::kCMYKtoCMYK:
      return Texture3D(16, 16, 256, kU8, kGLRGBA);
    case F::kCMYKtoRGB:
      return Texture3D(16, 16, 128, kU8, kGLRGB);
    case F::kCMYKtoXYZ:
      return p == Param::kCurves1D ? Texture1D(256, kU16, kGLRGBA16F, false)
                                   : Texture3D(16, 16, 128, kU8, kGLRGB);
    case F::kGrayToRGB:
      return Texture1D(256, kU8, kGLRGB, true);
    case F::kGrayToXYZ:
      return Texture1D(256, kU16, kGLRGB, true);
    case F::kLabToRGB:
    case F::kXYZtoRGB:
      return p == Param::kTable3D ? Texture3D(32, 32, 32, kU8, kGLRGB)
                                  : Texture1D(256, kU8, kGLRGB, true);
    case F::kMatrixRGBtoRGB:
      if (p == Param::kInCurves1D) return Texture1D(256, kU16, kGLRGB16F, gftf != 0);
      return ghqo ? Texture1D(2048, kU16, kGLRGB16F, gftf != 0)
                  : Texture1D(2048, kU8, kGLRGB, true);
    case F::kMatrixRGBtoXYZ:
      return Texture1D(256, kU16, kGLRGB16F, false);
    case F::kRGBtoCMYK:
    case F::kXYZtoCMYK:
      return Texture3D(32, 32, 32, kU8, kGLRGBA);
    case F::kRGBtoGray:
      return p == Param::kCurves1D ? Texture1D(256, kU16, kGLRGB16F, false)
                                   : Texture3D(16, 16, 16, kU8, kGLRGB);
    case F::kRGBtoLab:
      return p == Param::kCurves1D ? Texture1D(256, kU16, kGLRGB, true)
                                   : Texture3D(32, 32, 32, kU8, kGLRGB);
    case F::kRGBtoRGB:
      if (p == Param::kCurves1D) return Texture1D(256, kU16, kGLRGB16F, false);
      return ghqo && gftf ? Texture3D(16, 16, 16, kU16, kGLRGB16F)
                          : Texture3D(16, 16, 16, kU8, kGLRGB);
    case F::kRGBtoRGBOverRange:
      return p == Param::kCurves1D ? Texture1D(8, kFloat, kGLRGB16F, false)
                                   : Texture3D(32, 32, 32, kFloat, kGLRGB);
    case F::kRGBtoXYZ:
      return p == Param::kCurves1D ? Texture1D(256, kU16, kGLRGB16F, false)
                                   : Texture3D(32, 32, 32, kU8, kGLRGB);
    case F::kXYZtoMatrixRGB:
      return Texture1D(2048, kU8, kGLRGB, true);
    case F::kCMYKGamut:
      return Texture3D(16, 16, 256, kU8, kGLRGBA);
    case F::kLabGamut:
      return Texture3D(64, 64, 64, kU8, kGLRGB);
    case F::kRGBGamut:
      return Texture3D(32, 32, 32, kU8, kGLRGB);
    case F::kStandardLabToXYZ:
      break;
  }
  Throw(kErrParm);
}

// 'shfs' data are always bytes in Direct3D order; a GLSL-only form writes the same data for any
// language.
bool HLSLData(ZOLShaderForm form, uint32_t language) {
  return language == kShaderHLSL && !ShaderFormInfo(form).glslOnly;
}

uint32_t SizeOf(const Shape& s, bool hlsl) {
  if (s.matrix) return hlsl ? 64 : 36;
  const uint32_t component = hlsl ? 1 : ComponentBytes(s.type);
  return s.width * s.height * s.depth * 4 * component;
}

// ---- texel writers ----

// 15-bit and 14-bit values to 16 and 8 bits, with truncating shifts.
uint16_t Wide15(uint32_t v) { return uint16_t((uint64_t(v) * 65535 + 16384) >> 15); }
uint8_t Byte15(uint32_t v) { return uint8_t((uint64_t(v) * 255 + 16384) >> 15); }
uint16_t Wide14(uint32_t v) { return uint16_t((uint64_t(v) * 131070 + 16384) >> 15); }
uint8_t Byte14(uint32_t v) { return uint8_t((uint64_t(v) * 510 + 16384) >> 15); }

// Writes texels in x-fastest order into the caller's block, in the component type of the data.
class Texels {
 public:
  Texels(void* data, bool hlsl, Component type) : data_(data), hlsl_(hlsl), type_(type) {}
  // RGBA of texel i; 'shfs' data go as bytes B, G, R, A.
  template <class T>
  void Put(uint64_t i, T r, T g, T b, T a) {
    if (hlsl_) {
      uint8_t* p = static_cast<uint8_t*>(data_) + 4 * i;
      p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r), p[3] = uint8_t(a);
      return;
    }
    T* p = static_cast<T*>(data_) + 4 * i;
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  }
  bool HLSL() const { return hlsl_; }
  Component Type() const { return type_; }

 private:
  void* data_;
  bool hlsl_;
  Component type_;
};

const uint8_t* Node3(const uint8_t* const* slices, int n, int s, int i0, int i1, int i2) {
  return slices[i0] + (size_t(i1) * n + i2) * s;
}
const uint8_t* Node4(const uint8_t* const* slices, int n, int s, int i0, int i1, int i2, int i3) {
  return slices[i0] + ((size_t(i1) * n + i2) * n + i3) * s;
}

// CMYK grids of 9 nodes over a 16 x 16 x 128 texture: every axis reversed (a shader's CMYK is
// the complement of the engine's), K folded into the depth, depths above 80 repeating 80.
void CMYK9Table(Texels& t, const uint8_t* const* slices, int nodeBytes) {
  const uint8_t alpha = t.HLSL() ? 255 : 0;
  for (uint32_t z = 0; z < 128; ++z)
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        const int xc = x < 8 ? int(x) : 8, yc = y < 8 ? int(y) : 8;
        const int zc = z < 80 ? int(z) : 80;
        const uint8_t* node = Node4(slices, 9, nodeBytes, 8 - xc, 8 - yc, 8 - zc % 9, 8 - zc / 9);
        t.Put<uint8_t>((uint64_t(z) * 16 + y) * 16 + x, node[0], node[1], node[2], alpha);
      }
}

// 25-node grids over a 32^3 texture, the last node repeated to the edge.
void Grid25Table(Texels& t, const uint8_t* const* slices, int nodeBytes, bool fourBytes) {
  const uint8_t alpha = t.HLSL() ? 255 : 0;
  for (uint32_t z = 0; z < 32; ++z)
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 32; ++x) {
        const uint8_t* node = Node3(slices, 25, nodeBytes, x < 24 ? x : 24, y < 24 ? y : 24,
                                    z < 24 ? z : 24);
        t.Put<uint8_t>((uint64_t(z) * 32 + y) * 32 + x, node[0], node[1], node[2],
                       fourBytes ? node[3] : alpha);
      }
}

// The Lab-indexed 25-node grids: only the texels a lookup reaches are written.
void LabTable(Texels& t, const uint8_t* const* slices) {
  for (uint32_t z = 0; z < 25; ++z)
    for (uint32_t y = 0; y < 25; ++y)
      for (uint32_t x = 0; x < 25; ++x) {
        const uint8_t* node = Node3(slices, 25, 3, x, y, z);
        t.Put<uint8_t>((uint64_t(z) * 32 + y) * 32 + x, node[0], node[1], node[2], 0);
      }
}

// Input curves of 256 entries, 15-bit (or 14-bit for the matrix forms).
void InputCurves(Texels& t, const uint16_t* curves, bool fourteenBit) {
  for (uint32_t i = 0; i < 256; ++i) {
    const uint16_t r = curves[i], g = curves[256 + i], b = curves[512 + i];
    if (t.HLSL())
      t.Put<uint8_t>(i, fourteenBit ? Byte14(r) : Byte15(r), fourteenBit ? Byte14(g) : Byte15(g),
                     fourteenBit ? Byte14(b) : Byte15(b), 255);
    else if (fourteenBit)
      t.Put<uint16_t>(i, Wide14(r), Wide14(g), Wide14(b), 0);
    else
      t.Put<uint16_t>(i, Wide15(r), Wide15(g), Wide15(b), 0);
  }
}

// Output curves of 256 bytes.
void OutputCurves256(Texels& t, const uint8_t* curves) {
  const uint8_t alpha = t.HLSL() ? 255 : 0;
  for (uint32_t i = 0; i < 256; ++i)
    t.Put<uint8_t>(i, curves[i], curves[256 + i], curves[512 + i], alpha);
}

// The 4097-entry output curves of the matrix form resampled onto 2048 texels.
template <class T>
void ResampledOutput(Texels& t, const T* curves, bool hlsl) {
  constexpr int kEntries = 4097;
  const float span = hlsl ? 4095.0f : 4096.0f;
  const uint32_t interpolated = hlsl ? 2048 : 2047;
  for (uint32_t i = 0; i < interpolated; ++i) {
    const float x = float(i) / 2047.0f * span;
    const int j = int(x);
    const float f = x - float(j);
    T c[3];
    for (int ch = 0; ch < 3; ++ch) {
      const T* o = curves + ch * kEntries;
      c[ch] = T(int(float(o[j]) * (1.0f - f) + 0.5f + float(o[j + 1]) * f));
    }
    t.Put<T>(i, c[0], c[1], c[2], T(hlsl ? 255 : 0));
  }
  if (!hlsl)
    t.Put<T>(2047, curves[4096], curves[kEntries + 4096], curves[2 * kEntries + 4096], T(0));
}

// 'sm33' (9 floats) or 'sm44' (16 floats, 'shfs'), column order.
void WriteMatrix(float* out, const int16_t* m, double divisor, bool hlsl) {
  const auto e = [&](int r, int c) { return float(double(m[3 * r + c]) / divisor); };
  if (!hlsl) {
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) out[3 * c + r] = e(r, c);
    return;
  }
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[4 * c + r] = (r < 3 && c < 3) ? e(r, c) : 0.0f;
  out[15] = 1.0f;
}

void WriteData(ZOLShaderForm form, Param p, const ZOLShaderSource& s, bool hlsl,
               const Shape& shape, void* data) {
  if (p == Param::kMatrix) {
    // The XYZ kernel's scale makes 8192 stand for 1.0 of a 0..1 XYZ; the RGB records use 16384.
    const double divisor = form == F::kXYZtoMatrixRGB ? 8192.0 : 16384.0;
    WriteMatrix(static_cast<float*>(data), s.matrix, divisor, hlsl);
    return;
  }
  Texels t(data, hlsl, shape.type);
  const uint8_t alpha = hlsl ? 255 : 0;
  switch (form) {
    case F::kCMYKtoCMYK:
      for (uint32_t z = 0; z < 256; ++z)
        for (uint32_t y = 0; y < 16; ++y)
          for (uint32_t x = 0; x < 16; ++x) {
            const int b = 15 - int(z % 16), k = 15 - int(z / 16);
            const uint8_t* node = Node4(s.slices, 16, 4, 15 - int(x), 15 - int(y), b, k);
            t.Put<uint8_t>((uint64_t(z) * 16 + y) * 16 + x, uint8_t(255 - node[0]),
                           uint8_t(255 - node[1]), uint8_t(255 - node[2]), uint8_t(255 - node[3]));
          }
      break;
    case F::kCMYKtoRGB:
      CMYK9Table(t, s.slices, 4);
      break;
    case F::kCMYKtoXYZ:
      if (p == Param::kTable3D) {
        CMYK9Table(t, s.slices, 3);
        break;
      }
      // Four curves read backwards, complemented.
      for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v[4];
        for (int c = 0; c < 4; ++c) v[c] = s.inputCurves[256 * c + 255 - i];
        if (hlsl)
          t.Put<uint8_t>(i, uint8_t(255 - Byte15(v[0])), uint8_t(255 - Byte15(v[1])),
                         uint8_t(255 - Byte15(v[2])), uint8_t(255 - Byte15(v[3])));
        else
          t.Put<uint16_t>(i, uint16_t(65535 - Wide15(v[0])), uint16_t(65535 - Wide15(v[1])),
                          uint16_t(65535 - Wide15(v[2])), uint16_t(65535 - Wide15(v[3])));
      }
      break;
    case F::kGrayToRGB:
      for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t* e = s.grayEntries + 4 * i;
        t.Put<uint8_t>(i, e[1], e[2], e[3], 0);
      }
      break;
    case F::kGrayToXYZ:
      for (uint32_t i = 0; i < 256; ++i) {
        uint16_t e[4];
        std::memcpy(e, s.grayEntries + 8 * i, 8);
        const auto wide = [](uint16_t v) {
          return uint16_t(std::floor(v * 65535.0 / 32768 + 0.5));
        };
        t.Put<uint16_t>(i, wide(e[1]), wide(e[2]), wide(e[3]), 0);
      }
      break;
    case F::kLabToRGB:
      if (p == Param::kTable3D)
        LabTable(t, s.slices);
      else
        OutputCurves256(t, s.outputCurves);
      break;
    case F::kXYZtoRGB:
      if (p == Param::kTable3D)
        Grid25Table(t, s.slices, 3, false);
      else
        OutputCurves256(t, s.outputCurves);
      break;
    case F::kMatrixRGBtoRGB:
      if (p == Param::kInCurves1D) {
        InputCurves(t, s.inputCurves, true);
      } else if (hlsl) {
        ResampledOutput<uint8_t>(t, s.outputCurves, true);
      } else if (shape.type == kU16) {
        ResampledOutput<uint16_t>(t, s.outputCurves16, false);
      } else {
        ResampledOutput<uint8_t>(t, s.outputCurves, false);
      }
      break;
    case F::kMatrixRGBtoXYZ:
      InputCurves(t, s.inputCurves, true);
      break;
    case F::kRGBtoCMYK:
    case F::kXYZtoCMYK:
      Grid25Table(t, s.slices, 4, true);
      break;
    case F::kRGBtoGray:
      if (p == Param::kCurves1D) {
        InputCurves(t, s.inputCurves, false);
        break;
      }
      for (uint32_t z = 0; z < 16; ++z)
        for (uint32_t y = 0; y < 16; ++y)
          for (uint32_t x = 0; x < 16; ++x) {
            const uint8_t v = *Node3(s.slices, 16, 1, x, y, z);
            t.Put<uint8_t>((uint64_t(z) * 16 + y) * 16 + x, v, v, v, 0);
          }
      break;
    case F::kRGBtoLab:
      if (p == Param::kCurves1D)
        InputCurves(t, s.inputCurves, false);
      else
        LabTable(t, s.slices);
      break;
    case F::kRGBtoRGB:
      if (p == Param::kCurves1D) {
        InputCurves(t, s.inputCurves, false);
        break;
      }
      for (uint32_t z = 0; z < 16; ++z)
        for (uint32_t y = 0; y < 16; ++y)
          for (uint32_t x = 0; x < 16; ++x) {
            const uint64_t i = (uint64_t(z) * 16 + y) * 16 + x;
            if (!hlsl && shape.type == kU16) {
              const uint16_t* node = s.wideSlices[x] + (size_t(y) * 16 + z) * 3;
              const auto wide = [](uint16_t v) {
                return uint16_t(std::floor(v * 65535.0 / 32768 + 0.5));
              };
              t.Put<uint16_t>(i, wide(node[0]), wide(node[1]), wide(node[2]), 0);
            } else {
              const uint8_t* node = Node3(s.slices, 16, 3, x, y, z);
              t.Put<uint8_t>(i, node[0], node[1], node[2], alpha);
            }
          }
      break;
    case F::kRGBtoRGBOverRange:
      if (p == Param::kCurves1D) {
        for (uint32_t i = 0; i < 8; ++i) {
          const float b = s.breakpoints[i];
          t.Put<float>(i, b, b, b, 0.0f);
        }
        break;
      }
      for (uint32_t z = 0; z < 32; ++z)
        for (uint32_t y = 0; y < 32; ++y)
          for (uint32_t x = 0; x < 32; ++x) {
            const float* node = s.floatSlices[x] + (size_t(y) * 32 + z) * 3;
            t.Put<float>((uint64_t(z) * 32 + y) * 32 + x, node[0], node[1], node[2], 0.0f);
          }
      break;
    case F::kRGBtoXYZ:
      if (p == Param::kCurves1D)
        InputCurves(t, s.inputCurves, false);
      else
        Grid25Table(t, s.slices, 3, false);
      break;
    case F::kXYZtoMatrixRGB:
      for (uint32_t i = 0; i < 2048; ++i)
        t.Put<uint8_t>(i, s.outputCurves[2 * i], s.outputCurves[4097 + 2 * i],
                       s.outputCurves[2 * 4097 + 2 * i], alpha);
      break;
    case F::kCMYKGamut:
      // The in-gamut byte in every component, every axis reversed (the shader's inks are the
      // complement of the engine's), K folded into the depth.
      for (uint32_t z = 0; z < 256; ++z)
        for (uint32_t y = 0; y < 16; ++y)
          for (uint32_t x = 0; x < 16; ++x) {
            const uint8_t v = *Node4(s.slices, 16, 1, 15 - int(x), 15 - int(y), 15 - int(z % 16),
                                     15 - int(z / 16));
            t.Put<uint8_t>((uint64_t(z) * 16 + y) * 16 + x, v, v, v, v);
          }
      break;
    case F::kLabGamut:
      // 33 nodes over 64 texels, the last node repeated to the edge.
      for (uint32_t z = 0; z < 64; ++z)
        for (uint32_t y = 0; y < 64; ++y)
          for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t v = *Node3(s.slices, 33, 1, x < 32 ? x : 32, y < 32 ? y : 32,
                                     z < 32 ? z : 32);
            t.Put<uint8_t>((uint64_t(z) * 64 + y) * 64 + x, v, v, v, 0);
          }
      break;
    case F::kRGBGamut:
      for (uint32_t z = 0; z < 32; ++z)
        for (uint32_t y = 0; y < 32; ++y)
          for (uint32_t x = 0; x < 32; ++x) {
            const uint8_t v = *Node3(s.slices, 32, 1, x, y, z);
            t.Put<uint8_t>((uint64_t(z) * 32 + y) * 32 + x, v, v, v, 0);
          }
      break;
    case F::kStandardLabToXYZ:
      break;
  }
}

void FillFields(ZOLShaderParameter* record, const Shape& shape, bool hlsl) {
  if (shape.is3D)
    FillTexture3DParameter(record, shape.width, shape.height, shape.depth, shape.type,
                           shape.linear, shape.internalFormat);
  else
    FillTexture1DParameter(record, shape.width, shape.type, shape.linear, shape.internalFormat);
  if (hlsl) {
    record->hlslWidth = shape.width;
    record->hlslHeight = shape.height;
    if (shape.is3D) record->hlslDepth = shape.depth;
    record->hlslLevels = 1;
    record->hlslUsage = 0;
    record->hlslFormat = kD3DFormatA8R8G8B8;
  }
}

// Steps 3 to 6 under the transform's lock: kind, name, data, fields.
template <class Write>
void Export(ZOLTransform* transform, Param p, const Shape& shape, bool hlsl,
            const char* functionName, ZOLShaderParameter* record, Write&& write) {
  ZOLPooledLockGuard locked(transform);
  record->kind = shape.matrix ? (hlsl ? kShaderMatrix44 : kShaderMatrix33)
                              : (shape.is3D ? kShaderTexture3D : kShaderTexture1D);
  record->name =
      MakeShaderParameterName(transform->Owner(), functionName, ShaderParameterSuffix(p));
  if (record->data) write(record->data);
  if (!shape.matrix) FillFields(record, shape, hlsl);
}

}  // namespace

// Refused rather than cut: the host would bind another name than the text declares.
ZOLString* MakeShaderParameterName(ZOLGlobals* context, const char* functionName,
                                   const char* suffix) {
  if (!functionName) Throw(kErrParm);
  char name[kShaderNameBytes];
  name[0] = 0;
  if (SafeStrCat(name, sizeof name, functionName) != 0 ||
      SafeStrCat(name, sizeof name, suffix) != 0)
    Throw(kErrStrO);
  return CreateString(context, name, nullptr);
}

void FillTexture3DParameter(ZOLShaderParameter* record, uint32_t width, uint32_t height,
                            uint32_t depth, uint32_t componentType, uint8_t linear,
                            uint32_t internalFormat) {
  record->target = kGLTexture3D;
  record->level = 0;
  record->border = 0;
  record->width = width;
  record->height = height;
  record->depth = depth;
  record->internalFormat = internalFormat;
  static constexpr uint32_t kTypes[3] = {5121, 5123, 5126};
  if (componentType < 3) {
    record->type = kTypes[componentType];
    record->format = kGLRGBA;
  }
  record->minFilter = record->magFilter = linear ? kGLLinear : kGLNearest;
  record->wrapS = record->wrapT = record->wrapR = kGLClampToEdge;
}

void FillTexture1DParameter(ZOLShaderParameter* record, uint32_t width, uint32_t componentType,
                            uint8_t linear, uint32_t internalFormat) {
  FillTexture3DParameter(record, width, 1, 1, componentType, linear, internalFormat);
  record->target = kGLTexture1D;
}

uint32_t ShaderFormParameterSize(ZOLShaderForm form, uint32_t language, uint32_t index,
                                 uint8_t ghqo, uint8_t gftf) {
  const Param p = ShaderFormParameter(form, index);
  return SizeOf(ShapeOf(form, p, ghqo, gftf), HLSLData(form, language));
}

void ExportShaderFormParameter(ZOLTransform* transform, ZOLShaderForm form,
                               const ZOLShaderSource& source, uint32_t language,
                               const char* functionName, uint32_t index,
                               ZOLShaderParameter* record) {
  if (!record) Throw(kErrParm);
  const Param p = ShaderFormParameter(form, index);
  const bool hlsl = HLSLData(form, language);
  const Shape shape = ShapeOf(form, p, source.ghqo, source.gftf);
  Export(transform, p, shape, hlsl, functionName, record,
         [&](void* data) { WriteData(form, p, source, hlsl, shape, data); });
}

// ---- the over-range matrix form ----

namespace {

using Record = ZOLMatrixShaperRGBtoRGBOverRange;

bool Sampled(const int32_t types[3]) { return types[0] == 5 || types[1] == 5 || types[2] == 5; }

// Index 0, 1, 2 = InCurves, Matrix, OutCurves once the missing curve textures are skipped.
uint32_t Shifted(const Record& r, uint32_t index) {
  return Sampled(r.inputTypes) ? index : index + 1;
}

}  // namespace

uint32_t OverRangeMatrixParameterSize(const Record& record, uint32_t index) {
  switch (Shifted(record, index)) {
    case 0:
    case 2:
      return 32768;
    case 1:
      return 36;
    default:
      Throw(kErrParm);
  }
}

void ExportOverRangeMatrixParameter(ZOLTransform* transform, const Record& record,
                                    const char* functionName, uint32_t index,
                                    ZOLShaderParameter* parameter) {
  if (!parameter) Throw(kErrParm);
  const uint32_t count =
      1 + (Sampled(record.inputTypes) ? 1 : 0) + (Sampled(record.outputTypes) ? 1 : 0);
  if (index >= count) Throw(kErrParm);
  const uint32_t shifted = Shifted(record, index);
  if (shifted == 1) {
    Export(transform, Param::kMatrix, MatrixShape(), false, functionName, parameter,
           [&](void* data) {
             float* out = static_cast<float*>(data);
             for (int c = 0; c < 3; ++c)
               for (int r = 0; r < 3; ++r) out[3 * c + r] = record.matrix[r][c];
           });
    return;
  }
  const bool input = shifted == 0;
  const Shape shape = Texture1D(Record::kSamples, kFloat, kGLRGB, false);
  const float(*samples)[Record::kSamples] = input ? record.inputSamples : record.outputSamples;
  Export(transform, input ? Param::kInCurves1D : Param::kOutCurves1D, shape, false, functionName,
         parameter, [&](void* data) {
           float* out = static_cast<float*>(data);
           for (int i = 0; i < Record::kSamples; ++i) {
             out[4 * i] = samples[0][i];
             out[4 * i + 1] = samples[1][i];
             out[4 * i + 2] = samples[2][i];
             out[4 * i + 3] = 0.0f;
           }
         });
}

}  // namespace zol
