// MakeHDRTransform: the toning step, the source's tone curves and the colour transform, made as
// one transform, give what the three parts give applied one after another; its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/context_fixture.h"
#include "synthesis/device_link_writer.h"
#include "transform/engine/color_transform.h"
#include "transform/procs/hdr_procs.h"
#include "transform/special/hdr_toning.h"
#include "transform/transform.h"
#include "transform/transform_services.h"

namespace zoltest {
namespace {

using zol::ZOLProfileRef;
using zol::ZOLTransform;
using zol::ZOLTransformRef;

class HDRProcs : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    zol::BuildKernelTable(false);
  }
};

TEST_F(HDRProcs, EqualsItsThreePartsInTurn) {
  ZOLProfileRef apple(zol::MakeBuiltInAppleRGBProfile(ctx)), srgb(zol::MakeBuiltInSRGBProfile(ctx));
  // Float RGB above 1.0 on a ramp of luminances.
  std::vector<float> in;
  for (int i = 0; i < 64; ++i) {
    const float v = i / 8.0f;
    in.insert(in.end(), {0.0f, v, 0.5f * v, 0.25f * v + 0.1f});
  }
  const uint32_t n = uint32_t(in.size() / 4);
  for (uint32_t mode : {zol::FourCC("hico"), zol::FourCC("exga")}) {
    ZOLToneParameters tone{};
    tone.mode = mode;
    tone.exposure = -1.5f;
    tone.gamma = 0.8f;
    ZOLTransform* made = nullptr;
    ASSERT_EQ(zol::MakeHDRTransform(ctx, &made, apple.get(), srgb.get(), 1, &tone, nullptr), 0u);
    ZOLTransformRef whole(made);
    std::vector<uint16_t> out(4 * size_t(n));
    whole->ConvertPacked(in.data(), out.data(), n, zol::packing::kFRGB, zol::packing::kPRGB, 0);

    // The same three parts, one after another, each through its own packings.
    ZOLTransformRef toning(
        zol::ZOLHDRToningTransform::Create(ctx, zol::FourCC("RGB "), &tone));
    ZOLProfileRef link(zol::MakeTRCDeviceLinkProfile(ctx, apple.get(), 1));
    zol::ZOLTransformBuildOptions plain;
    plain.rle = 1;
    ZOLTransformRef curves(zol::BuildColorTransform(link.get(), nullptr, 1, plain, 0, 0, 0));
    ZOLTransformRef colour(zol::BuildColorTransform(apple.get(), srgb.get(), 1, plain, 0, 0, 0));
    std::vector<float> toned(in.size()), curved(in.size());
    toning->ConvertPacked(in.data(), toned.data(), n, zol::packing::kFRGB, zol::packing::kFRGB, 0);
    curves->ConvertPacked(toned.data(), curved.data(), n, zol::packing::kFRGB,
                          zol::packing::kFRGB, 0);
    std::vector<uint16_t> expected(4 * size_t(n));
    colour->ConvertPacked(curved.data(), expected.data(), n, zol::packing::kFRGB,
                          zol::packing::kPRGB, 0);
    int worst = 0;
    for (size_t k = 0; k < out.size(); ++k)
      if (k % 4) worst = std::max(worst, std::abs(int(out[k]) - int(expected[k])));
    // The composite hands 15-bit values between its parts where the parts use floats here.
    EXPECT_LE(worst, 8) << "mode " << mode;
    // The toning ran: the green of the brightest input (3.9) comes out below white.
    EXPECT_LT(out[4 * (n - 1) + 2], 32000);
    EXPECT_GT(out[4 * (n - 1) + 2], 0);
  }
}

TEST_F(HDRProcs, RefusalsClearTheResult) {
  ZOLProfileRef srgb(zol::MakeBuiltInSRGBProfile(ctx)), gray(zol::MakeBuiltInSGrayProfile(ctx));
  ZOLToneParameters tone{};
  tone.mode = zol::FourCC("hico");
  ZOLTransform* sentinel = reinterpret_cast<ZOLTransform*>(&tone);
  ZOLTransform* out = sentinel;
  EXPECT_EQ(zol::MakeHDRTransform(ctx, nullptr, srgb.get(), srgb.get(), 1, &tone, nullptr),
            zol::kErrParm);
  EXPECT_EQ(zol::MakeHDRTransform(ctx, &out, srgb.get(), nullptr, 1, &tone, nullptr),
            zol::kErrParm);
  EXPECT_EQ(out, nullptr);
  out = sentinel;
  EXPECT_EQ(zol::MakeHDRTransform(ctx, &out, srgb.get(), srgb.get(), 1, nullptr, nullptr),
            zol::kErrParm);
  EXPECT_EQ(out, nullptr);
  out = sentinel;
  EXPECT_EQ(zol::MakeHDRTransform(ctx, &out, gray.get(), srgb.get(), 1, &tone, nullptr),
            zol::kErrUSpc);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace zoltest
