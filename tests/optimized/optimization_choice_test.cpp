// The optimization choice over transforms between real profiles: each row's transform, made as
// the interface makes it, must give its fast form class with the kernel of its quality, and
// CanOptimizeTransform must agree with whether a fast form came back. Then the choice's own
// tests: the channel count, the ink probe, the closed Lab to XYZ test at 10 and 11 units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "fast_form_support.h"
#include "model_transform.h"
#include "kernels/kernel_table.h"
#include "optimized/optimization_choice.h"
#include "optimized/optimized_services.h"
#include "profile_pairs.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "transform/composite/concat_transform.h"
#include "transform/engine/engine_transform.h"

namespace {

using namespace zol;
using zoltest::New;

// The cast also succeeds for classes derived from T, so a true result means "T or a subclass". A
// null pointer gives false.
template <class T>
bool Is(ZOLTransform* t) {
  return dynamic_cast<T*>(t) != nullptr;
}

// The fast form's class by name, and the kernel slot it applies with (-1: none).
std::string ClassOf(ZOLTransform* t, int* slot) {
  *slot = -1;
// Each expansion is an if that returns on a match, so the first class in the list to match wins: a
// class derived from another one listed here has to stand before its base. #T turns the class name
// into the text that the form column of the rows is compared with, so renaming a class means
// changing the rows too.
#define ZOL_GRID(T)                                  \
  if (auto* g = dynamic_cast<T*>(t)) {               \
    *slot = g->KernelSlot();                         \
    return #T;                                       \
  }
  ZOL_GRID(ZOLOptimizedCMYKtoCMYK)
  ZOL_GRID(ZOLOptimizedCMYKtoLab)
  ZOL_GRID(ZOLOptimizedCMYKtoRGB)
  ZOL_GRID(ZOLOptimizedCMYKtoXYZ)
  ZOL_GRID(ZOLOptimizedLabToLab)
  ZOL_GRID(ZOLOptimizedLabToRGB)
  ZOL_GRID(ZOLOptimizedLabToXYZ)
  ZOL_GRID(ZOLOptimizedRGBtoCMYK)
  ZOL_GRID(ZOLOptimizedRGBtoGray)
  ZOL_GRID(ZOLOptimizedRGBtoLab)
  ZOL_GRID(ZOLOptimizedRGBtoXYZ)
  ZOL_GRID(ZOLOptimizedXYZtoCMYK)
  ZOL_GRID(ZOLOptimizedXYZtoRGB)
  ZOL_GRID(ZOLOptimizedRGBtoRGBOverRange)
  ZOL_GRID(ZOLOptimizedRGBtoRGB)
  ZOL_GRID(ZOLOptimizedCMYKGamut)
  ZOL_GRID(ZOLOptimizedLabGamut)
  ZOL_GRID(ZOLOptimizedRGBGamut)
#undef ZOL_GRID
#define ZOL_FIXED(T, S)      \
  if (Is<T>(t)) {            \
    *slot = S;               \
    return #T;               \
  }
  ZOL_FIXED(ZOLOptimizedMatrixRGBtoRGB, 149)
  ZOL_FIXED(ZOLOptimizedMatrixRGBtoXYZ, 148)
  ZOL_FIXED(ZOLOptimizedXYZtoMatrixRGB, 147)
  ZOL_FIXED(ZOLStandardLabToXYZ, 164)
  ZOL_FIXED(ZOLOptimizedMatrixRGBtoRGBOverRange, -1)
  ZOL_FIXED(ZOLOptimizedGrayToGray, -1)
  ZOL_FIXED(ZOLOptimizedGrayTo32, -1)
  ZOL_FIXED(ZOLOptimizedGrayToXYZ, -1)
#undef ZOL_FIXED
  return "source";
}

// Fixture of all tests here. It adds a filled kernel table to what the context fixture sets up.
class OptimizationChoice : public zoltest::ContextTest {
 protected:
  // The table must be filled before a test body runs: NearlyStandard fetches the Lab to XYZ kernel
  // straight from gKernelTable, and the fast forms are checked by the slot they apply with.
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
};

// One expectation: the profiles named from and to, joined by BuildBetween with this kind and
// over-range flag, must lead to the class named in form.
struct Row {
  const char* from;
  const char* to;
  uint32_t kind;
  uint8_t overRange;
  const char* form;  // "source": the transform itself comes back
  // The two differ where quality selects another kernel, as for Kodak_sRGB.icc to sRGB with 157 at
  // quality 0 and 159 at quality 1. They are equal where quality changes nothing, and -1 where
  // ClassOf reports no slot, which covers both "source" and forms such as ZOLOptimizedGrayTo32.
  int slot0, slot1;  // kernels at quality 0 and 1
};

// Each row goes through the same steps: open both profiles, build the plain transform, ask whether
// it can be optimized, then make the fast form at both qualities from that one transform and look
// at its class, slot and reference count.
TEST_F(OptimizationChoice, EachPairOfRealProfilesGetsItsFastForm) {
  const Row rows[] = {
      // matrix/TRC pairs describe themselves as records
      {"sRGB", "AppleRGB", kColorTransform, 0, "ZOLOptimizedMatrixRGBtoRGB", 149, 149},
      {"sRGB", "FlatXYZ", kColorTransform, 0, "ZOLOptimizedMatrixRGBtoXYZ", 148, 148},
      {"FlatXYZ", "sRGB", kColorTransform, 0, "ZOLOptimizedXYZtoMatrixRGB", 147, 147},
      {"sRGB", "AppleRGB", kColorTransform, 1, "ZOLOptimizedMatrixRGBtoRGBOverRange", -1, -1},
      // LUT profiles: grids
      {"Kodak_sRGB.icc", "sRGB", kColorTransform, 0, "ZOLOptimizedRGBtoRGB", 157, 159},
      {"Kodak_sRGB.icc", "sRGB", kColorTransform, 1, "ZOLOptimizedRGBtoRGBOverRange",
       158, 160},
      {"sRGB", "mbt9", kColorTransform, 0, "ZOLOptimizedRGBtoCMYK", 170, 170},
      {"mbt9", "sRGB", kColorTransform, 0, "ZOLOptimizedCMYKtoRGB", 168, 169},
      {"mbt9", "mbt5", kColorTransform, 0, "ZOLOptimizedCMYKtoCMYK", 171, 171},
      {"mbt9", "LabD50", kColorTransform, 0, "ZOLOptimizedCMYKtoLab", 165, 165},
      {"mbt5", "FlatXYZ", kColorTransform, 0, "ZOLOptimizedCMYKtoXYZ", 166, 167},
      {"sRGB", "LabD50", kColorTransform, 0, "ZOLOptimizedRGBtoLab", 154, 154},
      {"Kodak_sRGB.icc", "FlatXYZ", kColorTransform, 0, "ZOLOptimizedRGBtoXYZ", 155, 156},
      {"sRGB", "sGray", kColorTransform, 0, "ZOLOptimizedRGBtoGray", 161, 161},
      {"LabD50", "sRGB", kColorTransform, 0, "ZOLOptimizedLabToRGB", 150, 151},
      {"LabD50", "Kodak_sRGB.icc", kColorTransform, 0, "ZOLOptimizedLabToRGB", 150, 151},
      {"LabD50", "ROMM", kColorTransform, 0, "ZOLOptimizedLabToRGB", 150, 151},
      {"FlatXYZ", "mbt9", kColorTransform, 0, "ZOLOptimizedXYZtoCMYK", 172, 172},
      {"FlatXYZ", "Kodak_sRGB.icc", kColorTransform, 0, "ZOLOptimizedXYZtoRGB", 152, 153},
      {"LabD50", "FlatXYZ", kColorTransform, 0, "ZOLStandardLabToXYZ", 164, 164},
      {"LabD50", "LabD50-16", kColorTransform, 0, "ZOLOptimizedLabToLab", 162, 162},
      {"sGray", "sRGB", kColorTransform, 0, "ZOLOptimizedGrayTo32", -1, -1},
      {"sGray", "mbt9", kColorTransform, 0, "ZOLOptimizedGrayTo32", -1, -1},
      {"sGray", "LabD50", kColorTransform, 0, "ZOLOptimizedGrayTo32", -1, -1},
      {"sGray", "FlatXYZ", kColorTransform, 0, "ZOLOptimizedGrayToXYZ", -1, -1},
      {"sGray", "GG22", kColorTransform, 0, "ZOLOptimizedGrayToGray", -1, -1},
      // no fast form
      {"LabD50", "mbt9", kColorTransform, 0, "source", -1, -1},
      {"mbt9", "PCSXYZ", kColorTransform, 0, "source", -1, -1},
      {"PCSXYZ", "mbt9", kColorTransform, 0, "source", -1, -1},
      // gamut tests by source space
      {"sRGB", "mbt9", kGamutTest, 0, "ZOLOptimizedRGBGamut", 174, 174},
      {"mbt5", "mbt9", kGamutTest, 0, "ZOLOptimizedCMYKGamut", 175, 175},
      {"LabD50-16", "mbt5", kGamutTest, 0, "ZOLOptimizedLabGamut", 173, 173},
      {"sGray", "mbt5", kGamutTest, 0, "source", -1, -1},
  };
  // Counts the rows that really ran, so that a run in which most profiles are absent cannot pass
  // unnoticed.
  int run = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.from << " -> " << r.to << " kind " << r.kind
                                      << " over-range " << int(r.overRange));
    ZOLProfileRef from(zoltest::OpenNamedProfile(ctx, r.from));
    ZOLProfileRef to(zoltest::OpenNamedProfile(ctx, r.to));
    // A missing profile skips its row instead of failing it. The count is raised after this check,
    // so skipped rows do not add to it.
    if (!from || !to) {
      std::printf("  skipped (corpus file absent): %s -> %s\n", r.from, r.to);
      continue;
    }
    ++run;
    ZOLTransformRef t(zoltest::BuildBetween(from.get(), to.get(), r.kind, r.overRange));
    // The text "source" is what ClassOf returns when no listed class matches, so the same word
    // serves as the expected class and as the mark for "no fast form".
    const bool fast = std::string(r.form) != "source";
    EXPECT_EQ(CanOptimizeTransform(t.get()), fast);
    // Engine transforms offer themselves to the choice (concatenations decide on their own).
    if (Is<ZOLEngineTransform>(t.get())) {
      EXPECT_EQ(t->CanOptimize(), fast);
    }
    // Both qualities start from the same t, so the first build also has to leave the source fit
    // for a second one.
    for (uint8_t quality : {0, 1}) {
      ZOLTransformRef o(MakeOptimizedTransform(t.get(), quality));
      // A start value that ClassOf never reports, since it writes -1 or a real slot before
      // anything else.
      int slot = -2;
      EXPECT_EQ(ClassOf(o.get(), &slot), r.form) << "quality " << int(quality);
      EXPECT_EQ(slot, quality ? r.slot1 : r.slot0) << "quality " << int(quality);
      // Without a fast form the result has to be the very same object, not a copy. The checks
      // below concern new objects, so the loop moves on.
      if (!fast) {
        EXPECT_EQ(o.get(), t.get());
        continue;
      }
      EXPECT_NE(o.get(), t.get());
      EXPECT_EQ(o->Kind(), r.kind);
      EXPECT_EQ(o->SourceSpace(), t->SourceSpace());
      // The new form belongs to the caller alone: o holds the single reference, and nothing else
      // may keep one.
      EXPECT_EQ(o->RefCount(), 1u);
      // A fast form is final: optimizing it again gives the same object.
      ZOLTransformRef again(o->Optimize(quality));
      EXPECT_EQ(again.get(), o.get());
      // Optimize on a finished form returns the object with a reference added for the caller, so o
      // and again now own one each.
      EXPECT_EQ(o->RefCount(), 2u);
    }
  }
  // The table has 33 rows, so at most 13 may be skipped for want of their profiles.
  EXPECT_GE(run, 20);
}

// Here the builder itself already returns the Lab gamut form, so there is nothing left to choose.
// The LabD50-16 row of the table above covers the other way, where the choice makes that form from
// a plain transform.
TEST_F(OptimizationChoice, AGamutTestFromLabIsTheRoundTripFormItself) {
  ZOLProfileRef lab(zoltest::OpenNamedProfile(ctx, "LabD50"));
  ZOLProfileRef press(zoltest::OpenNamedProfile(ctx, "mbt5"));
  ZOLTransformRef t(zoltest::BuildBetween(lab.get(), press.get(), kGamutTest));
  EXPECT_TRUE(Is<ZOLOptimizedLabGamut>(t.get()));
  // CanOptimize is false although this is a fast form: it says whether a further step is possible,
  // and Optimize must then return the same object.
  EXPECT_FALSE(t->CanOptimize());
  ZOLTransformRef o(t->Optimize(1));
  EXPECT_EQ(o.get(), t.get());
}

// A transform that says what the choice reads and nothing else.
class Declared : public ZOLTransform {
 public:
  // The channel count is passed apart from the source space so that the two can disagree, as in
  // the cases that give an RGB source four inputs.
  Declared(ZOLGlobals* c, uint32_t kind, uint32_t from, uint32_t to, uint8_t fromFlat,
           uint8_t toFlat, uint32_t channels)
      : ZOLTransform(c, nullptr, kind, from, to, fromFlat, toFlat, 1), channels_(channels) {}
  uint32_t GetInputChannels() override { return channels_; }
  // Clears one byte per pixel whatever the destination packing is, so its output is no usable
  // sample. The cases built on it have to be decided by the declared fields.
  void ApplyNative(const void*, void* d, uint32_t count, uint32_t, uint32_t) override {
    std::memset(d, 0, count);
  }

 private:
  uint32_t channels_;
};

// Some cases differ in a single field to show which one decides: Lab to XYZ is refused with toFlat
// 0 and accepted with toFlat 1, and XYZ to RGB is refused with fromFlat 0 and accepted with
// fromFlat 1.
TEST_F(OptimizationChoice, DeclaredFieldsDecideWithoutSampling) {
  struct Case {
    const char* name;
    uint32_t kind, from, to;
    uint8_t fromFlat, toFlat;
    uint32_t channels;
    bool can;
  };
  const Case cases[] = {
      {"a mixer", kMixer, FourCC("RGB "), FourCC("RGB "), 0, 0, 3, false},
      {"gray to two colours", kColorTransform, FourCC("GRAY"), FourCC("2CLR"), 0, 0, 1, false},
      {"Lab to CMYK", kColorTransform, FourCC("Lab "), FourCC("CMYK"), 0, 0, 3, false},
      {"RGB to plain XYZ without a record", kColorTransform, FourCC("RGB "), FourCC("XYZ "), 0, 0,
       3, false},
      {"plain XYZ to RGB without a record", kColorTransform, FourCC("XYZ "), FourCC("RGB "), 0, 0,
       3, false},
      {"plain XYZ to CMYK", kColorTransform, FourCC("XYZ "), FourCC("CMYK"), 0, 0, 3, false},
      {"Lab to plain XYZ", kColorTransform, FourCC("Lab "), FourCC("XYZ "), 0, 0, 3, false},
      {"a gray gamut test", kGamutTest, FourCC("GRAY"), FourCC("GRAY"), 0, 0, 1, false},
      {"an RGB gamut test with an added channel", kGamutTest, FourCC("RGB "), FourCC("GRAY"), 0, 0,
       4, false},
      {"RGB to CMYK with an added channel", kColorTransform, FourCC("RGB "), FourCC("CMYK"), 0, 0,
       4, false},
      {"gray to 4 colours", kColorTransform, FourCC("GRAY"), FourCC("4CLR"), 0, 0, 1, true},
      {"gray to YCbr", kColorTransform, FourCC("GRAY"), FourCC("YCbr"), 0, 0, 1, true},
      {"Lab to flat XYZ", kColorTransform, FourCC("Lab "), FourCC("XYZ "), 0, 1, 3, true},
      {"flat XYZ to RGB", kColorTransform, FourCC("XYZ "), FourCC("RGB "), 1, 0, 3, true},
  };
  for (const Case& c : cases) {
    ZOLTransformRef t(New<Declared>(ctx, c.kind, c.from, c.to, c.fromFlat, c.toFlat, c.channels));
    EXPECT_EQ(CanOptimizeTransform(t.get()), c.can) << c.name;
    // The hand-back is checked just where the declared channel count fits the source space. The
    // cases with an added channel, 4 inputs for RGB's 3, are left to CanOptimizeTransform alone.
    if (!c.can && c.channels == GetColorSpaceChannels(c.from)) {
      // Without a fast form the choice hands the transform back with one more reference.
      ZOLTransformRef o(MakeOptimizedTransform(t.get(), 1));
      EXPECT_EQ(o.get(), t.get()) << c.name;
      // One reference is held by t and one by o, though both point to the same object.
      EXPECT_EQ(t->RefCount(), 2u) << c.name;
    }
  }
}

// CMYK to flat XYZ through a model that puts one ink (or an overprint) wherever it is asked.
class InkModel : public ZOLTransform {
 public:
  // outside is a bit mask of inks: 1, 2 and 4 stand for the first three bytes of a pixel, and a
  // sum stands for an overprint of them.
  InkModel(ZOLGlobals* c, int outside)
      : ZOLTransform(c, nullptr, kColorTransform, FourCC("CMYK"), FourCC("XYZ "), 0, 1, 1),
        outside_(outside) {
    // Input has to arrive as four bytes per pixel, because ApplyNative reads it that way.
    nativeSource_[0] = packing::kCmyw;
  }
  void ApplyNative(const void* s, void* d, uint32_t count, uint32_t, uint32_t) override {
    const auto* in = static_cast<const uint8_t*>(s);
    auto* out = static_cast<uint16_t*>(d);
    for (uint32_t i = 0; i < count; ++i) {
      // Any amount above zero counts as ink, and the fourth byte is ignored. A pixel 255, 255, 0,
      // 0 gives 1 + 2 = 3 and so matches outside_ 3, but not outside_ 1 or 2.
      const int inks = (in[4 * i] > 0) + 2 * (in[4 * i + 1] > 0) + 4 * (in[4 * i + 2] > 0);
      // A mid gray for every colour; the chosen ink combination gets a strongly blue XYZ whose
      // b* is about -170.
      uint16_t xyz[3] = {6000, 6000, 6000};
      // With outside_ 0 it is the pixel without any ink that turns blue. The test still expects no
      // refusal then, so the probe must not report the bare, inkless colour.
      if (inks == outside_) xyz[1] = 3000, xyz[2] = 60000;
      // A pixel is four words with the first as padding, so XYZ goes to words 1 to 3.
      out[4 * i] = 0;
      std::memcpy(out + 4 * i + 1, xyz, sizeof xyz);
    }
  }

 private:
  int outside_;
};

// All single inks and all pairs of the first three are tried. The overprint of all three, which
// would be 7, is not among the cases.
TEST_F(OptimizationChoice, TheInkProbeRefusesCMYKtoXYZWhoseInksLeaveTheLabRange) {
  // 0: no probed colour is outside; 1, 2, 4: one ink alone; 3, 5, 6: an overprint.
  for (int outside : {0, 1, 2, 4, 3, 5, 6}) {
    ZOLTransformRef t(New<InkModel>(ctx, outside));
    EXPECT_EQ(ProbeInksOutsideLab(t.get()), outside != 0) << outside;
    // CanOptimizeTransform has to give the opposite of the probe, which shows that the probe's
    // answer is what decides for this pair of spaces.
    EXPECT_EQ(CanOptimizeTransform(t.get()), outside == 0) << outside;
  }
  // The choice itself builds the form without probing.
  ZOLTransformRef t(New<InkModel>(ctx, 1));
  // This is the same model that the loop above saw refused with outside 1, and it still gets a
  // grid. A caller that wants such inks kept out must therefore ask CanOptimizeTransform first.
  ZOLTransformRef o(MakeOptimizedTransform(t.get(), 0));
  EXPECT_TRUE(Is<ZOLOptimizedCMYKtoXYZ>(o.get()));
}

// Lab to flat XYZ: the closed formula, off by `error` units in X at one colour.
class NearlyStandard : public ZOLTransform {
 public:
  // The error is in units of the 16-bit X word. Zero makes the transform equal to the formula
  // everywhere.
  NearlyStandard(ZOLGlobals* c, int error)
      : ZOLTransform(c, nullptr, kColorTransform, FourCC("Lab "), FourCC("XYZ "), 0, 1, 1),
        error_(error) {}
  void ApplyNative(const void* s, void* d, uint32_t count, uint32_t, uint32_t) override {
    // Starting from the very kernel that the standard form uses makes the error added below the
    // single difference from it.
    gKernelTable.Get<ZOLStandardLabToXYZFn>(slot::ApplyStandardLabToXYZ)(s, d, count);
    const auto* in = static_cast<const uint8_t*>(s);
    auto* out = static_cast<uint16_t*>(d);
    // One colour alone carries the error, Lab bytes 170, 68, 187. The test can see it only if it
    // samples exactly this colour, so a change to its sample set may have to be followed here.
    for (uint32_t i = 0; i < count; ++i)
      if (in[4 * i + 1] == 170 && in[4 * i + 2] == 68 && in[4 * i + 3] == 187)
        out[4 * i + 1] = uint16_t(out[4 * i + 1] + error_);
  }

 private:
  int error_;
};

TEST_F(OptimizationChoice, LabToXYZWithinTenUnitsOfTheFormulaIsTheStandardForm) {
  // 10 and 11 stand on either side of the limit, which is inclusive: 10 still counts as standard,
  // 11 does not. Beyond it the result is the sampled grid ZOLOptimizedLabToXYZ, not the source.
  for (int error : {0, 10, 11, 400}) {
    ZOLTransformRef t(New<NearlyStandard>(ctx, error));
    EXPECT_EQ(IsStandardLabToXYZ(t.get()), error <= 10) << error;
    ZOLTransformRef o(MakeOptimizedTransform(t.get(), 0));
    EXPECT_EQ(Is<ZOLStandardLabToXYZ>(o.get()), error <= 10) << error;
    EXPECT_EQ(Is<ZOLOptimizedLabToXYZ>(o.get()), error > 10) << error;
    // Checked while o is still alive, so it also shows that the finished form keeps no lock on the
    // transform it was made from.
    EXPECT_EQ(t->LockCount(), 0u) << "the test unlocks on both outcomes";
  }
}

TEST_F(OptimizationChoice, AMergeThatAddsACoveragePlaneFailsTheChannelTest) {
  ZOLProfileRef srgb(zoltest::OpenNamedProfile(ctx, "sRGB"));
  ZOLProfileRef flat(zoltest::OpenNamedProfile(ctx, "FlatXYZ"));
  ZOLTransformRef main(zoltest::BuildBetween(srgb.get(), flat.get()));
  // The main transform has to be optimizable by itself, otherwise the refusal of the merged one
  // below would prove nothing about the added plane.
  ASSERT_TRUE(CanOptimizeTransform(main.get()));
  // A gray source brings an input of its own: 3 for RGB plus 1 makes the 4 channels expected
  // below. The second mixer reads the same RGB source as the main transform, and its merge must
  // stay optimizable.
  ZOLTransformRef coverageMixer(
      New<Declared>(ctx, kMixer, FourCC("GRAY"), FourCC("XYZ "), 0, 1, 1));
  ZOLTransformRef sameSourceMixer(
      New<Declared>(ctx, kMixer, FourCC("RGB "), FourCC("XYZ "), 0, 1, 3));
  ZOLTransformRef plane(ZOLTransform::Merge(main.get(), coverageMixer.get(), 0));
  ZOLTransformRef same(ZOLTransform::Merge(main.get(), sameSourceMixer.get(), 1));
  EXPECT_EQ(plane->GetInputChannels(), 4u);
  EXPECT_FALSE(CanOptimizeTransform(plane.get())) << "four inputs for an RGB source";
  EXPECT_TRUE(CanOptimizeTransform(same.get())) << "RGB to flat XYZ";
}

}  // namespace

namespace {

// A sampled transform that refuses its n-th call with 'bPro'.
class Refusing : public zoltest::ModelTransform {
 public:
  // The model copies its four words from input to output, since the values do not matter here,
  // just the call at which sampling breaks off.
  Refusing(ZOLGlobals* c, uint32_t kind, uint32_t from, uint32_t to, int after)
      : ModelTransform(c, kind, from, to, [](const uint16_t* in, uint16_t* out) {
          std::memcpy(out, in, 8);
        }),
        after_(after) {}
  void ApplyNative(const void* s, void* d, uint32_t count, uint32_t sp, uint32_t dp) override {
    // The counter is compared before it is lowered, so after 0 refuses the first call and after 3
    // lets three through and refuses the fourth. Later calls see a negative count and pass.
    if (after_-- == 0) Throw(kErrBPro);
    ModelTransform::ApplyNative(s, d, count, sp, dp);
  }

 private:
  int after_;
};

// The failures are placed at the start, in the middle of a grid and inside a gamut table, and each
// must leave the source with no locks, one reference and no storage behind.
TEST_F(OptimizationChoice, AFailingSampleDeletesTheHalfBuiltFormAndUnlocksTheSource) {
  struct Case {
    const char* name;
    uint32_t kind, from, to;
    // Calls let through before the refusal, which ties the cases to how the builders split their
    // sampling. For RGB to Lab the neutral ramp is call 1 and slices 0 to 7 are calls 2 to 9, so 8
    // fails in slice 7. Lab to Lab has no ramp in front, so 3 fails in slice 3.
    int after;
  };
  const Case cases[] = {
      {"RGB to Lab, in the neutral ramp", kColorTransform, FourCC("RGB "), FourCC("Lab "), 0},
      {"RGB to Lab, in slice 7", kColorTransform, FourCC("RGB "), FourCC("Lab "), 8},
      {"Lab to Lab, in slice 3", kColorTransform, FourCC("Lab "), FourCC("Lab "), 3},
      {"CMYK to CMYK, in slice 2", kColorTransform, FourCC("CMYK"), FourCC("CMYK"), 2},
      {"an RGB gamut test, in row 40", kGamutTest, FourCC("RGB "), FourCC("GRAY"), 40},
  };
  for (const Case& c : cases) {
    // Read before the source is made, so the source must be gone too before the two counts can be
    // compared.
    const int64_t live = alloc.live;
    ZOLTransformRef t(New<Refusing>(ctx, c.kind, c.from, c.to, c.after));
    // The reference inside the lambda would release a form that came back against expectation, so
    // a failed check here does not leak as well.
    EXPECT_EQ(zoltest::CodeOf([&] { ZOLTransformRef o(MakeOptimizedTransform(t.get(), 0)); }),
              kErrBPro)
        << c.name;
    EXPECT_EQ(t->LockCount(), 0u) << c.name;
    EXPECT_EQ(t->RefCount(), 1u) << c.name;
    EXPECT_EQ(GamutThresholdFor(ctx), 1u) << c.name << ": the override ends with the build";
    // Drops the last reference, as the check above found a count of 1, and with it the source's
    // own share of the live count.
    t.Reset(nullptr);
    EXPECT_EQ(alloc.live, live) << c.name << ": the half-built form and its storage are gone";
  }
}

}  // namespace

namespace {

// Out-of-range and in-range float pixels, alternating in runs.
std::vector<float> MixedFloatPixels(int n) {
  std::vector<float> v(size_t(4) * size_t(n));
  for (int i = 0; i < n; ++i) {
    // Runs are 7 pixels long and one in three is outside: pixels 0 to 6 are outside, 7 to 20 in
    // range, 21 to 27 outside again.
    const bool outside = (i / 7) % 3 == 0;
    v[4 * size_t(i)] = 0;
    // Outside pixels start from about -0.1, 0.2 and 0.5 plus i % 5, so at least one channel leaves
    // 0..1: the first is negative when i % 5 is 0, the second is 1.2 when it is 1, and larger
    // steps put all three above 1. In-range values are whole 8-bit codes over 255, such as 14 /
    // 255 for pixel 7 in channel 1.
    for (int c = 1; c < 4; ++c)
      v[4 * size_t(i) + size_t(c)] =
          outside ? -0.4f + 0.3f * float(c) + float(i % 5) : float((i * 37 + c * 11) % 256) / 255.0f;
  }
  return v;
}

// The first part is over-range and the second is not, which is the arrangement the combined form
// is made for. The two asserts pin that down before the form is built.
TEST_F(OptimizationChoice, OverRangeConcatenationHoldsItsPartsFastForms) {
  ZOLProfileRef srgb(zoltest::OpenNamedProfile(ctx, "sRGB"));
  ZOLProfileRef apple(zoltest::OpenNamedProfile(ctx, "AppleRGB"));
  ZOLTransformRef first(zoltest::BuildBetween(srgb.get(), apple.get(), kColorTransform, 1));
  ZOLTransformRef second(zoltest::BuildBetween(apple.get(), srgb.get()));
  ASSERT_TRUE(first->IsOverRange());
  ASSERT_FALSE(second->IsOverRange());
  ZOLTransformRef form(
      MakeOptimizedRGBtoRGBOverRangeConcat(ctx, first.get(), second.get(), 1));
  auto* f = dynamic_cast<ZOLOptimizedRGBtoRGBOverRangeConcat*>(form.get());
  // The maker can also return a plain concatenation, as a later test shows, so the cast has to be
  // checked before f is used.
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(Is<ZOLOptimizedMatrixRGBtoRGBOverRange>(
      static_cast<ZOLConcatTransform*>(f->Concatenation())->First()));
  // In-range pixels take one grid that covers both parts at once, while the concatenation checked
  // above serves the pixels outside the range.
  EXPECT_TRUE(Is<ZOLOptimizedRGBtoRGB>(f->FastForm()));
  EXPECT_GE(f->Concatenation()->LockCount(), 1u);
  // Against the plain concatenation of the two transforms on mixed pixels: in range through 8
  // bits (within 2 codes), out of range in float.
  ZOLTransformRef plain(ZOLTransform::Concat(first.get(), second.get()));
  const std::vector<float> in = MixedFloatPixels(600);
  std::vector<uint8_t> want(4 * 600), got(4 * 600);
  plain->ConvertPacked(in.data(), want.data(), 600, packing::kFRGB, packing::kPrgb, 0);
  form->ConvertPacked(in.data(), got.data(), 600, packing::kFRGB, packing::kPrgb, 0);
  // Holds the largest difference over the three colour channels. Byte 0 of each pixel is padding
  // and is not compared.
  int worst = 0;
  for (int i = 0; i < 600; ++i)
    for (int c = 1; c < 4; ++c)
      worst = std::max(worst, std::abs(want[4 * size_t(i) + size_t(c)] -
                                       got[4 * size_t(i) + size_t(c)]));
  EXPECT_LE(worst, 2);
}

// An over-range first part without a fast form keeps the concatenation over-range, whose own
// fast form would be the float grid: the plain concatenation of the parts comes back instead of
// a form that would hand that grid 8-bit buffers.
class OverRangeWithoutFastForm : public ZOLTransform {
 public:
  // An identity on float RGB that declares itself over-range.
  explicit OverRangeWithoutFastForm(ZOLGlobals* c)
      : ZOLTransform(c, nullptr, kColorTransform, FourCC("RGB "), FourCC("RGB "), 0, 0, 0) {
    // Both sides must be float, or values outside 0..1 would be lost before the second part sees
    // them. ApplyNative also relies on it for its 16 bytes per pixel.
    nativeSource_[0] = nativeDestination_[0] = packing::kFRGB;
    overRange_ = 1;
  }
  void ApplyNative(const void* s, void* d, uint32_t count, uint32_t, uint32_t) override {
    // Four floats make 16 bytes per pixel. memmove also copes with a source and destination that
    // overlap or are the same buffer.
    std::memmove(d, s, size_t(count) * 16);
  }
};

TEST_F(OptimizationChoice, OverRangeConcatenationWhoseWholeStaysOverRangeIsNotWrapped) {
  ZOLProfileRef srgb(zoltest::OpenNamedProfile(ctx, "sRGB"));
  ZOLProfileRef apple(zoltest::OpenNamedProfile(ctx, "AppleRGB"));
  // Because this part has no fast form, the maker cannot swap it for one, unlike the matrix
  // transform in the test before.
  ZOLTransformRef first(New<OverRangeWithoutFastForm>(ctx));
  ZOLTransformRef second(zoltest::BuildBetween(apple.get(), srgb.get()));
  ZOLTransformRef r(MakeOptimizedRGBtoRGBOverRangeConcat(ctx, first.get(), second.get(), 0));
  EXPECT_FALSE(Is<ZOLOptimizedRGBtoRGBOverRangeConcat>(r.get()));
  EXPECT_TRUE(Is<ZOLConcatTransform>(r.get()));
  const std::vector<float> in = MixedFloatPixels(300);
  // Both buffers start at zero and the comparison at the end takes in all four bytes of a pixel,
  // padding included, so a padding byte that neither conversion writes still agrees.
  std::vector<uint8_t> want(4 * 300), got(4 * 300);
  ZOLTransformRef plain(ZOLTransform::Concat(first.get(), second.get()));
  plain->ConvertPacked(in.data(), want.data(), 300, packing::kFRGB, packing::kPrgb, 0);
  r->ConvertPacked(in.data(), got.data(), 300, packing::kFRGB, packing::kPrgb, 0);
  // The second part is its own fast form there.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(want[i], got[i], 1) << i;
}

}  // namespace
