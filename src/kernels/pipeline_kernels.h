// Kernels of the float pipeline: the runner and its three dispatchers, the processing
// operations, the table interpolations, and the input and output operations. Callers reach
// them through their kernel-table slots (the Call... helpers); the portable kernels are declared
// for the table fill and for tests that compare variants.
#pragma once
#include <cstdint>
#include "kernels/kernel_table.h"
#include "kernels/pixel_op.h"

namespace zol {

// Slots 3-31: params is the operation's parameter block (for codes 6 and 7 the record itself).
using ProcessingKernelFn = void(float* samples, uint32_t count, uint32_t stride,
                                const void* params);
using RunProcessingOpFn = void(float* samples, uint32_t count, uint32_t stride,
                               const ZOLPixelOp* op);
// Slots 33-47.
using InputOp8Fn = void(const uint8_t* source, ZOLStripBuffers* strip, uint32_t count,
                        uint32_t stride, const ZOLPixelOp* op, uint8_t runFlag);
// Slots 48-74.
using InputOpFn = void(const void* source, ZOLStripBuffers* strip, uint32_t count,
                       uint32_t stride, uint8_t runFlag);
using RunInputOpFn = void(const void* source, ZOLStripBuffers* strip, uint32_t count,
                          uint32_t stride, const ZOLPixelOp* op, uint8_t runFlag);
// Slots 76-100.
using OutputOpFn = void(void* destination, ZOLStripBuffers* strip, uint32_t count,
                        uint32_t stride, const ZOLPixelOp* op);
using RunPipelineFn = void(const void* source, void* destination, uint32_t count,
                           uint32_t workingChannels, uint32_t sourceBitsPerPixel,
                           uint32_t destinationBitsPerPixel, const ZOLPixelOp* inputOp,
                           const ZOLPixelOpNode* processing, const ZOLPixelOp* outputOp,
                           uint8_t runFlag);

// Single-precision constants of the working scalings.
inline constexpr float kInv65535 = 1.5259022e-5f;     // 1/65535
// Counterpart of the 65792 scale (257 * 256) with which the wide Lab output packs a and b: the
// code 32896 corresponds to 0.5.
inline constexpr float kInv65792 = 1.5199416e-5f;     // 1/65792, ICC 16-bit Lab a and b
inline constexpr float kInv32768 = 3.0517578e-5f;     // 2^-15, exact
inline constexpr float kXYZMax = 1.9999695f;          // 65535/32768, exact
// Inverse of kXYZMax up to rounding: an XYZ value of 1.0 becomes about 0.5000076 on the working
// scale, which leaves room for values up to nearly 2.0.
inline constexpr float kXYZToWorking = 0.5000076f;    // 32768/65535

namespace portable {
// Has to keep the signature of RunPipelineFn, the type CallRunPipeline fetches its slot as; a
// parameter changed here must change there and in the wrapper too. The two pixel sizes are in
// bits, not bytes.
void RunPipeline(const void* source, void* destination, uint32_t count, uint32_t workingChannels,
                 uint32_t sourceBitsPerPixel, uint32_t destinationBitsPerPixel,
                 const ZOLPixelOp* inputOp, const ZOLPixelOpNode* processing,
                 const ZOLPixelOp* outputOp, uint8_t runFlag);
// Takes the whole ZOLPixelOp, whereas the processing kernels below take a bare parameter block. An
// operation pointer converts silently to their const void*, so the compiler won't report a mix-up.
void RunProcessingOp(float* samples, uint32_t count, uint32_t stride, const ZOLPixelOp* op);
void RunInputOp(const void* source, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                const ZOLPixelOp* op, uint8_t runFlag);
// Shares the type OutputOpFn with the individual output operations, so the compiler can't tell
// dispatcher and operation apart; the slot number has to.
void RunOutputOp(void* destination, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                 const ZOLPixelOp* op);

// Processing operations.
void OpMatrixOffset(float*, uint32_t, uint32_t, const void*);
// The unnamed parameters are samples, count, stride and params, as in ProcessingKernelFn. count
// and stride have the same type and params is untyped, so the compiler catches neither a swap nor
// a block meant for another operation.
void OpMatrixOffsetClamp(float*, uint32_t, uint32_t, const void*);
void OpMatrixClamp(float*, uint32_t, uint32_t, const void*);
void OpScaleClamp(float*, uint32_t, uint32_t, const void*);
void OpGrayTo3(float*, uint32_t, uint32_t, const void*);
void OpWeightedGray(float*, uint32_t, uint32_t, const void*);
void OpLabFromF(float*, uint32_t, uint32_t, const void*);
void OpFFromLab(float*, uint32_t, uint32_t, const void*);
void OpCurve2049(float*, uint32_t, uint32_t, const void*);
void OpGammaCurve(float*, uint32_t, uint32_t, const void*);
void OpSignedSqrt(float*, uint32_t, uint32_t, const void*);
void OpParametricCurve(float*, uint32_t, uint32_t, const void*);
void OpParametricCurveLinear(float*, uint32_t, uint32_t, const void*);
void OpCurve2049Power(float*, uint32_t, uint32_t, const void*);
void OpCurveTable(float*, uint32_t, uint32_t, const void*);
void OpCurveTablePower(float*, uint32_t, uint32_t, const void*);
void OpMPEMatrix(float*, uint32_t, uint32_t, const void*);
void OpMPESegmentedCurve(float*, uint32_t, uint32_t, const void*);
void OpReplicateChannel0(float*, uint32_t, uint32_t, const void*);

// Table interpolation.
void OpCLUT(float*, uint32_t, uint32_t, const void*);
void OpClampCLUT(float*, uint32_t, uint32_t, const void*);
void ClutTrilinear(float*, uint32_t, uint32_t, const void*);
void ClutTrilinear4(float*, uint32_t, uint32_t, const void*);
void ClutTetrahedral(float*, uint32_t, uint32_t, const void*);
void ClutQuadrilinear(float*, uint32_t, uint32_t, const void*);
void ClutSimplex(float*, uint32_t, uint32_t, const void*);
// No slot of its own: OpCLUT calls it directly for float grids.
void ClutSimplexFloat(float*, uint32_t, uint32_t, const void*);

// Input operations: 8-bit through tables, 15 entries for 1..15 channels.
extern InputOp8Fn* const kIn8Bit[15];
// Indexed by channel count minus one. Unlike the 8-bit operations, these get no ZOLPixelOp, so
// they can't take tables or other parameters from one.
extern InputOpFn* const kIn15Bit[15];  // packed 1..15 words; entry 2 is the padded 3-channel form
void OpIn15BitInverted4(const void*, ZOLStripBuffers*, uint32_t, uint32_t, uint8_t);
void OpIn16BitPadded3(const void*, ZOLStripBuffers*, uint32_t, uint32_t, uint8_t);
void OpInFloat1Clamp(const void*, ZOLStripBuffers*, uint32_t, uint32_t, uint8_t);
void OpInFloatPadded3Clamp(const void*, ZOLStripBuffers*, uint32_t, uint32_t, uint8_t);
void OpInFloatXYZClamp(const void*, ZOLStripBuffers*, uint32_t, uint32_t, uint8_t);
void OpInFloat1(const void*, ZOLStripBuffers*, uint32_t, uint32_t, uint8_t);
void OpInFloatPadded3(const void*, ZOLStripBuffers*, uint32_t, uint32_t, uint8_t);
void OpInFloatXYZ(const void*, ZOLStripBuffers*, uint32_t, uint32_t, uint8_t);
void OpIn16BitWide1(const void*, ZOLStripBuffers*, uint32_t, uint32_t, uint8_t);
void OpIn16BitWide3(const void*, ZOLStripBuffers*, uint32_t, uint32_t, uint8_t);
void OpIn16BitWide4(const void*, ZOLStripBuffers*, uint32_t, uint32_t, uint8_t);
void OpIn16BitWideLab(const void*, ZOLStripBuffers*, uint32_t, uint32_t, uint8_t);

// Output operations.
extern OutputOpFn* const kOut15Bit[15];  // packed 1..15 words; entry 2 is the padded form
// Writes 8 bytes per pixel and doesn't expand runs, so the strip must hold count separate pixels.
void OpOut15BitInverted4(void*, ZOLStripBuffers*, uint32_t, uint32_t, const ZOLPixelOp*);
// Expands runs like entry 2 of kOut15Bit: kept and runs in the strip must describe exactly count
// pixels of 8 bytes.
void OpOut16BitPadded3(void*, ZOLStripBuffers*, uint32_t, uint32_t, const ZOLPixelOp*);
// Writes 4 bytes per pixel with no clamping: NaN, negative values and values above 1 go through as
// they are.
void OpOutFloat1(void*, ZOLStripBuffers*, uint32_t, uint32_t, const ZOLPixelOp*);
// A pixel is 16 bytes: a zero element, then three unclamped floats. Runs are not expanded.
void OpOutFloatPadded3(void*, ZOLStripBuffers*, uint32_t, uint32_t, const ZOLPixelOp*);
// Same 16-byte layout as OpOutFloatPadded3, but the samples are multiplied by kXYZMax.
void OpOutFloatXYZ(void*, ZOLStripBuffers*, uint32_t, uint32_t, const ZOLPixelOp*);
// Pixels are 16 bytes apart, but the wide forms write just the first 8: here one sample and three
// zero words. Bytes 8 to 15 keep what the destination held before.
void OpOut16BitWide1(void*, ZOLStripBuffers*, uint32_t, uint32_t, const ZOLPixelOp*);
void OpOut16BitWide3(void*, ZOLStripBuffers*, uint32_t, uint32_t, const ZOLPixelOp*);
// Four samples fill the 8 written bytes, so no zero word follows them.
void OpOut16BitWide4(void*, ZOLStripBuffers*, uint32_t, uint32_t, const ZOLPixelOp*);
// The second and third samples saturate at 65535 from about 0.9961 up, because their full scale is
// 65792.
void OpOut16BitWideLab(void*, ZOLStripBuffers*, uint32_t, uint32_t, const ZOLPixelOp*);
}  // namespace portable

// Calls through the table.
inline void CallRunPipeline(const void* source, void* destination, uint32_t count,
                            uint32_t workingChannels, uint32_t sourceBitsPerPixel,
                            uint32_t destinationBitsPerPixel, const ZOLPixelOp* inputOp,
                            const ZOLPixelOpNode* processing, const ZOLPixelOp* outputOp,
                            uint8_t runFlag) {
  // The slot is read on each call, so the table must be filled before the first one, and with a
  // function of exactly the type named in Get.
  gKernelTable.Get<RunPipelineFn>(slot::RunPipeline)(source, destination, count, workingChannels,
                                                     sourceBitsPerPixel, destinationBitsPerPixel,
                                                     inputOp, processing, outputOp, runFlag);
}
inline void CallRunProcessingOp(float* samples, uint32_t count, uint32_t stride,
                                const ZOLPixelOp* op) {
  gKernelTable.Get<RunProcessingOpFn>(slot::RunProcessingOp)(samples, count, stride, op);
}
inline void CallRunInputOp(const void* source, ZOLStripBuffers* strip, uint32_t count,
                           uint32_t stride, const ZOLPixelOp* op, uint8_t runFlag) {
  gKernelTable.Get<RunInputOpFn>(slot::RunInputOp)(source, strip, count, stride, op, runFlag);
}
inline void CallRunOutputOp(void* destination, ZOLStripBuffers* strip, uint32_t count,
                            uint32_t stride, const ZOLPixelOp* op) {
  gKernelTable.Get<OutputOpFn>(slot::RunOutputOp)(destination, strip, count, stride, op);
}
inline void CallProcessingKernel(int s, float* samples, uint32_t count, uint32_t stride,
                                 const void* params) {
  // s goes to the table as given, so it must be a slot that holds a ProcessingKernelFn; a
  // dispatcher's slot would be called with the wrong argument types.
  gKernelTable.Get<ProcessingKernelFn>(s)(samples, count, stride, params);
}

}  // namespace zol
