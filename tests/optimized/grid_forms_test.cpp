// The grid forms applied through the transform application on hand-filled grids, against their
// kernels called directly on the same nodes and curves laid out in plain memory: the form must
// map every slice at its offset, in order, keep its curves where the kernel reads them and pick
// the kernel of its quality.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fast_form_support.h"
#include "support/context_fixture.h"

namespace {

using namespace zol;
using zoltest::New;

constexpr uint32_t kPrgb = FourCC("prgb"), kPlab = FourCC("plab"), kCmyk = FourCC("cmyk"),
                   kPXYZ = FourCC("PXYZ"), kG8k0 = FourCC("g8k0"), kFRGB = FourCC("fRGB");

// The packings, flags and kernels each form must have, written out from the forms' table.
template <class F, uint32_t Src, uint32_t Dst, uint8_t SrcFlat, uint8_t DstFlat, int Slot0,
          int Slot1 = Slot0>
struct Case {
  using Form = F;
  static constexpr uint32_t kSrc = Src, kDst = Dst;
  static constexpr uint8_t kSrcFlat = SrcFlat, kDstFlat = DstFlat;
  static constexpr int kSlot[2] = {Slot0, Slot1};
};

using Cases = ::testing::Types<Case<ZOLOptimizedCMYKtoCMYK, kCmyk, kCmyk, 0, 0, 171>,
                               Case<ZOLOptimizedCMYKtoLab, kCmyk, kPlab, 0, 0, 165>,
                               Case<ZOLOptimizedCMYKtoRGB, kCmyk, kPrgb, 0, 0, 168, 169>,
                               Case<ZOLOptimizedCMYKtoXYZ, kCmyk, kPXYZ, 0, 1, 166, 167>,
                               Case<ZOLOptimizedLabToLab, kPlab, kPlab, 0, 0, 162>,
                               Case<ZOLOptimizedLabToRGB, kPlab, kPrgb, 0, 0, 150, 151>,
                               Case<ZOLOptimizedLabToXYZ, kPlab, kPXYZ, 0, 1, 163>,
                               Case<ZOLOptimizedRGBtoCMYK, kPrgb, kCmyk, 0, 0, 170>,
                               Case<ZOLOptimizedRGBtoGray, kPrgb, kG8k0, 0, 0, 161>,
                               Case<ZOLOptimizedRGBtoLab, kPrgb, kPlab, 0, 0, 154>,
                               Case<ZOLOptimizedRGBtoXYZ, kPrgb, kPXYZ, 0, 1, 155, 156>,
                               Case<ZOLOptimizedXYZtoCMYK, kPXYZ, kCmyk, 1, 0, 172>,
                               Case<ZOLOptimizedXYZtoRGB, kPXYZ, kPrgb, 1, 0, 152, 153>,
                               Case<ZOLOptimizedRGBtoRGBOverRange, kFRGB, kFRGB, 0, 0, 158, 160>>;

template <class C>
class GridForms : public zoltest::ContextTest {};
TYPED_TEST_SUITE(GridForms, Cases);

class GridFormFill : public zoltest::ContextTest {};

template <class Form>
typename Form::Tables PlainTables(const zoltest::PlainGrid& grid) {
  typename Form::Tables t{};
  zoltest::FillCurves(t);
  for (int i = 0; i < Form::kSlices; ++i) {
    if constexpr (std::is_same_v<typename Form::Tables, ZOLOverRangeTables>)
      t.slices[i] = grid.floats[size_t(i)].data();
    else
      t.slices[i] = grid.bytes[size_t(i)].data();
  }
  return t;
}

TYPED_TEST(GridForms, AppliedThroughTheApplicationMatchTheirKernelOnThePlainBlock) {
  using C = TypeParam;
  using Form = typename C::Form;
  const zoltest::PlainGrid grid = zoltest::MakePlainGrid<Form>();
  const typename Form::Tables plain = PlainTables<Form>(grid);
  for (uint8_t quality : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "quality " << int(quality));
    ZOLTransformRef form(New<Form>(this->ctx, quality));
    Form* f = static_cast<Form*>(form.get());
    EXPECT_EQ(f->NativeSourcePacking(0), C::kSrc);
    EXPECT_EQ(f->NativeDestinationPacking(0), C::kDst);
    EXPECT_EQ(f->SourceFlat(), C::kSrcFlat);
    EXPECT_EQ(f->DestinationFlat(), C::kDstFlat);
    EXPECT_EQ(f->Kind(), uint32_t(kColorTransform));
    EXPECT_EQ(f->PurgeableSize(), 0u);
    EXPECT_FALSE(f->CanOptimize());

    f->EnsureStorage();
    ASSERT_NE(f->Storage(), nullptr);
    EXPECT_EQ(f->Storage()->TotalSize(), Form::kStorageBytes);
    zoltest::WriteNodes(f);
    zoltest::FillCurves(f->MutableTables());
    f->CompleteFill();
    EXPECT_FALSE(f->IsMapped()) << "the check of the filled block leaves it unmapped";

    constexpr uint32_t n = 3000;
    const std::vector<uint8_t> in = zoltest::RandomPixels(C::kSrc, n, 7 + quality);
    const size_t outBytes = size_t(GetPackingBytesPerPixel(C::kDst)) * n;
    std::vector<uint8_t> expected(outBytes, 0), actual(outBytes, 0);
    gKernelTable.Get<ZOLOptimizedKernelFn>(C::kSlot[quality])(in.data(), expected.data(), n,
                                                              &plain);
    f->ConvertPacked(in.data(), actual.data(), n, C::kSrc, C::kDst, 0);
    EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(), outBytes));
    EXPECT_EQ(f->LockCount(), 0u);
    EXPECT_FALSE(f->IsMapped()) << "the last unlock unmaps the slices";

    ZOLTransformRef again(f->Optimize(1));
    EXPECT_EQ(again.get(), f) << "a fast form is its own fast form";
    EXPECT_EQ(f->RefCount(), 2u);
  }
}

TYPED_TEST(GridForms, RefuseToApplyBeforeTheirStorageIsFilled) {
  using C = TypeParam;
  using Form = typename C::Form;
  ZOLTransformRef form(New<Form>(this->ctx, 0));
  std::vector<uint8_t> in(64, 0), out(64, 0);
  try {
    form->ConvertPacked(in.data(), out.data(), 1, C::kSrc, C::kDst, 0);
    ADD_FAILURE() << "a form without nodes was applied";
  } catch (const ZOLException& e) {
    EXPECT_EQ(e.code, kErrParm);
  }
  EXPECT_EQ(form->LockCount(), 0u);
}

// A grid form with an input curve beyond 32768 would step past its last node; the filled block
// is refused when the fill completes, and nothing stays mapped.
TEST_F(GridFormFill, GridFormRefusesAnInputCurvePastTheLastNode) {
  ZOLTransformRef form(New<ZOLOptimizedCMYKtoLab>(ctx, 0));
  auto* f = static_cast<ZOLOptimizedCMYKtoLab*>(form.get());
  f->EnsureStorage();
  zoltest::WriteNodes(f);
  zoltest::FillCurves(f->MutableTables());
  f->MutableTables().curves[3][255] = 32769;
  try {
    f->CompleteFill();
    ADD_FAILURE() << "the curve was accepted";
  } catch (const ZOLException& e) {
    EXPECT_EQ(e.code, kErrParm);
  }
  EXPECT_FALSE(f->IsMapped());
  EXPECT_EQ(f->LockCount(), 0u);
}

// ---- RGB to RGB: two storages -----------------------------------------------------------------

uint16_t WideNode(int slice, uint64_t k) { return uint16_t((slice * 4099 + k * 37) % 32769); }

TEST_F(GridFormFill, RGBtoRGBMapsBothStoragesAndReadsTheEightBitNodes) {
  std::vector<std::vector<uint8_t>> plain8;
  for (int i = 0; i < 16; ++i) {
    plain8.emplace_back(768);
    for (uint64_t k = 0; k < 768; ++k) plain8.back()[k] = zoltest::NodeByte(i, k);
  }
  ZOLRGBtoRGBTables plain{};
  zoltest::FillCurves(plain);
  for (int i = 0; i < 16; ++i) plain.slices[i] = plain8[size_t(i)].data();

  for (uint8_t quality : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "quality " << int(quality));
    ZOLTransformRef form(New<ZOLOptimizedRGBtoRGB>(ctx, quality));
    auto* f = static_cast<ZOLOptimizedRGBtoRGB*>(form.get());
    EXPECT_EQ(f->NativeSourcePacking(0), kPrgb);
    EXPECT_EQ(f->NativeDestinationPacking(0), kPrgb);
    f->EnsureStorage();
    EXPECT_EQ(f->Storage8Bit()->TotalSize(), 12288u);
    EXPECT_EQ(f->Storage15Bit()->TotalSize(), 24576u);
    for (int i = 0; i < 16; ++i) {
      ZOLScratchMapping s8(f->Storage8Bit(), uint64_t(i) * 768, 768, true);
      for (uint64_t k = 0; k < 768; ++k)
        static_cast<uint8_t*>(s8.Pointer())[k] = zoltest::NodeByte(i, k);
      ZOLScratchMapping s15(f->Storage15Bit(), uint64_t(i) * 1536, 1536, true);
      for (uint64_t k = 0; k < 768; ++k) static_cast<uint16_t*>(s15.Pointer())[k] = WideNode(i, k);
    }
    zoltest::FillCurves(f->MutableTables());
    f->CompleteFill();

    constexpr uint32_t n = 3000;
    const std::vector<uint8_t> in = zoltest::RandomPixels(kPrgb, n, 11);
    std::vector<uint8_t> expected(4 * n, 0), actual(4 * n, 0);
    gKernelTable.Get<ZOLOptimizedKernelFn>(quality ? 159 : 157)(in.data(), expected.data(), n,
                                                                &plain);
    f->ConvertPacked(in.data(), actual.data(), n, kPrgb, kPrgb, 0);
    EXPECT_EQ(expected, actual);

    f->Lock();
    bool wideRight = true;
    for (int i = 0; i < 16; ++i)
      for (uint64_t k = 0; k < 768; ++k) wideRight &= f->WideSlices()[i][k] == WideNode(i, k);
    EXPECT_TRUE(wideRight) << "the 15-bit slices are mapped in order while locked";
    f->Unlock();
    EXPECT_FALSE(f->IsMapped());
  }
}

// ---- over-range float grid --------------------------------------------------------------------

// Node i of the over-range grid, from the rule of its breakpoints: -1, -2/3, -1/3, then 0 to 1 in
// sixteenths, 1 to 2 in quarters and 2 to 6 in halves.
double OverRangeNode(int i) {
  if (i <= 3) return -1.0 + i / 3.0;
  if (i <= 19) return (i - 3) / 16.0;
  if (i <= 23) return 1.0 + (i - 19) / 4.0;
  return 2.0 + (i - 23) / 2.0;
}

double Plane(int c, double r, double g, double b) {
  static const double k[3][4] = {
      {0.7, -0.2, 0.4, 0.05}, {-0.3, 1.1, 0.2, -0.1}, {0.25, 0.5, -0.6, 0.3}};
  return k[c][0] * r + k[c][1] * g + k[c][2] * b + k[c][3];
}

// With nodes on a plane, both kernels reproduce the plane anywhere in -1..6: the pixels keep
// float precision instead of passing through 8 bits; a channel that is not a number is taken
// as -1 and the result stays finite.
TEST_F(GridFormFill, OverRangeGridKeepsFloatPrecisionAcrossItsWholeRange) {
  for (uint8_t quality : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "quality " << int(quality));
    ZOLTransformRef form(New<ZOLOptimizedRGBtoRGBOverRange>(ctx, quality));
    auto* f = static_cast<ZOLOptimizedRGBtoRGBOverRange*>(form.get());
    f->EnsureStorage();
    for (int r = 0; r < 32; ++r) {
      ZOLScratchMapping slice(f->Storage(), f->SliceOffset(r), f->kSliceBytes, true);
      auto* p = static_cast<float*>(slice.Pointer());
      for (int g = 0; g < 32; ++g)
        for (int b = 0; b < 32; ++b)
          for (int c = 0; c < 3; ++c)
            p[(g * 32 + b) * 3 + c] =
                float(Plane(c, OverRangeNode(r), OverRangeNode(g), OverRangeNode(b)));
    }
    zoltest::FillCurves(f->MutableTables());
    f->CompleteFill();

    const float samples[][3] = {{0.5f, 0.25f, 0.125f}, {1.2345678f, -0.5f, 5.75f},
                                {-1.0f, 6.0f, 0.0f},   {0.0039f, 0.9961f, 1.0001f},
                                {3.3f, 2.2f, 4.4f},    {0.33333334f, 0.6666667f, -0.999f}};
    const size_t n = std::size(samples);
    std::vector<float> in(4 * (n + 1)), out(4 * (n + 1), 0.0f);
    for (size_t i = 0; i < n; ++i)
      zoltest::PutFloatPixel(in, i, samples[i][0], samples[i][1], samples[i][2]);
    zoltest::PutFloatPixel(in, n, std::nanf(""), 0.5f, 0.5f);
    f->ConvertPacked(in.data(), out.data(), uint32_t(n + 1), kFRGB, kFRGB, 0);
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(out[4 * i + 1 + c], Plane(c, samples[i][0], samples[i][1], samples[i][2]), 2e-5)
            << "sample " << i << " channel " << c;
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(out[4 * n + 1 + c], Plane(c, -1.0, 0.5, 0.5), 2e-5) << "NaN pixel channel " << c;
  }
}

}  // namespace

namespace {

// A kernel that marks every destination pixel, to see which slot an application reads.
void MarkingKernel(const void*, void* destination, uint32_t count, const void*) {
  std::memset(destination, 0xAB, size_t(count) * 4);
}

// The kernel is looked up at every application, so a refill of its slot reaches the next one.
TEST_F(GridFormFill, EachApplicationReadsItsKernelSlotAnew) {
  ZOLTransformRef form(New<ZOLOptimizedLabToLab>(ctx, 0));
  auto* f = static_cast<ZOLOptimizedLabToLab*>(form.get());
  f->EnsureStorage();
  zoltest::WriteNodes(f);
  f->CompleteFill();
  const std::vector<uint8_t> in = zoltest::RandomPixels(kPlab, 16, 1);
  std::vector<uint8_t> before(64), marked(64), after(64);
  f->ConvertPacked(in.data(), before.data(), 16, kPlab, kPlab, 0);
  auto& entry = gKernelTable.slots[slot::ApplyLabToLab];
  const KernelPtr kept = entry.load();
  entry.store(reinterpret_cast<KernelPtr>(&MarkingKernel));
  f->ConvertPacked(in.data(), marked.data(), 16, kPlab, kPlab, 0);
  entry.store(kept);
  f->ConvertPacked(in.data(), after.data(), 16, kPlab, kPlab, 0);
  EXPECT_EQ(marked, std::vector<uint8_t>(64, 0xAB));
  EXPECT_EQ(after, before);
  EXPECT_NE(before, marked);
}

}  // namespace

namespace {

// The forms without a shader form refuse every shader question.
TEST_F(GridFormFill, FormsWithoutAShaderFormRefuseShaderQuestions) {
  ZOLTransformRef forms[] = {
      ZOLTransformRef(New<ZOLOptimizedCMYKtoLab>(ctx, 0)),
      ZOLTransformRef(New<ZOLOptimizedGrayToGray>(ctx)),
      ZOLTransformRef(New<ZOLOptimizedLabToLab>(ctx, 0)),
      ZOLTransformRef(New<ZOLOptimizedLabToXYZ>(ctx, 0)),
  };
  for (auto& form : forms) {
    char name[64] = {};
    uint32_t code = 0;
    try {
      form->GetShaderFunctionName(FourCC("safs"), 1, name, 1, 1);
    } catch (const ZOLException& e) {
      code = e.code;
    }
    EXPECT_EQ(code, kErrParm);
    code = 0;
    try {
      form->GetShaderNumParameters(FourCC("safs"));
    } catch (const ZOLException& e) {
      code = e.code;
    }
    EXPECT_EQ(code, kErrParm);
  }
}

}  // namespace
