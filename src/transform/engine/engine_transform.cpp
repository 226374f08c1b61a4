/*
 * Turns a finished chain of engine steps into the operations and lists the float pipeline runs,
 * and applies them to packed pixels. The builder fills the chain, then calls Compile, then
 * SaveStepData; a step added afterwards would be absent from the compiled lists. ApplyPacked picks
 * an input operation, a step list and an output operation from the two packings. Purge and Reload
 * drop and restore the steps' data through the scratch block that SaveStepData wrote. The
 * matrix-shaper getters read the same chain and, when its shape fits, sample its curves into a
 * record.
 */
#include "transform/engine/engine_transform.h"

#include "optimized/optimized_services.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/globals.h"
#include "kernels/float_sample_block.h"
#include "kernels/packing_table.h"
#include "kernels/pipeline_kernels.h"
#include "transform/steps/matrix_steps.h"
#include "transform/steps/table_1d.h"

namespace zol {

namespace {

using namespace packing;

constexpr uint32_t kGray = FourCC("GRAY");
constexpr uint32_t kRGB = FourCC("RGB ");
constexpr uint32_t kXYZ = FourCC("XYZ ");
constexpr uint32_t kLabSpace = FourCC("Lab ");
constexpr uint32_t kYCbr = FourCC("YCbr");
constexpr uint32_t kCMYKSpace = FourCC("CMYK");

// n for the spaces '2CLR'..'FCLR', else 0.
uint32_t NColorChannels(uint32_t space) {
  // NClrChannels also yields a count for the 8-bit packing codes (see Is8BitPacking), so the
  // comparison with NClr15(n) is what limits this to the space signatures.
  const uint32_t n = NClrChannels(space);
  return n >= 2 && space == NClr15(n) ? n : 0;
}

bool IsWideSpace(uint32_t space) { return NColorChannels(space) >= 5; }

// Pixel operation codes for one source space, by class of packing. 0 means there is no such
// operation; Compile builds no 8-bit tables when in8 is 0.
struct InputCodes {
  ZOLPixelOpCode in15, in8, inFloat, inFloatOverRange;
};

InputCodes InputCodesOf(uint32_t space) {
  switch (space) {
    case kGray:
      return {38, 23, 55, 58};
    case kRGB:
    case kLabSpace:
    case kYCbr:
    case FourCC("3CLR"):
      return {40, 25, 56, 59};
    case kXYZ:
      return {54, 0, 57, 60};
    case kCMYKSpace:
      // CMYK shares the 8-bit code 26 with the other four-channel spaces because the inversion of
      // its bytes is already in the tables Compile fills. Its 15-bit code is its own.
      return {53, 26, 0, 0};
    default:
      break;
  }
  const uint32_t n = NColorChannels(space);
  if (n == 2) return {39, 24, 0, 0};
  if (n == 4) return {41, 26, 0, 0};
  // The codes run on with the channel count: n = 5 gives 42 and 27, n = 15 gives 52 and 37.
  if (n >= 5) return {37 + n, 22 + n, 0, 0};
  return {0, 0, 0, 0};
}

// Codes for one destination space: floatCode serves the float packings, other serves the rest,
// 8-bit ones included. A floatCode of 0 means no float output.
struct OutputCodes {
  ZOLPixelOpCode other, floatCode;
};

OutputCodes OutputCodesOf(uint32_t space) {
  switch (space) {
    case kGray:
      return {65, 82};
    case kRGB:
      return {67, 83};
    case kLabSpace:
    case kYCbr:
    case FourCC("3CLR"):
      return {67, 0};
    case kCMYKSpace:
      return {80, 0};
    case kXYZ:
      return {81, 84};
    default:
      break;
  }
  const uint32_t n = NColorChannels(space);
  if (n == 2) return {66, 0};
  // n = 4 gives 68 and n = 15 gives 79. Three channels do not get here, since '3CLR' is a case of
  // the switch.
  if (n >= 4) return {64 + n, 0};
  return {0, 0};
}

bool IsFloatPacking(uint32_t p) { return p == kGfk0 || p == kFRGB || p == kFXYZ; }

bool Is8BitPacking(uint32_t p) {
  if (p == kG8K0 || p == kPrgb || p == kCmyk8 || p == kPlab || p == kPabc || p == kAbcd)
    return true;
  const uint32_t n = NClrChannels(p);
  return n >= 2 && p == NClr8(n);
}

bool IsSmallTable(const ICCEngineStep* s) { return s->Kind() == stepkind::Small1DTable; }

uint64_t RoundUp8(uint64_t v) { return (v + 7) & ~uint64_t(7); }

// The pointers are borrowed from the chain and are good only while it keeps its steps.
std::vector<ICCEngineStep*> Steps(ICCEngineStep* first) {
  std::vector<ICCEngineStep*> out;
  for (ICCEngineStep* s = first; s; s = s->Next()) out.push_back(s);
  return out;
}

// A matrix step the fixed-point records can take: 24 fraction bits and no offsets.
bool IsPlainMatrix(const ICCEngineStep* s) {
  if (s->Kind() != stepkind::Matrix3by4) return false;
  const auto* m = static_cast<const ICCStep3by4Matrix*>(s);
  // The shifts passed to ReduceMatrix count down from 24 fraction bits, so another precision would
  // scale the result wrongly.
  if (m->FractionBits() != 24) return false;
  for (int r = 0; r < 3; ++r)
    if (m->FixedOffset(r) != 0) return false;
  return true;
}

// The 24-bit coefficients with s fraction bits fewer, row by row with a carry, so a row's
// rounding errors do not add up; false when a value leaves -32767..32767.
bool ReduceMatrix(const ICCStep3by4Matrix* m, int s, int16_t out[3][3]) {
  // Half of the last kept bit, added before the shift to round to nearest.
  const int64_t h = int64_t(1) << (s - 1);
  for (int r = 0; r < 3; ++r) {
    int64_t carry = 0;
    for (int c = 0; c < 3; ++c) {
      // With s = 10 and a row of 1500, 1500, 1500 the results are 1, 2, 1: the carries of 476 and
      // -72 bring the sum to 4, near the exact 4.39, where rounding each value alone would give 3.
      const int64_t t = carry + m->Fixed(r, c);
      const int64_t value = (t + h) >> s;
      carry = t - value * (int64_t(1) << s);
      // On false, out may be partly written, so the callers give up the whole record.
      if (value < -32767 || value > 32767) return false;
      out[r][c] = int16_t(value);
    }
  }
  return true;
}

// Runs steps [first, last) on one pixel of 16 channels.
void RunSteps(const std::vector<ICCEngineStep*>& steps, size_t first, size_t last,
              ZOLFloatSampleBlock& pixel) {
  for (size_t i = first; i < last; ++i) ICCEngineStep::RunKernel(steps[i], pixel);
}

void ClearPixel(ZOLFloatSampleBlock& pixel) {
  for (uint32_t c = 0; c < pixel.stride(); ++c) pixel.At(0, c) = 0.0f;
}

uint8_t ToByte(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }
uint16_t ToWord(int64_t v) { return uint16_t(std::clamp<int64_t>(v, 0, 65535)); }

// 8-bit inputs through the steps [first, last) as 14-bit values (16384 = 1.0).
void SampleInputCurves(const std::vector<ICCEngineStep*>& steps, size_t last,
                       uint16_t curves[3][256]) {
  ZOLFloatSampleBlock pixel(16, 1);
  for (uint32_t i = 0; i < 256; ++i) {
    ClearPixel(pixel);
    // One pass samples all three channels, because the callers admit only small tables before the
    // matrix and each of those works on a single channel.
    for (uint32_t c = 0; c < 3; ++c) pixel.Set8(0, c, uint8_t(i));
    RunSteps(steps, 0, last, pixel);
    // Get15 has 32768 for 1.0, and the shift brings that to 16384. With no curves in the range,
    // input 255 gives 16384.
    for (uint32_t c = 0; c < 3; ++c) curves[c][i] = ToWord(pixel.Get15(0, c) >> 1);
  }
}

// 15-bit inputs i x 8 through the steps from `first` on, as bytes and optionally words.
void SampleOutputCurves(const std::vector<ICCEngineStep*>& steps, size_t first,
                        uint8_t bytes[3][kMatrixOutputEntries],
                        uint16_t (*words)[kMatrixOutputEntries]) {
  ZOLFloatSampleBlock pixel(16, 1);
  for (uint32_t i = 0; i < uint32_t(kMatrixOutputEntries); ++i) {
    ClearPixel(pixel);
    // Entry i stands for i / 4096 of full scale, so a 15-bit result is looked up by dividing it by
    // 8.
    for (uint32_t c = 0; c < 3; ++c) pixel.Set15(0, c, uint16_t(i * 8));
    RunSteps(steps, first, steps.size(), pixel);
    for (uint32_t c = 0; c < 3; ++c) {
      bytes[c][i] = ToByte(pixel.Get8(0, c));
      if (words) words[c][i] = ToWord(pixel.Get16(0, c));
    }
  }
}

bool AllSmallTables(const std::vector<ICCEngineStep*>& steps, size_t first, size_t last) {
  // An empty range passes, so a matrix with no curves beside it still qualifies.
  for (size_t i = first; i < last; ++i)
    if (!IsSmallTable(steps[i])) return false;
  return true;
}

// The one matrix of a chain of small tables around it; steps.size() when there is none or more.
size_t OnlyMatrix(const std::vector<ICCEngineStep*>& steps) {
  size_t at = steps.size();
  for (size_t i = 0; i < steps.size(); ++i) {
    if (IsSmallTable(steps[i])) continue;
    // A step that is neither a small table nor a matrix ends the search, and so does a second
    // matrix, which shows as at being set already.
    if (steps[i]->Kind() != stepkind::Matrix3by4 || at != steps.size()) return steps.size();
    at = i;
  }
  return at;
}

// One side of the over-range record: the curve of each channel (at most one per channel).
bool FillOverRangeSide(const std::vector<ICCEngineStep*>& steps, size_t first, size_t last,
                       int32_t types[3], float parameters[3][8],
                       float samples[3][ZOLMatrixShaperRGBtoRGBOverRange::kSamples]) {
  bool seen[3] = {false, false, false};
  // A channel without a curve in this range keeps gamma 1.0, which is the identity.
  for (int c = 0; c < 3; ++c) {
    types[c] = curvetype::Gamma;
    parameters[c][0] = 1.0f;
  }
  for (size_t i = first; i < last; ++i) {
    auto* t = static_cast<ICCStepSmall1DTable*>(steps[i]);
    const uint32_t c = t->Channel();
    if (c >= 3) continue;
    // The record has one slot per channel, so two curves in a row on the same channel cannot be
    // expressed.
    if (seen[c]) return false;
    seen[c] = true;
    const uint32_t type = t->CurveType();
    types[c] = int32_t(type);
    // The range test relies on the formula curve types being numbered consecutively from Gamma to
    // ParametricLinear.
    if (type >= curvetype::Gamma && type <= curvetype::ParametricLinear) {
      const float* p = t->Parameters();
      for (int k = 0; k < 7; ++k) parameters[c][k] = p[k];
      const double g = p[0], a = p[1], b = p[2], cc = p[3], d = p[4], e = p[5], f = p[6];
      // Slot 7 receives twice the curve's value at input 0, taken from whichever branch of the
      // formula holds there. With g = 2, a = 1, b = 0.5 and c = 0.1 the break lies at -0.5, so the
      // power branch applies and gives 2 x (0.25 + 0.1) = 0.7. The clamp of b keeps pow from
      // returning NaN for a negative base.
      if (type == curvetype::Parametric)
        parameters[c][7] = float(-b / a > 0 ? 2 * cc : 2 * (std::pow(std::max(b, 0.0), g) + cc));
      else if (type == curvetype::ParametricLinear)
        parameters[c][7] = float(d > 0 ? 2 * f : 2 * (std::pow(std::max(b, 0.0), g) + e));
      else
        parameters[c][7] = p[7];
    } else if (type == curvetype::SampledPower) {
      // This type is recorded by samples instead of parameters: the step's own kernel runs at 2048
      // evenly spaced inputs, the first exactly 0 and the last (2047 / 2047) exactly 1.
      ZOLFloatSampleBlock pixel(16, 1);
      for (int k = 0; k < ZOLMatrixShaperRGBtoRGBOverRange::kSamples; ++k) {
        ClearPixel(pixel);
        pixel.At(0, c) = float(double(k) / (ZOLMatrixShaperRGBtoRGBOverRange::kSamples - 1));
        ICCEngineStep::RunKernel(t, pixel);
        samples[c][k] = pixel.At(0, c);
      }
    }
  }
  return true;
}

}  // namespace

ZOLEngineTransform::ZOLEngineTransform(ZOLGlobals* context, uint32_t sourceSpace,
                                       uint32_t destinationSpace, uint8_t sourceFlat,
                                       uint8_t destinationFlat, uint8_t overRange)
    : ZOLTransform(context, &context->engineTransforms, kColorTransform, sourceSpace,
                   destinationSpace, sourceFlat, destinationFlat, 0),
      stepData_(nullptr),
      workingChannels_(IsWideSpace(sourceSpace) || IsWideSpace(destinationSpace) ? 16 : 4) {
  // Reduced to 0 or 1, so that any two nonzero requests leave the same value in the key.
  overRange_ = overRange ? 1 : 0;
  key_.overRange = overRange_;
  AddNativePackings(overRange_);
}

ZOLEngineTransform::~ZOLEngineTransform() = default;

ZOLEngineTransform* ZOLEngineTransform::New(ZOLGlobals* context, uint32_t sourceSpace,
                                            uint32_t destinationSpace, uint8_t sourceFlat,
                                            uint8_t destinationFlat, uint8_t overRange) {
  // The object's memory comes from the context's own memory procedures. Its chain is still empty
  // and nothing is compiled yet.
  return new (&context->MemoryProcs()) ZOLEngineTransform(context, sourceSpace, destinationSpace,
                                                          sourceFlat, destinationFlat, overRange);
}

// Sets the packings offered as native for the two spaces. Source slot 1 takes the 8-bit form and
// slot 2 the float form where there is one; XYZ has no 8-bit form, so its float form moves up to
// slot 1.
void ZOLEngineTransform::AddNativePackings(uint8_t overRange) {
  uint32_t floatDestination = kNoPacking;
  switch (sourceSpace_) {
    case kGray:
      nativeSource_[1] = kG8K0;
      nativeSource_[2] = kGfk0;
      break;
    case kRGB:
      nativeSource_[1] = kPrgb;
      nativeSource_[2] = kFRGB;
      break;
    case kXYZ:
      nativeSource_[1] = kFXYZ;
      break;
    case kLabSpace:
      nativeSource_[1] = kPlab;
      break;
    case kYCbr:
    case FourCC("3CLR"):
      nativeSource_[1] = kPabc;
      break;
    case kCMYKSpace:
      nativeSource_[1] = kCmyk8;
      break;
    default: {
      const uint32_t n = NColorChannels(sourceSpace_);
      // The n-color spaces replace slot 0 as well. An unknown space gives n = 0 and leaves the
      // slots as they were.
      if (n == 2 || n >= 4) {
        nativeSource_[0] = n == 4 ? kABCD : NClr15(n);
        nativeSource_[1] = NClr8(n);
      }
      break;
    }
  }
  switch (destinationSpace_) {
    case kGray:
      floatDestination = kGfk0;
      break;
    case kRGB:
      floatDestination = kFRGB;
      break;
    case kXYZ:
      floatDestination = kFXYZ;
      break;
    default:
      break;
  }
  if (floatDestination == kNoPacking) return;
  // An over-range transform puts the float packing first, in slot 0; otherwise it is added as the
  // second choice.
  if (overRange)
    nativeDestination_[0] = floatDestination;
  else
    nativeDestination_[1] = floatDestination;
}

void ZOLEngineTransform::Compile() {
  // 256 pixels, one for each value of a byte, so that each leading curve needs a single kernel run
  // below.
  ZOLFloatSampleBlock block(workingChannels_, 256);
  const InputCodes in = InputCodesOf(sourceSpace_);
  floatInput_.code = IsOverRange() ? in.inFloatOverRange : in.inFloat;
  input15_.code = in.in15;
  input8_.code = in.in8;

  ICCEngineStep* first = chain_.Get();
  // Stops at the first step that is not a small table; the steps before it are the ones the 8-bit
  // tables can absorb.
  ICCEngineStep* firstOther = first;
  while (firstOther && IsSmallTable(firstOther)) firstOther = firstOther->Next();

  if (in.in8) {
    // The 256 codes of every source channel, with the leading curves run over them, so an
    // 8-bit source pays nothing for its input curves.
    const uint32_t channels = GetColorSpaceChannels(sourceSpace_);
    for (int p = 0; p < block.capacity(); ++p)
      for (uint32_t c = 0; c < block.stride(); ++c) block.At(uint32_t(p), c) = 0.0f;
    for (uint32_t i = 0; i < 256; ++i) {
      for (uint32_t c = 0; c < channels; ++c) {
        // Scales a byte to 15 bits with both ends exact: 0 gives 0 and 255 gives (65535 + 1) >> 1
        // = 32768.
        uint16_t v = uint16_t((257 * i + 1) >> 1);
        // CMYK bytes run the other way: 0 gives 32768 and 255 gives 1 >> 1 = 0.
        if (sourceSpace_ == kCMYKSpace) v = uint16_t((65536 - 257 * i) >> 1);
        // For a and b the byte 128 must land exactly on the middle, 16384; the general formula
        // would give 16448 and tint neutrals.
        if (sourceSpace_ == kLabSpace && c > 0) v = uint16_t(i * 128);
        block.Set15(i, c, v);
      }
    }
    for (ICCEngineStep* s = first; s != firstOther; s = s->Next())
      ICCEngineStep::RunKernel(s, block);
    for (uint32_t c = 0; c < channels; ++c) {
      for (uint32_t i = 0; i < 256; ++i) inputTables_[c][i] = block.At(i, c);
      // The operation points into this object's own arrays, so the object must stay at its address
      // once compiled.
      input8_.params.inputTables.table[c] = inputTables_[c];
    }
  }

  // The pipeline follows the nodes and not the steps, so their links are made to mirror the chain.
  // The nodes belong to the steps, and the three lists below are only entry points into them.
  for (ICCEngineStep* s = first; s; s = s->Next())
    s->Node()->next = s->Next() ? s->Next()->Node() : nullptr;
  floatList_ = first ? first->Node() : nullptr;
  list15_ = floatList_;
  // Starts after the curves already in the input tables; running them again would apply them
  // twice. It is null when the chain holds nothing but small tables.
  list8_ = firstOther ? firstOther->Node() : nullptr;

  const OutputCodes out = OutputCodesOf(destinationSpace_);
  output_.code = out.other;
  floatOutput_.code = out.floatCode;
}

void ZOLEngineTransform::SaveStepData() {
  // Held while the steps' data is read, since a purge frees that data.
  ZOLPooledLockGuard locked(this);
  uint64_t total = 0;
  for (ICCEngineStep* s = chain_.Get(); s; s = s->Next()) total += RoundUp8(s->DataSize());
  // No step has data to drop, so no block is made and the object reports nothing purgeable.
  if (total == 0) return;
  ZOLOwnedObject<ZOLScratch> block(ZOLScratch::Create(Owner(), total, 1, true));
  if (!block.Get()) return;  // no host storage: everything stays in memory
  uint64_t offset = 0;
  for (ICCEngineStep* s = chain_.Get(); s; s = s->Next()) {
    const uint32_t size = s->DataSize();
    if (size == 0) continue;
    // Each step starts on a multiple of 8: sizes 100 and 8 go to offsets 0 and 104, 112 bytes in
    // all. Reload repeats this walk, so the order and sizes of the steps must not change in
    // between.
    block->Write(offset, size, s->Data());
    offset += RoundUp8(size);
  }
  // Only a complete copy may stand in for the steps' data, or a purge would lose them.
  stepData_.ResetOwnedObject(block.ReleaseOwnedObject());
}

uint64_t ZOLEngineTransform::PurgeableSize() {
  return stepData_.Get() ? stepData_->TotalSize() : 0;
}

void ZOLEngineTransform::Purge() {
  if (!stepData_.Get()) return;
  // Only the data goes. The steps, their node links and the input tables stay, so Reload has
  // nothing to compile.
  for (ICCEngineStep* s = chain_.Get(); s; s = s->Next()) s->FreeData();
}

void ZOLEngineTransform::Reload() {
  if (!stepData_.Get()) return;
  uint64_t offset = 0;
  for (ICCEngineStep* s = chain_.Get(); s; s = s->Next()) {
    // DataSize must still report the full size after FreeData, or the offsets would drift from
    // those SaveStepData used.
    const uint32_t size = s->DataSize();
    if (size == 0) continue;
    // Must come before Data() is taken as the target of the read, because Purge released the old
    // storage.
    s->AllocateData();
    stepData_->Read(offset, size, s->Data());
    offset += RoundUp8(size);
  }
}

void ZOLEngineTransform::ApplyPacked(const void* source, void* destination, uint32_t count,
                                     uint32_t sourcePacking, uint32_t destinationPacking) {
  // The 15-bit operation is the default for a packing that is neither float nor 8-bit. The
  // operation and the list must change together, since the 8-bit input has already applied the
  // leading curves.
  const ZOLPixelOp* in = &input15_;
  const ZOLPixelOpNode* list = list15_;
  if (IsFloatPacking(sourcePacking)) {
    in = &floatInput_;
    list = floatList_;
  } else if (Is8BitPacking(sourcePacking)) {
    in = &input8_;
    list = list8_;
  }
  const ZOLPixelOp* out = IsFloatPacking(destinationPacking) ? &floatOutput_ : &output_;
  CallRunPipeline(source, destination, count, workingChannels_,
                  uint32_t(GetPackingBytesPerPixel(sourcePacking)) * 8,
                  uint32_t(GetPackingBytesPerPixel(destinationPacking)) * 8, in, list, out,
                  key_.runLength);
}

bool ZOLEngineTransform::CanOptimize() { return CanOptimizeTransform(this); }

bool ZOLEngineTransform::GetMatrixShaperXYZtoRGB(ZOLMatrixShaperXYZtoRGB* record) {
  if (sourceSpace_ != kXYZ || destinationSpace_ != kRGB) return false;
  const std::vector<ICCEngineStep*> steps = Steps(chain_.Get());
  if (steps.empty() || !IsPlainMatrix(steps[0]) || !AllSmallTables(steps, 1, steps.size()))
    return false;
  // A shift of 12 leaves 12 fraction bits: 1.0 becomes 4096, and coefficients just under 8 still
  // fit.
  if (!ReduceMatrix(static_cast<ICCStep3by4Matrix*>(steps[0]), 12, record->matrix)) return false;
  // Taken only once the shape fits, and before the kernels read curve data that a purge may have
  // dropped.
  ZOLPooledLockGuard locked(this);
  SampleOutputCurves(steps, 1, record->outputTables, nullptr);
  return true;
}

bool ZOLEngineTransform::GetMatrixShaperRGBtoXYZ(ZOLMatrixShaperRGBtoXYZ* record) {
  if (sourceSpace_ != kRGB || destinationSpace_ != kXYZ) return false;
  const std::vector<ICCEngineStep*> steps = Steps(chain_.Get());
  // Without this test, size() - 1 would wrap around for an empty chain.
  if (steps.empty()) return false;
  const size_t last = steps.size() - 1;
  if (!IsPlainMatrix(steps[last]) || !AllSmallTables(steps, 0, last)) return false;
  // A shift of 9 leaves 15 fraction bits, so a coefficient of 1.0 becomes 32768 and is refused;
  // the matrix must stay below 1.0 in size.
  if (!ReduceMatrix(static_cast<ICCStep3by4Matrix*>(steps[last]), 9, record->matrix)) return false;
  ZOLPooledLockGuard locked(this);
  SampleInputCurves(steps, last, record->curves);
  return true;
}

bool ZOLEngineTransform::GetMatrixShaperRGBtoRGB(ZOLMatrixShaperRGBtoRGB* record) {
  if (sourceSpace_ != kRGB || destinationSpace_ != kRGB) return false;
  const std::vector<ICCEngineStep*> steps = Steps(chain_.Get());
  const size_t at = OnlyMatrix(steps);
  // The first test guards the index. It also covers the empty chain, where both sides are 0.
  if (at == steps.size() || !IsPlainMatrix(steps[at])) return false;
  // A shift of 10 leaves 14 fraction bits: 1.0 becomes 16384, and values just under 2 fit.
  if (!ReduceMatrix(static_cast<ICCStep3by4Matrix*>(steps[at]), 10, record->matrix)) return false;
  ZOLPooledLockGuard locked(this);
  SampleInputCurves(steps, at, record->curves);
  SampleOutputCurves(steps, at + 1, record->outputTables, record->outputTables16);
  return true;
}

bool ZOLEngineTransform::GetMatrixShaperRGBtoRGBOverRange(
    ZOLMatrixShaperRGBtoRGBOverRange* record) {
  if (sourceSpace_ != kRGB || destinationSpace_ != kRGB || !overRange_) return false;
  const std::vector<ICCEngineStep*> steps = Steps(chain_.Get());
  // OnlyMatrix is no help here, because it gives the same answer for no matrix, which this record
  // accepts, as for an unsuitable chain.
  size_t matrixAt = steps.size();
  for (size_t i = 0; i < steps.size(); ++i) {
    if (IsSmallTable(steps[i])) continue;
    if (steps[i]->Kind() != stepkind::Matrix3by4 || matrixAt != steps.size()) return false;
    matrixAt = i;
  }
  if (steps.empty()) return false;
  ZOLPooledLockGuard locked(this);
  const size_t inputEnd = matrixAt;
  // Without a matrix all the curves count as input curves and the output side is an empty range,
  // which yields identity curves.
  const size_t outputStart = matrixAt == steps.size() ? steps.size() : matrixAt + 1;
  if (!FillOverRangeSide(steps, 0, inputEnd, record->inputTypes, record->inputParameters,
                         record->inputSamples) ||
      !FillOverRangeSide(steps, outputStart, steps.size(), record->outputTypes,
                         record->outputParameters, record->outputSamples))
    return false;
  // The fourth column carries the offsets, so unlike the fixed-point records this one takes a
  // matrix that has them. A chain without a matrix gets the identity.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      record->matrix[r][c] =
          matrixAt == steps.size()
              ? (r == c ? 1.0f : 0.0f)
              : float(static_cast<ICCStep3by4Matrix*>(steps[matrixAt])->Matrix()[r][c]);
  return true;
}

}  // namespace zol
