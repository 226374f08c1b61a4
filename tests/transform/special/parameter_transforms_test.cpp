// The constant white, the XYZ compression and the CMYK channel extraction and subset: their
// declared sides, their makers' shortcuts and their pixels.
#include "transform/special/parameter_transforms.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "support/codes.h"
#include "support/context_fixture.h"

namespace zol {
namespace {

using namespace packing;

class ParameterTransforms : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
};

TEST_F(ParameterTransforms, NullWhiteFillsWhiteWithoutReadingASource) {
  ZOLTransformRef t(ZOLNullWhiteXYZ::Create(ctx));
  EXPECT_EQ(t->SourceSpace(), 0u);
  EXPECT_EQ(t->DestinationSpace(), FourCC("XYZ "));
  EXPECT_EQ(t->DestinationFlat(), 1);
  EXPECT_EQ(t->NativeSourcePacking(0), kNull);
  EXPECT_EQ(t->NativeDestinationPacking(0), kPXYZ);
  std::vector<uint16_t> out(4 * 37, 0x1234);
  t->ConvertPacked(nullptr, out.data(), 37, kNull, kPXYZ, 0);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i % 4 ? 0x8000 : 0) << i;
}

TEST_F(ParameterTransforms, CompressMakerRoundsClampsAndShortcutsOne) {
  ZOLTransformRef one(ZOLCompressXYZ::Create(ctx, 1.0));
  EXPECT_TRUE(one->IsNOP());
  EXPECT_EQ(one->SourceFlat(), 1);
  EXPECT_EQ(one->DestinationSpace(), FourCC("XYZ "));
  // (factor, stored 1/4096 factor); 1.00012 rounds to 4096 too.
  const struct { double factor; bool nop; uint32_t f; } cases[] = {
      {0.0, false, 0}, {-3.0, false, 0}, {0.5, false, 2048}, {9.0, false, 32768},
      {1.00012, true, 0}, {0.25 + 0.5 / 4096, false, 1025}, {2.0, false, 8192}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    ZOLTransformRef t(ZOLCompressXYZ::Create(ctx, c.factor));
    ASSERT_EQ(t->IsNOP(), c.nop);
    if (!c.nop) {
      EXPECT_EQ(static_cast<ZOLCompressXYZ*>(t.get())->Factor(), c.f);
    }
  }
}

TEST_F(ParameterTransforms, CompressPullsXAndZTowardYAndItsMatrixAgrees) {
  // (factor, X, Y, Z) -> (X', Z')
  const struct { double factor; uint16_t x, y, z, wx, wz; } cases[] = {
      {0.0, 30000, 20000, 10000, 20000, 20000},   // gray of its Y
      {0.5, 30000, 20000, 10000, 25000, 15000},
      {2.0, 60000, 20000, 0, 65535, 0},            // clamped both ends
      {0.5, 20001, 20000, 19999, 20001, 20000},    // the rounding of +0.5 and -0.5 both go up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    ZOLTransformRef t(ZOLCompressXYZ::Create(ctx, c.factor));
    const uint16_t in[4] = {7, c.x, c.y, c.z};
    uint16_t out[4] = {};
    t->ConvertPacked(in, out, 1, kPXYZ, kPXYZ, 0);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], c.wx);
    EXPECT_EQ(out[2], c.y);
    EXPECT_EQ(out[3], c.wz);
    // In place gives the same.
    uint16_t inPlace[4] = {7, c.x, c.y, c.z};
    t->ConvertPacked(inPlace, inPlace, 1, kPXYZ, kPXYZ, 0);
    EXPECT_EQ(std::vector<uint16_t>(inPlace, inPlace + 4), std::vector<uint16_t>(out, out + 4));
    int32_t m[9];
    ASSERT_TRUE(t->GetMatrixXYZtoXYZ(m));
    // Within range the matrix gives the same X' and Z' to the rounding of the two forms.
    if (c.wx != 65535) {
      const double x = (double(m[0]) * c.x + double(m[1]) * c.y + m[2] * double(c.z)) / 65536;
      const double z = (double(m[6]) * c.x + double(m[7]) * c.y + m[8] * double(c.z)) / 65536;
      EXPECT_NEAR(x, c.wx, 1.0);
      EXPECT_NEAR(z, c.wz, 1.0);
      EXPECT_EQ(m[4], 65536);
    }
  }
}

TEST_F(ParameterTransforms, ExtractCopiesTheMaskedWordAndRefusesOtherMasks) {
  const uint16_t in[8] = {100, 200, 300, 400, 32768, 1, 2, 3};
  const struct { uint32_t mask; uint16_t first, second; } cases[] = {
      {1, 100, 32768}, {2, 200, 1}, {4, 300, 2}, {8, 400, 3}};
  for (const auto& c : cases) {
    ZOLTransformRef t(ZOLExtractCMYK::Create(ctx, c.mask));
    EXPECT_EQ(t->SourceSpace(), FourCC("CMYK"));
    EXPECT_EQ(t->DestinationSpace(), FourCC("GRAY"));
    EXPECT_EQ(t->NativeSourcePacking(0), kCMYK);
    EXPECT_EQ(t->NativeDestinationPacking(0), kG15K);
    uint16_t out[2] = {};
    t->ConvertPacked(in, out, 2, kCMYK, kG15K, 0);
    EXPECT_EQ(out[0], c.first) << c.mask;
    EXPECT_EQ(out[1], c.second) << c.mask;
  }
  for (uint32_t mask : {0u, 3u, 9u, 16u}) {
    ZOLTransformRef t(ZOLExtractCMYK::Create(ctx, mask));
    uint16_t out[2] = {};
    EXPECT_EQ(zoltest::CodeOf([&] { t->ConvertPacked(in, out, 2, kCMYK, kG15K, 0); }),
              FourCC("gen "))
        << mask;
  }
}

TEST_F(ParameterTransforms, SubsetKeepsMaskedBytesAndWhitensTheRest) {
  const uint8_t in[8] = {10, 20, 30, 40, 0, 1, 2, 3};
  const struct { uint32_t mask; uint8_t want[8]; } cases[] = {
      {8, {255, 255, 255, 40, 255, 255, 255, 3}},
      {1 | 4, {10, 255, 30, 255, 0, 255, 2, 255}},
      {14, {255, 20, 30, 40, 255, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    ZOLTransformRef t(ZOLSubsetCMYK::Create(ctx, c.mask));
    EXPECT_EQ(t->NativeSourcePacking(0), kCmyk8);
    EXPECT_EQ(t->NativeDestinationPacking(0), kCmyk8);
    uint8_t out[8] = {};
    t->ConvertPacked(in, out, 2, kCmyk8, kCmyk8, 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(c.want, c.want + 8))
        << c.mask;
  }
}

}  // namespace
}  // namespace zol
