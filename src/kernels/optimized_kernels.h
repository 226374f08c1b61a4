// Fixed-point kernels of the optimized transforms (kernel-table slots 147-175).
//
// Every kernel is called as (source, destination, count, tables): count packed pixels of the
// source encoding are converted into the destination encoding through the owning transform's
// table block (see optimized_tables.h). The gamut kernels take the gamut threshold flag as a
// fifth argument (non-zero: the output is 0 or 255); the standard Lab to XYZ kernel takes no
// tables. Source and destination may be one buffer when their pixels have the same size.
//
// Callers reach these kernels through their kernel-table slots, never directly; tests and
// benchmarks call them directly to compare them with independent models.
#pragma once
#include <cstdint>
#include "kernels/optimized_tables.h"

namespace zol {

using ZOLOptimizedKernelFn = void(const void* source, void* destination, uint32_t count,
                                  const void* tables);
using ZOLGamutKernelFn = void(const void* source, void* destination, uint32_t count,
                              const void* tables, uint32_t threshold);
using ZOLStandardLabToXYZFn = void(const void* source, void* destination, uint32_t count);

// Matrix and curves (tables: the matrix-shaper record of the form).
ZOLOptimizedKernelFn ApplyXYZtoMatrixRGB;  // 'PXYZ' -> 'prgb', ZOLMatrixShaperXYZtoRGB
ZOLOptimizedKernelFn ApplyMatrixRGBtoXYZ;  // 'prgb' -> 'PXYZ', ZOLMatrixShaperRGBtoXYZ
ZOLOptimizedKernelFn ApplyMatrixRGBtoRGB;  // 'prgb' -> 'prgb', ZOLMatrixShaperRGBtoRGB
ZOLStandardLabToXYZFn ApplyStandardLabToXYZ;  // 'plab' -> 'PXYZ', closed formula

// Three-dimensional grids.
ZOLOptimizedKernelFn ApplyLabToRGB;               // 'plab' -> 'prgb', ZOLLabToRGBTables
ZOLOptimizedKernelFn ApplyLabToRGBTetrahedral;    // 'plab' -> 'prgb', ZOLLabToRGBTables
ZOLOptimizedKernelFn ApplyXYZtoRGB;               // 'PXYZ' -> 'prgb', ZOLXYZtoRGBTables
ZOLOptimizedKernelFn ApplyXYZtoRGBTetrahedral;    // 'PXYZ' -> 'prgb', ZOLXYZtoRGBTables
ZOLOptimizedKernelFn ApplyRGBtoLab;               // 'prgb' -> 'plab', ZOLRGBtoLabTables
ZOLOptimizedKernelFn ApplyRGBtoXYZ;               // 'prgb' -> 'PXYZ', ZOLRGBtoLabTables
ZOLOptimizedKernelFn ApplyRGBtoXYZTetrahedral;    // 'prgb' -> 'PXYZ', ZOLRGBtoLabTables
ZOLOptimizedKernelFn ApplyRGBtoRGB;               // 'prgb' -> 'prgb', ZOLRGBtoRGBTables
ZOLOptimizedKernelFn ApplyRGBtoRGBTetrahedral;    // 'prgb' -> 'prgb', ZOLRGBtoRGBTables
ZOLOptimizedKernelFn ApplyRGBtoGray;              // 'prgb' -> 'g8k0', ZOLRGBtoGrayTables
ZOLOptimizedKernelFn ApplyLabToLab;               // 'plab' -> 'plab', ZOLLabToLabTables
ZOLOptimizedKernelFn ApplyLabToXYZ;               // 'plab' -> 'PXYZ', ZOLLabToLabTables
ZOLOptimizedKernelFn ApplyRGBtoCMYK;              // 'prgb' -> 'cmyk', ZOLRGBtoCMYKTables
ZOLOptimizedKernelFn ApplyXYZtoCMYK;              // 'PXYZ' -> 'cmyk', ZOLXYZtoCMYKTables
ZOLGamutKernelFn ApplyLabGamut;                   // 'plab' -> 'g8k0', ZOLLabGamutTables
ZOLGamutKernelFn ApplyRGBGamut;                   // 'prgb' -> 'g8k0', ZOLRGBGamutTables

// Four-dimensional CMYK grids.
ZOLOptimizedKernelFn ApplyCMYKtoLab;          // 'cmyk' -> 'plab', ZOLCMYKtoLabTables
ZOLOptimizedKernelFn ApplyCMYKtoXYZ;          // 'cmyk' -> 'PXYZ', ZOLCMYKtoLabTables
ZOLOptimizedKernelFn ApplyCMYKtoXYZSimplex;   // 'cmyk' -> 'PXYZ', ZOLCMYKtoLabTables
ZOLOptimizedKernelFn ApplyCMYKtoRGB;          // 'cmyk' -> 'prgb', ZOLCMYKtoRGBTables
ZOLOptimizedKernelFn ApplyCMYKtoRGBSimplex;   // 'cmyk' -> 'prgb', ZOLCMYKtoRGBTables
ZOLOptimizedKernelFn ApplyCMYKtoCMYK;         // 'cmyk' -> 'cmyk', ZOLCMYKtoCMYKTables
ZOLGamutKernelFn ApplyCMYKGamut;              // 'cmyk' -> 'g8k0', ZOLCMYKGamutTables

// Over-range float RGB ('fRGB' -> 'fRGB', ZOLOverRangeTables).
ZOLOptimizedKernelFn ApplyRGBtoRGBOverRange;
ZOLOptimizedKernelFn ApplyRGBtoRGBOverRangeTetrahedral;

// The two constant CIE lightness tables shared by the XYZ paths.
inline constexpr int kYOfLightnessEntries = 1334;  // Y(L*), indexed by 15-bit lightness >> 5
inline constexpr int kLightnessOfYEntries = 2049;  // L*(Y), indexed by u1.15 Y >> 5
const uint16_t* YOfLightnessTable();
const uint16_t* LightnessOfYTable();

}  // namespace zol
