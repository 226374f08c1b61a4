// Matrix-and-curve kernels (curves, 3x3 matrix, curves in 16-bit fixed point) and the closed-form
// 8-bit Lab to white-relative XYZ.
#include "kernels/optimized_driver.h"
#include "kernels/optimized_kernels.h"

namespace zol {

using namespace opt;

namespace {

// Row sums are taken in 64 bits: a record may hold any i16 coefficients and u16 curve values,
// and three such products overflow a signed 32-bit sum. Within 32 bits the result is the same.
ZOL_KERNEL_INLINE int64_t Row(const int16_t* m, int64_t a, int64_t b, int64_t c) {
  return m[0] * a + m[1] * b + m[2] * c;
}

// An output-table index 0..4096 from a row with 16 fraction bits.
ZOL_KERNEL_INLINE int TableIndex(int64_t sum) {
  const int64_t t = (sum + 32768) >> 16;
  return t > 4096 ? 4096 : t < 0 ? 0 : int(t);
}

ZOL_KERNEL_INLINE void MatrixToRGB(const int16_t (*m)[3], const uint8_t (*out)[kMatrixOutputEntries],
                        int64_t a, int64_t b, int64_t c, uint8_t* d) {
  Store32(d, Pack4(0, out[0][TableIndex(Row(m[0], a, b, c))],
                   out[1][TableIndex(Row(m[1], a, b, c))], out[2][TableIndex(Row(m[2], a, b, c))]));
}

// A u1.15 XYZ word from a row with 13 fraction bits.
ZOL_KERNEL_INLINE uint16_t XYZWord(int64_t sum) {
  const int64_t t = (sum + 4096) >> 13;
  return t > 65535 ? 65535 : t < 0 ? 0 : uint16_t(t);
}

}  // namespace

void ApplyMatrixRGBtoRGB(const void* source, void* destination, uint32_t count,
                         const void* tables) {
  const auto& t = *static_cast<const ZOLMatrixShaperRGBtoRGB*>(tables);
  RunPixels<CacheKey::Channels, 4, 4>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    MatrixToRGB(t.matrix, t.outputTables, t.curves[0][p[1]], t.curves[1][p[2]], t.curves[2][p[3]],
                d);
  });
}

void ApplyXYZtoMatrixRGB(const void* source, void* destination, uint32_t count,
                         const void* tables) {
  const auto& t = *static_cast<const ZOLMatrixShaperXYZtoRGB*>(tables);
  RunPixels<CacheKey::XYZ, 8, 4>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    MatrixToRGB(t.matrix, t.outputTables, Word(p, 1), Word(p, 2), Word(p, 3), d);
  });
}

void ApplyMatrixRGBtoXYZ(const void* source, void* destination, uint32_t count,
                         const void* tables) {
  const auto& t = *static_cast<const ZOLMatrixShaperRGBtoXYZ*>(tables);
  RunPixels<CacheKey::Channels, 4, 8>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    const int64_t r = t.curves[0][p[1]], g = t.curves[1][p[2]], b = t.curves[2][p[3]];
    for (int k = 0; k < 3; ++k) SetWord(d, k + 1, XYZWord(Row(t.matrix[k], r, g, b)));
  });
}

void ApplyStandardLabToXYZ(const void* source, void* destination, uint32_t count) {
  const uint16_t* yOfL = YOfLightnessTable();
  RunPixels<CacheKey::Channels, 4, 8>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    const int lab[3] = {p[1], p[2], p[3]};
    WriteLabAsXYZ(d, lab, yOfL);
  });
}

}  // namespace zol
