// 'mpet' tags into step chains: curve sets of segmented curves, matrices and float grids,
// between the conversions from and to the engine's PCS encodings.
#include <algorithm>
#include <cmath>

#include "core/globals.h"
#include "profile/profile.h"
#include "kernels/pipeline_kernels.h"
#include "transform/colour_math.h"
#include "transform/readers/reader_support.h"
#include "transform/readers/step_builders.h"
#include "transform/readers/tag_readers.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

// Turns one 'mpet' tag into a chain of engine steps. ReadMpetTagSteps builds a reader over the
// tag's byte range, and Read walks the tag's table of elements, passing each to the curve-set,
// matrix or grid method that its signature selects. An element is parsed through a stream of its
// own, so positions inside it count from its first byte. The running channel count ties the
// elements together: one must accept exactly as many channels as its predecessor produced, and the
// last must match the output space. Malformed data ends in a Throw before a chain is returned.
constexpr uint32_t kLab = FourCC("Lab ");
constexpr uint32_t kXYZ = FourCC("XYZ ");
constexpr uint32_t kParf = FourCC("parf");
constexpr uint32_t kSamf = FourCC("samf");
constexpr uint32_t kMaxElementChannels = 4;
// The element header: signature, reserved bytes, inputs and outputs.
constexpr uint64_t kElementHeader = 12;
// The domain checks of 'parf' type 1 stand in for the open ends of the outer segments.
constexpr double kOpenEnd = 10000.0;

// The isfinite test matters because floor(infinity) equals infinity and would pass as an integer.
// So 2.0 is true, while 2.4, infinity and NaN are false.
bool IsInteger(double v) { return std::isfinite(v) && v == std::floor(v); }

// One element: a stream bounded by the element's declared size (and by the tag).
struct Element {
  ZOLProfileTagStream stream;
  uint32_t inputs;
  uint32_t outputs;
  // The size as declared, not cut to the tag like the stream's bound. The matrix and grid methods
  // compare it with the exact size that their dimensions require.
  uint64_t size;
};

class MpetReader {
 public:
  MpetReader(ZOLProfile* profile, uint32_t offset, uint32_t size)
      : profile_(profile), context_(profile->Owner()), offset_(offset), size_(size) {}

  ICCEngineStep* Read(uint32_t inputSpace, uint32_t outputSpace, uint8_t outputSide,
                      uint8_t inputSide);

 private:
  ICCEngineStep* ReadCurveSet(Element& element);
  ICCStepMPECurve* ReadSegmentedCurve(Element& element, uint64_t position, uint32_t channel);
  ICCMPECurveSegment* ReadParf(ZOLProfileTagStream& stream, uint32_t index, uint32_t count,
                               const float* breakpoints);
  ICCMPECurveSegment* ReadSamf(ZOLProfileTagStream& stream, const ICCStepMPECurve* curve,
                               uint32_t index, uint32_t count);
  ICCEngineStep* ReadMatrix(Element& element);
  ICCEngineStep* ReadGrid(Element& element);

  ZOLProfile* profile_;
  ZOLGlobals* context_;
  uint32_t offset_;
  uint32_t size_;
};

ICCEngineStep* MpetReader::Read(uint32_t inputSpace, uint32_t outputSpace, uint8_t outputSide,
                                uint8_t inputSide) {
  ICCStepChain chain;
  if (outputSide) {
    // The elements see the floating-point PCS: XYZ with 1.0 = white, Lab as it is.
    if (inputSpace == kXYZ) {
      // The encoded value 32768/65535 becomes exactly 1.0 and a full 1.0 becomes about 1.99997.
      // Over-range is on so that values outside 0 to 1 keep following the line.
      for (uint32_t c = 0; c < 3; ++c)
        AppendStep(chain, MakeScaleCurveStep(context_, c, 65535.0 / 32768.0, 1));
    } else if (inputSpace == kLab) {
      AppendStep(chain, MakeLabEncodedToFloatSteps(context_, 0, 1));
    }
  }

  ZOLProfileTagStream stream(profile_, offset_, size_);
  if (stream.ReadU32() != FourCC("mpet")) Throw(kErrBPro);
  SkipBytes(stream, 4);
  const uint32_t inputs = stream.ReadU16();
  const uint32_t outputs = stream.ReadU16();
  if (inputs != RequireColorSpaceChannels(inputSpace) ||
      outputs != RequireColorSpaceChannels(outputSpace))
    Throw(kErrBPro);
  const uint32_t count = stream.ReadU32();
  // Without this check an empty tag with equal input and output counts would pass the final
  // channel test and yield no element steps.
  if (count == 0) Throw(kErrBPro);

  uint32_t channels = inputs;
  for (uint32_t i = 0; i < count; ++i) {
    // The table follows a 16-byte header and has 8 bytes per element, so the third entry (i = 2)
    // is at 32. Widening i first keeps the product from wrapping for large counts.
    stream.position = 16 + 8 * uint64_t(i);
    const uint32_t at = stream.ReadU32();
    const uint32_t declared = stream.ReadU32();
    // This must come before the subtraction below, which would wrap for an offset beyond the tag.
    if (at >= size_) Throw(kErrBPro);
    // An element at 150 in a 200-byte tag that declares 100 bytes gets a stream of 50.
    const uint64_t bounded = std::min<uint64_t>(declared, size_ - at);
    Element element{ZOLProfileTagStream(profile_, uint64_t(offset_) + at, bounded), 0, 0,
                    declared};
    const uint32_t type = element.stream.ReadU32();
    SkipBytes(element.stream, 4);
    element.inputs = element.stream.ReadU16();
    element.outputs = element.stream.ReadU16();
    if (element.inputs != channels) Throw(kErrBPro);
    if (type == FourCC("cvst"))
      AppendStep(chain, ReadCurveSet(element));
    else if (type == FourCC("matf"))
      AppendStep(chain, ReadMatrix(element));
    else if (type == FourCC("clut"))
      AppendStep(chain, ReadGrid(element));
    else
      Throw(kErrBPro);
    channels = element.outputs;
  }
  // The loop compares inputs only, so the last element's outputs are still unchecked here.
  if (channels != outputs) Throw(kErrBPro);

  if (inputSide) {
    if (outputSpace == kXYZ) {
      for (uint32_t c = 0; c < 3; ++c)
        AppendStep(chain, MakeScaleCurveStep(context_, c, 32768.0 / 65535.0, 1));
    } else if (outputSpace == kLab) {
      AppendStep(chain, MakeLabFloatToEncodedSteps(context_, 0, 1));
    }
  }
  return chain.ReleaseOwnedObject();
}

// ---- curve sets -----------------------------------------------------------------------------

ICCEngineStep* MpetReader::ReadCurveSet(Element& element) {
  if (element.inputs != element.outputs) Throw(kErrBPro);
  ICCStepChain chain;
  for (uint32_t c = 0; c < element.inputs; ++c) {
    // Reading a curve moves this same stream, so the position is set again for each channel.
    // Entries are 8 bytes after the 12-byte header: channel 2 is at 28.
    element.stream.position = kElementHeader + 8 * uint64_t(c);
    const uint32_t at = element.stream.ReadU32();
    element.stream.ReadU32();  // the curve's size: its segments say where it ends
    AppendStep(chain, ReadSegmentedCurve(element, at, c));
  }
  return chain.ReleaseOwnedObject();
}

ICCStepMPECurve* MpetReader::ReadSegmentedCurve(Element& element, uint64_t position,
                                                uint32_t channel) {
  ZOLProfileTagStream& stream = element.stream;
  SeekInTag(stream, position);
  if (stream.ReadU32() != FourCC("curf")) Throw(kErrBPro);
  SkipBytes(stream, 4);
  const uint32_t segments = stream.ReadU16();
  SkipBytes(stream, 2);
  // No segment would ask for a breakpoint count of -1.
  if (segments == 0) Throw(kErrBPro);
  // Checked before the buffer is allocated, so a large segment count in a short element costs no
  // memory. The subtraction cannot wrap because zero was refused above.
  if (uint64_t(segments - 1) * 4 > stream.Remaining()) Throw(kErrBPro);
  ZOLStepBuffer<float> breakpoints(context_);
  // There are segments - 1 breakpoints. The extra slot keeps the buffer non-empty for a curve of
  // one segment.
  breakpoints.Allocate(segments);
  for (uint32_t j = 0; j + 1 < segments; ++j) {
    breakpoints[j] = stream.ReadF32();
    // Breakpoints must rise strictly, so 0.2 followed by 0.2 is refused. The negated comparison
    // also refuses a NaN on either side.
    if (j > 0 && !(breakpoints[j] > breakpoints[j - 1])) Throw(kErrBPro);
  }
  // The curve exists before its segments are read because a sampled segment looks up its
  // predecessor in it. Each segment is therefore added before the next one is parsed.
  ZOLOwnedObject<ICCStepMPECurve> curve(
      MakeMpeCurveStep(context_, channel, segments, breakpoints.data()));
  for (uint32_t j = 0; j < segments; ++j) {
    const uint32_t type = stream.ReadU32();
    SkipBytes(stream, 4);
    ICCMPECurveSegment* segment = nullptr;
    if (type == kParf)
      segment = ReadParf(stream, j, segments, breakpoints.data());
    else if (type == kSamf)
      segment = ReadSamf(stream, curve.Get(), j, segments);
    else
      Throw(kErrBPro);
    curve->AddSegment(segment);
  }
  return curve.ReleaseOwnedObject();
}

ICCMPECurveSegment* MpetReader::ReadParf(ZOLProfileTagStream& stream, uint32_t index,
                                         uint32_t count, const float* breakpoints) {
  const uint32_t function = stream.ReadU16();
  SkipBytes(stream, 2);
  if (function > 2) Throw(kErrBPro);
  // The fifth value of type 0 stays at the zero it was initialised with.
  const uint32_t parameters = function == 0 ? 4 : 5;
  float p[5] = {};
  for (uint32_t k = 0; k < parameters; ++k) p[k] = stream.ReadF32();

  // Segment index covers (breakpoints[index - 1], breakpoints[index]]; the first one starts
  // at -infinity and the last one ends at +infinity.
  const bool hasStart = index > 0, hasEnd = index + 1 < count;
  // The 0.0 for an open side is only a filler. The tests below consult hasStart or hasEnd before
  // they rely on it.
  const double start = hasStart ? breakpoints[index - 1] : 0.0;
  const double end = hasEnd ? breakpoints[index] : 0.0;
  if (function == 0) {
    const double g = p[0], a = p[1], b = p[2];
    if (!IsInteger(g)) {
      // A fractional power of a negative base has no value.
      if (a > 0.0) {
        // A rising base is smallest at the start. With a = 1 and b = 0.5, a start of -0.5 gives 0
        // and passes, while -1 gives -0.5 and is refused. Without a start the base falls without
        // limit.
        if (!hasStart || a * start + b < 0.0) Throw(kErrBPro);
      } else if (a < 0.0) {
        // A falling base is smallest at the end: a = -1 and b = 1 pass with an end at 1 and fail
        // with one at 2.
        if (!hasEnd || a * end + b < 0.0) Throw(kErrBPro);
      } else if (b < 0.0) {
        Throw(kErrBPro);
      }
    }
    if (g < 0.0) {
      // A negative power of a base that reaches zero inside the segment is infinite there.
      if (a != 0.0) {
        // A lone segment covers every input, so a sloped base must reach zero somewhere in it.
        if (count < 2) Throw(kErrBPro);
        const double zero = -b / a;
        // The start is excluded and the end included. For a = 2 and b = -1 the zero is 0.5: a
        // segment from 0.5 to 1 passes, one from 0 to 0.5 is refused. The negated forms for the
        // outer segments also count a NaN as inside.
        const bool inside = !hasEnd     ? !(zero <= start)
                            : !hasStart ? !(zero > end)
                                        : (start < zero && zero <= end);
        if (inside) Throw(kErrBPro);
      } else if (b == 0.0) {
        Throw(kErrBPro);
      }
    }
  } else if (function == 1) {
    const double g = p[0], b = p[2], c = p[3];
    // Here the power is taken of the input itself, so a fractional exponent needs a segment that
    // starts at 0 or above.
    if (!IsInteger(g) && (!hasStart || start < 0.0)) Throw(kErrBPro);
    const double low = hasStart ? start : -kOpenEnd;
    const double high = hasEnd ? end : kOpenEnd;
    // With g = 1, b = 1 and c = 0, a first segment gives -10000 at its low end and is refused.
    if (b * std::pow(low, g) + c < 0.0 || b * std::pow(high, g) + c < 0.0) Throw(kErrBPro);
  } else {
    const double b = p[1], c = p[2], d = p[3];
    // A negative b is raised to c x + d, which must then be an integer for every input. So b = -2,
    // c = 0, d = 3 passes, but c = 0.5 does not.
    if (b < 0.0 && (c != 0.0 || !IsInteger(d))) Throw(kErrBPro);
  }
  return MakeParfSegment(context_, function, parameters, p);
}

// Produces one value more than the element stores: the computed start value, then the stored
// samples. All earlier segments must already be in the curve.
ICCMPECurveSegment* MpetReader::ReadSamf(ZOLProfileTagStream& stream,
                                         const ICCStepMPECurve* curve, uint32_t index,
                                         uint32_t count) {
  // A sampled segment lies between two breakpoints: the curve kernel reads both, and an outer
  // segment has only one.
  if (index == 0 || index + 1 >= count) Throw(kErrBPro);
  const uint64_t samples = stream.ReadU32();
  // The samples must be in the element before a buffer is made for them.
  if (samples * 4 > stream.Remaining()) Throw(kErrBPro);

  // The first value continues the curve built so far: its previous segment at this segment's
  // start. A two-segment curve of a placeholder and that segment evaluates it there, with the
  // previous segment's own breakpoints.
  const ICCMPECurveSegment* previous = curve->Segment(index - 1);
  const float* bp = curve->Breakpoints();
  const float zero[5] = {};
  // Slot 0 ends the placeholder and slot 1 ends the previous segment, which needs both if it is
  // sampled itself. For index 3 these are bp[1] and bp[2].
  const float two[2] = {index >= 2 ? bp[index - 2] : bp[index - 1], bp[index - 1]};
  const uint32_t kinds[2] = {kParf, previous->Type()};
  const uint32_t functions[2] = {0, previous->FunctionType()};
  const float* parameters[2] = {zero, previous->Parameters()};
  const uint32_t counts[2] = {0, previous->SampleCount()};
  const float* sampleData[2] = {nullptr, previous->Samples()};
  ZOLPixelOp op{};
  op.code = opcode::MPESegmentedCurve;
  ZOLMPESegmentedCurveParams& p = op.params.segmentedCurve;
  p.channel = 0;
  // At index 1 the previous segment is the curve's first and needs no placeholder. The count drops
  // to 1 and every pointer below moves on to slot 1.
  p.segmentCount = index >= 2 ? 2 : 1;
  p.breakpoints = two + (index >= 2 ? 0 : 1);
  p.kinds = kinds + (index >= 2 ? 0 : 1);
  p.formulaTypes = functions + (index >= 2 ? 0 : 1);
  p.formulaParams = parameters + (index >= 2 ? 0 : 1);
  p.sampleCounts = counts + (index >= 2 ? 0 : 1);
  p.samples = sampleData + (index >= 2 ? 0 : 1);
  ZOLFloatSampleBlock block(1, 1);
  // A segment includes its upper breakpoint, so this input is evaluated by the previous segment
  // and not by the one being read.
  block.At(0, 0) = bp[index - 1];
  CallRunProcessingOp(block.data(), 1, block.stride(), &op);

  ZOLStepBuffer<float> values(context_);
  values.Allocate(samples + 1);
  values[0] = block.At(0, 0);
  for (uint64_t k = 0; k < samples; ++k) values[k + 1] = stream.ReadF32();
  return MakeSamfSegment(context_, uint32_t(samples + 1), values.data());
}

// ---- matrices and grids ---------------------------------------------------------------------

ICCEngineStep* MpetReader::ReadMatrix(Element& element) {
  const uint64_t inputs = element.inputs, outputs = element.outputs;
  // A 3 by 3 matrix has nine coefficients and three offsets: 4 * 3 * 4 + 12 = 60 bytes. A longer
  // or shorter element is refused.
  if (element.size != (inputs + 1) * outputs * 4 + kElementHeader) Throw(kErrBPro);
  ZOLProfileTagStream& stream = element.stream;
  if (inputs == 3 && outputs == 3) {
    ICC3by4Matrix m;
    // The offsets follow all nine coefficients in the element, so column 3 is filled in a second
    // pass.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m.m[r][c] = stream.ReadF32();
    for (int r = 0; r < 3; ++r) m.m[r][3] = stream.ReadF32();
    return MakeMatrixStep(context_, m, 1);
  }
  if (inputs > kMaxElementChannels || outputs > kMaxElementChannels) Throw(kErrUPro);
  ICCQxPMatrix matrix(context_, uint32_t(outputs), uint32_t(inputs));
  for (uint64_t k = 0; k < matrix.FloatCount(); ++k) matrix.Data()[k] = stream.ReadF32();
  return MakeQxPMatrixStep(context_, matrix);
}

ICCEngineStep* MpetReader::ReadGrid(Element& element) {
  const uint32_t inputs = element.inputs, outputs = element.outputs;
  if (inputs > kMaxElementChannels || outputs > kMaxElementChannels) Throw(kErrUPro);
  ZOLProfileTagStream& stream = element.stream;
  uint8_t counts[16];
  // All sixteen count bytes are consumed whatever the number of inputs, which leaves the stream at
  // the first grid value.
  stream.Read(16, counts);
  uint32_t points[kMaxClutInputs] = {};
  // Four inputs of 255 nodes make 4228250625, and four outputs multiply that again, so the
  // products are kept in 64 bits.
  uint64_t nodes = 1;
  for (uint32_t k = 0; k < inputs; ++k) {
    // The interpolation needs two nodes on every input.
    if (counts[k] < 2) Throw(kErrBPro);
    points[k] = counts[k];
    nodes *= counts[k];
  }
  const uint64_t values = nodes * outputs;
  // The 28 is the 12-byte header plus the sixteen counts. A 17 by 17 grid with 3 outputs has 867
  // values and must declare 3496 bytes.
  if (element.size != values * 4 + 28) Throw(kErrBPro);
  // The declared size may reach past the end of the tag, so the bytes really available are checked
  // too, before the table is allocated.
  if (values * 4 > stream.Remaining()) Throw(kErrBPro);
  ZOLOwnedObject<ICCStepMDTable> step(NewStep<ICCStepMDTable>(context_, uint8_t(1)));
  step->SetLayout(opcode::CLUT, 0, 0, inputs, outputs, points);
  step->AllocateData();
  auto* grid = static_cast<float*>(step->Data());
  for (uint64_t k = 0; k < values; ++k) grid[k] = stream.ReadF32();
  return step.ReleaseOwnedObject();
}

}  // namespace

// The rendering intent has no influence on the chain. The two side flags decide whether PCS
// conversions are put before and after the elements.
ICCEngineStep* ReadMpetTagSteps(ZOLProfile* profile, uint32_t offset, uint32_t size,
                                uint32_t inputSpace, uint32_t outputSpace, uint32_t /*intent*/,
                                uint8_t outputSide, uint8_t inputSide) {
  MpetReader reader(profile, offset, size);
  return reader.Read(inputSpace, outputSpace, outputSide, inputSide);
}

}  // namespace zol
