// Every SSE2 variant against the portable kernel of its slot, on random, edge and misaligned
// buffers, under the floating-point modes a host may leave. Each slot has a rule naming the
// differences it may show; any other difference fails. Words outside the kernel's pixels must
// stay untouched.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/encoding_kernels.h"
#include "kernels/float_sample_block.h"
#include "kernels/memory_kernels.h"
#include "kernels/optimized_kernels.h"
#include "kernels/pipeline_kernels.h"
#include "kernels/sse2_kernels.h"

namespace zol::test {
namespace {

// The portable kernels reach the memory primitives through the table.
class Sse2Differential : public ::testing::Test {
 protected:
  void SetUp() override { BuildKernelTable(false); }
};

// ---- floating-point modes ------------------------------------------------------------------

struct Mode {
  const char* name;
  uint32_t csr;
  bool portableMode;  // the mode the portable kernels set for themselves
  bool towardZero;
};
// The x86 SSE control word with its six floating-point exceptions masked and rounding to nearest.
// They must stay masked, or the NaN and inexact cases would trap instead of returning results.
constexpr uint32_t kMasked = 0x1F80;
// Bit 0x8000 flushes tiny results to zero and the two bits of 0x6000 select truncation. Only the
// first entry is the mode the portable kernels use, so the rules accept rounding differences in
// the other two alone.
const Mode kModes[] = {
    {"nearest+flush", kMasked | 0x8000, true, false},
    {"nearest", kMasked, false, false},
    {"toward-zero", kMasked | 0x6000, false, true},
};

class ScopedMode {
 public:
  // Holds the mode for the life of the object and puts back the previous word when the block ends.
  // Keep the block around the kernel calls alone, so that tolerances and expected values are
  // worked out in the normal mode, unless a rule asks for the kernel's mode.
  explicit ScopedMode(const Mode& m) : saved_(_mm_getcsr()) { _mm_setcsr(m.csr); }
  ~ScopedMode() { _mm_setcsr(saved_); }

 private:
  uint32_t saved_;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Counts on both sides of steps of 2, 4 and 8 pixels, so that kernels run with no full step, with
// full steps alone, and with a scalar rest.
constexpr uint32_t kCounts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 17, 64};

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
// Two NaNs count as equal whatever their payload, but +0 and -0 do not. A slot that may change the
// sign of zero has to allow it in its rule, through BothZero.
bool SameFloat(float a, float b) { return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b)); }
bool BothZero(float a, float b) { return a == 0.0f && b == 0.0f; }

// The clamp of the vector kernels: minimum with 1, then maximum with 0, each returning the bound
// on NaN or equality, so NaN gives 1 and -0 gives +0.
float VectorClamp01(float x) {
  const float r = x < 1.0f ? x : 1.0f;
  return r > 0.0f ? r : 0.0f;
}

// A float rounded to an integer the way the processor's conversion does in mode m.
int64_t RoundByMode(double v, const Mode& m) {
  if (m.towardZero) return int64_t(std::trunc(v));
  const double f = std::floor(v);
  const double r = v - f;
  if (r > 0.5) return int64_t(f) + 1;
  if (r < 0.5) return int64_t(f);
  return (int64_t(f) % 2 == 0) ? int64_t(f) : int64_t(f) + 1;
}

// A working sample: mostly 0..1 with margins, sometimes an edge value.
float Sample(std::mt19937& rng, const std::vector<float>& edges) {
  // About one value in six comes from the edge list; the others reach a quarter beyond 0..1 on
  // both sides, so both clamp bounds are met often.
  if (rng() % 6 == 0) return edges[rng() % edges.size()];
  return std::uniform_real_distribution<float>(-0.25f, 1.25f)(rng);
}

// ---- processing operations and table interpolation ----------------------------------------

struct ProcContext {
  const Mode* mode;
  const void* params;
  uint32_t count, stride, pixel, channel;
  // The kernels work in place, so rules that ask about the input need this unchanged copy.
  const float* input;  // the pixel before the kernel ran
  float portable, sse2;
  bool inVectorStep;   // the pixel belongs to a full step of the variant's work unit
};

using ProcRule = std::function<bool(const ProcContext&)>;

struct ProcSlot {
  int slot;
  const char* name;
  ProcessingKernelFn* portable;
  ProcessingKernelFn* sse2;
  bool holdsMode;       // the variant sets the portable kernel's mode itself
  // Sets where the full vector steps end: with a unit of 4 and a count of 7, pixels 0 to 3 are in
  // a vector step and 4 to 6 in the rest.
  uint32_t unit;        // pixels per main-loop step
  ProcRule allowed;     // differences the slot may show (beyond bit-equality)
  // Writes a complete parameter block as raw bytes. Pointers inside the block must refer to
  // storage that outlives the kernel calls.
  std::function<void(std::mt19937&, std::vector<uint8_t>&)> makeParams;
  std::vector<float> edges;
  std::vector<uint32_t> strides;
};

bool PixelHasNaN(const ProcContext& c, uint32_t channels = 4) {
  for (uint32_t k = 0; k < channels; ++k)
    if (std::isnan(c.input[k])) return true;
  return false;
}

// NaN -> 1: a NaN in the pixel gives the upper bound where the portable kernel gives the lower
// bound (or lets the NaN through unclamped).
bool NaNToUpper(const ProcContext& c) {
  // The whole pixel is searched, not just the differing channel, because a matrix spreads a NaN
  // from one input into the other outputs.
  return PixelHasNaN(c) && (c.portable == 0.0f || std::isnan(c.portable)) && c.sse2 == 1.0f;
}

// The fourth word of a pixel stored whole: 0 for finite channels, the clamp or NaN otherwise.
bool FourthWordWritten(const ProcContext& c) {
  if (c.channel != 3) return false;
  if (Bits(c.sse2) == 0) return true;
  // Only the three colour channels excuse a nonzero result. A NaN that was already in the fourth
  // word does not count, since that word is being overwritten.
  return PixelHasNaN(c, 3) || std::isinf(c.input[0]) || std::isinf(c.input[1]) ||
         std::isinf(c.input[2]);
}

// Sums grouped differently: a few units in the last place of the largest term.
bool Regrouped(const ProcContext& c, bool offsets) {
  if (c.channel > 2 || std::isnan(c.portable) || std::isnan(c.sse2)) return false;
  // The flag selects the cast, which nothing checks, so it must agree with the parameter type of
  // the slot.
  const auto* m = offsets ? static_cast<const ZOLMatrixOffsetParams*>(c.params)->matrix
                          : static_cast<const ZOLMatrixParams*>(c.params)->matrix;
  double mag = offsets ? std::fabs(static_cast<const ZOLMatrixOffsetParams*>(c.params)->offsets[c.channel]) : 0;
  // The bound uses the sum of the terms' magnitudes and not the result: when terms cancel, the
  // result can be tiny while the rounding error keeps the size of the terms. With magnitudes
  // adding up to 2, about 4.8e-7 is allowed.
  for (int k = 0; k < 3; ++k) mag += std::fabs(double(m[c.channel * 3 + k]) * c.input[k]);
  return std::fabs(double(c.portable) - c.sse2) <= 4 * mag * std::ldexp(1.0, -24);
}

// The caller's mode: rounding other than the portable kernel's may change the last bits; the
// table kernels round values of up to 65535 (more when extrapolating) before their final scale.
bool CallerRounding(const ProcContext& c, int bits = 20) {
  // In the portable kernels' own mode nothing is forgiven here, so a slot that relies on this rule
  // must still match bit for bit there.
  if (c.mode->portableMode || std::isnan(c.portable) || std::isnan(c.sse2)) return false;
  // The tolerance is absolute up to magnitude 1 and relative above it: 20 bits allow about 1e-6
  // and 17 bits about 8e-6.
  const double tol = std::ldexp(1.0, -bits) * std::max(1.0, std::fabs(double(c.portable)));
  return std::fabs(double(c.portable) - c.sse2) <= tol;
}

std::vector<uint8_t> MatrixParams(std::mt19937& rng, bool offsets) {
  std::uniform_real_distribution<float> coef(-0.5f, 1.5f);
  if (offsets) {
    // A byte vector lets slots with different parameter structs share one function type. Its
    // memory starts zeroed, so fields not set here are 0.
    std::vector<uint8_t> bytes(sizeof(ZOLMatrixOffsetParams));
    auto* p = reinterpret_cast<ZOLMatrixOffsetParams*>(bytes.data());
    for (float& v : p->matrix) v = coef(rng);
    for (float& v : p->offsets) v = coef(rng) * 0.2f;
    return bytes;
  }
  std::vector<uint8_t> bytes(sizeof(ZOLMatrixParams));
  auto* p = reinterpret_cast<ZOLMatrixParams*>(bytes.data());
  for (float& v : p->matrix) v = coef(rng);
  return bytes;
}

std::vector<uint8_t> VectorParams(std::mt19937& rng) {
  std::vector<uint8_t> bytes(sizeof(ZOLVector3Params));
  auto* p = reinterpret_cast<ZOLVector3Params*>(bytes.data());
  for (float& v : p->v) v = std::uniform_real_distribution<float>(0.0f, 1.5f)(rng);
  return bytes;
}

// Curve parameter blocks hold pointers into storage kept alive for the whole test.
struct CurveStorage {
  std::vector<float> table, curve, extension;
};
CurveStorage& Curves() {
  static CurveStorage s = [] {
    CurveStorage c;
    // Room for entries 0 to 2048 plus one guard on each side. Entry i is stored at i + 1 and the
    // guards repeat the end values, which is why the parameter block gets data() + 1 and a read at
    // -1 or 2049 still lands in the vector.
    c.table.resize(2051);
    for (int i = 0; i <= 2048; ++i) c.table[size_t(i) + 1] = float(std::pow(i / 2048.0, 1 / 2.2));
    c.table[0] = c.table[1];
    c.table[2050] = c.table[2049];
    c.curve = {2.2f, 1, 0, 0, 0, 0, 0, 0};
    // The fields are exponent, slope over 0..1, offset and added constant, as PowerValue uses
    // them.
    c.extension = {2.4f, 1.0f / 1.055f, 0.055f / 1.055f, 0.0f};
    return c;
  }();
  return s;
}

std::function<void(std::mt19937&, std::vector<uint8_t>&)> CurveParams(float gamma, uint32_t threshold) {
  return [gamma, threshold](std::mt19937& rng, std::vector<uint8_t>& bytes) {
    bytes.assign(sizeof(ZOLCurve2049Params), 0);
    auto* p = reinterpret_cast<ZOLCurve2049Params*>(bytes.data());
    CurveStorage& s = Curves();
    // The curve array is shared by the blocks made here, so the latest gamma applies to earlier
    // ones too. This works because the test makes a block and runs both kernels on it before it
    // makes the next.
    s.curve[0] = gamma;
    p->channel = rng() % 3;
    p->table = s.table.data() + 1;
    p->curve = s.curve.data();
    // Given in table positions, from 0 to 2048, not in sample values.
    p->threshold = threshold;
    p->extension = s.extension.data();
  };
}

struct ClutStorage {
  std::vector<uint16_t> grid;
};

std::function<void(std::mt19937&, std::vector<uint8_t>&)> ClutParams(uint32_t inputs,
                                                                     std::vector<uint32_t> outs) {
  return [inputs, outs](std::mt19937& rng, std::vector<uint8_t>& bytes) {
    // When the outer vector grows, the inner vectors are moved and keep their buffers, so grid
    // pointers handed out earlier stay valid. The grids stay allocated until the program ends.
    static std::vector<std::vector<uint16_t>> grids;  // alive for the whole test
    bytes.assign(sizeof(ZOLClutParams), 0);
    auto* p = reinterpret_cast<ZOLClutParams*>(bytes.data());
    p->inputs = inputs;
    // One output count is drawn per block. Callers must pair the counts with strides that hold
    // them: lists with five or more outputs are used at stride 8, since at stride 4 the results
    // would run into the next pixel.
    p->outputs = outs[rng() % outs.size()];
    size_t nodes = 1;
    for (uint32_t k = 0; k < inputs; ++k) {
      // Between 2 and 9 points per input, drawn separately, so a kernel that swapped the steps of
      // two inputs would read other nodes. Two points is the smallest grid that has a cell to
      // interpolate in.
      p->gridPoints[k] = 2 + rng() % 8;
      nodes *= p->gridPoints[k];
    }
    // Exactly the grid's values, no spare bytes: a read past the last value is an error that
    // the sanitizers report.
    grids.emplace_back(nodes * p->outputs);
    for (auto& v : grids.back()) v = uint16_t(rng());
    p->grid = grids.back().data();
  };
}

// The power branch value of a sample for the curve with threshold.
float PowerValue(float x) {
  const CurveStorage& s = Curves();
  // The grouping and the use of float matter, because the result is compared bit for bit with the
  // kernel's. The slope is scaled first, so that it can be applied to the table position instead
  // of x.
  const float a = s.extension[1] * (1.0f / 2048.0f);
  const float sv = std::fabs(x) * 2048.0f;
  const float r = std::pow(sv * a + s.extension[2], s.extension[0]) + s.extension[3];
  // Negative inputs are mirrored about the first table entry, which is at index 1 because of the
  // guard.
  return x >= 0.0f ? r : 2.0f * s.table[1] - r;
}

constexpr uint32_t kThreshold = 100;
// 100/2048 is exact in a float, so multiplying by 2048 gives back exactly 100. As an edge value it
// tests the one point where the two kernels may choose different branches.
const float kAtThreshold = float(kThreshold) / 2048.0f;

std::vector<ProcSlot> ProcSlots() {
  using namespace portable;
  using namespace sse2;
  // Both zeros, the bounds, values outside them, NaN, and 1e-40, which lies below the smallest
  // normal float and so meets the flushing mode.
  const std::vector<float> common = {0.0f, 1.0f, -0.0f, kNaN, 1.7f, -0.1f, 1e-40f, 0.5f, 2.0f};
  auto none = [](const ProcContext&) { return false; };
  // Each slot needs the parameter struct its kernels read. A rule that calls Regrouped with true
  // belongs with this maker, since it casts the bytes to the struct with offsets.
  auto matrixOffsets = [](std::mt19937& r, std::vector<uint8_t>& b) { b = MatrixParams(r, true); };
  auto matrixPlain = [](std::mt19937& r, std::vector<uint8_t>& b) { b = MatrixParams(r, false); };
  auto vector3 = [](std::mt19937& r, std::vector<uint8_t>& b) { b = VectorParams(r); };
  auto noParams = [](std::mt19937&, std::vector<uint8_t>& b) { b.assign(sizeof(ZOLPixelOp), 0); };
  // The table kernels work on values up to 65535 before the final scale, so they get the wider
  // bound of 2^-17 in place of the usual 2^-20.
  auto tableRounding = [](const ProcContext& c) { return CallerRounding(c, 17); };
  // At stride 4 the stored vector covers the pixel's fourth float. At stride 8 these slots get no
  // such allowance, and channel 3 must equal the portable result.
  auto fourthAtStride4 = [](const ProcContext& c) { return c.stride == 4 && FourthWordWritten(c); };
  // Slots marked as setting their own mode have no CallerRounding in their rule, so they must
  // agree in all three modes. Slot 12 appears three times, with gamma 2.2 inside the table's
  // range, 0.3 outside it, and 1 as a special value. Slots 19 and 20, like 24 and 25, run the same
  // kernels with other output counts.
  return {
      {3, "OpMatrixOffset", OpMatrixOffset, OpMatrixOffsetSSE2, true, 2,
       [=](const ProcContext& c) { return Regrouped(c, true) || fourthAtStride4(c); },
       matrixOffsets, common, {4, 8}},
      {4, "OpMatrixOffsetClamp", OpMatrixOffsetClamp, OpMatrixOffsetClampSSE2, true, 2,
       [=](const ProcContext& c) { return Regrouped(c, true) || NaNToUpper(c) || fourthAtStride4(c); },
       matrixOffsets, common, {4, 8}},
      {5, "OpMatrixClamp", OpMatrixClamp, OpMatrixClampSSE2, true, 2,
       [=](const ProcContext& c) { return NaNToUpper(c) || fourthAtStride4(c); }, matrixPlain,
       common, {4, 8}},
      {6, "OpScaleClamp", OpScaleClamp, OpScaleClampSSE2, true, 1, NaNToUpper, vector3, common,
       {4, 8}},
      {7, "OpGrayTo3", OpGrayTo3, OpGrayTo3SSE2, false, 1,
       [](const ProcContext& c) { return NaNToUpper(c) || CallerRounding(c); }, vector3, common,
       {4, 8}},
      {8, "OpWeightedGray", OpWeightedGray, OpWeightedGraySSE2, false, 1,
       [](const ProcContext& c) { return NaNToUpper(c) || CallerRounding(c); }, vector3, common,
       {4, 8}},
      {9, "OpLabFromF", OpLabFromF, OpLabFromFSSE2, false, 2,
       [](const ProcContext& c) {
         // The portable kernel lets L go negative, while the variant stops at +0. The test on the
         // bits rejects -0.
         if (c.channel == 0 && c.portable <= 0.0f && Bits(c.sse2) == 0) return true;  // L >= +0
         if (c.inVectorStep && FourthWordWritten(c)) return true;
         return NaNToUpper(c) || CallerRounding(c);
       },
       noParams, common, {4, 8}},
      {10, "OpFFromLab", OpFFromLab, OpFFromLabSSE2, false, 1,
       [](const ProcContext& c) {
         if (c.channel == 1 && Bits(c.sse2) == Bits(VectorClamp01(c.portable)))
           return true;  // channel 1 clamped
         // The unit is one pixel here, so no pixel falls to a scalar rest and the fourth word is
         // accepted without asking for a vector step.
         if (FourthWordWritten(c)) return true;
         return NaNToUpper(c) || CallerRounding(c);
       },
       noParams, common, {4, 8}},
      {11, "OpCurve2049", OpCurve2049, OpCurve2049SSE2, true, 4,
       [](const ProcContext& c) { return std::isnan(c.input[c.channel]) && c.sse2 == 1.0f && c.portable == 0.0f; },
       CurveParams(2.2f, 0), common, {4, 8}},
      {12, "OpGammaCurve", OpGammaCurve, OpGammaCurveSSE2, true, 4,
       [](const ProcContext& c) { return BothZero(c.portable, c.sse2); }, CurveParams(2.2f, 0),
       common, {4, 8}},
      {12, "OpGammaCurve/power", OpGammaCurve, OpGammaCurveSSE2, true, 4,
       [](const ProcContext& c) { return BothZero(c.portable, c.sse2); }, CurveParams(0.3f, 0),
       common, {4}},
      {12, "OpGammaCurve/unit", OpGammaCurve, OpGammaCurveSSE2, true, 4,
       [](const ProcContext& c) { return BothZero(c.portable, c.sse2); }, CurveParams(1.0f, 0),
       {0.5f, 1.5f, -1.5f, -0.0f, 0.0f, 1.0f, kNaN}, {4}},
      {13, "OpSignedSqrt", OpSignedSqrt, OpSignedSqrtSSE2, true, 4,
       [](const ProcContext& c) { return BothZero(c.portable, c.sse2); }, CurveParams(1.0f, 0),
       common, {4, 8}},
      {16, "OpCurve2049Power", OpCurve2049Power, OpCurve2049PowerSSE2, true, 4,
       [](const ProcContext& c) {
         const float x = c.input[c.channel];
         // The portable kernel still reads the table at the threshold, while a vector step may
         // already use the power there. The accepted value is exactly the power result, not
         // something close to it.
         return c.inVectorStep && std::fabs(x) == kAtThreshold && SameFloat(c.sse2, PowerValue(x));
       },
       CurveParams(1.0f, kThreshold), {kAtThreshold, -kAtThreshold, 0.0f, 1.0f, kNaN, 1.5f, -0.3f},
       {4, 8}},
      {19, "ClutTrilinear", ClutTrilinear, ClutTrilinearSSE2, false, 1, tableRounding,
       ClutParams(3, {1, 2, 5, 6, 7}), {0.0f, 1.0f, 1.2f, -0.1f, 0.5f}, {8}},
      {20, "ClutTrilinear3", ClutTrilinear, ClutTrilinearSSE2, false, 1, tableRounding,
       ClutParams(3, {3}), {0.0f, 1.0f, 1.2f, -0.1f, 0.5f}, {4, 8}},
      {21, "ClutTrilinear4", ClutTrilinear4, ClutTrilinear4SSE2, false, 1, tableRounding,
       ClutParams(3, {4}), {0.0f, 1.0f, 1.2f, -0.1f, 0.5f}, {4, 8}},
      {24, "ClutQuadrilinear", ClutQuadrilinear, ClutQuadrilinearSSE2, true, 1, none,
       ClutParams(4, {1, 2, 4, 5, 6}), {0.0f, 1.0f, 1.2f, -0.1f, 0.5f}, {8}},
      {25, "ClutQuadrilinear3", ClutQuadrilinear, ClutQuadrilinearSSE2, true, 1, none,
       ClutParams(4, {3}), {0.0f, 1.0f, 1.2f, -0.1f, 0.5f}, {4, 8}},
  };
}

TEST_F(Sse2Differential, ProcessingOpsDifferOnlyAsTheirSlotAllows) {
  std::mt19937 rng(11);
  for (const ProcSlot& s : ProcSlots()) {
    for (const Mode& mode : kModes) {
      for (uint32_t stride : s.strides) {
        for (uint32_t count : kCounts) {
          for (uint32_t offset : {0u, 1u}) {  // one float off the 16-byte boundary
            std::vector<uint8_t> params;
            s.makeParams(rng, params);
            // Two further pixels follow the counted ones. They hold samples as well and must come
            // back unchanged.
            const uint32_t total = (count + 2) * stride;
            std::vector<float> in(total + 8);
            // Moves to the next 16-byte boundary and then by the chosen offset: an address ending
            // in 8 moves 8 bytes, or 2 floats. At most 3 + 1 floats are skipped, which the 8 spare
            // ones cover.
            float* base = in.data() + ((16 - (reinterpret_cast<uintptr_t>(in.data()) & 15)) & 15) / 4 + offset;
            for (uint32_t i = 0; i < total; ++i) base[i] = Sample(rng, s.edges);
            std::vector<float> p(base, base + total), v(base, base + total);
            std::vector<float> pa(total + 8), va(total + 8);
            float* pb = pa.data() + (base - in.data());
            float* vb = va.data() + (base - in.data());
            std::memcpy(pb, base, total * 4);
            std::memcpy(vb, base, total * 4);
            {
              ScopedMode m(mode);
              s.portable(pb, count, stride, params.data());
              s.sse2(vb, count, stride, params.data());
            }
            // Rounds down to whole steps: 17 pixels at 4 per step give 16, and pixel 16 is left to
            // the scalar rest.
            const uint32_t vectorPixels = count - count % s.unit;
            for (uint32_t px = 0; px < count + 2; ++px) {
              // Runs over the whole stride and not just the operation's channels, so floats
              // between pixels that should stay untouched are checked too.
              for (uint32_t ch = 0; ch < stride; ++ch) {
                const size_t i = size_t(px) * stride + ch;
                if (px >= count) {
                  ASSERT_EQ(Bits(pb[i]), Bits(base[i])) << s.name << " portable wrote past the count";
                  ASSERT_EQ(Bits(vb[i]), Bits(base[i])) << s.name << " wrote past the count, pixel " << px;
                  continue;
                }
                // Equal floats never reach a rule, so a rule has to describe real differences and
                // nothing else.
                if (SameFloat(pb[i], vb[i])) continue;
                // The input pointer goes to base, which neither kernel has touched, because both
                // work on copies.
                ProcContext c{&mode, params.data(), count, stride, px, ch, base + size_t(px) * stride,
                              pb[i], vb[i], px < vectorPixels};
                if (s.allowed(c)) continue;
                std::ostringstream in4;
                for (uint32_t k = 0; k < 4; ++k) in4 << base[size_t(px) * stride + k] << " ";
                FAIL() << s.name << " mode " << mode.name << " stride " << stride << " count "
                       << count << " offset " << offset << " pixel " << px << " channel " << ch
                       << ": portable " << pb[i] << " sse2 " << vb[i] << " input " << in4.str();
              }
            }
          }
        }
      }
    }
  }
}

// ---- input operations --------------------------------------------------------------------

struct InSlot {
  int slot;
  const char* name;
  InputOpFn* portable;
  InputOpFn* sse2;
  bool exactInAnyMode;  // the conversion is exact, so the caller's rounding cannot show
};

// The kept count as the runner settles it: a kernel that did not compress leaves 0.
uint32_t SettleKept(ZOLStripBuffers& strip, uint32_t count, uint8_t runFlag) {
  if (strip.kept == 0)
    strip.kept = runFlag ? portable::CompressRuns(strip.samples->data(), strip.runs, count,
                                                  strip.samples->stride())
                         : count;
  return strip.kept;
}

TEST_F(Sse2Differential, InputOpsDifferOnlyAsTheirSlotAllows) {
  using namespace portable;
  using namespace sse2;
  // The kIn15Bit tables are indexed by channels minus one, so entries 0 and 2 are the one- and
  // three-channel kernels.
  const InSlot slots[] = {
      {48, "OpIn15Bit1", kIn15Bit[0], OpIn15Bit1SSE2, true},
      {50, "OpIn15Bit3", kIn15Bit[2], OpIn15Bit3SSE2, true},
      {52, "OpIn15BitInverted4", OpIn15BitInverted4, OpIn15BitInverted4SSE2, true},
      {64, "OpIn16BitPadded3", OpIn16BitPadded3, OpIn16BitPadded3SSE2, false},
  };
  std::mt19937 rng(12);
  // A mark that no conversion here can produce, since unpacked samples lie in 0..1. It shows which
  // floats a kernel left alone.
  const float kStale = 7.0f;
  for (const InSlot& s : slots) {
    for (const Mode& mode : kModes) {
      // Three channels give stride 4, where runs are formed; six give a wider stride, where the
      // strip stays uncompressed even with the flag set.
      for (uint32_t channels : {3u, 6u}) {
        for (uint32_t count : {0u, 1u, 2u, 3u, 5u, 8u, 9u, 64u, 200u}) {
          for (uint8_t runFlag : {0, 1}) {
            for (uint32_t offset : {0u, 1u, 2u}) {
              std::vector<uint8_t> src(size_t(count) * 8 + 8);
              uint8_t* sp = src.data() + offset;
              for (uint32_t p = 0; p < count; ++p) {
                uint16_t w[4];
                // Two pixels in three repeat the one before, so runs of varied length appear at
                // changing positions within the vector steps.
                const bool repeat = p > 0 && rng() % 3 != 0;
                if (repeat) {
                  std::memcpy(w, sp + 8 * (p - 1), 8);
                  if (rng() % 4 == 0) w[0] = uint16_t(rng());  // pad differs, channels equal
                } else {
                  // One word in five is above 32768, the full scale of 15-bit samples, so the
                  // limit on the input is tested as well.
                  for (auto& x : w) x = rng() % 5 == 0 ? uint16_t(32768 + rng() % 32768) : uint16_t(rng() % 32769);
                }
                std::memcpy(sp + 8 * p, w, 8);
              }
              ZOLFloatSampleBlock pBlock(channels, int32_t(count)), vBlock(channels, int32_t(count));
              const uint32_t stride = pBlock.stride();
              // A count beyond the block's capacity is skipped, because a strip has to fit its
              // block.
              const uint32_t room = uint32_t(pBlock.capacity() == 0 ? 0 : pBlock.capacity());
              if (count > room) continue;
              const size_t floats = size_t(count + 1) * stride;
              // Both blocks start out identical, so a float that neither kernel writes compares
              // equal.
              for (size_t i = 0; i < floats; ++i) pBlock.data()[i] = vBlock.data()[i] = kStale;
              uint8_t pRuns[256] = {}, vRuns[256] = {};
              ZOLStripBuffers pStrip{&pBlock, pRuns, 0}, vStrip{&vBlock, vRuns, 0};
              {
                ScopedMode m(mode);
                s.portable(sp, &pStrip, count, stride, runFlag);
                s.sse2(sp, &vStrip, count, stride, runFlag);
              }
              const uint32_t pKept = SettleKept(pStrip, count, runFlag);
              const uint32_t vKept = SettleKept(vStrip, count, runFlag);
              const std::string where = std::string(s.name) + " mode " + mode.name + " stride " +
                                        std::to_string(stride) + " count " + std::to_string(count) +
                                        " runs " + std::to_string(runFlag) + " offset " +
                                        std::to_string(offset);
              ASSERT_EQ(pKept, vKept) << where;
              // Run bytes have a meaning only where runs are formed, that is with the flag set and
              // at stride 4.
              for (uint32_t i = 0; i < pKept && (runFlag && stride == 4); ++i)
                ASSERT_EQ(pRuns[i], vRuns[i]) << where << " run byte " << i;
              for (uint32_t px = 0; px <= count; ++px) {
                // After compression the rows from the kept count onwards are leftovers, which the
                // kernels may leave in different states. The row just past the count is still
                // checked.
                if (px >= pKept && px < count) continue;  // stale rows of a compressed strip
                for (uint32_t ch = 0; ch < stride; ++ch) {
                  const float a = pBlock.At(px, ch), b = vBlock.At(px, ch);
                  if (px == count) {
                    ASSERT_EQ(Bits(b), Bits(kStale)) << where << " wrote past the count";
                    continue;
                  }
                  if (SameFloat(a, b)) continue;
                  // Slot 50 at strides above 4 leaves the words beyond the fourth.
                  if (s.slot == 50 && stride > 4 && ch >= 4 && a == 0.0f && b == kStale) continue;
                  // Dividing by 65535 rounds, so a variant running in the caller's mode may differ
                  // by up to 2^-23, about 1.2e-7. Conversions that divide by 32768 are exact and
                  // get no such room.
                  if (!s.exactInAnyMode && !mode.portableMode &&
                      std::fabs(double(a) - b) <= std::ldexp(1.0, -23))
                    continue;  // the caller's rounding of v / 65535
                  FAIL() << where << " pixel " << px << " channel " << ch << ": portable " << a
                         << " sse2 " << b;
                }
              }
            }
          }
        }
      }
    }
  }
}

// ---- output operations -------------------------------------------------------------------

struct OutSlot {
  int slot;
  const char* name;
  OutputOpFn* portable;
  OutputOpFn* sse2;
  // Together with the next field this maps a destination word to a channel: with 4 words and a
  // first channel word of 1, word 9 is in pixel 2, word 1, and so channel 0.
  uint32_t wordsPerPixel;
  uint32_t firstChannelWord;  // word 0 or 1 holds channel 0
  uint32_t nanWord;           // what a NaN gives in the variant
  uint32_t unit;              // pixels per step where the NaN rule holds (0: everywhere)
  // Such a kernel writes the repeated pixels itself, so it can be given a compressed strip; the
  // others are tested with full strips only.
  bool expands;               // run expansion
  bool holdsMode;
};

TEST_F(Sse2Differential, OutputOpsDifferOnlyAsTheirSlotAllows) {
  using namespace portable;
  using namespace sse2;
  // A NaN is clamped to 1 in the variants, which gives the full scale of 32768 or 65535, and 0
  // where the output is inverted. In slot 76 this holds for whole steps of eight pixels; the rest
  // must match the portable kernel.
  const OutSlot slots[] = {
      {76, "OpOut15Bit1", kOut15Bit[0], OpOut15Bit1SSE2, 1, 0, 32768, 8, false, true},
      {78, "OpOut15Bit3", kOut15Bit[2], OpOut15Bit3SSE2, 4, 1, 32768, 0, true, true},
      {80, "OpOut15BitInverted4", OpOut15BitInverted4, OpOut15BitInverted4SSE2, 4, 0, 0, 0, false, false},
      {92, "OpOut16BitPadded3", OpOut16BitPadded3, OpOut16BitPadded3SSE2, 4, 1, 65535, 0, true, false},
  };
  // The last two values scale to about 0.5 and 1.5, halfway between two codes, where rounding half
  // up and half to even part ways.
  const std::vector<float> edges = {0.0f, 1.0f, -0.0f, kNaN, 1.7f, -0.1f, 0.5f,
                                    0.5f / 32768.0f, 1.5f / 65535.0f};
  std::mt19937 rng(13);
  for (const OutSlot& s : slots) {
    for (const Mode& mode : kModes) {
      for (uint32_t channels : {4u, 8u}) {
        for (uint32_t count : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 16u, 17u, 64u, 200u}) {
          for (bool compressed : {false, true}) {
            if (compressed && !s.expands) continue;
            // Offsets in bytes: 3 puts the 16-bit words on odd addresses, so neither kernel may
            // assume aligned words.
            for (uint32_t offset : {0u, 2u, 3u}) {
              ZOLFloatSampleBlock block(channels, int32_t(count));
              const uint32_t stride = block.stride();
              if (count > uint32_t(block.capacity())) continue;
              uint8_t runs[256] = {};
              // Needed later to find the sample behind a destination word once runs have been
              // expanded.
              std::vector<uint32_t> sourceOf(count);  // kept pixel of each destination pixel
              uint32_t kept = count;
              if (compressed && count > 0) {
                kept = 0;
                for (uint32_t p = 0; p < count; ++kept) {
                  // The number of further copies is limited to the pixels still missing, so the
                  // runs add up to exactly count: with count 5 and p = 2 it is at most 2. Three
                  // runs in four have length one.
                  const uint32_t r = std::min<uint32_t>(count - p - 1, rng() % 4 == 0 ? rng() % 40 : 0);
                  runs[kept] = uint8_t(r);
                  for (uint32_t k = 0; k <= r; ++k) sourceOf[p++] = kept;
                }
              } else {
                for (uint32_t p = 0; p < count; ++p) sourceOf[p] = p;
              }
              for (uint32_t p = 0; p < kept; ++p)
                for (uint32_t ch = 0; ch < stride; ++ch) block.At(p, ch) = Sample(rng, edges);
              ZOLStripBuffers strip{&block, runs, kept};
              // One pixel more than the count, which keeps its fill bytes and shows a write past
              // the end.
              const size_t words = size_t(count + 1) * s.wordsPerPixel;
              std::vector<uint8_t> pd(words * 2 + 4, 0xA5), vd(words * 2 + 4, 0xA5);
              {
                ScopedMode m(mode);
                s.portable(pd.data() + offset, &strip, count, stride, nullptr);
                s.sse2(vd.data() + offset, &strip, count, stride, nullptr);
              }
              const uint32_t vectorPixels = s.unit ? count - count % s.unit : count;
              for (size_t w = 0; w < words; ++w) {
                uint16_t a, b;
                std::memcpy(&a, pd.data() + offset + 2 * w, 2);
                std::memcpy(&b, vd.data() + offset + 2 * w, 2);
                const uint32_t px = uint32_t(w / s.wordsPerPixel);
                const std::string where = std::string(s.name) + " mode " + mode.name + " stride " +
                                          std::to_string(stride) + " count " + std::to_string(count) +
                                          " offset " + std::to_string(offset) + " word " +
                                          std::to_string(w);
                if (px >= count) {
                  ASSERT_EQ(b, 0xA5A5) << where << " written past the count";
                  continue;
                }
                if (a == b) continue;
                const uint32_t wordInPixel = uint32_t(w % s.wordsPerPixel);
                // Words before the first channel are padding, and no difference is accepted in
                // them.
                if (wordInPixel >= s.firstChannelWord) {
                  const float x = block.At(sourceOf[px], wordInPixel - s.firstChannelWord);
                  // The NaN is looked up in the kept pixel that this destination pixel came from,
                  // so the rule also holds inside expanded runs.
                  if (std::isnan(x) && b == s.nanWord && px < vectorPixels) continue;
                  // One code either way is accepted when the variant rounds in the caller's mode
                  // and that mode is not the portable one.
                  if (!s.holdsMode && !mode.portableMode && std::abs(int(a) - int(b)) <= 1) continue;
                }
                FAIL() << where << ": portable " << a << " sse2 " << b;
              }
            }
          }
        }
      }
    }
  }
}

// ---- run-length form -----------------------------------------------------------------------

TEST_F(Sse2Differential, RunLengthKernelsMatchThePortableOnes) {
  std::mt19937 rng(14);
  // The two zeros are equal as numbers but not as bits, and NaN is the reverse. If the two kernels
  // compared pixels differently, their kept counts would differ on these values.
  const float values[] = {0.0f, -0.0f, 1.0f, kNaN, 0.25f};
  for (uint32_t count : {0u, 1u, 2u, 3u, 5u, 9u, 64u, 256u, 600u}) {
    for (uint32_t offset : {0u, 1u}) {
      // Pattern 0 repeats pixels only by chance, pattern 1 repeats about three in four, and
      // pattern 2 makes one run of the whole strip.
      for (int pattern = 0; pattern < 3; ++pattern) {
        std::vector<float> storage(size_t(count + 2) * 4 + 8);
        float* data = storage.data() + offset;
        for (uint32_t p = 0; p < count; ++p) {
          const bool repeat = p > 0 && (pattern == 2 || (pattern == 1 && rng() % 4 != 0));
          for (int k = 0; k < 4; ++k)
            data[p * 4 + k] = repeat ? data[(p - 1) * 4 + k] : values[rng() % 5];
        }
        std::vector<float> a(data, data + size_t(count + 2) * 4), b = a;
        // One spare byte keeps the vectors non-empty for a count of 0.
        std::vector<uint8_t> ra(count + 1), rb(count + 1);
        const uint32_t ka = portable::CompressRuns(a.data(), ra.data(), count, 4);
        std::vector<float> bs(storage.size());
        // The variant works at the same float offset as the source, so it also runs on data off
        // the 16-byte boundary.
        float* bd = bs.data() + offset;
        std::memcpy(bd, data, size_t(count + 2) * 16);
        const uint32_t kb = sse2::CompressRunsSSE2(bd, rb.data(), count, 4);
        ASSERT_EQ(ka, kb) << "count " << count << " pattern " << pattern;
        // Compares the whole buffer, so the rows after the kept ones and the two extra pixels must
        // agree bit for bit as well.
        ASSERT_EQ(0, std::memcmp(a.data(), bd, size_t(count + 2) * 16)) << "count " << count;
        // For a single pixel the kernels need not write a run byte, so none is compared below a
        // count of 2.
        for (uint32_t i = 0; i < ka && count >= 2; ++i) ASSERT_EQ(ra[i], rb[i]) << "run byte " << i;
        // Expansion of the compressed strip gives back the same pixels.
        portable::ExpandRuns(a.data(), ra.data(), ka, count, 4);
        sse2::ExpandRunsSSE2(bd, rb.data(), kb, count, 4);
        ASSERT_EQ(0, std::memcmp(a.data(), bd, size_t(count + 2) * 16)) << "expanded, count " << count;
      }
    }
  }
  // At strides other than 4 nothing is compressed.
  float wide[16] = {};
  uint8_t runs[2];
  EXPECT_EQ(sse2::CompressRunsSSE2(wide, runs, 2, 8), 2u);
}

TEST_F(Sse2Differential, RunCounterIsCutAt255WhateverTheStripLength) {
  std::vector<float> data(600 * 4, 0.5f);
  std::vector<uint8_t> runs(600);
  const uint32_t kept = sse2::CompressRunsSSE2(data.data(), runs.data(), 600, 4);
  ASSERT_EQ(kept, 3u);
  EXPECT_EQ(runs[0], 255);
  EXPECT_EQ(runs[1], 255);
  // A run byte holds at most 255 further copies, which makes 256 pixels per run. The 600 pixels
  // split into 256 + 256 + 88, and the last byte is therefore 87.
  EXPECT_EQ(runs[2], 600 - 3 - 2 * 255);
}

// ---- encoding converters -------------------------------------------------------------------

struct ConvContext {
  const Mode* mode;
  const uint8_t* source;  // whole source pixel
  uint32_t pixel, element, count;
  bool inVectorStep;
  int64_t portable, sse2;  // element values (floats as bit patterns for float outputs)
};

struct ConvSlot {
  int slot;
  const char* name;
  // A slot fills either this pair or the dither pair below and leaves the other null. The test
  // looks at portable to decide which to call.
  ConvertKernel* portable;
  ConvertKernel* sse2;
  DitherKernel* portableDither;
  DitherKernel* sse2Dither;
  // The element size sets how many bytes are compared at a time: a pixel of 4 destination bytes
  // has four elements of size 1, and one of 16 has four floats.
  uint32_t sourceBytes, destinationBytes, elementBytes;  // destination element size 1, 2 or 4
  bool floatSource;
  // Which side decides the vector steps (after the scalar prologue): 0 none, 1 source, 2
  // destination; unit pixels per step.
  int alignedSide;
  uint32_t unit;
  std::function<bool(const ConvContext&)> allowed;
};

float SourceFloat(const ConvContext& c, uint32_t k) {
  float f;
  // Copied rather than read through a float pointer, because the source may start at an odd
  // address.
  std::memcpy(&f, c.source + 4 * k, 4);
  return f;
}

float Clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

// The rules compute the exact value the variant must give wherever it may differ, so a merely
// similar result still fails. Element 0 is the pad, which several variants convert like a channel.
std::vector<ConvSlot> ConvSlots() {
  using namespace sse2;
  auto exact = [](const ConvContext&) { return false; };
  return {
      {105, "ConvertGray15ToGray8", ConvertGray15ToGray8, ConvertGray15ToGray8SSE2, nullptr, nullptr,
       2, 1, 1, false, 0, 4, exact},
      {111, "ConvertRGB15ToRGB8", ConvertRGB15ToRGB8, ConvertRGB15ToRGB8SSE2, nullptr, nullptr, 8, 4,
       1, false, 0, 2,
       [](const ConvContext& c) {
         uint16_t pad;
         std::memcpy(&pad, c.source, 2);
         // The pad is limited to 32768 and scaled with rounding: 16384 gives (4177920 + 16384) >>
         // 15 = 128, and 32768 gives 255.
         const uint32_t p15 = pad < 32768 ? pad : 32768;
         return c.element == 0 && c.inVectorStep && c.sse2 == int64_t((255 * p15 + 16384) >> 15);
       }},
      {113, "Convert15To8x4", Convert15To8xN(4), Convert15To8x4SSE2, nullptr, nullptr, 8, 4, 1,
       false, 0, 1, exact},
      {138, "RGB8ToRGB15", RGB8ToRGB15, RGB8ToRGB15SSE2, nullptr, nullptr, 4, 8, 2, false, 0, 2,
       [](const ConvContext& c) {
         // The same scaling as for a channel: byte 255 gives 65536 >> 1 = 32768.
         return c.element == 0 && c.inVectorStep && c.sse2 == int64_t((257 * c.source[0] + 1) >> 1);
       }},
      {139, "DitherFloatRGBToRGB8", nullptr, nullptr, DitherFloatRGBToRGB8, DitherFloatRGBToRGB8SSE2,
       16, 4, 1, true, 2, 4,
       [](const ConvContext& c) {
         // A NaN sample takes the upper bound in the variant and the lower one in the portable
         // kernel. Any other difference fails, so the dither must agree in each other pixel.
         return std::isnan(SourceFloat(c, c.element)) && c.sse2 == 255 && c.portable == 0;
       }},
      {140, "FloatRGBToRGB8", FloatRGBToRGB8, FloatRGBToRGB8SSE2, nullptr, nullptr, 16, 4, 1, true, 2,
       4,
       [](const ConvContext& c) {
         const float x = SourceFloat(c, c.element);
         float product;
         {
           ScopedMode m(*c.mode);  // the single-precision product rounds in the caller's mode
           product = Clamp01(x) * 255.0f;
         }
         // Two roundings are followed: the product above in single precision, then its conversion
         // to an integer, both in the caller's mode. A product of 2.5 gives 2 in all three modes.
         const int64_t want = RoundByMode(double(product), *c.mode);
         if (std::isnan(x)) return c.sse2 == 255 && (c.element > 0 ? c.portable == 0 : c.inVectorStep);
         if (c.element == 0) return c.inVectorStep && c.sse2 == want;  // converted pad float
         // A colour channel must be exactly what the mode predicts and also lie one code away from
         // the portable result.
         return c.sse2 == want && std::abs(c.sse2 - c.portable) == 1;
       }},
      {141, "FloatRGBToRGB15", FloatRGBToRGB15, FloatRGBToRGB15SSE2, nullptr, nullptr, 16, 8, 2, true,
       0, 1,
       [](const ConvContext& c) {
         const float x = SourceFloat(c, c.element);
         if (std::isnan(x)) return c.sse2 == 32768;
         // Multiplying by 32768 is exact, so unlike the scaling by 255 it need not be repeated in
         // the caller's mode; only the conversion to an integer rounds.
         const int64_t want = RoundByMode(double(Clamp01(x)) * 32768.0, *c.mode);
         if (c.element == 0) return c.sse2 == want;  // converted pad float
         return c.sse2 == want && std::abs(c.sse2 - c.portable) == 1;
       }},
      {142, "RGB8ToFloatRGB", RGB8ToFloatRGB, RGB8ToFloatRGBSSE2, nullptr, nullptr, 4, 16, 4, false, 1,
       4,
       [](const ConvContext& c) {
         ScopedMode m(*c.mode);  // the product rounds in the caller's mode
         const float want = float(c.source[c.element]) * std::bit_cast<float>(0x3B808081u);
         // Compared as bit patterns, so the product must match to the last bit. The scalar pixels
         // before and after the vector steps get no allowance.
         return c.inVectorStep && c.sse2 == int64_t(Bits(want));
       }},
      {143, "RGB15ToFloatRGB", RGB15ToFloatRGB, RGB15ToFloatRGBSSE2, nullptr, nullptr, 8, 16, 4, false,
       0, 1,
       [](const ConvContext& c) {
         uint16_t pad;
         std::memcpy(&pad, c.source, 2);
         // Dividing by a power of two is exact, so the expected pad is the same in each mode.
         const float want = float(pad < 32768 ? pad : 32768) / 32768.0f;
         return c.element == 0 && c.sse2 == int64_t(Bits(want));
       }},
  };
}

void FillConverterSource(std::mt19937& rng, uint8_t* s, uint32_t count, const ConvSlot& slot) {
  // The list holds halfway points for both output scales, the bounds 64 and 32704 where the dither
  // reaches its end codes, NaN, and values outside 0..1.
  const float floatEdges[] = {0.0f, 1.0f, kNaN, 2.5f / 32768, 3.5f / 32768, 64.0f / 32768,
                              32704.0f / 32768, 1.5f / 255, 2.5f / 255, -0.5f, 1.5f, 0.5f / 255};
  for (uint32_t p = 0; p < count; ++p) {
    uint8_t* px = s + size_t(p) * slot.sourceBytes;
    // One pixel in five copies its predecessor, which also gives a kernel that reuses the previous
    // result something to reuse.
    if (p > 0 && rng() % 5 == 0) {
      std::memcpy(px, px - slot.sourceBytes, slot.sourceBytes);
      continue;
    }
    if (slot.floatSource) {
      for (uint32_t k = 0; k < 4; ++k) {
        const float f = rng() % 4 == 0 ? floatEdges[rng() % std::size(floatEdges)]
                                       : std::uniform_real_distribution<float>(-0.1f, 1.1f)(rng);
        std::memcpy(px + 4 * k, &f, 4);
      }
    } else if (slot.sourceBytes == 4 && slot.slot != 105) {
      for (uint32_t k = 0; k < 4; ++k) px[k] = uint8_t(rng());
    } else {
      for (uint32_t k = 0; k < slot.sourceBytes / 2; ++k) {
        // Most words stay within 0..32768; one in five covers all 16 bits, so values above the
        // full scale occur too.
        const uint16_t w = rng() % 5 == 0 ? uint16_t(rng()) : uint16_t(rng() % 32769);
        std::memcpy(px + 2 * k, &w, 2);
      }
    }
  }
}

TEST_F(Sse2Differential, ConvertersDifferOnlyAsTheirSlotAllows) {
  std::mt19937 rng(15);
  for (const ConvSlot& s : ConvSlots()) {
    for (const Mode& mode : kModes) {
      for (uint32_t count : kCounts) {
        // Source and destination offsets vary independently. An offset of 4 or 8 can be made up by
        // whole pixels of 4 bytes, while an offset of 1 cannot be.
        for (uint32_t so : {0u, 1u, 4u, 8u}) {
          for (uint32_t dof : {0u, 1u, 4u, 8u}) {
            std::vector<uint8_t> srcStore(size_t(count) * s.sourceBytes + 32);
            // Alignment takes up to 15 bytes and the offset up to 8, together 23 of the 32 spare
            // bytes.
            uint8_t* src = srcStore.data() + ((16 - (reinterpret_cast<uintptr_t>(srcStore.data()) & 15)) & 15) + so;
            FillConverterSource(rng, src, count, s);
            const size_t dBytes = size_t(count + 1) * s.destinationBytes;
            std::vector<uint8_t> pStore(dBytes + 32), vStore(dBytes + 32);
            const size_t dAlign = (16 - (reinterpret_cast<uintptr_t>(pStore.data()) & 15)) & 15;
            // The two destinations are aligned separately, so both start at the same distance from
            // a 16-byte boundary wherever their storage lies.
            const size_t vAlign = (16 - (reinterpret_cast<uintptr_t>(vStore.data()) & 15)) & 15;
            uint8_t* pd = pStore.data() + dAlign + dof;
            uint8_t* vd = vStore.data() + vAlign + dof;
            // The fill changes from byte to byte, so an existing value copied to the wrong place
            // would show as well.
            for (size_t i = 0; i < dBytes; ++i) pd[i] = vd[i] = uint8_t(0x5A ^ i);
            uint32_t pSeed = 12345, vSeed = 12345;
            {
              ScopedMode m(mode);
              if (s.portable) {
                s.portable(src, pd, count);
                s.sse2(src, vd, count);
              } else {
                s.portableDither(src, pd, count, &pSeed);
                s.sse2Dither(src, vd, count, &vSeed);
              }
            }
            // The final seeds must agree because a caller carries the seed into the next strip:
            // drawing one random number too many would change the pixels that follow.
            ASSERT_EQ(pSeed, vSeed) << s.name << " final seed";
            const uint8_t* alignedBase = s.alignedSide == 1 ? src : vd;
            // With the destination 4 bytes past a boundary and 4 bytes per pixel, three scalar
            // pixels come first. For a count of 17 and a unit of 4 the vector steps then cover
            // pixels 3 to 14, and 15 and 16 are the rest.
            const uint32_t head =
                s.alignedSide == 0 ? 0
                                   : sse2::PixelsBeforeAlignment(alignedBase,
                                                                 s.alignedSide == 1 ? s.sourceBytes : s.destinationBytes,
                                                                 count);
            const uint32_t vectorEnd = head + (count - head) / s.unit * s.unit;
            const uint32_t elements = s.destinationBytes / s.elementBytes;
            for (uint32_t px = 0; px <= count; ++px) {
              for (uint32_t e = 0; e < elements; ++e) {
                const size_t at = size_t(px) * s.destinationBytes + e * s.elementBytes;
                // Starting from zero matters: elements of 1, 2 or 4 bytes fill the low bytes on
                // this little-endian processor, and the upper ones must be clear for a and b to be
                // plain unsigned values.
                int64_t a = 0, b = 0;
                std::memcpy(&a, pd + at, s.elementBytes);
                std::memcpy(&b, vd + at, s.elementBytes);
                const std::string where = std::string(s.name) + " mode " + mode.name + " count " +
                                          std::to_string(count) + " offsets " + std::to_string(so) +
                                          "/" + std::to_string(dof) + " pixel " + std::to_string(px) +
                                          " element " + std::to_string(e);
                if (px == count) {
                  ASSERT_EQ(a, b) << where << " written past the count";
                  continue;
                }
                if (a == b) continue;
                // The context gets the start of the source pixel, so a rule can look at the pad as
                // well as at the channel that differs.
                ConvContext c{&mode, src + size_t(px) * s.sourceBytes, px, e, count,
                              px >= head && px < vectorEnd, a, b};
                if (s.alignedSide == 0) c.inVectorStep = px < count - count % s.unit;
                if (s.allowed(c)) continue;
                FAIL() << where << ": portable " << a << " sse2 " << b;
              }
            }
          }
        }
      }
    }
  }
}

TEST_F(Sse2Differential, DitherLanesTaperTheEnds) {
  struct Case {
    int32_t value;
    uint32_t random;
    uint32_t expected;
  };
  // The cases lie around the tapers. For value 65 the doubled value is 2, and (510 + 32767) >> 15
  // = 1; for 32703 it is 32766, and 8355330 >> 15 = 254.
  const Case cases[] = {{0, 0x7FFF, 0},      {64, 0x7FFF, 0},      {65, 0x7FFF, 1},
                        {100, 0, 0},         {32703, 0, 254},      {32704, 0, 255},
                        {32768, 0, 255},     {16384, 0x4000, 128}, {128, 0x7FFF, 1},
                        {32640, 0x7FFF, 255}};
  for (const Case& c : cases) {
    const int32_t v[4] = {c.value, c.value, c.value, c.value};
    // Lane 1 has bit 15 set in its random number. It must give the same result as the others,
    // which shows that only the low 15 bits count.
    const uint32_t r[4] = {c.random, c.random | 0x8000u, c.random, c.random};
    uint32_t out[4];
    sse2::Dither15To8Lanes(v, r, out);
    // The model of the portable step, written from the rule.
    uint32_t u = uint32_t(c.value);
    // Between 64 and 128 the value rises twice as fast, from 0 to 128, so it meets the straight
    // part without a step; the top end mirrors this up to 32768. Below 64 the unsigned result
    // wraps, but the test for values under 65 replaces it with 0.
    if (c.value < 128) u = 2 * u - 128;
    if (c.value > 32640) u = 2 * u - 32640;
    uint32_t model = (u * 255 + (c.random & 0x7FFF)) >> 15;
    if (c.value < 65) model = 0;
    if (c.value > 32703) model = 255;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], model) << "value " << c.value << " lane " << i;
    EXPECT_EQ(out[0], c.expected) << "value " << c.value;
  }
}

// ---- optimized-transform kernels -------------------------------------------------------------

uint32_t OutputIndex(int64_t sum) {
  // Adds half a step, drops 16 bits and limits the index to 0..4096: a sum of 98304, or 1.5 steps,
  // gives 2. The 64-bit sum keeps large products from wrapping before the limit is applied.
  const int64_t t = (sum + 32768) >> 16;
  return uint32_t(t > 4096 ? 4096 : t < 0 ? 0 : t);
}

// Source pixels: random, runs of one pixel, and steps of four that repeat the previous four.
std::vector<uint8_t> MatrixSource(std::mt19937& rng, uint32_t count, uint32_t bytes, bool full) {
  std::vector<uint8_t> s(size_t(count) * bytes + 8);
  for (uint32_t p = 0; p < count; ++p) {
    uint8_t* px = s.data() + size_t(p) * bytes;
    const uint32_t kind = rng() % 6;
    // Copying from four pixels back can make a step of four equal to the one before it, while the
    // next branch makes neighbours equal in everything but the pad.
    if (p >= 4 && kind == 0) {
      std::memcpy(px, px - 4 * bytes, bytes);
    } else if (p >= 1 && kind == 1) {
      std::memcpy(px, px - bytes, bytes);
      px[0] = uint8_t(rng());  // the pad never matters
    } else {
      // With full set, about one byte in three is 0xFF, which pushes the matrix sums towards their
      // extremes.
      for (uint32_t k = 0; k < bytes; ++k) px[k] = full && rng() % 3 == 0 ? 0xFF : uint8_t(rng());
    }
  }
  return s;
}

template <class T>
void RandomMatrix(std::mt19937& rng, T& t, int range) {
  // Coefficients run from -range to range inclusive. A range of 32767 still fits 16 bits, since
  // -32768 is not produced.
  for (auto& row : t.matrix)
    for (auto& m : row) m = int16_t(int(rng() % uint32_t(2 * range + 1)) - range);
}

template <class T>
void RampTables(T& t) {
  // A ramp from 0 at index 0 to 255 at index 4096. The exclusive-or with 0, 17 or 34 gives each
  // channel different bytes, so a lookup in the wrong channel's table shows.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < kMatrixOutputEntries; ++i)
      t.outputTables[c][i] = uint8_t((i * 255 + 2048) / 4096 ^ (c * 17));
}

TEST_F(Sse2Differential, MatrixKernelsDifferOnlyByOneStepOfTheirRows) {
  std::mt19937 rng(16);
  for (const Mode& mode : kModes) {
    for (uint32_t count : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 33u, 256u}) {
      // At 32767 a single product with a full-scale word is just under 2^31, so two of them
      // already exceed a signed 32-bit sum. At 8192 three products still fit.
      for (int range : {8192, 32767}) {
        for (uint32_t offset : {0u, 1u, 2u}) {
          // XYZ to RGB (slot 147): inputs are the XYZ words.
          {
            ZOLMatrixShaperXYZtoRGB t{};
            RandomMatrix(rng, t, range);
            RampTables(t);
            const auto src = MatrixSource(rng, count, 8, true);
            std::vector<uint8_t> a(size_t(count + 1) * 4 + 4, 0xEE), b = a;
            {
              ScopedMode m(mode);
              ApplyXYZtoMatrixRGB(src.data(), a.data() + offset, count, &t);
              sse2::ApplyXYZtoMatrixRGBSSE2(src.data(), b.data() + offset, count, &t);
            }
            for (uint32_t p = 0; p <= count; ++p) {
              for (int k = 0; k < 4; ++k) {
                const uint8_t pa = a[offset + p * 4 + k], pb = b[offset + p * 4 + k];
                // The pad byte and the extra pixel after the count have no tolerance.
                if (p == count || k == 0) {
                  ASSERT_EQ(pa, pb) << "slot 147 pixel " << p << " byte " << k;
                  continue;
                }
                if (pa == pb) continue;
                uint16_t w[3];
                // The words are read after the 2-byte pad, and by copy because the bytes carry no
                // alignment promise.
                std::memcpy(w, src.data() + p * 8 + 2, 6);
                const int64_t sum = int64_t(t.matrix[k - 1][0]) * w[0] +
                                    int64_t(t.matrix[k - 1][1]) * w[1] + int64_t(t.matrix[k - 1][2]) * w[2];
                const uint32_t i = OutputIndex(sum);
                // The exact index is worked out in 64 bits, and the variant's byte must come from
                // the entry just below or above it. The ends of the table have a neighbour on one
                // side only.
                const bool neighbour = (i > 0 && pb == t.outputTables[k - 1][i - 1]) ||
                                       (i < 4096 && pb == t.outputTables[k - 1][i + 1]);
                ASSERT_TRUE(neighbour) << "slot 147 mode " << mode.name << " pixel " << p
                                       << " byte " << k << " index " << i << ": " << int(pa)
                                       << " vs " << int(pb);
              }
            }
          }
          // RGB to RGB (slot 149) and RGB to XYZ (slot 148).
          {
            // Both parameter blocks get the same input curves, so one source strip can serve the
            // two kernels in one pass.
            ZOLMatrixShaperRGBtoRGB t{};
            ZOLMatrixShaperRGBtoXYZ x{};
            for (int c = 0; c < 3; ++c)
              for (int v = 0; v < 256; ++v) x.curves[c][v] = t.curves[c][v] = uint16_t(rng() % 65536);
            RandomMatrix(rng, t, range);
            RandomMatrix(rng, x, range);
            RampTables(t);
            const auto src = MatrixSource(rng, count, 4, true);
            std::vector<uint8_t> a(size_t(count + 1) * 4 + 4, 0xEE), b = a;
            // This output has 8 bytes per pixel. The offset is doubled to keep it on whole 16-bit
            // words.
            std::vector<uint8_t> xa(size_t(count + 1) * 8 + 16, 0xEE), xb = xa;
            {
              ScopedMode m(mode);
              ApplyMatrixRGBtoRGB(src.data(), a.data() + offset, count, &t);
              sse2::ApplyMatrixRGBtoRGBSSE2(src.data(), b.data() + offset, count, &t);
              ApplyMatrixRGBtoXYZ(src.data(), xa.data() + 2 * offset, count, &x);
              sse2::ApplyMatrixRGBtoXYZSSE2(src.data(), xb.data() + 2 * offset, count, &x);
            }
            for (uint32_t p = 0; p <= count; ++p) {
              const uint8_t* sp = src.data() + p * 4;
              for (int k = 0; k < 4; ++k) {
                const uint8_t pa = a[offset + p * 4 + k], pb = b[offset + p * 4 + k];
                if (p == count || k == 0 || pa == pb) {
                  ASSERT_EQ(pa, pb) << "slot 149 pixel " << p << " byte " << k;
                  continue;
                }
                // The source bytes go through the curves before the matrix, so the reference has
                // to look them up first; sp[0] is the pad and takes no part.
                const int64_t sum = int64_t(t.matrix[k - 1][0]) * t.curves[0][sp[1]] +
                                    int64_t(t.matrix[k - 1][1]) * t.curves[1][sp[2]] +
                                    int64_t(t.matrix[k - 1][2]) * t.curves[2][sp[3]];
                const uint32_t i = OutputIndex(sum);
                const bool neighbour = (i > 0 && pb == t.outputTables[k - 1][i - 1]) ||
                                       (i < 4096 && pb == t.outputTables[k - 1][i + 1]);
                ASSERT_TRUE(neighbour) << "slot 149 mode " << mode.name << " pixel " << p
                                       << " byte " << k << " index " << i;
              }
              for (int k = 0; k < 4; ++k) {
                uint16_t wa, wb;
                std::memcpy(&wa, xa.data() + 2 * offset + p * 8 + 2 * k, 2);
                std::memcpy(&wb, xb.data() + 2 * offset + p * 8 + 2 * k, 2);
                if (p == count) {
                  ASSERT_EQ(wb, 0xEEEE) << "slot 148 wrote past the count";
                } else if (k == 0) {
                  // The destination was filled with 0xEE, so this shows that the variant really
                  // writes the pad word and writes it as 0.
                  ASSERT_EQ(wb, 0) << "slot 148 pad word, pixel " << p;
                } else {
                  // The matrix result itself is stored here, not a table entry, so one step of the
                  // sum is one unit of the word.
                  ASSERT_LE(std::abs(int(wa) - int(wb)), 1)
                      << "slot 148 mode " << mode.name << " pixel " << p << " word " << k;
                }
              }
            }
          }
        }
      }
    }
  }
}

TEST_F(Sse2Differential, XYZMatrixAtFullScaleGivesFullScale) {
  // Sums at and beyond 2^31 must reach the last output-table entry, not wrap to the first.
  ZOLMatrixShaperXYZtoRGB t{};
  for (auto& row : t.matrix)
    for (auto& m : row) m = 32767;
  RampTables(t);
  // At 65535 the sum is 6442156035. At 32768 it is 3221127168, which would be negative as a signed
  // 32-bit number and would lead to entry 0 after the limit.
  const uint16_t src[8] = {0, 65535, 65535, 65535, 0, 32768, 32768, 32768};
  uint8_t a[8], b[8];
  ApplyXYZtoMatrixRGB(src, a, 2, &t);
  sse2::ApplyXYZtoMatrixRGBSSE2(src, b, 2, &t);
  for (int k = 1; k < 4; ++k) {
    EXPECT_EQ(b[k], t.outputTables[k - 1][4096]) << "byte " << k;
    EXPECT_EQ(b[4 + k], t.outputTables[k - 1][4096]) << "byte " << k;
    EXPECT_EQ(a[k], b[k]);
  }
}

TEST_F(Sse2Differential, CMYKtoXYZMatchesThePortableWordsAndPads) {
  std::mt19937 rng(17);
  // Nine slices, each a 9 x 9 x 9 grid with three bytes per node, 2187 bytes in all. The table
  // block keeps raw pointers into them, so they are declared before it and must not be resized
  // afterwards.
  std::vector<std::vector<uint8_t>> slices(9, std::vector<uint8_t>(9 * 9 * 9 * 3));
  ZOLCMYKtoLabTables t{};
  // The input curves are straight lines that map byte 255 to 32768.
  for (int c = 0; c < 4; ++c)
    for (int v = 0; v < 256; ++v) t.curves[c][v] = uint16_t((v * 32768 + 127) / 255);
  for (int i = 0; i < 9; ++i) {
    for (auto& b : slices[size_t(i)]) b = uint8_t(rng());
    t.slices[i] = slices[size_t(i)].data();
  }
  for (const Mode& mode : kModes) {
    for (uint32_t count : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 40u}) {
      // Pattern 0 is random, pattern 1 repeats its first four pixels through the whole strip, and
      // pattern 2 has random runs of equal pixels.
      for (int pattern = 0; pattern < 3; ++pattern) {
        std::vector<uint8_t> src(size_t(count) * 4 + 4);
        for (uint32_t p = 0; p < count; ++p) {
          uint8_t* px = src.data() + p * 4;
          if (pattern == 1 && p >= 4)  // four pixels repeated
            std::memcpy(px, px - 16, 4);
          else if (pattern == 2 && p >= 1 && rng() % 2)
            std::memcpy(px, px - 4, 4);
          else
            for (int k = 0; k < 4; ++k) px[k] = rng() % 4 == 0 ? 255 : uint8_t(rng());
        }
        // Pad words hold distinct marks, so a copied pad shows.
        std::vector<uint16_t> a(size_t(count + 1) * 4), b;
        for (size_t i = 0; i < a.size(); ++i) a[i] = uint16_t(0xC000 + i);
        b = a;
        {
          ScopedMode m(mode);
          ApplyCMYKtoXYZ(src.data(), a.data(), count, &t);
          sse2::ApplyCMYKtoXYZSSE2(src.data(), b.data(), count, &t);
        }
        // No tolerance at all: the words must be equal in each mode, and the comparison includes
        // the extra pixel, which keeps its marks.
        for (size_t i = 0; i < a.size(); ++i)
          ASSERT_EQ(a[i], b[i]) << "mode " << mode.name << " count " << count << " pattern "
                                << pattern << " word " << i;
      }
    }
  }
}

}  // namespace
}  // namespace zol::test
