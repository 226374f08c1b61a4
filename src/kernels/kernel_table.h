// The process-wide table of pixel kernels. Every caller reaches a kernel through its slot, so a
// refill (for example switching the SSE2 variants off) reaches every caller at once.
#pragma once
#include <atomic>
#include <cstdint>

namespace zol {

inline constexpr int kKernelSlotCount = 181;

// Slot numbers. The groups and their call contracts are documented with their kernels.
namespace slot {
enum : int {
  FillBytes = 0,
  CopyChecked = 1,
  CopyInverted = 2,
  // 3-31: processing ops and table interpolation
  OpMatrixOffset = 3,
  OpMatrixOffsetClamp = 4,
  OpMatrixClamp = 5,
  OpScaleClamp = 6,
  OpGrayTo3 = 7,
  OpWeightedGray = 8,
  OpLabFromF = 9,
  OpFFromLab = 10,
  OpCurve2049 = 11,
  OpGammaCurve = 12,
  OpSignedSqrt = 13,
  OpParametricCurve = 14,
  OpParametricCurveLinear = 15,
  OpCurve2049Power = 16,
  OpCurveTable = 17,
  OpCurveTablePower = 18,
  ClutTrilinear = 19,
  ClutTrilinear3 = 20,
  ClutTrilinear4 = 21,
  ClutTetrahedral = 22,
  ClutTetrahedral3 = 23,
  ClutQuadrilinear = 24,
  ClutQuadrilinear3 = 25,
  ClutSimplex = 26,
  OpClampCLUT = 27,
  OpCLUT = 28,
  OpReplicateChannel0 = 29,
  OpMPESegmentedCurve = 30,
  OpMPEMatrix = 31,
  RunProcessingOp = 32,
  // 33-74: input ops
  OpIn8Bit1 = 33,       // .. OpIn8Bit15 = 47
  OpIn15Bit1 = 48,      // .. OpIn15Bit4 = 51
  OpIn15BitInverted4 = 52,
  OpIn15Bit5 = 53,      // .. OpIn15Bit15 = 63
  OpIn16BitPadded3 = 64,
  OpInFloat1Clamp = 65,
  OpInFloatPadded3Clamp = 66,
  OpInFloatXYZClamp = 67,
  OpInFloat1 = 68,
  OpInFloatPadded3 = 69,
  OpInFloatXYZ = 70,
  OpIn16BitWide1 = 71,
  OpIn16BitWide3 = 72,
  OpIn16BitWide4 = 73,
  OpIn16BitWideLab = 74,
  RunInputOp = 75,
  // 76-99: output ops
  OpOut15Bit1 = 76,     // .. OpOut15Bit4 = 79
  OpOut15BitInverted4 = 80,
  OpOut15Bit5 = 81,     // .. OpOut15Bit15 = 91
  OpOut16BitPadded3 = 92,
  OpOutFloat1 = 93,
  OpOutFloatPadded3 = 94,
  OpOutFloatXYZ = 95,
  OpOut16BitWide1 = 96,
  OpOut16BitWide3 = 97,
  OpOut16BitWide4 = 98,
  OpOut16BitWideLab = 99,
  RunOutputOp = 100,
  CompressRuns = 101,
  ExpandRuns = 102,
  RunPipeline = 103,
  // 104-137: seventeen pairs of 15-bit to 8-bit converters, dithered (even) and plain (odd)
  Convert15To8First = 104,
  // 138-143: direct converters of the padded RGB encodings
  ConvertPrgbToPRGB = 138,
  ConvertFRGBToPrgbDithered = 139,
  ConvertFRGBToPrgb = 140,
  ConvertFRGBToPRGB = 141,
  ConvertPrgbToFRGB = 142,
  ConvertPRGBToFRGB = 143,
  ConvertPixels = 144,
  LoadFromLayout = 145,
  StoreToLayout = 146,
  // 147-175: optimized-transform kernels
  ApplyXYZtoMatrixRGB = 147,
  ApplyMatrixRGBtoXYZ = 148,
  ApplyMatrixRGBtoRGB = 149,
  ApplyLabToRGB = 150,
  ApplyLabToRGBTetrahedral = 151,
  ApplyXYZtoRGB = 152,
  ApplyXYZtoRGBTetrahedral = 153,
  ApplyRGBtoLab = 154,
  ApplyRGBtoXYZ = 155,
  ApplyRGBtoXYZTetrahedral = 156,
  ApplyRGBtoRGB = 157,
  ApplyRGBtoRGBOverRange = 158,
  ApplyRGBtoRGBTetrahedral = 159,
  ApplyRGBtoRGBOverRangeTetrahedral = 160,
  ApplyRGBtoGray = 161,
  ApplyLabToLab = 162,
  ApplyLabToXYZ = 163,
  ApplyStandardLabToXYZ = 164,
  ApplyCMYKtoLab = 165,
  ApplyCMYKtoXYZ = 166,
  ApplyCMYKtoXYZSimplex = 167,
  ApplyCMYKtoRGB = 168,
  ApplyCMYKtoRGBSimplex = 169,
  ApplyRGBtoCMYK = 170,
  ApplyCMYKtoCMYK = 171,
  ApplyXYZtoCMYK = 172,
  ApplyLabGamut = 173,
  ApplyRGBGamut = 174,
  ApplyCMYKGamut = 175,
  // 176-180: mixers
  ApplySpotMixer8 = 176,
  ApplySpotMixer15 = 177,
  ApplyTintMixer = 178,
  ApplyAlphaMixer = 179,
  ApplyCheckerMixer = 180,
};
}  // namespace slot

using KernelPtr = void (*)();

// Kernels of one fill: the portable kernel of every slot, and the SSE2 and AVX2 variants of the
// slots that have one (null elsewhere).
struct KernelSet {
  KernelPtr portable[kKernelSlotCount] = {};
  KernelPtr sse2[kKernelSlotCount] = {};
  KernelPtr avx2[kKernelSlotCount] = {};

  template <class Fn>
  void SetPortable(int s, Fn* f) { portable[s] = reinterpret_cast<KernelPtr>(f); }
  template <class Fn>
  void SetSse2(int s, Fn* f) { sse2[s] = reinterpret_cast<KernelPtr>(f); }
  template <class Fn>
  void SetAvx2(int s, Fn* f) { avx2[s] = reinterpret_cast<KernelPtr>(f); }
};

struct ZOLKernelTable {
  std::atomic<KernelPtr> slots[kKernelSlotCount];

  // Each slot is one aligned pointer: a reader sees the old or the new kernel, never a torn one.
  template <class Fn>
  Fn* Get(int s) const {
    return reinterpret_cast<Fn*>(slots[s].load(std::memory_order_relaxed));
  }
};

extern ZOLKernelTable gKernelTable;

// Each kernel group records its kernels into the set; the table fill calls all of them.
void FillMemoryKernels(KernelSet& set);     // fill, copy, runs
void FillPipelineKernels(KernelSet& set);   // float pipeline: runner, input, output, processing
void FillEncodingKernels(KernelSet& set);   // encoding converters, layouts, mixers
void FillOptimizedKernels(KernelSet& set);  // fixed-point kernels of the optimized transforms
void FillSse2Kernels(KernelSet& set);       // SSE2 variants of the 40 slots that have one

// The slots that receive an SSE2 variant in optimized mode.
inline constexpr int kSse2Slots[] = {3,  4,   5,   6,   7,   8,   9,   10,  11,  12,
                                     13, 16,  19,  20,  21,  24,  25,  48,  50,  52,
                                     64, 76,  78,  80,  92,  101, 102, 105, 111, 113,
                                     138, 139, 140, 141, 142, 143, 147, 148, 149, 166};

// Fills the table with the portable kernels; when optimized is set, with the SSE2 variants and,
// where the processor has AVX2 (CpuHasAvx2, kernels/avx2/avx2_kernels.h), the AVX2 variants over
// them.
void BuildKernelTable(bool optimized);
// Fills the table with the optimized variants the first time it is called in the process.
void InitKernelTableOnce();
bool IsKernelTableReady();

}  // namespace zol
