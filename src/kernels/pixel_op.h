// Operation records of the float pipeline. A compiled transform is an input operation (source
// encoding to floats), a list of processing operations working in place on the floats, and an
// output operation (floats to the destination encoding). The step code writes these records and
// the kernels read them, so the field order and widths are fixed.
#pragma once
#include <cstddef>
#include <cstdint>
#include "kernels/float_sample_block.h"

namespace zol {

using ZOLPixelOpCode = uint32_t;

namespace opcode {
enum : ZOLPixelOpCode {
  // processing, 1-22
  MatrixOffsetClamp = 1,
  MatrixClamp = 2,
  ScaleClamp = 3,
  GrayTo3 = 4,
  WeightedGray = 5,
  LabFromF = 6,
  FFromLab = 7,
  MatrixOffset = 8,
  Curve2049 = 9,
  GammaCurve = 10,
  SignedSqrt = 11,
  ParametricCurve = 12,
  ParametricCurveLinear = 13,
  Curve2049Power = 14,
  CurveTable = 15,
  CurveTablePower = 16,
  CLUT = 17,
  ClampCLUT = 18,
  MPEMatrix = 19,
  MPESegmentedCurve = 20,
  Reserved21 = 21,  // does nothing
  ReplicateChannel0 = 22,
  // input, 23-64
  In8Bit1 = 23,  // .. In8Bit15 = 37: code - 22 channels through 256-entry tables
  In8Bit3 = 25,
  In8Bit4 = 26,
  In15Bit1 = 38,
  In15Bit2 = 39,
  In15Bit3 = 40,
  In15Bit4 = 41,
  In15Bit5 = 42,  // .. In15Bit15 = 52
  In15BitInverted4 = 53,
  In16BitPadded3 = 54,
  InFloat1Clamp = 55,
  InFloatPadded3Clamp = 56,
  InFloatXYZClamp = 57,
  InFloat1 = 58,
  InFloatPadded3 = 59,
  InFloatXYZ = 60,
  In16BitWide1 = 61,
  In16BitWide3 = 62,
  In16BitWide4 = 63,
  In16BitWideLab = 64,
  // output, 65-88
  Out15Bit1 = 65,
  Out15Bit2 = 66,
  Out15Bit3 = 67,
  Out15Bit4 = 68,
  Out15Bit5 = 69,  // .. Out15Bit15 = 79
  Out15BitInverted4 = 80,
  Out16BitPadded3 = 81,
  OutFloat1 = 82,
  OutFloatPadded3 = 83,
  OutFloatXYZ = 84,
  Out16BitWide1 = 85,
  Out16BitWide3 = 86,
  Out16BitWide4 = 87,
  Out16BitWideLab = 88,
};
}  // namespace opcode

// Codes 1 and 8. The fixed fields are a fixed-point copy kept by the writer; the float kernels
// read only the float fields.
struct ZOLMatrixOffsetParams {
  int32_t fixedMatrix[9];  // row by row, with fractionBits fraction bits
  uint32_t fractionBits;   // 24, or 16 when a coefficient exceeds 127 in magnitude
  int32_t fixedOffsets[3]; // 12.20 fixed point
  float matrix[9];         // row by row
  float offsets[3];
};

// Code 2.
struct ZOLMatrixParams {
  int32_t fixedMatrix[9];
  float matrix[9];
};

// Codes 3 (diagonal), 4 (first column), 5 (first row).
struct ZOLVector3Params {
  int32_t fixed[3];
  float v[3];
};

// Codes 9-14. table points at entry 0 of 2049 entries (positions 0, 1/2048 .. 1); entry -1
// equals entry 0 and entry 2049 equals entry 2048, so the last interval is flat.
struct ZOLCurve2049Params {
  uint32_t channel;
  const float* table;
  const float* curve;      // g, a, b, c, d, e, f, mirror value
  uint32_t threshold;      // code 14: a table position, 0..2048
  const float* extension;  // code 14: g, a, b, c
};

// Codes 15 and 16. table points at entry 0 of lastIndex + 1 entries, guard entries as above.
struct ZOLCurveTableParams {
  uint32_t channel;
  uint32_t lastIndex;
  const float* table;
  uint32_t threshold;      // code 16: a table position, at most lastIndex
  const float* extension;  // code 16: g, a, b, c
};

inline constexpr uint32_t kMaxClutInputs = 16;

// Codes 17 and 18. Nodes in row-major order, last input varying fastest, outputs values per
// node. grid null means that floatGrid holds working values directly.
struct ZOLClutParams {
  uint32_t inputSpace;   // four-character code
  uint32_t outputSpace;
  uint32_t inputs;       // at most 16
  uint32_t outputs;
  uint32_t gridPoints[kMaxClutInputs];  // per input, each at least 2
  const uint16_t* grid;
  const float* floatGrid;
};

// Code 19: outputs rows of inputs coefficients, then outputs offsets.
struct ZOLMPEMatrixParams {
  uint32_t outputs;  // at most 4
  uint32_t inputs;   // at most 4
  const float* coefficients;
};

// Code 20.
struct ZOLMPESegmentedCurveParams {
  uint32_t channel;
  uint32_t segmentCount;
  const float* breakpoints;           // segmentCount - 1, ascending
  const uint32_t* kinds;              // 'parf' formula, anything else sampled
  const uint32_t* formulaTypes;       // 0, 1 or 2
  const float* const* formulaParams;  // per segment
  const uint32_t* sampleCounts;       // per segment
  const float* const* samples;        // per segment; sample 0 is the value at the lower breakpoint
};

// Code 22.
struct ZOLReplicateParams {
  uint32_t channels;
};

// Codes 23-37: one 256-entry table per source channel, mapping an 8-bit code to the working
// float (the transform's input curves folded in).
struct ZOLInputTableParams {
  const float* table[15];
};

union ZOLPixelOpParams {
  ZOLMatrixOffsetParams matrixOffset;
  ZOLMatrixParams matrix;
  ZOLVector3Params vector3;
  ZOLCurve2049Params curve2049;
  ZOLCurveTableParams curveTable;
  ZOLClutParams clut;
  ZOLMPEMatrixParams mpeMatrix;
  ZOLMPESegmentedCurveParams segmentedCurve;
  ZOLReplicateParams replicate;
  ZOLInputTableParams inputTables;
};

struct ZOLPixelOp {
  ZOLPixelOpCode code;
  ZOLPixelOpParams params;
};
static_assert(sizeof(ZOLPixelOpParams) >= 15 * sizeof(void*));
static_assert(offsetof(ZOLPixelOp, params) == 8);

// One node of a processing list; engine steps embed theirs, so the chain of steps is the list.
struct ZOLPixelOpNode {
  ZOLPixelOpNode* next;
  ZOLPixelOp op;
};

// What the runner hands to the input and output operations of a strip.
struct ZOLStripBuffers {
  ZOLFloatSampleBlock* samples;
  uint8_t* runs;  // one run byte per kept pixel
  uint32_t kept;  // pixels left after run-length compression; 0: the input op did not compress
};

}  // namespace zol
