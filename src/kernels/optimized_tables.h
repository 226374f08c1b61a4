// Table blocks of the optimized transforms, as their fixed-point kernels read them.
//
// A block belongs to its optimized transform; the kernels only read it. Grids are stored in
// slices: one pointer per node of the first input channel, each to one contiguous slice holding
// the nodes of the other channels. Field order and the absence of gaps are part of the
// interface to the table builders, so every layout is pinned by static_asserts below.
//
// The kernels trust their block: they do not re-check it per call, because they are the hottest
// loops of the engine. Every block therefore has a ValidateTables overload that the owner calls
// once the block is filled (and again after its slices are remapped); it throws
// ZOLException('parm') for a block whose kernel could read out of bounds.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zol {

// ---- grid shapes ----------------------------------------------------------------------------

// Three-dimensional grids: N nodes per channel, S bytes per node; a slice holds N x N nodes.
template <int N, int S>
struct ZOLGrid3Shape {
  static_assert(N >= 2, "a grid needs at least two nodes per channel");
  static constexpr int kNodes = N;
  static constexpr int kNodeBytes = S;
  static constexpr size_t kSliceBytes = size_t(N) * N * S;
};

// Four-dimensional CMYK grids: a slice holds the N x N x N (M, Y, K) nodes of one C node.
template <int N, int S>
struct ZOLGrid4Shape {
  static_assert(N >= 2, "a grid needs at least two nodes per channel");
  static constexpr int kNodes = N;
  static constexpr int kNodeBytes = S;
  static constexpr size_t kSliceBytes = size_t(N) * N * N * S;
};

using ZOLGridLab25x3 = ZOLGrid3Shape<25, 3>;   // Lab, RGB or 8-bit Lab nodes over a 25^3 grid
using ZOLGridRGB16x3 = ZOLGrid3Shape<16, 3>;   // RGB to RGB
using ZOLGridRGB16x1 = ZOLGrid3Shape<16, 1>;   // RGB to gray
using ZOLGrid25x4 = ZOLGrid3Shape<25, 4>;      // RGB or XYZ to CMYK
using ZOLGridLabGamut = ZOLGrid3Shape<33, 1>;  // Lab gamut test
using ZOLGridRGBGamut = ZOLGrid3Shape<32, 1>;  // RGB gamut test
using ZOLGridCMYK16x4 = ZOLGrid4Shape<16, 4>;  // CMYK to CMYK
using ZOLGridCMYK16x1 = ZOLGrid4Shape<16, 1>;  // CMYK gamut test
using ZOLGridCMYK9x3 = ZOLGrid4Shape<9, 3>;    // CMYK to 8-bit Lab
using ZOLGridCMYK9x4 = ZOLGrid4Shape<9, 4>;    // CMYK to RGB (byte 3 of a node is not read)

// ---- table blocks ---------------------------------------------------------------------------

// Input curves map a source byte to a 15-bit value 0..32768; output curves map an interpolated
// byte to the destination byte.
inline constexpr uint16_t kMax15Bit = 32768;

// N slice pointers. Blocks: ZOLOptimizedRGBtoCMYK, ZOLOptimizedXYZtoCMYK, ZOLOptimizedLabToLab,
// ZOLOptimizedLabToXYZ, the three gamut tests, CMYK to CMYK and CMYK to RGB.
template <class Shape>
struct ZOLSliceTables {
  using GridShape = Shape;
  const uint8_t* slices[Shape::kNodes];
};

// Three u16 input curves, then N slice pointers: RGB to Lab, XYZ, RGB and gray.
template <class Shape>
struct ZOLCurveSliceTables {
  using GridShape = Shape;
  uint16_t curves[3][256];
  const uint8_t* slices[Shape::kNodes];
};

// 25 slice pointers, then three u8 output curves: Lab or XYZ to RGB.
struct ZOLSliceCurveTables {
  using GridShape = ZOLGridLab25x3;
  const uint8_t* slices[25];
  uint8_t outputCurves[3][256];
};

// Four u16 input curves (C, M, Y, K), then 9 slice pointers: CMYK to Lab and to XYZ.
struct ZOLCMYKCurveSliceTables {
  using GridShape = ZOLGridCMYK9x3;
  uint16_t curves[4][256];
  const uint8_t* slices[9];
};

using ZOLLabToRGBTables = ZOLSliceCurveTables;              // slots 150, 151
using ZOLXYZtoRGBTables = ZOLSliceCurveTables;              // slots 152, 153
using ZOLRGBtoLabTables = ZOLCurveSliceTables<ZOLGridLab25x3>;  // slots 154-156 (Lab nodes)
using ZOLRGBtoRGBTables = ZOLCurveSliceTables<ZOLGridRGB16x3>;  // slots 157, 159
using ZOLRGBtoGrayTables = ZOLCurveSliceTables<ZOLGridRGB16x1>;  // slot 161
using ZOLLabToLabTables = ZOLSliceTables<ZOLGridLab25x3>;   // slots 162, 163 (Lab nodes)
using ZOLCMYKtoLabTables = ZOLCMYKCurveSliceTables;         // slots 165-167
using ZOLCMYKtoRGBTables = ZOLSliceTables<ZOLGridCMYK9x4>;  // slots 168, 169
using ZOLRGBtoCMYKTables = ZOLSliceTables<ZOLGrid25x4>;     // slot 170
using ZOLCMYKtoCMYKTables = ZOLSliceTables<ZOLGridCMYK16x4>;  // slot 171
using ZOLXYZtoCMYKTables = ZOLSliceTables<ZOLGrid25x4>;     // slot 172 (over the Lab grid)
using ZOLLabGamutTables = ZOLSliceTables<ZOLGridLabGamut>;  // slot 173
using ZOLRGBGamutTables = ZOLSliceTables<ZOLGridRGBGamut>;  // slot 174
using ZOLCMYKGamutTables = ZOLSliceTables<ZOLGridCMYK16x1>;  // slot 175

// Over-range RGB: the shared float curve of grid positions for the inputs -1, 0, ..., 6 (entry 8
// repeats entry 7 and is read with weight 0 only), then 32 slices of 32 x 32 nodes of three
// floats (R, G, B). Slots 158, 160.
struct ZOLOverRangeTables {
  static constexpr int kNodes = 32;
  static constexpr size_t kSliceFloats = size_t(32) * 32 * 3;
  static constexpr size_t kSliceBytes = kSliceFloats * sizeof(float);
  float curve[9];
  const float* slices[32];
};

// ---- matrix-shaper records ------------------------------------------------------------------

// The matrix is row-major: row r gives output channel r, column c weights input channel c.
// Output tables map a value 0..4096 to the destination byte. The kernels sum the three products
// in 64 bits, so any curve values and coefficients give a defined, clamped result.
inline constexpr int kMatrixOutputEntries = 4097;

struct ZOLMatrixShaperXYZtoRGB {  // slot 147
  int16_t matrix[3][3];
  uint8_t outputTables[3][kMatrixOutputEntries];
};

struct ZOLMatrixShaperRGBtoXYZ {  // slot 148
  uint16_t curves[3][256];
  int16_t matrix[3][3];
};

struct ZOLMatrixShaperRGBtoRGB {  // slot 149
  uint16_t curves[3][256];
  int16_t matrix[3][3];
  uint8_t outputTables[3][kMatrixOutputEntries];
  // The same outputs as 16-bit values, for the 16-bit destinations; the kernel reads the bytes.
  uint16_t outputTables16[3][kMatrixOutputEntries];
};

static_assert(offsetof(ZOLSliceCurveTables, outputCurves) == 25 * sizeof(void*));
static_assert(offsetof(ZOLRGBtoLabTables, slices) == 3 * 256 * 2);
static_assert(offsetof(ZOLCMYKCurveSliceTables, slices) == 4 * 256 * 2);
static_assert(offsetof(ZOLOverRangeTables, slices) == 40);  // 9 floats, padded to a pointer
static_assert(offsetof(ZOLMatrixShaperXYZtoRGB, outputTables) == 18);
static_assert(offsetof(ZOLMatrixShaperRGBtoXYZ, matrix) == 1536);
static_assert(sizeof(ZOLMatrixShaperRGBtoXYZ) == 1536 + 18);
static_assert(offsetof(ZOLMatrixShaperRGBtoRGB, outputTables) == 1554);

// ---- validation -----------------------------------------------------------------------------

// Each throws ZOLException('parm') when a slice pointer is null, an input curve exceeds 32768
// (which would put a coordinate past the grid's last node, where no upper neighbour exists), or,
// for the over-range block, a curve entry is not a finite value in 0..1 (a NaN or huge grid
// position has no node index) or a slice is not aligned for floats.
void ValidateTables(const ZOLSliceCurveTables& t);
void ValidateTables(const ZOLCMYKCurveSliceTables& t);
void ValidateTables(const ZOLOverRangeTables& t);

namespace detail {
void ValidateSlices(const uint8_t* const* slices, int count);
void ValidateCurves(const uint16_t* curves, int count);
}  // namespace detail

template <class Shape>
void ValidateTables(const ZOLSliceTables<Shape>& t) {
  detail::ValidateSlices(t.slices, Shape::kNodes);
}

template <class Shape>
void ValidateTables(const ZOLCurveSliceTables<Shape>& t) {
  detail::ValidateCurves(&t.curves[0][0], 3 * 256);
  detail::ValidateSlices(t.slices, Shape::kNodes);
}

}  // namespace zol
