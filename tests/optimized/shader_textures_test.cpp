// The fast forms' shader parameters: block sizes against the shapes the records describe and
// against what is written (a guard after every block, and every byte written), the option bytes'
// layouts, the spot texels of CMYK grids and resampled curves, 'shfs' order and fields, the
// float matrices, and the numbering of the over-range matrix form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/string.h"
#include "fast_form_support.h"
#include "optimized/gamut_forms.h"
#include "optimized/optimized_transforms.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "zol/zol_shader.h"

namespace zol {
namespace {

using zoltest::CodeOf;

// A grid form with the test nodes and curves, filled as a builder fills it.
template <class Form>
ZOLTransform* FilledGrid(ZOLGlobals* c) {
  auto* f = new (&c->MemoryProcs()) Form(c);
  f->EnsureStorage();
  zoltest::WriteNodes(f);
  zoltest::FillCurves(f->MutableTables());
  f->CompleteFill();
  return f;
}

// A gamut form with the test nodes.
template <class Form>
ZOLTransform* FilledGamut(ZOLGlobals* c) {
  auto* f = new (&c->MemoryProcs()) Form(c);
  f->EnsureStorage();
  zoltest::WriteNodes(f);
  f->CompleteFill();
  return f;
}

uint16_t WideNode(int slice, uint64_t k) { return uint16_t((slice * 977 + k * 131) % 32769); }

ZOLTransform* FilledRGBtoRGB(ZOLGlobals* c) {
  auto* f = new (&c->MemoryProcs()) ZOLOptimizedRGBtoRGB(c, 0);
  f->EnsureStorage();
  for (int i = 0; i < 16; ++i) {
    ZOLScratchMapping s8(f->Storage8Bit(), uint64_t(i) * 768, 768, true);
    for (uint64_t k = 0; k < 768; ++k)
      static_cast<uint8_t*>(s8.Pointer())[k] = zoltest::NodeByte(i, k);
    ZOLScratchMapping s15(f->Storage15Bit(), uint64_t(i) * 1536, 1536, true);
    for (uint64_t k = 0; k < 768; ++k) static_cast<uint16_t*>(s15.Pointer())[k] = WideNode(i, k);
  }
  zoltest::FillCurves(f->MutableTables());
  f->CompleteFill();
  return f;
}

ZOLMatrixShaperRGBtoRGB* MatrixRecord() {
  static ZOLMatrixShaperRGBtoRGB r = [] {
    ZOLMatrixShaperRGBtoRGB m{};
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < 256; ++i) m.curves[c][i] = uint16_t(i * 64 + c);
      for (int i = 0; i < kMatrixOutputEntries; ++i) {
        m.outputTables[c][i] = uint8_t((i * (c + 1) / 16) & 255);
        m.outputTables16[c][i] = uint16_t(i * 16 + c);
      }
    }
    const int16_t k[3][3] = {{16384, -2000, 300}, {-4, 12000, 7}, {8192, 0, -16384}};
    std::memcpy(m.matrix, k, sizeof k);
    return m;
  }();
  return &r;
}

struct Maker {
  const char* what;
  std::function<ZOLTransform*(ZOLGlobals*)> make;
  bool fullyWritten;  // false where texels no lookup reaches are left as they were
};

std::vector<Maker> Makers() {
  static ZOLMatrixShaperRGBtoXYZ toXYZ = [] {
    ZOLMatrixShaperRGBtoXYZ r{};
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) r.curves[c][i] = uint16_t(i * 64);
    r.matrix[0][0] = 16384;
    return r;
  }();
  static ZOLMatrixShaperXYZtoRGB toRGB = [] {
    ZOLMatrixShaperXYZtoRGB r{};
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < kMatrixOutputEntries; ++i) r.outputTables[c][i] = uint8_t(i / 17 + c);
    r.matrix[0][0] = 8192;
    r.matrix[1][2] = -4096;
    return r;
  }();
  return {
      {"CMYKtoCMYK", FilledGrid<ZOLOptimizedCMYKtoCMYK>, true},
      {"CMYKtoRGB", FilledGrid<ZOLOptimizedCMYKtoRGB>, true},
      {"CMYKtoXYZ", FilledGrid<ZOLOptimizedCMYKtoXYZ>, true},
      {"GrayToRGB", [](ZOLGlobals* c) -> ZOLTransform* {
         auto* f = new (&c->MemoryProcs()) ZOLOptimizedGrayTo32(c, FourCC("RGB "));
         for (int i = 0; i < 1024; ++i) f->MutableTable()[i] = uint8_t(i * 7);
         return f;
       }, true},
      {"GrayToXYZ", [](ZOLGlobals* c) -> ZOLTransform* {
         auto* f = new (&c->MemoryProcs()) ZOLOptimizedGrayToXYZ(c, 1);
         for (int i = 0; i < 256; ++i) {
           const uint16_t e[4] = {0, uint16_t(i * 128), uint16_t(i * 100), uint16_t(32768 - i)};
           std::memcpy(f->MutableTable() + 8 * i, e, 8);
         }
         return f;
       }, true},
      {"LabToRGB", FilledGrid<ZOLOptimizedLabToRGB>, false},
      {"MatrixRGBtoRGB",
       [](ZOLGlobals* c) -> ZOLTransform* {
         return new (&c->MemoryProcs()) ZOLOptimizedMatrixRGBtoRGB(c, *MatrixRecord());
       }, true},
      {"MatrixRGBtoXYZ",
       [](ZOLGlobals* c) -> ZOLTransform* {
         return new (&c->MemoryProcs()) ZOLOptimizedMatrixRGBtoXYZ(c, toXYZ, 1);
       }, true},
      {"RGBtoCMYK", FilledGrid<ZOLOptimizedRGBtoCMYK>, true},
      {"RGBtoGray", FilledGrid<ZOLOptimizedRGBtoGray>, true},
      {"RGBtoLab", FilledGrid<ZOLOptimizedRGBtoLab>, false},
      {"RGBtoRGB", FilledRGBtoRGB, true},
      {"RGBtoRGBOverRange", FilledGrid<ZOLOptimizedRGBtoRGBOverRange>, true},
      {"RGBtoXYZ", FilledGrid<ZOLOptimizedRGBtoXYZ>, true},
      {"XYZtoCMYK", FilledGrid<ZOLOptimizedXYZtoCMYK>, true},
      {"XYZtoMatrixRGB",
       [](ZOLGlobals* c) -> ZOLTransform* {
         return new (&c->MemoryProcs()) ZOLOptimizedXYZtoMatrixRGB(c, toRGB, 1);
       }, true},
      {"XYZtoRGB", FilledGrid<ZOLOptimizedXYZtoRGB>, true},
      {"CMYKGamut", FilledGamut<ZOLOptimizedCMYKGamut>, true},
      {"LabGamut", FilledGamut<ZOLOptimizedLabGamut>, true},
      {"RGBGamut", FilledGamut<ZOLOptimizedRGBGamut>, true},
  };
}

class ShaderTextures : public zoltest::ContextTest {
 protected:
  // Exports parameter `index` into a block of its announced size followed by a guard; the
  // record's name reference is released.
  struct Export {
    ZOLShaderParameter record{};
    std::vector<uint8_t> block;
    std::string name;
  };
  static constexpr size_t kGuard = 64;
  Export Run(ZOLTransform* t, uint32_t language, uint32_t index, uint8_t fill) {
    Export e;
    const uint32_t size = t->GetShaderParameterDataSize(language, index);
    e.block.assign(size + kGuard, fill);
    e.record.data = e.block.data();
    t->GetShaderParameter(language, "F9", index, &e.record);
    ZOLStringRef held(e.record.name);
    if (e.record.name) e.name = e.record.name->ASCII();
    for (size_t i = size; i < e.block.size(); ++i)
      EXPECT_EQ(e.block[i], fill) << "written past the block at " << i;
    e.block.resize(size);
    return e;
  }
};

TEST_F(ShaderTextures, BlocksMatchTheirShapesAndAreWrittenWhole) {
  for (const Maker& m : Makers()) {
    ZOLTransformRef t(m.make(ctx));
    for (uint32_t language : {kShaderGLSL, kShaderHLSL, 0u}) {
      for (uint8_t options : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << m.what << " language " << language << " options "
                                          << int(options));
        char fn[68];
        // The GLSL-only forms refuse other languages by name only: their data are the same.
        t->GetShaderFunctionName(kShaderGLSL, 9, fn, options, options);
        const uint32_t count = t->GetShaderNumParameters(language);
        ASSERT_GT(count, 0u);
        for (uint32_t index = 0; index < count; ++index) {
          SCOPED_TRACE(index);
          const Export a = Run(t.get(), language, index, 0xA5);
          const Export b = Run(t.get(), language, index, 0x5A);
          const ZOLShaderParameter& r = a.record;
          EXPECT_EQ(a.name.substr(0, 2), "F9");
          if (r.kind == kShaderMatrix33 || r.kind == kShaderMatrix44) {
            EXPECT_EQ(a.name, "F9Matrix");
            EXPECT_EQ(a.block.size(), r.kind == kShaderMatrix44 ? 64u : 36u);
            EXPECT_EQ(r.kind == kShaderMatrix44, language == kShaderHLSL);
          } else {
            ASSERT_TRUE(r.kind == kShaderTexture3D || r.kind == kShaderTexture1D);
            EXPECT_EQ(r.target, r.kind == kShaderTexture3D ? 0x806Fu : 0x0DE0u);
            EXPECT_EQ(r.format, 6408u);
            EXPECT_EQ(r.minFilter, r.magFilter);
            EXPECT_TRUE(r.minFilter == 9729u || r.minFilter == 9728u);
            EXPECT_EQ(r.wrapS, 33071u);
            EXPECT_EQ(r.wrapR, 33071u);
            if (r.kind == kShaderTexture1D) {
              EXPECT_EQ(r.height, 1u);
              EXPECT_EQ(r.depth, 1u);
            }
            const bool hlsl = language == kShaderHLSL && r.hlslFormat == 21;
            const uint32_t component =
                hlsl ? 1 : r.type == 5121 ? 1 : r.type == 5123 ? 2 : r.type == 5126 ? 4 : 0;
            EXPECT_EQ(a.block.size(), size_t(r.width) * r.height * r.depth * 4 * component);
          }
          if (m.fullyWritten) {
            EXPECT_EQ(a.block, b.block) << "bytes left unwritten";
          }
        }
        // One past the last index: refused, the record untouched.
        ZOLShaderParameter untouched{};
        untouched.kind = 77;
        EXPECT_EQ(CodeOf([&] { t->GetShaderParameter(language, "F9", count, &untouched); }),
                  kErrParm);
        EXPECT_EQ(untouched.kind, 77u);
        EXPECT_EQ(untouched.name, nullptr);
        EXPECT_EQ(CodeOf([&] { t->GetShaderParameterDataSize(language, count); }), kErrParm);
      }
    }
  }
}

// The sizes of the layouts that depend on the option bytes, and their GL fields.
TEST_F(ShaderTextures, OptionBytesChooseTheLayouts) {
  ZOLTransformRef rgb(FilledRGBtoRGB(ctx));
  ZOLTransformRef matrix(new (&ctx->MemoryProcs())
                             ZOLOptimizedMatrixRGBtoRGB(ctx, *MatrixRecord()));
  char fn[68];
  struct Case {
    ZOLTransform* t;
    uint8_t ghqo, gftf;
    uint32_t language, index, size, type, internalFormat, filter;
  };
  const Case cases[] = {
      {rgb.get(), 1, 1, kShaderGLSL, 1, 32768, 5123, 34843, 9729},
      {rgb.get(), 1, 0, kShaderGLSL, 1, 16384, 5121, 6407, 9729},
      {rgb.get(), 1, 1, kShaderHLSL, 1, 16384, 5123, 34843, 9729},
      {matrix.get(), 1, 0, kShaderGLSL, 2, 16384, 5123, 34843, 9728},
      {matrix.get(), 1, 1, kShaderGLSL, 2, 16384, 5123, 34843, 9729},
      {matrix.get(), 0, 0, kShaderGLSL, 2, 8192, 5121, 6407, 9729},
      {matrix.get(), 0, 1, kShaderGLSL, 0, 2048, 5123, 34843, 9729},
      {matrix.get(), 1, 1, kShaderHLSL, 2, 8192, 5123, 34843, 9729},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << int(k.ghqo) << int(k.gftf) << " index " << k.index);
    k.t->GetShaderFunctionName(kShaderGLSL, 1, fn, k.ghqo, k.gftf);
    const Export e = Run(k.t, k.language, k.index, 0);
    EXPECT_EQ(e.block.size(), k.size);
    EXPECT_EQ(e.record.type, k.type);
    EXPECT_EQ(e.record.internalFormat, k.internalFormat);
    EXPECT_EQ(e.record.minFilter, k.filter);
  }
  // Both option bytes set: the 15-bit nodes, widened to 16 bits.
  rgb->GetShaderFunctionName(kShaderGLSL, 1, fn, 1, 1);
  const Export wide = Run(rgb.get(), kShaderGLSL, 1, 0);
  const auto* texel = reinterpret_cast<const uint16_t*>(wide.block.data());
  // Texel (x, y, z) = (3, 5, 7) is node (3, 5, 7): slice 3, position (5 * 16 + 7) * 3.
  const size_t i = (size_t(7) * 16 + 5) * 16 + 3;
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(texel[4 * i + c], uint16_t(std::floor(WideNode(3, (5 * 16 + 7) * 3 + c) * 65535.0 /
                                                        32768 + 0.5)));
  EXPECT_EQ(texel[4 * i + 3], 0);
}

TEST_F(ShaderTextures, SpotTexels) {
  char fn[68];
  {
    // CMYK to CMYK: every axis reversed, outputs complemented.
    ZOLTransformRef t(FilledGrid<ZOLOptimizedCMYKtoCMYK>(ctx));
    const Export e = Run(t.get(), kShaderGLSL, 0, 0);
    const auto node = [](int c, int m, int y, int k, int j) {
      return uint8_t(255 - zoltest::NodeByte(c, ((uint64_t(m) * 16 + y) * 16 + k) * 4 + j));
    };
    const size_t last = (size_t(255) * 16 + 15) * 16 + 15;
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(e.block[j], node(15, 15, 15, 15, j));
      EXPECT_EQ(e.block[4 * last + j], node(0, 0, 0, 0, j));
    }
    // 'shfs': bytes 2, 1, 0, 3.
    const Export h = Run(t.get(), kShaderHLSL, 0, 0);
    EXPECT_EQ(h.block[0], node(15, 15, 15, 15, 2));
    EXPECT_EQ(h.block[2], node(15, 15, 15, 15, 0));
    EXPECT_EQ(h.block[3], node(15, 15, 15, 15, 3));
  }
  {
    // CMYK to RGB: depths 81 to 127 repeat depth 80, which is node b = 8, k = 8 reversed.
    ZOLTransformRef t(FilledGrid<ZOLOptimizedCMYKtoRGB>(ctx));
    const Export e = Run(t.get(), kShaderGLSL, 0, 0);
    const size_t plane = 16 * 16 * 4;
    for (size_t z = 81; z < 128; ++z)
      ASSERT_EQ(std::memcmp(&e.block[z * plane], &e.block[80 * plane], plane), 0) << z;
    // Texel (1, 2, 80): node (7, 6, 0, 0); texel (12, 0, 10): node (0, 8, 7, 7).
    const auto at = [&](size_t x, size_t y, size_t z) {
      return &e.block[((z * 16 + y) * 16 + x) * 4];
    };
    const auto node = [](int c, int m, int y, int k, int j) {
      return zoltest::NodeByte(c, ((uint64_t(m) * 9 + y) * 9 + k) * 4 + j);
    };
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(at(1, 2, 80)[j], node(7, 6, 0, 0, j));
      EXPECT_EQ(at(12, 0, 10)[j], node(0, 8, 7, 7, j));
    }
    EXPECT_EQ(at(12, 0, 10)[3], 0);
    EXPECT_EQ(Run(t.get(), kShaderHLSL, 0, 0).block[3], 255);
  }
  {
    // Matrix RGB to RGB output curves: GLSL texel 2047 is entry 4096, 'shfs' texel 2047 is
    // entry 4095, written blue, green, red, 255.
    ZOLTransformRef t(new (&ctx->MemoryProcs()) ZOLOptimizedMatrixRGBtoRGB(ctx, *MatrixRecord()));
    t->GetShaderFunctionName(kShaderGLSL, 1, fn, 0, 0);
    const ZOLMatrixShaperRGBtoRGB& r = *MatrixRecord();
    const Export g = Run(t.get(), kShaderGLSL, 2, 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(g.block[4 * 2047 + c], r.outputTables[c][4096]);
    const Export h = Run(t.get(), kShaderHLSL, 2, 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(h.block[4 * 2047 + 2 - c], r.outputTables[c][4095]);
    EXPECT_EQ(h.block[4 * 2047 + 3], 255);
    // Texel 1000: x = 1000 / 2047 * 4096 in single precision, interpolated and truncated.
    const float x = 1000.0f / 2047.0f * 4096.0f;
    const int j = int(x);
    const float f = x - float(j);
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(g.block[4 * 1000 + c],
                uint8_t(int(r.outputTables[c][j] * (1 - f) + 0.5f + r.outputTables[c][j + 1] * f)));
  }
  {
    // RGB to XYZ in 'shfs': 8-bit curve texels (B, G, R, 255) and the HLSL fields.
    ZOLTransformRef t(FilledGrid<ZOLOptimizedRGBtoXYZ>(ctx));
    ZOLRGBtoLabTables curves{};
    zoltest::FillCurves(curves);
    ZOLShaderParameter record{};
    record.hlslDepth = 1234;
    std::vector<uint8_t> block(1024);
    record.data = block.data();
    t->GetShaderParameter(kShaderHLSL, "F9", 0, &record);
    ZOLStringRef name(record.name);
    EXPECT_STREQ(record.name->ASCII(), "F9Curves");
    for (int i : {0, 1, 100, 255}) {
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(block[4 * i + 2 - c],
                  uint8_t((uint32_t(curves.curves[c][i]) * 255 + 16384) >> 15));
      EXPECT_EQ(block[4 * i + 3], 255);
    }
    EXPECT_EQ(record.hlslWidth, 256u);
    EXPECT_EQ(record.hlslHeight, 1u);
    EXPECT_EQ(record.hlslDepth, 1234u) << "a 1-D texture leaves the HLSL depth";
    EXPECT_EQ(record.hlslLevels, 1u);
    EXPECT_EQ(record.hlslUsage, 0u);
    EXPECT_EQ(record.hlslFormat, 21u);
  }
}

// Matrices go out as floats in column order; 1.0 is 16384 for the RGB records and 8192 for the
// XYZ to RGB record (the scale of its kernel).
TEST_F(ShaderTextures, MatricesAsFloats) {
  ZOLMatrixShaperXYZtoRGB toRGB{};
  const int16_t k[3][3] = {{8192, -4096, 0}, {1, 16384, 2048}, {-8192, 0, 819}};
  std::memcpy(toRGB.matrix, k, sizeof k);
  struct Case {
    ZOLTransform* t;
    uint32_t index;
    double divisor;
  };
  ZOLTransformRef xyz(new (&ctx->MemoryProcs()) ZOLOptimizedXYZtoMatrixRGB(ctx, toRGB, 1));
  ZOLTransformRef rgb(new (&ctx->MemoryProcs()) ZOLOptimizedMatrixRGBtoRGB(ctx, *MatrixRecord()));
  const Case cases[] = {{xyz.get(), 0, 8192.0}, {rgb.get(), 1, 16384.0}};
  for (const Case& c : cases) {
    const auto& m = c.t == xyz.get() ? toRGB.matrix : MatrixRecord()->matrix;
    const Export g = Run(c.t, kShaderGLSL, c.index, 0);
    const Export h = Run(c.t, kShaderHLSL, c.index, 0);
    EXPECT_EQ(g.record.kind, kShaderMatrix33);
    EXPECT_EQ(h.record.kind, kShaderMatrix44);
    const float* f33 = reinterpret_cast<const float*>(g.block.data());
    const float* f44 = reinterpret_cast<const float*>(h.block.data());
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) {
        const float want = float(m[r][col] / c.divisor);
        EXPECT_EQ(f33[3 * col + r], want) << r << "," << col;
        EXPECT_EQ(f44[4 * col + r], want) << r << "," << col;
      }
    for (int i : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(f44[i], 0.0f);
    EXPECT_EQ(f44[15], 1.0f);
  }
  // The XYZ form's 8192 is exactly 1.0.
  const Export g = Run(xyz.get(), kShaderGLSL, 0, 0);
  EXPECT_EQ(reinterpret_cast<const float*>(g.block.data())[0], 1.0f);
}

TEST_F(ShaderTextures, OverRangeMatrixNumbersTheTexturesItHas) {
  auto record = std::make_unique<ZOLMatrixShaperRGBtoRGBOverRange>();
  std::memset(record.get(), 0, sizeof *record);
  for (int c = 0; c < 3; ++c) {
    record->inputTypes[c] = record->outputTypes[c] = 1;
    record->inputParameters[c][0] = record->outputParameters[c][0] = 1.0f;
    for (int col = 0; col < 4; ++col) record->matrix[c][col] = float(c * 4 + col) / 8;
    for (int i = 0; i < ZOLMatrixShaperRGBtoRGBOverRange::kSamples; ++i)
      record->outputSamples[c][i] = float(i * (c + 1)) / 4096;
  }
  {
    // Formula curves only: the Matrix alone, at index 0.
    ZOLTransformRef t(new (&ctx->MemoryProcs()) ZOLOptimizedMatrixRGBtoRGBOverRange(ctx, *record));
    EXPECT_EQ(t->GetShaderNumParameters(kShaderGLSL), 1u);
    const Export m = Run(t.get(), kShaderGLSL, 0, 0);
    EXPECT_EQ(m.name, "F9Matrix");
    ASSERT_EQ(m.block.size(), 36u);
    const float* f = reinterpret_cast<const float*>(m.block.data());
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) EXPECT_EQ(f[3 * col + r], record->matrix[r][col]);
    // The size numbering shifts before it checks: index 1 is the OutCurves' size.
    EXPECT_EQ(t->GetShaderParameterDataSize(kShaderGLSL, 1), 32768u);
    ZOLShaderParameter untouched{};
    EXPECT_EQ(CodeOf([&] { t->GetShaderParameter(kShaderGLSL, "F9", 1, &untouched); }), kErrParm);
    EXPECT_EQ(untouched.name, nullptr);
  }
  {
    // A sampled output curve: Matrix, then OutCurves of float texels.
    record->outputTypes[1] = 5;
    ZOLTransformRef t(new (&ctx->MemoryProcs()) ZOLOptimizedMatrixRGBtoRGBOverRange(ctx, *record));
    EXPECT_EQ(t->GetShaderNumParameters(kShaderGLSL), 2u);
    EXPECT_EQ(Run(t.get(), kShaderGLSL, 0, 0).name, "F9Matrix");
    const Export o = Run(t.get(), kShaderGLSL, 1, 0);
    EXPECT_EQ(o.name, "F9OutCurves");
    EXPECT_EQ(o.record.type, 5126u);
    EXPECT_EQ(o.record.width, 2048u);
    const float* f = reinterpret_cast<const float*>(o.block.data());
    for (int i : {0, 1, 1000, 2047})
      for (int c = 0; c < 3; ++c) EXPECT_EQ(f[4 * i + c], record->outputSamples[c][i]);
    EXPECT_EQ(f[4 * 2047 + 3], 0.0f);
  }
}

}  // namespace
}  // namespace zol
