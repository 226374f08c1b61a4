// Four-dimensional CMYK grid kernels: 'cmyk' pixels through a grid indexed by the four inks to
// CMYK, 8-bit Lab, white-relative XYZ, RGB or a gamut-test byte. Every member caches on the
// whole 32-bit pixel.
#include "kernels/optimized_driver.h"
#include "kernels/optimized_interp.h"
#include "kernels/optimized_kernels.h"
#include "kernels/optimized_lanes.h"

namespace zol {

using namespace opt;

namespace {

template <int N>
ZOL_KERNEL_INLINE void WidenedInks(const uint8_t* p, int* s) {
  #pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) s[c] = Widen8(p[c]) * (N - 1);
}

// Curves hold at most 32768 (checked when the block is set up), so s stays within node 8.
ZOL_KERNEL_INLINE void CurveInks(const uint16_t (*curves)[256], const uint8_t* p, int* s) {
  #pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) s[c] = curves[c][p[c]] * 8;
}

// The simplex kernels always read the upper corner: this scale keeps the index at most 7
// (32768 gives index 7, fraction 32760).
ZOL_KERNEL_INLINE void CurveInksReduced(const uint16_t (*curves)[256], const uint8_t* p, int* s) {
  #pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) s[c] = (curves[c][p[c]] * 32767) >> 12;
}

// Straight from the bytes: 1028/32768 nodes per unit, so 255 gives index 7, fraction 32764.
ZOL_KERNEL_INLINE void ByteInksReduced(const uint8_t* p, int* s) {
  #pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) s[c] = p[c] * 1028;
}

template <class T>
ZOL_KERNEL_INLINE const T& Block(const void* tables) { return *static_cast<const T*>(tables); }

}  // namespace

void ApplyCMYKtoCMYK(const void* source, void* destination, uint32_t count, const void* tables) {
  const auto& t = Block<ZOLCMYKtoCMYKTables>(tables);
  RunPixels<CacheKey::Whole, 4, 4>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[4];
    WidenedInks<16>(p, s);
    Store32(d, MultilinearBytes4<16>(t.slices, s));
  });
}

void ApplyCMYKGamut(const void* source, void* destination, uint32_t count, const void* tables,
                    uint32_t threshold) {
  const auto& t = Block<ZOLCMYKGamutTables>(tables);
  RunPixels<CacheKey::Whole, 4, 1>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[4], o[1];
    WidenedInks<16>(p, s);
    Multilinear4<16, 1, 1>(t.slices, s, o);
    WriteGamut(d, o[0], threshold);
  });
}

void ApplyCMYKtoLab(const void* source, void* destination, uint32_t count, const void* tables) {
  const auto& t = Block<ZOLCMYKtoLabTables>(tables);
  RunPixels<CacheKey::Whole, 4, 4>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[4], o[3];
    CurveInks(t.curves, p, s);
    Multilinear4<9, 3, 3>(t.slices, s, o);
    Write3(d, o);
  });
}

void ApplyCMYKtoXYZ(const void* source, void* destination, uint32_t count, const void* tables) {
  const auto& t = Block<ZOLCMYKtoLabTables>(tables);
  const uint16_t* yOfL = YOfLightnessTable();
  RunPixels<CacheKey::Whole, 4, 8>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[4], o[3];
    CurveInks(t.curves, p, s);
    Multilinear4<9, 3, 3>(t.slices, s, o);
    WriteLabAsXYZ(d, o, yOfL);
  });
}

void ApplyCMYKtoXYZSimplex(const void* source, void* destination, uint32_t count,
                           const void* tables) {
  const auto& t = Block<ZOLCMYKtoLabTables>(tables);
  const uint16_t* yOfL = YOfLightnessTable();
  RunPixels<CacheKey::Whole, 4, 8>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[4], o[3];
    CurveInksReduced(t.curves, p, s);
    Simplex4<9, 3, 3>(t.slices, s, o);
    WriteLabAsXYZ(d, o, yOfL);
  });
}

void ApplyCMYKtoRGB(const void* source, void* destination, uint32_t count, const void* tables) {
  const auto& t = Block<ZOLCMYKtoRGBTables>(tables);
  RunPixels<CacheKey::Whole, 4, 4>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[4];
    WidenedInks<9>(p, s);
    // The node's fourth byte is interpolated with the others and dropped.
    Store32(d, ShiftToChannels(MultilinearBytes4<9>(t.slices, s)));
  });
}

void ApplyCMYKtoRGBSimplex(const void* source, void* destination, uint32_t count,
                           const void* tables) {
  const auto& t = Block<ZOLCMYKtoRGBTables>(tables);
  RunPixels<CacheKey::Whole, 4, 4>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[4], o[3];
    ByteInksReduced(p, s);
    Simplex4<9, 4, 3>(t.slices, s, o);
    Write3(d, o);
  });
}

}  // namespace zol
