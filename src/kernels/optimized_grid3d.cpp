// Three-dimensional grid kernels: RGB, Lab or white-relative XYZ pixels through a sampled grid of
// 8-bit nodes to RGB, Lab, CMYK, gray, XYZ or a gamut-test byte.
#include "kernels/optimized_driver.h"
#include "kernels/optimized_interp.h"
#include "kernels/optimized_kernels.h"
#include "kernels/optimized_lanes.h"

namespace zol {

using namespace opt;

namespace {

// Grid coordinates (15 fraction bits). The exact scales reach node N - 1 only with fraction 0.
// The reduced scales of the tetrahedral kernels stop just short of the last node, because those
// kernels always read the upper corner of the cell.
template <int N>
constexpr int kReduced = 1024 * (N - 1) - 1;

template <int N>
ZOL_KERNEL_INLINE int Exact(int w15) { return w15 * (N - 1); }
template <int N>
ZOL_KERNEL_INLINE int Reduced(int w15) { return (w15 * kReduced<N>) >> 10; }

// Lab a and b bytes: node k stands at byte 256 k / (N - 1), so byte 255 stays below the last
// node and byte 128 (a* = 0) is the middle node.
template <int N>
ZOL_KERNEL_INLINE int LabAxis(int v) { return v * 128 * (N - 1); }
template <int N>
ZOL_KERNEL_INLINE int LabAxisReduced(int v) { return (v * 128 * kReduced<N>) >> 10; }

template <int N>
ZOL_KERNEL_INLINE void LabExact(const uint8_t* p, int* s) {
  s[0] = Exact<N>(Widen8(p[1]));
  s[1] = LabAxis<N>(p[2]);
  s[2] = LabAxis<N>(p[3]);
}

template <int N>
ZOL_KERNEL_INLINE void LabReduced(const uint8_t* p, int* s) {
  s[0] = Reduced<N>(Widen8(p[1]));
  s[1] = LabAxisReduced<N>(p[2]);
  s[2] = LabAxisReduced<N>(p[3]);
}

template <int N>
ZOL_KERNEL_INLINE void WidenedExact(const uint8_t* p, int* s) {
  #pragma GCC unroll 4
  for (int c = 0; c < 3; ++c) s[c] = Exact<N>(Widen8(p[c + 1]));
}

// Input curves hold at most 32768 (checked when the block is set up).
template <int N>
ZOL_KERNEL_INLINE void CurvesExact(const uint16_t (*curves)[256], const uint8_t* p, int* s) {
  #pragma GCC unroll 4
  for (int c = 0; c < 3; ++c) s[c] = Exact<N>(curves[c][p[c + 1]]);
}

template <int N>
ZOL_KERNEL_INLINE void CurvesReduced(const uint16_t (*curves)[256], const uint8_t* p, int* s) {
  #pragma GCC unroll 4
  for (int c = 0; c < 3; ++c) s[c] = Reduced<N>(curves[c][p[c + 1]]);
}

template <bool Reduce>
ZOL_KERNEL_INLINE void XYZCoordinates(const uint8_t* p, const uint16_t* lOfY, int* s) {
  int lab[3];
  XYZToLab15(Word(p, 1), Word(p, 2), Word(p, 3), lOfY, lab);
  #pragma GCC unroll 4
  for (int c = 0; c < 3; ++c) s[c] = Reduce ? Reduced<25>(lab[c]) : Exact<25>(lab[c]);
}

ZOL_KERNEL_INLINE void WriteCurves(uint8_t* d, const int* o, const uint8_t (*curves)[256]) {
  Store32(d, Pack4(0, curves[0][o[0]], curves[1][o[1]], curves[2][o[2]]));
}

template <class T>
ZOL_KERNEL_INLINE const T& Block(const void* tables) { return *static_cast<const T*>(tables); }

}  // namespace

// ---- Lab and XYZ to RGB through output curves ----------------------------------------------

void ApplyLabToRGB(const void* source, void* destination, uint32_t count, const void* tables) {
  const auto& t = Block<ZOLLabToRGBTables>(tables);
  RunPixels<CacheKey::Channels, 4, 4>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[3], o[3];
    LabExact<25>(p, s);
    Multilinear3<25, 3, 3>(t.slices, s, o);
    WriteCurves(d, o, t.outputCurves);
  });
}

void ApplyLabToRGBTetrahedral(const void* source, void* destination, uint32_t count,
                              const void* tables) {
  const auto& t = Block<ZOLLabToRGBTables>(tables);
  RunPixels<CacheKey::Whole, 4, 4>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[3], o[3];
    LabReduced<25>(p, s);
    Tetrahedral3<25, 3, 3>(t.slices, s, o);
    WriteCurves(d, o, t.outputCurves);
  });
}

void ApplyXYZtoRGB(const void* source, void* destination, uint32_t count, const void* tables) {
  const auto& t = Block<ZOLXYZtoRGBTables>(tables);
  const uint16_t* lOfY = LightnessOfYTable();
  RunPixels<CacheKey::XYZ, 8, 4>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[3], o[3];
    XYZCoordinates<false>(p, lOfY, s);
    Multilinear3<25, 3, 3>(t.slices, s, o);
    WriteCurves(d, o, t.outputCurves);
  });
}

void ApplyXYZtoRGBTetrahedral(const void* source, void* destination, uint32_t count,
                              const void* tables) {
  const auto& t = Block<ZOLXYZtoRGBTables>(tables);
  const uint16_t* lOfY = LightnessOfYTable();
  RunPixels<CacheKey::XYZ, 8, 4>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[3], o[3];
    XYZCoordinates<true>(p, lOfY, s);
    Tetrahedral3<25, 3, 3>(t.slices, s, o);
    WriteCurves(d, o, t.outputCurves);
  });
}

// ---- RGB through input curves to Lab, XYZ, RGB and gray ------------------------------------

void ApplyRGBtoLab(const void* source, void* destination, uint32_t count, const void* tables) {
  const auto& t = Block<ZOLRGBtoLabTables>(tables);
  RunPixels<CacheKey::Channels, 4, 4>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[3], o[3];
    CurvesExact<25>(t.curves, p, s);
    Multilinear3<25, 3, 3>(t.slices, s, o);
    Write3(d, o);
  });
}

void ApplyRGBtoXYZ(const void* source, void* destination, uint32_t count, const void* tables) {
  const auto& t = Block<ZOLRGBtoLabTables>(tables);
  const uint16_t* yOfL = YOfLightnessTable();
  RunPixels<CacheKey::Channels, 4, 8>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[3], o[3];
    CurvesExact<25>(t.curves, p, s);
    Multilinear3<25, 3, 3>(t.slices, s, o);
    WriteLabAsXYZ(d, o, yOfL);
  });
}

void ApplyRGBtoXYZTetrahedral(const void* source, void* destination, uint32_t count,
                              const void* tables) {
  const auto& t = Block<ZOLRGBtoLabTables>(tables);
  const uint16_t* yOfL = YOfLightnessTable();
  RunPixels<CacheKey::Whole, 4, 8>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[3], o[3];
    CurvesReduced<25>(t.curves, p, s);
    Tetrahedral3<25, 3, 3>(t.slices, s, o);
    WriteLabAsXYZ(d, o, yOfL);
  });
}

void ApplyRGBtoRGB(const void* source, void* destination, uint32_t count, const void* tables) {
  const auto& t = Block<ZOLRGBtoRGBTables>(tables);
  RunPixels<CacheKey::Channels, 4, 4>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[3], o[3];
    CurvesExact<16>(t.curves, p, s);
    Multilinear3<16, 3, 3>(t.slices, s, o);
    Write3(d, o);
  });
}

void ApplyRGBtoRGBTetrahedral(const void* source, void* destination, uint32_t count,
                              const void* tables) {
  const auto& t = Block<ZOLRGBtoRGBTables>(tables);
  RunPixels<CacheKey::Whole, 4, 4>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[3], o[3];
    CurvesReduced<16>(t.curves, p, s);
    Tetrahedral3<16, 3, 3>(t.slices, s, o);
    Write3(d, o);
  });
}

void ApplyRGBtoGray(const void* source, void* destination, uint32_t count, const void* tables) {
  const auto& t = Block<ZOLRGBtoGrayTables>(tables);
  RunPixels<CacheKey::None, 4, 1>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[3], o[1];
    CurvesExact<16>(t.curves, p, s);
    Multilinear3<16, 1, 1>(t.slices, s, o);
    *d = uint8_t(o[0]);
  });
}

// ---- Lab to Lab and XYZ --------------------------------------------------------------------

void ApplyLabToLab(const void* source, void* destination, uint32_t count, const void* tables) {
  const auto& t = Block<ZOLLabToLabTables>(tables);
  RunPixels<CacheKey::Channels, 4, 4>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[3], o[3];
    LabExact<25>(p, s);
    Multilinear3<25, 3, 3>(t.slices, s, o);
    Write3(d, o);
  });
}

void ApplyLabToXYZ(const void* source, void* destination, uint32_t count, const void* tables) {
  const auto& t = Block<ZOLLabToLabTables>(tables);
  const uint16_t* yOfL = YOfLightnessTable();
  RunPixels<CacheKey::Channels, 4, 8>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[3], o[3];
    LabExact<25>(p, s);
    Multilinear3<25, 3, 3>(t.slices, s, o);
    WriteLabAsXYZ(d, o, yOfL);
  });
}

// ---- to CMYK -------------------------------------------------------------------------------

void ApplyRGBtoCMYK(const void* source, void* destination, uint32_t count, const void* tables) {
  const auto& t = Block<ZOLRGBtoCMYKTables>(tables);
  RunPixels<CacheKey::Channels, 4, 4>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[3];
    WidenedExact<25>(p, s);
    Store32(d, MultilinearBytes3<25>(t.slices, s));
  });
}

void ApplyXYZtoCMYK(const void* source, void* destination, uint32_t count, const void* tables) {
  const auto& t = Block<ZOLXYZtoCMYKTables>(tables);
  const uint16_t* lOfY = LightnessOfYTable();
  RunPixels<CacheKey::XYZ, 8, 4>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[3];
    XYZCoordinates<false>(p, lOfY, s);
    Store32(d, MultilinearBytes3<25>(t.slices, s));
  });
}

// ---- gamut tests ---------------------------------------------------------------------------

void ApplyLabGamut(const void* source, void* destination, uint32_t count, const void* tables,
                   uint32_t threshold) {
  const auto& t = Block<ZOLLabGamutTables>(tables);
  RunPixels<CacheKey::Channels, 4, 1>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[3], o[1];
    LabExact<33>(p, s);
    Multilinear3<33, 1, 1>(t.slices, s, o);
    WriteGamut(d, o[0], threshold);
  });
}

void ApplyRGBGamut(const void* source, void* destination, uint32_t count, const void* tables,
                   uint32_t threshold) {
  const auto& t = Block<ZOLRGBGamutTables>(tables);
  RunPixels<CacheKey::Channels, 4, 1>(source, destination, count, [&](const uint8_t* p, uint8_t* d) {
    int s[3], o[1];
    WidenedExact<32>(p, s);
    Multilinear3<32, 1, 1>(t.slices, s, o);
    WriteGamut(d, o[0], threshold);
  });
}

}  // namespace zol
