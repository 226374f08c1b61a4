// The float pipeline runner and its three dispatchers. The runner does no float work itself: it
// moves strips through the input operation, the processing list and the output operation, all
// reached through their kernel-table slots.
#include <algorithm>
#include <cstdint>
#include "kernels/memory_kernels.h"
#include "kernels/pipeline_kernels.h"

namespace zol::portable {

namespace {

// Slots of processing codes 1..22; -1 for the reserved code 21.
constexpr int kProcessingSlot[23] = {
    -1,
    slot::OpMatrixOffsetClamp,      // 1
    slot::OpMatrixClamp,            // 2
    slot::OpScaleClamp,             // 3
    slot::OpGrayTo3,                // 4
    slot::OpWeightedGray,           // 5
    slot::OpLabFromF,               // 6
    slot::OpFFromLab,               // 7
    slot::OpMatrixOffset,           // 8
    slot::OpCurve2049,              // 9
    slot::OpGammaCurve,             // 10
    slot::OpSignedSqrt,             // 11
    slot::OpParametricCurve,        // 12
    slot::OpParametricCurveLinear,  // 13
    slot::OpCurve2049Power,         // 14
    slot::OpCurveTable,             // 15
    slot::OpCurveTablePower,        // 16
    slot::OpCLUT,                   // 17
    slot::OpClampCLUT,              // 18
    slot::OpMPEMatrix,              // 19
    slot::OpMPESegmentedCurve,      // 20
    -1,                             // 21, reserved
    slot::OpReplicateChannel0,      // 22
};

int InputSlot(ZOLPixelOpCode code) {
  if (code >= 38 && code <= 41) return slot::OpIn15Bit1 + int(code - 38);
  if (code >= 42 && code <= 52) return slot::OpIn15Bit5 + int(code - 42);
  if (code == opcode::In15BitInverted4) return slot::OpIn15BitInverted4;
  if (code >= 54 && code <= 64) return slot::OpIn16BitPadded3 + int(code - 54);
  return -1;
}

int OutputSlot(ZOLPixelOpCode code) {
  if (code >= 65 && code <= 68) return slot::OpOut15Bit1 + int(code - 65);
  if (code >= 69 && code <= 79) return slot::OpOut15Bit5 + int(code - 69);
  if (code == opcode::Out15BitInverted4) return slot::OpOut15BitInverted4;
  if (code >= 81 && code <= 88) return slot::OpOut16BitPadded3 + int(code - 81);
  return -1;
}

}  // namespace

void RunProcessingOp(float* samples, uint32_t count, uint32_t stride, const ZOLPixelOp* op) {
  const ZOLPixelOpCode code = op->code;
  if (code < 1 || code > 22) return;
  const int s = kProcessingSlot[code];
  if (s < 0) return;
  // The two fixed Lab steps have no parameters and receive the record itself.
  const void* params = (code == opcode::LabFromF || code == opcode::FFromLab)
                           ? static_cast<const void*>(op)
                           : static_cast<const void*>(&op->params);
  CallProcessingKernel(s, samples, count, stride, params);
}

void RunInputOp(const void* source, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                const ZOLPixelOp* op, uint8_t runFlag) {
  const ZOLPixelOpCode code = op->code;
  if (code >= 23 && code <= 37) {
    gKernelTable.Get<InputOp8Fn>(slot::OpIn8Bit1 + int(code - 23))(
        static_cast<const uint8_t*>(source), strip, count, stride, op, runFlag);
    return;
  }
  const int s = InputSlot(code);
  if (s >= 0) gKernelTable.Get<InputOpFn>(s)(source, strip, count, stride, runFlag);
}

void RunOutputOp(void* destination, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                 const ZOLPixelOp* op) {
  const int s = OutputSlot(op->code);
  if (s >= 0) gKernelTable.Get<OutputOpFn>(s)(destination, strip, count, stride, op);
}

void RunPipeline(const void* source, void* destination, uint32_t count, uint32_t workingChannels,
                 uint32_t sourceBitsPerPixel, uint32_t destinationBitsPerPixel,
                 const ZOLPixelOp* inputOp, const ZOLPixelOpNode* processing,
                 const ZOLPixelOp* outputOp, uint8_t runFlag) {
  // The block's request is signed: counts of 2^31 and more are asked as the largest request,
  // so the capacity stays the strip size and the loop below walks any count strip by strip.
  const int32_t request = int32_t(std::min<uint32_t>(count, INT32_MAX));
  ZOLFloatSampleBlock block(workingChannels, request);
  // Runs arise only at stride 4, where a strip holds at most 256 pixels.
  uint8_t runs[256];
  const uint32_t stride = block.stride();
  const uint32_t capacity = uint32_t(block.capacity());
  if (capacity == 0) return;

  // These two output operations expand a compressed strip themselves.
  const bool outputExpands =
      outputOp->code == opcode::Out15Bit3 || outputOp->code == opcode::Out16BitPadded3;

  const auto* src = static_cast<const unsigned char*>(source);
  auto* dst = static_cast<unsigned char*>(destination);
  ZOLStripBuffers strip{&block, runs, 0};
  uint32_t remaining = count;
  while (remaining > 0) {
    const uint32_t n = std::min(remaining, capacity);
    strip.kept = 0;
    CallRunInputOp(src, &strip, n, stride, inputOp, runFlag);
    if (strip.kept == 0) strip.kept = runFlag ? CallCompressRuns(block.data(), runs, n, stride) : n;
    for (const ZOLPixelOpNode* node = processing; node; node = node->next)
      CallRunProcessingOp(block.data(), strip.kept, stride, &node->op);
    if (runFlag && !outputExpands) CallExpandRuns(block.data(), runs, strip.kept, n, stride);
    CallRunOutputOp(dst, &strip, n, stride, outputOp);
    src += size_t(n) * sourceBitsPerPixel / 8;
    dst += size_t(n) * destinationBitsPerPixel / 8;
    remaining -= n;
  }
}

}  // namespace zol::portable
