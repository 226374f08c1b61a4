// The bit-depth converter through libzol.so loaded by the stand-in host, as a host uses it: a
// profile by code from "ZOLInterface2", converters made by the two procedures of
// "ZOLBitDepthConverterInterface", Convert, the containers released, the engine stopped, and
// nothing of the host's left behind. Also the host errors of refused calls, and an engine that
// was bound but never started.
#include <gtest/gtest.h>

#include <cstring>

#include "support/engine_fixture.h"
#include "zol/zol_bitdepth.h"
#include "zol/zol_profile.h"

namespace zoltest {
namespace {

using zol::FourCC;

class BitDepthBoundary : public StartedEngineTest {
 protected:
  template <class Fn>
  Fn ConverterProc(const char* method, const char* type) const {
    return TheHost().Proc<Fn>("ZOLBitDepthConverterInterface", method, type);
  }
};

TEST_F(BitDepthBoundary, ConvertersAreMadeUsedAndReleasedThroughTheHost) {
  auto fromCode = Proc2<ZOL_ProfileFromCodeProc2>("ProfileFromCode");
  auto unref = Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile");
  auto newFromCode = ConverterProc<ZOLNewBitDepthConverterColorSpaceProc>(
      "NewColorSpaceConverter", "ZOLNewBitDepthConverterColorSpaceProc");
  auto newFromProfile = ConverterProc<ZOLNewBitDepthConverterProfileProc>(
      "NewProfileConverter", "ZOLNewBitDepthConverterProfileProc");
  auto convert =
      ConverterProc<ZOLBitDepthConverterConvertProc>("Convert", "ZOLBitDepthConverterConvertProc");
  ASSERT_TRUE(fromCode && unref && newFromCode && newFromProfile && convert);
  zol::ZOLProfile* srgb = nullptr;
  zol::ZOLProfile* esrgb = nullptr;
  ASSERT_EQ(fromCode(&srgb, FourCC("sRGB")), 0u);
  ASSERT_EQ(fromCode(&esrgb, FourCC("esRG")), 0u);

  const uint8_t bits[3] = {10, 10, 10};
  void* byCode = nullptr;
  void* byProfile = nullptr;
  ASSERT_EQ(newFromCode(FourCC("esRG"), srgb, bits, 1, nullptr, &byCode), 0u);
  ASSERT_EQ(newFromProfile(esrgb, srgb, bits, 1, nullptr, &byProfile), 0u);
  ASSERT_TRUE(byCode && byProfile);
  // The profiles may go at once: the converters do not hold them.
  unref(esrgb);

  // e-sRGB 10-bit codes 384 and 894 are sRGB black and white.
  const uint16_t in[6] = {384 << 6, 384 << 6, 384 << 6, 894 << 6, 894 << 6, 894 << 6};
  for (void* c : {byCode, byProfile}) {
    uint8_t out[6] = {};
    ASSERT_EQ(convert(c, in, out, 2), 0u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_LE(out[k], 1);
      EXPECT_GE(out[3 + k], 254);
    }
  }
  // A misaligned sample: the engine's code as the id of a host error named after Convert.
  const uint16_t odd[3] = {1, 0, 0};
  uint8_t out[3];
  const YUXErrorHandle e = convert(byCode, odd, out, 1);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(TheHost().ErrorMessage(e), "ZOLBitDepthConv::Convert");
  EXPECT_EQ(TheHost().ErrorComponent(e), "ZOL");
  EXPECT_EQ(TheHost().ErrorId(e), zol::kErrParm);
  TheHost().ReleaseError(e);
  // A refused construction names the constructor and leaves no handle.
  const uint8_t zero[3] = {10, 0, 10};
  void* none = reinterpret_cast<void*>(1);
  const YUXErrorHandle refused = newFromCode(FourCC("sRGB"), srgb, zero, 1, nullptr, &none);
  ASSERT_NE(refused, 0u);
  EXPECT_EQ(TheHost().ErrorMessage(refused), "ZOLBitDepthConv::ZOLBitDepthConv");
  EXPECT_EQ(TheHost().ErrorId(refused), zol::kErrParm);
  EXPECT_EQ(none, nullptr);
  TheHost().ReleaseError(refused);

  TheHost().DestroyContainer(byCode);
  TheHost().DestroyContainer(byProfile);
  unref(srgb);
}

class BitDepthUnstarted : public EngineBoundaryTest {};

TEST_F(BitDepthUnstarted, AConverterOfAnEngineNeverStartedIsRefused) {
  ASSERT_EQ(lib.InitDelayed(TheHost().Lookup()), 1u);
  auto newFromCode = TheHost().Proc<ZOLNewBitDepthConverterColorSpaceProc>(
      "ZOLBitDepthConverterInterface", "NewColorSpaceConverter",
      "ZOLNewBitDepthConverterColorSpaceProc");
  ASSERT_NE(newFromCode, nullptr);
  const uint8_t bits[3] = {8, 8, 8};
  void* out = nullptr;
  const YUXErrorHandle e = newFromCode(FourCC("sRGB"), nullptr, bits, 1, nullptr, &out);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(TheHost().ErrorMessage(e), "ZOLBitDepthConv::ZOLBitDepthConv");
  EXPECT_EQ(TheHost().ErrorId(e), zol::kErrParm);
  EXPECT_EQ(out, nullptr);
  TheHost().ReleaseError(e);
  EXPECT_EQ(TheHost().LiveAllocations(), 0u);
}

}  // namespace
}  // namespace zoltest
