// The transform base: default native packings by colour space, kind and depth preference, and
// the base answers of the virtual operations.
#include <gtest/gtest.h>

#include "support/codes.h"
#include "support/context_fixture.h"
#include "transform/test_transforms.h"
#include "transform/transform_services.h"

namespace zol {
namespace {

using zoltest::CodeOf;

// A transform that keeps every base operation.
class PlainTransform : public ZOLTransform {
 public:
  // The fixed 0 and 1 passed to the base come back as SourceFlat() and DestinationFlat(). They
  // differ, so a base that mixed up the two ends would fail BaseAnswersOfTheVirtualOperations.
  PlainTransform(ZOLGlobals* c, uint32_t kind, uint32_t source, uint32_t destination,
                 uint8_t prefer8)
      : ZOLTransform(c, nullptr, kind, source, destination, 0, 1, prefer8) {}
};

// Overrides nothing but the size, so a true HasPurgeableData() shows that the base derives that
// answer from PurgeableSize() and not from a flag of its own.
class PurgeableTransform : public PlainTransform {
 public:
  explicit PurgeableTransform(ZOLGlobals* c) : PlainTransform(c, 0, FourCC("RGB "), 0, 0) {}
  uint64_t PurgeableSize() override { return 4096; }
};

class TransformModel : public zoltest::ContextTest {
 protected:
  // Allocates through the context's memory procs and returns a raw pointer; the tests put it
  // straight into a ZOLTransformRef, which manages its lifetime from then on.
  PlainTransform* Make(uint32_t kind, uint32_t source, uint32_t destination, uint8_t prefer8) {
    return new (&ctx->MemoryProcs()) PlainTransform(ctx, kind, source, destination, prefer8);
  }
};

// One colour space with the packing expected for a non-zero prefer8 (packing8) and for zero
// (packing15).
struct PackingCase {
  uint32_t space;
  uint32_t packing8, packing15;
};

constexpr uint32_t kNone = kNoPacking;

// XYZ expects the same packing at either preference, and YCbr shares its pair with 3CLR. The digit
// before CLR counts in hexadecimal: 2 and F are the outermost rows with a packing, while 1 and G
// lie just outside and expect none, as does HSV.
const PackingCase kSpaces[] = {
    {FourCC("GRAY"), FourCC("g8k0"), FourCC("G15K")},
    {FourCC("RGB "), FourCC("prgb"), FourCC("PRGB")},
    {FourCC("Lab "), FourCC("plab"), FourCC("PLAB")},
    {FourCC("XYZ "), FourCC("PXYZ"), FourCC("PXYZ")},
    {FourCC("YCbr"), FourCC("pabc"), FourCC("pABC")},
    {FourCC("3CLR"), FourCC("pabc"), FourCC("pABC")},
    {FourCC("4CLR"), FourCC("abcd"), FourCC("ABCD")},
    {FourCC("CMYK"), FourCC("cmyk"), FourCC("CMYK")},
    {FourCC("2CLR"), FourCC("2clr"), FourCC("2CLR")},
    {FourCC("5CLR"), FourCC("5clr"), FourCC("5CLR")},
    {FourCC("9CLR"), FourCC("9clr"), FourCC("9CLR")},
    {FourCC("ACLR"), FourCC("Aclr"), FourCC("ACLR")},
    {FourCC("FCLR"), FourCC("Fclr"), FourCC("FCLR")},
    {FourCC("HSV "), kNone, kNone},
    {FourCC("1CLR"), kNone, kNone},
    {FourCC("GCLR"), kNone, kNone},
};

TEST_F(TransformModel, DefaultPackingsFollowTheColourSpacesAndTheDepthPreference) {
  for (const PackingCase& c : kSpaces) {
    for (uint8_t prefer8 : {uint8_t(0), uint8_t(1)}) {
      // The same space goes in at both ends, so one expected value serves source and destination.
      // For GRAY that is g8k0 with prefer8 1 and G15K with prefer8 0.
      ZOLTransformRef t(Make(kColorTransform, c.space, c.space, prefer8));
      const uint32_t want = prefer8 ? c.packing8 : c.packing15;
      // Four characters and the terminator that streaming the text needs.
      char text[5];
      FourCCToText(c.space, text);
      EXPECT_EQ(t->NativeSourcePacking(0), want) << text << " prefer8 " << int(prefer8);
      EXPECT_EQ(t->NativeDestinationPacking(0), want) << text << " prefer8 " << int(prefer8);
      // Only the first entries are filled.
      EXPECT_EQ(t->NativeSourcePacking(1), kNone);
      EXPECT_EQ(t->NativeSourcePacking(2), kNone);
      EXPECT_EQ(t->NativeDestinationPacking(1), kNone);
      // An empty entry is never taken for a packing.
      EXPECT_FALSE(t->IsNativeSource(kNone));
    }
  }
}

TEST_F(TransformModel, NoInputReadsNullAndNoOutputWritesNothing) {
  // A space of 0 means that this end is absent. The two ends answer differently: a missing source
  // still reports the packing "null" with zero channels, a missing destination reports no packing
  // at all.
  ZOLTransformRef generator(Make(kColorTransform, 0, FourCC("RGB "), 0));
  EXPECT_EQ(generator->NativeSourcePacking(0), FourCC("null"));
  EXPECT_EQ(generator->GetInputChannels(), 0u);
  ZOLTransformRef sink(Make(kColorTransform, FourCC("RGB "), 0, 0));
  EXPECT_EQ(sink->NativeDestinationPacking(0), kNone);
  EXPECT_EQ(sink->GetInputChannels(), 3u);
}

TEST_F(TransformModel, GamutTestsWriteEightBitGrayWhateverTheyPrefer) {
  for (uint8_t prefer8 : {uint8_t(0), uint8_t(1)}) {
    // The destination is CMYK, yet the result is one gray channel; the preference still selects
    // the source packing.
    ZOLTransformRef t(Make(kGamutTest, FourCC("CMYK"), FourCC("CMYK"), prefer8));
    EXPECT_EQ(t->NativeDestinationPacking(0), FourCC("g8k0"));
    EXPECT_EQ(t->NativeSourcePacking(0), prefer8 ? FourCC("cmyk") : FourCC("CMYK"));
    // A gamut test can be sampled only when it is a no-op.
    EXPECT_FALSE(t->IsSampleable());
  }
  // Same kind as above, so the differing answer comes from the no-op class and not from the kind.
  ZOLTransformRef nop(zoltest::MakeTransform<zoltest::TestNOPTransform>(ctx, uint32_t(kGamutTest)));
  EXPECT_TRUE(nop->IsSampleable());
}

TEST_F(TransformModel, BaseAnswersOfTheVirtualOperations) {
  // Source and destination differ here so that swapped accessors would be noticed.
  ZOLTransformRef t(Make(kColorTransform, FourCC("Lab "), FourCC("CMYK"), 0));
  EXPECT_EQ(t->Kind(), uint32_t(kColorTransform));
  EXPECT_EQ(t->SourceSpace(), FourCC("Lab "));
  EXPECT_EQ(t->DestinationSpace(), FourCC("CMYK"));
  EXPECT_EQ(t->SourceFlat(), 0);
  EXPECT_EQ(t->DestinationFlat(), 1);
  EXPECT_FALSE(t->IsNOP());
  EXPECT_TRUE(t->IsSampleable());
  EXPECT_FALSE(t->IsOverRange());
  EXPECT_FALSE(t->CanOptimize());
  EXPECT_TRUE(t->IsThreadSafe());
  EXPECT_FALSE(t->HasPurgeableData());
  EXPECT_EQ(t->ShaderQuality(0), 1);
  EXPECT_EQ(t->ShaderQuality(1), 1);
  // Null is passed for the results, so the base has to refuse before it writes through the
  // pointer.
  EXPECT_FALSE(t->GetMatrixShaperXYZtoRGB(nullptr));
  EXPECT_FALSE(t->GetMatrixShaperRGBtoXYZ(nullptr));
  EXPECT_FALSE(t->GetMatrixShaperRGBtoRGB(nullptr));
  EXPECT_FALSE(t->GetMatrixShaperRGBtoRGBOverRange(nullptr));
  int32_t m[9] = {};
  EXPECT_FALSE(t->GetMatrixXYZtoXYZ(m));
  ZOLTransformRef purgeable(new (&ctx->MemoryProcs()) PurgeableTransform(ctx));
  EXPECT_TRUE(purgeable->HasPurgeableData());
}

TEST_F(TransformModel, OptimizeWithoutAFastFormHandsBackTheSameTransform) {
  ZOLTransformRef t(Make(kColorTransform, FourCC("RGB "), FourCC("RGB "), 0));
  // Both refs hold one object and each releases it once at the end of the scope. The count of 2
  // below shows that the pointer from Optimize() carries its own reference.
  ZOLTransformRef same(t->Optimize(1));
  EXPECT_EQ(same.get(), t.get());
  EXPECT_EQ(t->RefCount(), 2u);
}

TEST_F(TransformModel, ShaderOperationsOfAClassWithoutShadersRefuse) {
  ZOLTransformRef t(Make(kColorTransform, FourCC("RGB "), FourCC("RGB "), 0));
  char name[64];
  // Starts as null so that the last check can tell that the refused GetShaderStrings() left it
  // alone.
  ZOLString* text = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(CodeOf([&] { t->GetShaderFunctionName(FourCC("safs"), 1, name, 1, 1); }), kErrParm);
  // This call takes no arguments, so kErrParm here reports the missing shader support, not a bad
  // value from the caller.
  EXPECT_EQ(CodeOf([&] { t->GetShaderFamily(); }), kErrParm);
  EXPECT_EQ(CodeOf([&] { t->GetShaderStrings(FourCC("safs"), "f", &text, &count); }), kErrParm);
  EXPECT_EQ(CodeOf([&] { t->GetShaderNumParameters(FourCC("safs")); }), kErrParm);
  EXPECT_EQ(CodeOf([&] { t->GetShaderParameterDataSize(FourCC("safs"), 0); }), kErrParm);
  EXPECT_EQ(CodeOf([&] { t->GetShaderParameter(FourCC("safs"), "f", 0, nullptr); }), kErrParm);
  EXPECT_EQ(text, nullptr);
}

}  // namespace
}  // namespace zol
