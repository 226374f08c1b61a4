// The two over-range forms that hold other transforms: runs with a channel outside 0..1 go to
// the held float transform with full precision, in-range runs (a channel that is not a number
// counts as in range) through 8 bits and the held fast form; runs alternate pixel by pixel; the
// held transforms stay locked while held and are unlocked and released by ReleaseReferences.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "fast_form_support.h"
#include "kernels/encoding_kernels.h"
#include "support/context_fixture.h"
#include "transform/composite/concat_transform.h"

namespace {

using namespace zol;
using zoltest::New;

constexpr uint32_t kFRGB = FourCC("fRGB"), kPrgb = FourCC("prgb");

bool OutOfRange(const float* px) {
  for (int c = 1; c < 4; ++c)
    if (px[c] < 0.0f || px[c] > 1.0f) return true;
  return false;
}

// The 8-bit path's bytes of one pixel, from the conversion kernel the forms use (its vector
// variant rounds halves to even and clamps a NaN to 255, the portable one rounds halves up and
// clamps a NaN to 0: the forms take whichever the table holds).
void ToBytes(const float* px, uint8_t bytes[4]) {
  gKernelTable.Get<ConvertKernel>(slot::ConvertFRGBToPrgb)(px, bytes, 1);
}

float FromByte(uint8_t v) {
  const uint8_t px[4] = {0, v, v, v};
  float f[4];
  gKernelTable.Get<ConvertKernel>(slot::ConvertPrgbToFRGB)(px, f, 1);
  return f[1];
}

const float kNaN = std::nanf("");

// Pixels chosen so that in-range and out-of-range runs alternate, some of one pixel, with values
// just outside the range, on its bounds, and a NaN channel.
std::vector<float> MixedPixels() {
  const float p[][3] = {{0.5f, 0.25f, 0.75f},  {1.5f, 0.5f, 0.5f},         {0.2f, 0.2f, 0.2f},
                        {-0.001f, 0.3f, 0.3f}, {1.0000001f, 0.f, 0.f},     {kNaN, 0.5f, 0.5f},
                        {0.0f, 1.0f, 0.0f},    {1.2345678f, 3.3f, -0.75f}, {0.1f, 0.9f, 0.4f},
                        {0.3f, kNaN, 0.6f},    {-5.5f, -1e-7f, 0.5f}};
  std::vector<float> v(4 * std::size(p));
  for (size_t i = 0; i < std::size(p); ++i) zoltest::PutFloatPixel(v, i, p[i][0], p[i][1], p[i][2]);
  return v;
}

class OverRangeForms : public zoltest::ContextTest {};

TEST_F(OverRangeForms, MatrixFormRoutesRunsByRangeAndKeepsFloatPrecisionOutside) {
  auto record = std::make_unique<ZOLMatrixShaperRGBtoRGBOverRange>();
  ZOLTransformRef form(New<ZOLOptimizedMatrixRGBtoRGBOverRange>(ctx, *record));
  auto* f = static_cast<ZOLOptimizedMatrixRGBtoRGBOverRange*>(form.get());
  EXPECT_EQ(f->NativeSourcePacking(0), kFRGB);
  EXPECT_EQ(f->NativeDestinationPacking(0), kFRGB);
  auto* source = New<zoltest::FloatDoubler>(ctx);
  auto* inRange = New<zoltest::ByteInverter>(ctx);
  source->AddRef();  // kept to look at after the form lets go
  inRange->AddRef();
  f->HoldSource(source);
  f->HoldInRangeForm(inRange);
  EXPECT_EQ(source->LockCount(), 1u);
  EXPECT_EQ(inRange->LockCount(), 1u);

  const std::vector<float> in = MixedPixels();
  const size_t n = in.size() / 4;
  std::vector<float> out(in.size(), -9.0f);
  f->ConvertPacked(in.data(), out.data(), uint32_t(n), kFRGB, kFRGB, 0);
  for (size_t i = 0; i < n; ++i) {
    const float* px = &in[4 * i];
    uint8_t bytes[4];
    ToBytes(px, bytes);
    for (int c = 1; c < 4; ++c) {
      const float v = out[4 * i + c];
      if (OutOfRange(px)) {
        EXPECT_EQ(v, zoltest::FloatDoubler::Rule(px[c])) << "pixel " << i << " channel " << c;
      } else {
        EXPECT_EQ(v, FromByte(uint8_t(255 - bytes[c]))) << "pixel " << i << " channel " << c;
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << "pixel " << i << " channel " << c;
        EXPECT_NEAR(v, 1.0f - (std::isnan(px[c]) ? v : px[c]), std::isnan(px[c]) ? 1 : 1.0 / 255)
            << "pixel " << i << " channel " << c;
      }
    }
  }
  EXPECT_EQ(source->runs, (std::vector<uint32_t>{1, 2, 1, 1}));
  EXPECT_EQ(inRange->runs, (std::vector<uint32_t>{1, 1, 2, 2}));

  f->ReleaseReferences();
  EXPECT_EQ(f->Source(), nullptr);
  EXPECT_EQ(f->InRangeForm(), nullptr);
  EXPECT_EQ(source->LockCount(), 0u);
  EXPECT_EQ(source->RefCount(), 1u);
  EXPECT_EQ(inRange->LockCount(), 0u);
  EXPECT_EQ(inRange->RefCount(), 1u);
  source->Release();
  inRange->Release();
}

TEST_F(OverRangeForms, MatrixFormReleasesWhatItHoldsWhenItGoes) {
  auto record = std::make_unique<ZOLMatrixShaperRGBtoRGBOverRange>();
  record->matrix[1][2] = 0.5f;
  auto* source = New<zoltest::FloatDoubler>(ctx);
  source->AddRef();
  {
    ZOLTransformRef form(New<ZOLOptimizedMatrixRGBtoRGBOverRange>(ctx, *record));
    auto* f = static_cast<ZOLOptimizedMatrixRGBtoRGBOverRange*>(form.get());
    EXPECT_EQ(f->Record().matrix[1][2], 0.5f) << "the record is a copy";
    f->HoldSource(source);
    f->HoldInRangeForm(New<zoltest::ByteInverter>(ctx));
    EXPECT_EQ(source->RefCount(), 2u);
  }
  EXPECT_EQ(source->LockCount(), 0u);
  EXPECT_EQ(source->RefCount(), 1u);
  source->Release();
}

TEST_F(OverRangeForms, ConcatenationFormSendsOutOfRangeRunsThroughTheConcatenation) {
  ZOLTransformRef first(New<zoltest::FloatDoubler>(ctx));
  ZOLTransformRef second(New<zoltest::FloatQuarterToBytes>(ctx));
  ZOLTransform* concat = ZOLConcatTransform::Create(first.get(), second.get());
  auto* fast = New<zoltest::ByteInverter>(ctx);
  fast->watch = concat;
  fast->AddRef();

  ZOLTransformRef form(New<ZOLOptimizedRGBtoRGBOverRangeConcat>(ctx));
  auto* f = static_cast<ZOLOptimizedRGBtoRGBOverRangeConcat*>(form.get());
  EXPECT_EQ(f->NativeSourcePacking(0), kFRGB);
  EXPECT_EQ(f->NativeDestinationPacking(0), kPrgb);
  f->HoldConcatenation(concat);
  f->HoldFastForm(fast);
  EXPECT_EQ(concat->LockCount(), 1u);
  EXPECT_EQ(fast->LockCount(), 1u);

  // 600 in range, 3 out of range, 300 in range, then the mixed pixels.
  std::vector<float> in;
  auto push = [&](float r, float g, float b) { in.insert(in.end(), {0.0f, r, g, b}); };
  for (int i = 0; i < 600; ++i) push(float(i % 256) / 255.0f, 0.5f, float(i % 7) / 6.0f);
  push(2.0f, 0.5f, 0.5f), push(-0.25f, 3.0f, 9.0f), push(1.5f, 1.5f, 1.5f);
  for (int i = 0; i < 300; ++i) push(0.125f, float(i) / 299.0f, 0.875f);
  const std::vector<float> mixed = MixedPixels();
  in.insert(in.end(), mixed.begin(), mixed.end());
  const size_t n = in.size() / 4;

  std::vector<uint8_t> out(4 * n, 0xEE);
  f->ConvertPacked(in.data(), out.data(), uint32_t(n), kFRGB, kPrgb, 0);
  for (size_t i = 0; i < n; ++i) {
    const float* px = &in[4 * i];
    uint8_t bytes[4];
    ToBytes(px, bytes);
    for (int c = 1; c < 4; ++c) {
      const uint8_t expected =
          OutOfRange(px) ? zoltest::FloatQuarterToBytes::Rule(zoltest::FloatDoubler::Rule(px[c]))
                         : uint8_t(255 - bytes[c]);
      ASSERT_EQ(out[4 * i + c], expected) << "pixel " << i << " channel " << c;
    }
  }
  // In-range runs in pieces of at most 256, then the mixed pixels' runs.
  EXPECT_EQ(fast->runs, (std::vector<uint32_t>{256, 256, 88, 256, 45, 1, 2, 2}));
  for (uint32_t locks : fast->watchedLocks)
    EXPECT_EQ(locks, 2u) << "the concatenation has one more lock while the form is locked";
  EXPECT_EQ(concat->LockCount(), 1u);
  EXPECT_EQ(fast->LockCount(), 1u);

  f->ReleaseReferences();
  EXPECT_EQ(f->Concatenation(), nullptr);
  EXPECT_EQ(fast->LockCount(), 0u);
  EXPECT_EQ(fast->RefCount(), 1u);
  fast->Release();
}

}  // namespace
