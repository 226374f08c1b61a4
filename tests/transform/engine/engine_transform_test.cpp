// The compiled engine transform: each class of source packing against a float evaluation of the
// uncompiled chain, run-length compression on and off, the compiled codes and lists, purging and
// reloading through the host's scratch storage, and the matrix-shaper records.
#include "transform/engine/engine_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "profile/builtin_profiles.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/corpus.h"
#include "support/host_scratch.h"
#include "transform/chain/chain_test_support.h"
#include "transform/chain/profile_chain.h"
#include "transform/chain/simplify.h"
#include "transform/readers/step_builders.h"
#include "transform/readers/tag_readers.h"
#include "transform/steps/matrix_steps.h"
#include "transform/steps/table_1d.h"

namespace zol {
namespace {

using zoltest::RunSteps;
using namespace packing;

// Signatures are four characters long, so the three-letter names carry a trailing space.
constexpr uint32_t kRGB = FourCC("RGB ");
constexpr uint32_t kGray = FourCC("GRAY");
constexpr uint32_t kCMYKSpace = FourCC("CMYK");
constexpr uint32_t kXYZSpace = FourCC("XYZ ");

// Stores f at 2049 points, i / 2048 for i from 0 to 2048 inclusive, so both ends of the 0..1 range
// are entries of their own. Entry 1024 holds f(0.5), about 0.2176 for Gamma22. The step acts on
// the one channel given; callers pass the result on to AppendStep.
ICCStepSmall1DTable* Curve(ZOLGlobals* ctx, uint32_t channel, double (*f)(double)) {
  auto* step = NewStep<ICCStepSmall1DTable>(ctx, channel, curvetype::Sampled);
  for (uint32_t i = 0; i <= 2048; ++i) step->SetValue(i, f(i / 2048.0));
  return step;
}

// Rows are outputs and columns inputs; the fourth column is a constant offset added to the row.
ICCStep3by4Matrix* Matrix(ZOLGlobals* ctx, const double m[3][4], uint8_t overRange = 0) {
  auto* step = NewStep<ICCStep3by4Matrix>(ctx, overRange);
  step->SetMatrix(m);
  return step;
}

double Gamma22(double x) { return std::pow(x, 2.2); }
double Root(double x) { return std::sqrt(x); }
// Runs from 0.1 to 0.9, unlike the other two curves, which keep 0 and 1 fixed.
double Bend(double x) { return 0.1 + 0.8 * x * x; }

// Each row is non-negative and sums to 1, for instance 0.6 + 0.3 + 0.1, so inputs in 0..1 stay in
// 0..1 and equal channels stay equal. The square roots that follow therefore get no negative
// argument. The rows differ, so swapped channels change the result.
constexpr double kMix[3][4] = {{0.6, 0.3, 0.1, 0.0}, {0.2, 0.7, 0.1, 0.0}, {0.05, 0.15, 0.8, 0.0}};

// The transform with the hand-built chain of each source space, compiled.
ZOLEngineTransform* Build(ZOLGlobals* ctx, uint32_t source, uint32_t destination,
                          bool save = true) {
  // The caller owns the returned reference and either puts it into a ZOLTransformRef or calls
  // Release.
  ZOLEngineTransform* t = ZOLEngineTransform::New(ctx, source, destination, 0, 0, 0);
  ICCStepChain& chain = t->Chain();
  const uint32_t in = GetColorSpaceChannels(source);
  // The fourth ink gets its own curve, so a mix-up between it and the other three shows in the
  // pixels.
  for (uint32_t c = 0; c < in; ++c) AppendStep(chain, Curve(ctx, c, c == 3 ? Bend : Gamma22));
  if (in >= 3) AppendStep(chain, Matrix(ctx, kMix));
  // The single gray value has to be spread over three channels before the output curves, which act
  // on channels 0 to 2.
  if (source == kGray && destination == kRGB) AppendStep(chain, MakeCopyToChannelsStep(ctx, 3));
  const uint32_t out = GetColorSpaceChannels(destination);
  for (uint32_t c = 0; c < out; ++c) AppendStep(chain, Curve(ctx, c, Root));
  // Compile comes after the last append, because the step lists and input tables it makes are
  // taken from the chain as it stands. Saving follows; with save false the tests can look at the
  // transform before any copy of its data exists.
  t->Compile();
  if (save) t->SaveStepData();
  return t;
}

// Pixels of a packing and the channel values they stand for.
struct Pixels {
  // Packed pixels one after the other; slots that hold no channel stay zero.
  std::vector<uint8_t> bytes;
  // One vector per pixel, decoded from the bytes above, so it already includes the rounding of the
  // packing.
  std::vector<std::vector<double>> values;
};

// Counts the colour channels only, not the leading unused slot of the RGB packings. A packing not
// listed counts as three, so a new one with one or four channels needs a case here as well as in
// Decode and MakePixels.
uint32_t Channels(uint32_t packing) {
  switch (packing) {
    case kG8K0:
    case kG15K:
    case kGfk0:
      return 1;
    case kCmyk8:
    case kCMYK:
      return 4;
    default:
      return 3;
  }
}

// One pixel's channel values (0..1) of the packing, inks for the CMYK packings.
std::vector<double> Decode(const uint8_t* p, uint32_t packing) {
  // The vector starts at zero, and a packing without a case below leaves it so.
  const uint32_t n = Channels(packing);
  std::vector<double> v(n);
  for (uint32_t c = 0; c < n; ++c) {
    uint16_t w;
    float f;
    switch (packing) {
      case kPrgb:
        // Slot 0 is unused in the RGB packings, hence the shift by one here and in the 15-bit and
        // float cases.
        v[c] = p[c + 1] / 255.0;
        break;
      case kG8K0:
        v[c] = p[0] / 255.0;
        break;
      case kCmyk8:
        // The CMYK packings store the inverse of the ink: byte 255 is no ink, 0 is full ink and 51
        // is 0.8. The 15-bit case does the same with 32768 in place of 255.
        v[c] = 1.0 - p[c] / 255.0;
        break;
      case kPRGB:
        // Words and floats are copied out with memcpy because p is a plain byte pointer with no
        // promise of alignment.
        std::memcpy(&w, p + 2 * (c + 1), 2);
        // In 15-bit packings 1.0 is 32768, not 32767, so 16384 is exactly 0.5 and the full range
        // needs an unsigned word.
        v[c] = w / 32768.0;
        break;
      case kG15K:
        std::memcpy(&w, p, 2);
        v[c] = w / 32768.0;
        break;
      case kCMYK:
        std::memcpy(&w, p + 2 * c, 2);
        v[c] = 1.0 - w / 32768.0;
        break;
      case kFRGB:
        std::memcpy(&f, p + 4 * (c + 1), 4);
        // Float channels are taken as they are, without scaling or clamping, so values outside
        // 0..1 would show in a comparison.
        v[c] = f;
        break;
      case kGfk0:
        std::memcpy(&f, p, 4);
        v[c] = f;
        break;
    }
  }
  return v;
}

// The seed fixes the sequence, so a failing pixel comes back on the next run. A different seed or
// a change in the number of draws per channel changes all the pixels that follow.
Pixels MakePixels(uint32_t packing, uint32_t count, uint32_t seed) {
  const uint32_t size = uint32_t(GetPackingBytesPerPixel(packing));
  Pixels out;
  out.bytes.assign(size_t(size) * count, 0);
  std::mt19937 rng(seed);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* p = out.bytes.data() + size_t(i) * size;
    const uint32_t n = Channels(packing);
    for (uint32_t c = 0; c < n; ++c) {
      // The remainder runs from 0 to 1000, so x takes steps of 0.001 and can reach both 0 and 1.
      // For x = 1 the word below becomes 32768, which still fits in 16 bits.
      const double x = (rng() % 1001) / 1000.0;
      const uint16_t w = uint16_t(std::lround(x * 32768));
      const float f = float(x);
      switch (packing) {
        case kPrgb:
          // The 8-bit packings draw a second number and keep its low byte, so any of the 256 codes
          // can occur; x is not used for them.
          p[c + 1] = uint8_t(rng());
          break;
        case kG8K0:
          p[0] = uint8_t(rng());
          break;
        case kCmyk8:
          p[c] = uint8_t(rng());
          break;
        case kPRGB:
          std::memcpy(p + 2 * (c + 1), &w, 2);
          break;
        case kG15K:
          std::memcpy(p, &w, 2);
          break;
        case kCMYK:
          // The word is stored without inversion, so x here is the inverse of the ink; the
          // reference stays right because it is decoded from the bytes.
          std::memcpy(p + 2 * c, &w, 2);
          break;
        case kFRGB:
          std::memcpy(p + 4 * (c + 1), &f, 4);
          break;
        case kGfk0:
          std::memcpy(p, &f, 4);
          break;
      }
    }
    // Decoding the stored bytes, rather than keeping x, gives the reference chain exactly the
    // input the engine sees and leaves input rounding out of the measured error.
    out.values.push_back(Decode(p, packing));
  }
  return out;
}

// MatrixShaper derives from this fixture and shares its SetUp; EngineTransformScratch repeats the
// same two steps over a different base.
class EngineTransform : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
};

// Every class of source packing gives what the chain itself computes in floats.
TEST_F(EngineTransform, EachSourceClassMatchesTheUncompiledChain) {
  struct Case {
    uint32_t source, destination, sourcePacking, destinationPacking;
    double tolerance;  // in output units (0..1)
  };
  // One and a half 15-bit codes, about 4.6e-5. With the 1e-5 added in the table, an output may lie
  // about 1.8 codes from the reference.
  const double q15 = 1.5 / 32768;
  // Float outputs differ from the reference by single-precision rounding, and an 8-bit input
  // by the 15-bit code (257 i + 1) >> 1 that stands for i / 255 in the input tables.
  const double f32 = 4e-5;
  // As an example of the 8-bit error, byte 128 gives (257 * 128 + 1) >> 1 = 16448, or 0.501953,
  // against 128 / 255 = 0.501961. That is less than 1e-5 before the curves act on it.
  const Case cases[] = {
      {kRGB, kRGB, kPrgb, kPRGB, q15 + 1e-5},
      {kRGB, kRGB, kPRGB, kPRGB, q15 + 1e-5},
      {kRGB, kRGB, kFRGB, kFRGB, f32},
      {kRGB, kRGB, kPRGB, kFRGB, f32},
      {kGray, kGray, kG8K0, kG15K, q15 + 1e-5},
      {kGray, kGray, kG15K, kGfk0, f32},
      {kGray, kGray, kGfk0, kG15K, q15 + 1e-5},
      {kGray, kRGB, kG8K0, kFRGB, f32},
      {kCMYKSpace, kCMYKSpace, kCmyk8, kCMYK, q15 + 1e-5},
      {kCMYKSpace, kCMYKSpace, kCMYK, kCMYK, q15 + 1e-5},
      {kCMYKSpace, kRGB, kCmyk8, kFRGB, f32},
  };
  for (const Case& c : cases) {
    // Four characters and the terminator.
    char sp[5], dp[5];
    FourCCToText(c.sourcePacking, sp);
    FourCCToText(c.destinationPacking, dp);
    SCOPED_TRACE(std::string(sp) + " to " + dp);
    ZOLTransformRef t(Build(ctx, c.source, c.destination));
    const uint32_t count = 700;
    const Pixels in = MakePixels(c.sourcePacking, count, 7);
    std::vector<uint8_t> out(size_t(GetPackingBytesPerPixel(c.destinationPacking)) * count, 0);
    t->ConvertPacked(in.bytes.data(), out.data(), count, c.sourcePacking, c.destinationPacking, 0);
    const uint32_t size = uint32_t(GetPackingBytesPerPixel(c.destinationPacking));
    double worst = 0;
    for (uint32_t i = 0; i < count; ++i) {
      // The reference runs the steps of the same transform's chain. Their data are still in memory
      // because this fixture has no host scratch, so the save in Build left nothing that could be
      // purged.
      const std::vector<double> want =
          RunSteps(static_cast<ZOLEngineTransform*>(t.get())->Chain().Get(), in.values[i]);
      const std::vector<double> got = Decode(out.data() + size_t(i) * size, c.destinationPacking);
      // The loop follows the decoded output, so for CMYK to RGB three channels are compared
      // whatever the reference vector holds beyond them.
      for (size_t ch = 0; ch < got.size(); ++ch) {
        // Only the reference is clamped; an engine float outside 0..1 still counts as an error.
        const double w = std::clamp(want[ch], 0.0, 1.0);
        worst = std::max(worst, std::fabs(got[ch] - w));
      }
    }
    // One check on the largest error of all pixels and channels gives a single failure per pair of
    // packings, named by the trace above.
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST_F(EngineTransform, RunLengthOnAndOffAgree) {
  for (uint32_t packing : {kPrgb, kPRGB, kFRGB}) {
    ZOLTransformRef t(Build(ctx, kRGB, kRGB));
    auto* e = static_cast<ZOLEngineTransform*>(t.get());
    // Smooth: long runs of equal pixels; noise: none.
    for (int smooth = 0; smooth < 2; ++smooth) {
      Pixels in = MakePixels(packing, 3000, 11);
      const uint32_t size = uint32_t(GetPackingBytesPerPixel(packing));
      if (smooth)
        for (uint32_t i = 0; i < 3000; ++i)
          std::memcpy(in.bytes.data() + size_t(i) * size, in.bytes.data() + size_t(i / 97) * size,
                      size);
      // A kPRGB pixel is four 16-bit words, hence 8 bytes, whatever the source packing is.
      std::vector<uint8_t> a(8 * 3000), b(8 * 3000);
      // The switch is flipped on the compiled transform between two conversions, with no new
      // Compile. The outputs must match byte for byte, since run-length handling may change the
      // work done but not the result.
      e->Key().runLength = 1;
      t->ConvertPacked(in.bytes.data(), a.data(), 3000, packing, kPRGB, 0);
      e->Key().runLength = 0;
      t->ConvertPacked(in.bytes.data(), b.data(), 3000, packing, kPRGB, 0);
      EXPECT_EQ(a, b) << "smooth " << smooth;
    }
  }
}

TEST_F(EngineTransform, CompilesTheCodesOfItsSpaces) {
  struct Case {
    uint32_t source, destination;
    uint8_t overRange;
    ZOLPixelOpCode in15, in8, inFloat, out, outFloat;
    // In the rows below this is 4 while neither space has more than four channels and 16 as soon
    // as one has: 4CLR to 5CLR gives 16 although its source has four.
    uint32_t working;
  };
  // The second row is the over-range one: its float input code differs from that of the RGB row
  // above it, while the 15-bit and 8-bit input codes are the same.
  const Case cases[] = {
      {kRGB, kCMYKSpace, 0, 40, 25, 56, 80, 0, 4},
      {kRGB, kRGB, 1, 40, 25, 59, 67, 83, 4},
      {kGray, kXYZSpace, 0, 38, 23, 55, 81, 84, 4},
      {kXYZSpace, FourCC("Lab "), 0, 54, 0, 57, 67, 0, 4},
      {kCMYKSpace, kGray, 0, 53, 26, 0, 65, 82, 4},
      {FourCC("6CLR"), FourCC("2CLR"), 0, 43, 28, 0, 66, 0, 16},
      {FourCC("4CLR"), FourCC("5CLR"), 0, 41, 26, 0, 69, 0, 16},
  };
  for (const Case& c : cases) {
    ZOLTransformRef t(ZOLEngineTransform::New(ctx, c.source, c.destination, 0, 0, c.overRange));
    auto* e = static_cast<ZOLEngineTransform*>(t.get());
    // The chain is empty, so the codes checked here come from the two spaces and the over-range
    // flag alone.
    e->Compile();
    EXPECT_EQ(e->Input15Op().code, c.in15);
    EXPECT_EQ(e->Input8Op().code, c.in8);
    EXPECT_EQ(e->FloatInputOp().code, c.inFloat);
    EXPECT_EQ(e->OutputOp().code, c.out);
    EXPECT_EQ(e->FloatOutputOp().code, c.outFloat);
    EXPECT_EQ(e->WorkingChannels(), c.working);
  }
}

TEST_F(EngineTransform, NativePackingsFollowTheSpacesAndOverRange) {
  // These transforms are not compiled; the packings follow from the arguments of New. The index
  // walks through a list of choices, for a gray source 15-bit, 8-bit and then float.
  ZOLTransformRef gray(ZOLEngineTransform::New(ctx, kGray, kGray, 0, 0, 0));
  EXPECT_EQ(gray->NativeSourcePacking(0), kG15K);
  EXPECT_EQ(gray->NativeSourcePacking(1), kG8K0);
  EXPECT_EQ(gray->NativeSourcePacking(2), kGfk0);
  // The destination list has no 8-bit entry, so float already stands at index 1.
  EXPECT_EQ(gray->NativeDestinationPacking(0), kG15K);
  EXPECT_EQ(gray->NativeDestinationPacking(1), kGfk0);
  ZOLTransformRef wide(ZOLEngineTransform::New(ctx, kRGB, kXYZSpace, 0, 0, 1));
  // With over range the first destination packing is a float one, and asking past the end of the
  // list gives kNoPacking.
  EXPECT_EQ(wide->NativeDestinationPacking(0), kFXYZ);
  EXPECT_EQ(wide->NativeDestinationPacking(1), kNoPacking);
  EXPECT_TRUE(wide->IsOverRange());
  ZOLTransformRef n(ZOLEngineTransform::New(ctx, FourCC("4CLR"), FourCC("CMYK"), 0, 0, 0));
  EXPECT_EQ(n->NativeSourcePacking(0), kABCD);
  EXPECT_EQ(n->NativeSourcePacking(1), FourCC("4clr"));
  EXPECT_EQ(n->NativeDestinationPacking(0), kCMYK);
  EXPECT_FALSE(n->CanOptimize());
}

// A gray chain of one curve: the 8-bit list is empty and the curve lives in the input table.
TEST_F(EngineTransform, LeadingCurvesLiveInTheEightBitInputTables) {
  ZOLTransformRef t(ZOLEngineTransform::New(ctx, kGray, kGray, 0, 0, 0));
  auto* e = static_cast<ZOLEngineTransform*>(t.get());
  AppendStep(e->Chain(), Curve(ctx, 0, Gamma22));
  e->Compile();
  // The table for 8-bit input already contains the curve, so no step is left to run. Input of 15
  // bits does not go through that table, and its list still begins at the chain's first step.
  EXPECT_EQ(e->List8(), nullptr);
  EXPECT_EQ(e->List15(), e->Chain()->Node());
  for (uint32_t i : {0u, 1u, 64u, 128u, 255u})
    EXPECT_NEAR(e->InputTable(0)[i], std::pow(i / 255.0, 2.2), 2e-4) << i;
  const uint8_t in[3] = {0, 128, 255};
  uint16_t out[3];
  t->ConvertPacked(in, out, 3, kG8K0, kG15K, 0);
  EXPECT_EQ(out[0], 0);
  // Byte 128 is 0.50196, which raised to 2.2 is 0.2195, or about 7193 in 15 bits. Black and white
  // must come out exact.
  EXPECT_NEAR(out[1], std::pow(128 / 255.0, 2.2) * 32768, 2.0);
  EXPECT_EQ(out[2], 32768);
}

TEST_F(EngineTransform, JoinsAndLeavesTheLiveList) {
  // Plain pointers are used instead of references because the test itself chooses the order of
  // release.
  ZOLEngineTransform* t = Build(ctx, kRGB, kRGB);
  EXPECT_EQ(ctx->engineTransforms, t);
  ZOLEngineTransform* u = Build(ctx, kGray, kGray);
  // A new transform goes to the head of the list and links to the one before it.
  EXPECT_EQ(ctx->engineTransforms, u);
  EXPECT_EQ(u->NextOfKind(), t);
  // This drops the last reference, so u must not be touched afterwards; the list head has to go
  // back to t.
  u->Release();
  EXPECT_EQ(ctx->engineTransforms, t);
  t->Release();
  EXPECT_EQ(ctx->engineTransforms, nullptr);
}

TEST_F(EngineTransform, WithoutHostScratchNothingIsPurgeable) {
  ZOLTransformRef t(Build(ctx, kRGB, kRGB));
  auto* e = static_cast<ZOLEngineTransform*>(t.get());
  // Build has called SaveStepData, yet without host storage there is no block to hold a copy.
  EXPECT_EQ(e->StepDataBlock(), nullptr);
  EXPECT_EQ(e->PurgeableSize(), 0u);
  EXPECT_FALSE(e->HasPurgeableData());
  e->Purge();
  // The data in memory are the only ones here, so a purge that dropped them would leave the chain
  // with nothing to reload.
  EXPECT_NE(e->Chain()->Data(), nullptr) << "purge without a block keeps the data";
}

class EngineTransformScratch : public zoltest::HostScratchTest {
 protected:
  void SetUp() override {
    HostScratchTest::SetUp();
    BuildKernelTable(false);
  }
};

// A chain with curves and a grid, so both kinds of purgeable data travel.
ZOLEngineTransform* BuildWithGrid(ZOLGlobals* ctx, bool save) {
  ZOLEngineTransform* t = ZOLEngineTransform::New(ctx, kRGB, kRGB, 0, 0, 0);
  ICCStepChain& chain = t->Chain();
  for (uint32_t c = 0; c < 3; ++c) AppendStep(chain, Curve(ctx, c, Gamma22));
  // Five points per axis give 125 nodes of three outputs each, 375 words in all.
  const uint32_t n = 5, points[3] = {n, n, n};
  std::vector<uint16_t> grid;
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = 0; j < n; ++j)
      for (uint32_t k = 0; k < n; ++k) {
        // Each output depends on the indices in its own way: this one falls as k rises, from 65535
        // at k = 0 through 49151 at k = 1 to 0 at k = 4. The next rises with i, and the third with
        // i + j, whose maximum of 8 is also its divisor. An exchange of axes therefore changes the
        // pixels.
        grid.push_back(uint16_t(65535 * (n - 1 - k) / (n - 1)));
        grid.push_back(uint16_t(65535 * i / (n - 1)));
        grid.push_back(uint16_t(65535 * (i + j) / (2 * (n - 1))));
      }
  AppendStep(chain, MakeGridTableStep(ctx, grid.data(), points, kRGB, kRGB));
  for (uint32_t c = 0; c < 3; ++c) AppendStep(chain, Curve(ctx, c, Root));
  t->Compile();
  if (save) t->SaveStepData();
  return t;
}

TEST_F(EngineTransformScratch, PurgeAndReloadThroughHostScratchGiveEqualPixels) {
  ctx->options.purgeBudget = 16;  // anything larger is purged at the unlock
  const Pixels in = MakePixels(kPRGB, 1000, 3);
  std::vector<uint8_t> before(8 * 1000), after(8 * 1000);
  // Built without saving, so the first conversion works on the original data and gives the pixels
  // to compare with.
  ZOLTransformRef t(BuildWithGrid(ctx, false));
  auto* e = static_cast<ZOLEngineTransform*>(t.get());
  t->ConvertPacked(in.bytes.data(), before.data(), 1000, kPRGB, kPRGB, 0);
  EXPECT_EQ(e->PurgeableSize(), 0u) << "nothing saved yet";

  // From here on the host holds a copy, in a single store, which is what makes the data purgeable.
  e->SaveStepData();
  ASSERT_NE(e->StepDataBlock(), nullptr);
  EXPECT_EQ(host().stores.size(), 1u);
  // Six small tables of 8224 bytes and a grid of 125 x 3 x 2 + 32 bytes, each rounded to 8.
  EXPECT_EQ(e->PurgeableSize(), 6u * 8224 + ((125 * 6 + 32 + 7) & ~7u));
  // The size just checked is 49344 + 784 = 50128 bytes, far more than the budget of 16, so the
  // unlock at the end of the save drops the steps' data at once.
  EXPECT_EQ(e->Chain()->Data(), nullptr) << "the unlock after saving purged the steps";
  EXPECT_EQ(e->LockCount(), 0u);

  // Saving locks host storage too, so the count is taken here to see only the locks of the
  // conversion.
  const size_t locksBefore = host().locks.size();
  t->ConvertPacked(in.bytes.data(), after.data(), 1000, kPRGB, kPRGB, 0);
  EXPECT_EQ(after, before);
  EXPECT_GT(host().locks.size(), locksBefore) << "the reload read the host's storage";
  EXPECT_EQ(e->Chain()->Data(), nullptr) << "purged again at the unlock";

  // With room in the budget the data stay queued and resident after the unlock.
  ctx->options.purgeBudget = 1 << 20;
  // Clears the result of the previous conversion, which would otherwise pass the comparison even
  // if nothing were written. The budget is now 1048576 bytes against the 50128 in use.
  std::fill(after.begin(), after.end(), 0);
  t->ConvertPacked(in.bytes.data(), after.data(), 1000, kPRGB, kPRGB, 0);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(e->IsResident());
  EXPECT_NE(e->Chain()->Data(), nullptr);
}

TEST_F(EngineTransformScratch, AFailingReadLeavesTheTransformUnlocked) {
  ctx->options.purgeBudget = 16;
  // With the save done and a budget of 16 the step data are already purged, so the conversion
  // below has to read them back and meets the failing lock.
  ZOLTransformRef t(BuildWithGrid(ctx, true));
  host().failLockAfter = 0;
  const Pixels in = MakePixels(kPRGB, 10, 3);
  std::vector<uint8_t> out(80);
  // Stays 0 when nothing is thrown, which then fails the comparison with the expected code.
  uint32_t code = 0;
  try {
    t->ConvertPacked(in.bytes.data(), out.data(), 10, kPRGB, kPRGB, 0);
  } catch (const ZOLException& e) {
    code = e.code;
  }
  EXPECT_EQ(code, FourCC("scrF"));
  // The exception leaves the conversion half way, and the lock taken for it must still be given
  // back; otherwise the transform could no longer be purged.
  EXPECT_EQ(t->LockCount(), 0u);
  host().failLockAfter = -1;
}

// A copy that fails half way is dropped: the steps keep their data and nothing is purgeable.
TEST_F(EngineTransformScratch, AFailedSaveKeepsTheDataInMemory) {
  ctx->options.purgeBudget = 16;
  ZOLTransformRef t(BuildWithGrid(ctx, false));
  auto* e = static_cast<ZOLEngineTransform*>(t.get());
  // Two rather than 0 lets the save get under way before a lock fails, so there is a partial copy
  // to give back.
  host().failLockAfter = 2;
  EXPECT_EQ(zoltest::CodeOf([&] { e->SaveStepData(); }), FourCC("scrF"));
  host().failLockAfter = -1;
  // Block, size and lock count must be back where they were before the save, as if it had not been
  // tried.
  EXPECT_EQ(e->StepDataBlock(), nullptr);
  EXPECT_EQ(e->PurgeableSize(), 0u);
  EXPECT_EQ(e->LockCount(), 0u);
  EXPECT_TRUE(host().stores.empty()) << "the partial copy was given back";
  // With no complete copy in the host's storage, this purge has to leave the data alone.
  e->Purge();
  EXPECT_NE(e->Chain()->Data(), nullptr);
}

// ---- matrix-shaper records -----------------------------------------------------------------

class MatrixShaper : public EngineTransform {
 protected:
  // A transform whose chain is the profile's (direction 0: device to XYZ; 1: XYZ to device),
  // or the two profiles' chains one after the other.
  ZOLEngineTransform* FromProfiles(ZOLProfile* source, ZOLProfile* destination) {
    // A null profile stands for XYZ on that side, so one argument gives a device-to-XYZ or
    // XYZ-to-device transform and two give RGB to RGB.
    const uint32_t s = source ? kRGB : kXYZSpace;
    const uint32_t d = destination ? kRGB : kXYZSpace;
    ZOLEngineTransform* t = ZOLEngineTransform::New(ctx, s, d, 0, 0, 0);
    // Filled in by BuildProfileChain but not used: the chains are joined without any glue between
    // them, so both profiles need an XYZ connection space.
    uint32_t pcs;
    int32_t white[3];
    if (source) AppendStep(t->Chain(), BuildProfileChain(source, 0, 0, &pcs, white, 0, 0, 0, 0));
    if (destination)
      AppendStep(t->Chain(), BuildProfileChain(destination, 1, 0, &pcs, white, 0, 0, 0, 0));
    // Must come before Compile. Two profiles bring a matrix each, and a record is refused for a
    // chain with two matrices, so they have to be merged into one first.
    SimplifyStepChain(t->Chain(), s, d, 0, 0, ctx);
    t->Compile();
    t->SaveStepData();
    return t;
  }
};

struct Colorants {
  double m[3][3];  // row r = X, Y, Z; column c = R, G, B; engine encoding
};

Colorants ReadColorants(ZOLProfile* p) {
  Colorants out{};
  const char* tags[3] = {"rXYZ", "gXYZ", "bXYZ"};
  for (int c = 0; c < 3; ++c) {
    int32_t xyz[3];
    EXPECT_TRUE(p->ReadXYZTag(FourCCFromText(tags[c]), xyz));
    // The tag value 65536, which is 1.0 in s15Fixed16, becomes about 0.5, because the engine's
    // encoding spreads XYZ from 0 to nearly 2 over 0..1.
    for (int r = 0; r < 3; ++r) out.m[r][c] = xyz[r] / 131070.0;
  }
  return out;
}

// Whether every TRC is a 'para' or a 'curv' of at most 2048 entries (read from the bytes).
bool CurvesFitSmallTables(const std::vector<uint8_t>& b) {
  // The tag count follows the 128-byte header, and after it come entries of 12 bytes: signature,
  // offset and size. The caller has the engine open the profile before these bytes are read.
  const uint32_t n = zoltest::BE32(b.data() + 128);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = b.data() + 132 + 12 * i;
    const uint32_t sig = zoltest::BE32(e), offset = zoltest::BE32(e + 4);
    // Other tags are passed over, and so is a missing curve: the answer is true when no curve that
    // is too long is found.
    if (sig != FourCC("rTRC") && sig != FourCC("gTRC") && sig != FourCC("bTRC")) continue;
    // The type signature, the reserved word and the entry count of a curve take 12 bytes, and the
    // count is read below.
    if (offset + 12 > b.size()) return false;
    if (zoltest::BE32(b.data() + offset) == FourCC("curv") &&
        zoltest::BE32(b.data() + offset + 8) > 2048)
      return false;
  }
  return true;
}

std::vector<std::string> MatrixTRCProfiles() {
  std::vector<std::string> out;
  // Returns the whole set without looking at the profiles; the test that uses it does the
  // selection.
  for (const std::string& f : zoltest::CorpusFiles("realworld")) out.push_back(f);
  return out;
}

// Real matrix/TRC profiles: the RGB to XYZ record's matrix holds the colorant tags, the XYZ to
// RGB record its inverse, and their curves run from black to white.
TEST_F(MatrixShaper, RecordsOfRealMatrixProfilesHoldTheirColorants) {
  // Counts the profiles that pass every filter below, so that a run which compares nothing reports
  // a skip rather than a success.
  int tested = 0;
  for (const std::string& path : MatrixTRCProfiles()) {
    const std::vector<uint8_t> bytes = zoltest::ReadFileBytes(path);
    ZOLProfileRef p;
    if (zoltest::CodeOf([&] { p.Reset(zoltest::ProfileOf(ctx, bytes)); }) != 0) continue;
    if (!p->IsMatrixTRCRGB() || p->Header().pcs != kXYZSpace) continue;
    uint32_t tag = 0;
    // A profile can carry lookup tables beside its matrix; only when the engine would choose the
    // colorants does the chain have the shape a record needs.
    if (zoltest::CodeOf([&] { tag = ChooseProfileTag(p.get(), 0, 0, 0); }) || tag != FourCC("rXYZ"))
      continue;
    // Curves of more than 2048 entries keep their own large tables, which no record holds.
    if (!CurvesFitSmallTables(bytes)) continue;
    ZOLTransformRef forward, inverse;
    if (zoltest::CodeOf([&] { forward.Reset(FromProfiles(p.get(), nullptr)); }) ||
        zoltest::CodeOf([&] { inverse.Reset(FromProfiles(nullptr, p.get())); }))
      continue;
    SCOPED_TRACE(path);
    ++tested;
    const Colorants k = ReadColorants(p.get());
    auto* toXYZ = new ZOLMatrixShaperRGBtoXYZ;
    auto* toRGB = new ZOLMatrixShaperXYZtoRGB;
    // The coefficients are 15-bit, and the tolerance grows with them: a colorant of 0.2 is 6554
    // and may be off by about 140.
    ASSERT_TRUE(forward->GetMatrixShaperRGBtoXYZ(toXYZ));
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(toXYZ->matrix[r][c], k.m[r][c] * 32768,
                    0.021 * std::fabs(k.m[r][c]) * 32768 + 2)
            << r << "," << c;
    // The input curves are the TRCs, read on their own, in 14 bits.
    const char* trcs[3] = {"rTRC", "gTRC", "bTRC"};
    for (uint32_t c = 0; c < 3; ++c) {
      const ZOLProfileTagEntry* e = p->FindTagEntry(FourCCFromText(trcs[c]));
      uint32_t size = e->size;
      // Reads the curve straight from its tag into a chain of its own, so the expected values do
      // not pass through the simplified chain behind the record.
      ICCStepChain trc(ReadTRCCurveStep(p.get(), e->offset, size, c, 0));
      for (int i : {0, 1, 37, 128, 200, 254, 255}) {
        std::vector<double> in(3, 0.0);
        in[c] = i / 255.0;
        // Only the channel of this curve gets a value. Here 1.0 is 16384, so the tolerance of 2
        // below is about 0.0001.
        const double want = std::clamp(RunSteps(trc.Get(), in)[c], 0.0, 1.0) * 16384;
        EXPECT_NEAR(toXYZ->curves[c][i], want, 2.0) << "channel " << c << " input " << i;
      }
    }
    // This record may be refused, for instance when a coefficient of the inverse does not fit its
    // 12-bit form, so its checks run only when it exists.
    if (inverse->GetMatrixShaperXYZtoRGB(toRGB)) {
      // 12-bit inverse times 15-bit forward: the identity in 27 bits.
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          double sum = 0;
          for (int j = 0; j < 3; ++j) sum += double(toRGB->matrix[r][j]) * toXYZ->matrix[j][c];
          EXPECT_NEAR(sum / (4096.0 * 32768.0), r == c ? 1.0 : 0.0, 0.01) << r << "," << c;
        }
      for (int c = 0; c < 3; ++c) {
        // The tables have 4097 entries of 8-bit output, index 4096 being full input. The limits
        // are loose because real curves need not start at exactly 0 or end at exactly 255.
        EXPECT_LT(toRGB->outputTables[c][0], 16);
        EXPECT_GE(toRGB->outputTables[c][4096], 250);
      }
    }
    EXPECT_FALSE(forward->GetMatrixShaperXYZtoRGB(toRGB)) << "spaces of another record";
    delete toXYZ;
    delete toRGB;
  }
  if (tested == 0) GTEST_SKIP() << "no matrix/TRC profiles in the corpus";
}

TEST_F(MatrixShaper, RGBToRGBThroughTwoProfilesComposesTheirMatrices) {
  ZOLProfileRef srgb(MakeBuiltInSRGBProfile(ctx));
  ZOLProfileRef other(MakeBuiltInAppleRGBProfile(ctx));
  if (ChooseProfileTag(srgb.get(), 0, 0, 0) != FourCC("rXYZ") ||
      ChooseProfileTag(other.get(), 1, 0, 0) != FourCC("rXYZ"))
    GTEST_SKIP() << "built-in profiles are not matrix/TRC";
  ZOLTransformRef t(FromProfiles(srgb.get(), other.get()));
  auto* rec = new ZOLMatrixShaperRGBtoRGB;
  ASSERT_TRUE(t->GetMatrixShaperRGBtoRGB(rec));
  // Model: the destination's inverse colorants times the source's colorants.
  const Colorants a = ReadColorants(srgb.get()), b = ReadColorants(other.get());
  // Both colorant matrices use the same scale, so it cancels when the inverse of one is multiplied
  // by the other and v is a plain ratio with 1.0 as unity.
  ICC3by4Matrix inv;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) inv.m[r][c] = b.m[r][c];
  // Inversion fails for a singular matrix, and the comparison below would then mean nothing.
  ASSERT_TRUE(inv.Invert());
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double v = 0;
      for (int j = 0; j < 3; ++j) v += inv.m[r][j] * a.m[j][c];
      // The record holds the composed matrix with 16384 as 1.0; a coefficient of 1 may be off by
      // 0.032.
      EXPECT_NEAR(rec->matrix[r][c] / 16384.0, v, 0.03 * std::fabs(v) + 0.002) << r << "," << c;
    }
  for (int c = 0; c < 3; ++c) {
    // The 8-bit and 16-bit tables describe the same curve, and 257 * 255 = 65535 links their
    // scales.
    EXPECT_EQ(rec->outputTables16[c][0] / 257, rec->outputTables[c][0]);
    EXPECT_NEAR(rec->outputTables16[c][4096], 65535, 300);
    EXPECT_NEAR(rec->outputTables16[c][2048] / 257.0, rec->outputTables[c][2048], 1.0);
  }
  delete rec;
}

TEST_F(MatrixShaper, ChainsOfOtherShapesGiveNoRecord) {
  auto* xyzToRGB = new ZOLMatrixShaperXYZtoRGB;
  auto* rgbToRGB = new ZOLMatrixShaperRGBtoRGB;
  auto* rgbToXYZ = new ZOLMatrixShaperRGBtoXYZ;
  {
    // Two matrices.
    ZOLTransformRef t(ZOLEngineTransform::New(ctx, kRGB, kRGB, 0, 0, 0));
    auto* e = static_cast<ZOLEngineTransform*>(t.get());
    AppendStep(e->Chain(), Curve(ctx, 0, Gamma22));
    AppendStep(e->Chain(), Matrix(ctx, kMix));
    AppendStep(e->Chain(), Matrix(ctx, kMix));
    // SimplifyStepChain is not called here, so the two matrices stay separate steps.
    e->Compile();
    EXPECT_FALSE(t->GetMatrixShaperRGBtoRGB(rgbToRGB));
  }
  {
    // A matrix with an offset.
    const double offset[3][4] = {{1, 0, 0, 0.1}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    ZOLTransformRef t(ZOLEngineTransform::New(ctx, kRGB, kRGB, 0, 0, 0));
    auto* e = static_cast<ZOLEngineTransform*>(t.get());
    AppendStep(e->Chain(), Matrix(ctx, offset));
    AppendStep(e->Chain(), Curve(ctx, 0, Root));
    e->Compile();
    // The RGB to RGB record has no place for an offset, so the chain is refused rather than the
    // 0.1 being dropped.
    EXPECT_FALSE(t->GetMatrixShaperRGBtoRGB(rgbToRGB));
  }
  {
    // A coefficient of 8.5 is 0x8800 in 12 bits: out of range.
    const double big[3][4] = {{8.5, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    ZOLTransformRef t(ZOLEngineTransform::New(ctx, kXYZSpace, kRGB, 0, 0, 0));
    auto* e = static_cast<ZOLEngineTransform*>(t.get());
    AppendStep(e->Chain(), Matrix(ctx, big));
    e->Compile();
    EXPECT_FALSE(t->GetMatrixShaperXYZtoRGB(xyzToRGB));
    const double ok[3][4] = {{7.5, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // The chain's only step is the matrix, so the cast holds. It is changed without a new Compile,
    // which shows that the record is built from the chain at the time of the call. The coefficient
    // 7.5 is 30720 in 12 bits and fits a signed 16-bit value, while 8.5 is 34816 and does not.
    static_cast<ICCStep3by4Matrix*>(e->Chain().Get())->SetMatrix(ok);
    EXPECT_TRUE(t->GetMatrixShaperXYZtoRGB(xyzToRGB));
    EXPECT_EQ(xyzToRGB->matrix[0][0], 7 * 4096 + 2048);
  }
  {
    // An empty chain and a matrix that is not last.
    ZOLTransformRef t(ZOLEngineTransform::New(ctx, kRGB, kXYZSpace, 0, 0, 0));
    auto* e = static_cast<ZOLEngineTransform*>(t.get());
    e->Compile();
    EXPECT_FALSE(t->GetMatrixShaperRGBtoXYZ(rgbToXYZ));
    AppendStep(e->Chain(), Matrix(ctx, kMix));
    // Output in XYZ has no curves in this record, so a curve after the matrix, even on one
    // channel, makes it refuse.
    AppendStep(e->Chain(), Curve(ctx, 1, Root));
    e->Compile();
    EXPECT_FALSE(t->GetMatrixShaperRGBtoXYZ(rgbToXYZ));
  }
  delete xyzToRGB;
  delete rgbToRGB;
  delete rgbToXYZ;
}

TEST_F(MatrixShaper, OverRangeRecordTakesTheCurveFormsAndTheMatrix) {
  // The last argument turns over range on; without it this kind of record is refused, as the end
  // of the test shows.
  ZOLTransformRef t(ZOLEngineTransform::New(ctx, kRGB, kRGB, 0, 0, 1));
  auto* e = static_cast<ZOLEngineTransform*>(t.get());
  AppendStep(e->Chain(), MakeGammaCurveStep(ctx, 0, 2.4, 1, 0));
  // The curve is (0.9 x + 0.1)^2.2 + 0.05.
  AppendStep(e->Chain(), MakeOffsetPowerCurveStep(ctx, 1, 2.2, 0.9, 0.1, 0.05, 1, 0));
  // Four entries make three equal segments. Sample 1023 of 2047 lies at 1.499 segments, about half
  // way between 9000 and 30000, and so is close to 0.297.
  const std::vector<uint16_t> ramp = {0, 9000, 30000, 65535};
  AppendStep(e->Chain(), MakeSampledCurveStep(ctx, 2, uint32_t(ramp.size()), ramp.data(), 1));
  // Unlike the integer RGB to RGB record, this one has a fourth matrix column and accepts the
  // offset of 0.01.
  const double m[3][4] = {{0.9, 0.1, 0, 0.01}, {0, 1, 0, 0}, {0, 0.2, 0.8, 0}};
  AppendStep(e->Chain(), Matrix(ctx, m, 1));
  // Channels 0 and 2 get no output curve on purpose, to see what the record holds for a channel
  // without one.
  AppendStep(e->Chain(), MakeGammaCurveStep(ctx, 1, 0.5, 1, 0));
  e->Compile();
  auto* rec = new ZOLMatrixShaperRGBtoRGBOverRange;
  // Clears the record first, so a field that the call leaves unset reads as zero and not as
  // leftover memory.
  std::memset(rec, 0, sizeof *rec);
  ASSERT_TRUE(t->GetMatrixShaperRGBtoRGBOverRange(rec));
  EXPECT_EQ(rec->inputTypes[0], 1);
  EXPECT_FLOAT_EQ(rec->inputParameters[0][0], 2.4f);
  EXPECT_EQ(rec->inputTypes[1], 3);
  EXPECT_FLOAT_EQ(rec->inputParameters[1][1], 0.9f);
  // -b/a < 0: twice the value at 0, (max(b, 0))^g + c.
  EXPECT_NEAR(rec->inputParameters[1][7], 2 * (std::pow(0.1, 2.2) + 0.05), 1e-6);
  EXPECT_EQ(rec->inputTypes[2], 5);
  EXPECT_NEAR(rec->inputSamples[2][0], 0.0, 1e-6);
  EXPECT_NEAR(rec->inputSamples[2][2047], 1.0, 1e-6);
  EXPECT_NEAR(rec->inputSamples[2][1023],
              (9000 + (30000 - 9000) * (1023 / 2047.0 * 3 - 1)) / 65535.0, 2e-3);
  EXPECT_FLOAT_EQ(rec->matrix[0][3], 0.01f);
  EXPECT_FLOAT_EQ(rec->matrix[2][1], 0.2f);
  EXPECT_EQ(rec->outputTypes[0], 1);
  EXPECT_FLOAT_EQ(rec->outputParameters[0][0], 1.0f) << "a channel without curve is g = 1";
  EXPECT_EQ(rec->outputTypes[1], 2);

  // Channel 1 now has two output curves in a row, and the record has one set of parameters per
  // channel.
  AppendStep(e->Chain(), MakeGammaCurveStep(ctx, 1, 2.0, 1, 0));
  EXPECT_FALSE(t->GetMatrixShaperRGBtoRGBOverRange(rec)) << "two curves on one channel";
  ZOLTransformRef plain(Build(ctx, kRGB, kRGB));
  EXPECT_FALSE(plain->GetMatrixShaperRGBtoRGBOverRange(rec)) << "not over range";
  // Checked after one success and one refusal on this transform, so neither way out may keep a
  // lock.
  EXPECT_EQ(t->LockCount(), 0u);
  delete rec;
}

}  // namespace
}  // namespace zol
