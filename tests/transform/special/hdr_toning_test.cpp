// The HDR toning transform: what Create accepts and keeps, the three tone mappings against an
// independent double-precision model, and NaN, infinities and the last curve interval.
#include "transform/special/hdr_toning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "support/codes.h"
#include "support/context_fixture.h"

namespace zol {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Pixel {
  float pad, r, g, b;
};

ZOLToneParameters Mode(const char* mode, float exposure = 0, float gamma = 1) {
  ZOLToneParameters p{};
  p.mode = FourCCFromText(mode);
  p.exposure = exposure;
  p.gamma = gamma;
  return p;
}

// ---- the model: the rules in double precision ----

double ModelCurve(const std::vector<float>& s, double a, double b, double v) {
  if (std::isnan(v) || v <= a) return s.front();
  if (v >= b) return s.back();
  const double x = (v - a) * double(s.size() - 1) / (b - a);
  const size_t i = std::min(size_t(x), s.size() - 2);
  const double f = x - double(i);
  return (1 - f) * s[i] + f * s[i + 1];
}

void ModelExposureGamma(double exposure, double gamma, const double in[3], double out[3]) {
  exposure = std::clamp(exposure, -20.0, 20.0);
  gamma = std::clamp(gamma, 0.1, 9.99);
  const double e = std::pow(2.0, exposure);
  const double L = 0.3 * in[0] + 0.59 * in[1] + 0.11 * in[2];
  for (int c = 0; c < 3; ++c) {
    if (L <= 0) {
      out[c] = 0;
      continue;
    }
    const double t = L >= 1 / e ? 1 : std::pow(L * e, gamma);
    out[c] = std::clamp(in[c] * t / L, 0.0, 1.0);
  }
}

void ModelCompression(const double in[3], double out[3]) {
  const double L = 0.3 * in[0] + 0.59 * in[1] + 0.11 * in[2];
  for (int c = 0; c < 3; ++c) out[c] = L < 0 ? 0 : std::clamp(in[c] / (L + 1), 0.0, 1.0);
}

class HDRToningTest : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }

  ZOLRef<ZOLHDRToningTransform> Make(const ZOLToneParameters& p) {
    return ZOLRef<ZOLHDRToningTransform>(
        ZOLHDRToningTransform::Create(ctx, FourCC("RGB "), &p));
  }

  std::vector<Pixel> Run(ZOLTransform* t, const std::vector<Pixel>& in) {
    std::vector<Pixel> out(in.size(), Pixel{-1, -1, -1, -1});
    t->ConvertPacked(in.data(), out.data(), uint32_t(in.size()), packing::kFRGB, packing::kFRGB,
                     0);
    return out;
  }
};

TEST_F(HDRToningTest, CreateChecksAndCopiesTheRecord) {
  std::vector<float> two = {0, 1}, one = {0};
  ZOLToneParameters curves = Mode("curv");
  for (ZOLToneCurve& c : curves.curves) c = ZOLToneCurve{2, 0, 1, 0, two.data()};
  ZOLToneParameters shortCurve = curves;
  shortCurve.curves[2] = ZOLToneCurve{1, 0, 1, 0, one.data()};
  ZOLToneParameters noSamples = curves;
  noSamples.curves[1].samples = nullptr;
  // 2^30 samples are 4 GiB: more than a copy may take (the samples are never read).
  ZOLToneParameters huge = curves;
  huge.curves[0].count = 0x40000000u;
  const ZOLToneParameters exga = Mode("exga");
  struct Case {
    const char* what;
    uint32_t space;
    const ZOLToneParameters* p;
    uint32_t code;
  } cases[] = {
      {"no record", FourCC("RGB "), nullptr, kErrParm},
      {"not RGB", FourCC("CMYK"), &exga, kErrUSpc},
      {"a curve of one sample", FourCC("RGB "), &shortCurve, kErrParm},
      {"a curve without samples", FourCC("RGB "), &noSamples, kErrParm},
      {"a curve of 4 GiB", FourCC("RGB "), &huge, kErrParm},
      {"three curves", FourCC("RGB "), &curves, 0},
      {"exposure and gamma", FourCC("RGB "), &exga, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zoltest::CodeOf([&] {
                ZOLRef<ZOLHDRToningTransform> t(ZOLHDRToningTransform::Create(ctx, c.space, c.p));
                EXPECT_FALSE(t->IsSampleable());
                EXPECT_EQ(t->NativeSourcePacking(0), packing::kFRGB);
                EXPECT_EQ(t->NativeDestinationPacking(0), packing::kFRGB);
              }),
              c.code)
        << c.what;
  }
  // A sample copy the allocator refuses is a bad argument too, and leaks nothing.
  alloc.refuseAfter = 2;
  EXPECT_EQ(zoltest::CodeOf([&] { Make(curves); }), kErrParm);
  alloc.refuseAfter = -1;

  // The clamps of exposure and gamma.
  const struct {
    float exposure, gamma, keptExposure, keptGamma;
  } clamps[] = {{100, 0, 20, 0.1f}, {-100, 50, -20, 9.99f}, {3, 2.2f, 3, 2.2f}};
  for (const auto& c : clamps) {
    auto t = Make(Mode("exga", c.exposure, c.gamma));
    EXPECT_EQ(t->Parameters().exposure, c.keptExposure);
    EXPECT_EQ(t->Parameters().gamma, c.keptGamma);
  }
  // The samples are the engine's own: the host may change or free its arrays.
  std::vector<float> host = {0.25f, 0.75f};
  ZOLToneParameters p = curves;
  p.curves[0].samples = host.data();
  auto t = Make(p);
  host[0] = host[1] = 9;
  EXPECT_EQ(Run(t.get(), {{0, 0.5f, 0, 0}})[0].r, 0.5f);
}

TEST_F(HDRToningTest, TheThreeModesFollowAnIndependentModel) {
  const std::vector<Pixel> pixels = {
      {0, 0, 0, 0},          {0, 1, 1, 1},          {0, 0.5f, 0.25f, 0.125f},
      {0, 4, 2, 1},          {0, 16, 0.5f, 0},      {0, -0.5f, 0.2f, 0.3f},
      {0, 0.2f, -0.5f, 0.1f}, {0, -1, -1, -1},       {0, 0.01f, 0.02f, 0.005f},
      {0, 0.2f, 3.5f, 0.7f}, {0, 1e-6f, 0, 0},      {0, 100, 200, 300},
  };
  // Curves of 2, 5 and 1000 samples over different input ranges, not monotonic.
  std::vector<float> c0 = {0.1f, 0.9f}, c1 = {0, 0.5f, 0.2f, 0.8f, 1.5f}, c2(1000);
  for (size_t i = 0; i < c2.size(); ++i) c2[i] = float(std::sqrt(i / 999.0) + 0.1 * std::sin(i));
  ZOLToneParameters curves = Mode("curv");
  curves.curves[0] = {2, 0, 1, 0, c0.data()};
  curves.curves[1] = {5, -1, 4, 0, c1.data()};
  curves.curves[2] = {1000, 0.001f, 250, 0, c2.data()};
  const std::vector<float>* samples[3] = {&c0, &c1, &c2};

  struct Mapping {
    const char* what;
    ZOLToneParameters p;
  } mappings[] = {{"curves", curves},
                  {"exga 0 1", Mode("exga", 0, 1)},
                  {"exga 2.5 0.45", Mode("exga", 2.5f, 0.45f)},
                  {"exga -3 2.2", Mode("exga", -3, 2.2f)},
                  {"exga 100 0 (as 20 0.1)", Mode("exga", 100, 0)},
                  {"hico", Mode("hico")}};
  for (const Mapping& m : mappings) {
    auto t = Make(m.p);
    const std::vector<Pixel> out = Run(t.get(), pixels);
    for (size_t k = 0; k < pixels.size(); ++k) {
      const double in[3] = {pixels[k].r, pixels[k].g, pixels[k].b};
      double expected[3];
      if (m.p.mode == FourCC("curv")) {
        for (int c = 0; c < 3; ++c)
          expected[c] = ModelCurve(*samples[c], m.p.curves[c].inputMin, m.p.curves[c].inputMax,
                                   in[c]);
      } else if (m.p.mode == FourCC("exga")) {
        ModelExposureGamma(m.p.exposure, m.p.gamma, in, expected);
      } else {
        ModelCompression(in, expected);
      }
      const float got[3] = {out[k].r, out[k].g, out[k].b};
      EXPECT_EQ(out[k].pad, 0.0f) << m.what << " pixel " << k;
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], expected[c], 2e-5 * std::max(1.0, std::fabs(expected[c])))
            << m.what << " pixel " << k << " channel " << c;
    }
  }
  // Exposure 100 is exposure 20, gamma 0 is 0.1, pixel for pixel.
  auto high = Make(Mode("exga", 100, 0)), twenty = Make(Mode("exga", 20, 0.1f));
  const std::vector<Pixel> a = Run(high.get(), pixels), b = Run(twenty.get(), pixels);
  for (size_t k = 0; k < pixels.size(); ++k) {
    EXPECT_EQ(a[k].r, b[k].r) << k;
    EXPECT_EQ(a[k].g, b[k].g) << k;
    EXPECT_EQ(a[k].b, b[k].b) << k;
  }
}

TEST_F(HDRToningTest, HandCases) {
  auto hico = Make(Mode("hico"));
  // (1, 1, 1) has luminance 1: halved. Luminance exactly 0 keeps the pixel, clamped.
  std::vector<Pixel> out = Run(hico.get(), {{0, 1, 1, 1}, {0, 0.59f, -0.3f, 0}});
  EXPECT_EQ(out[0].r, 0.5f);
  EXPECT_EQ(out[0].g, 0.5f);
  EXPECT_EQ(out[0].b, 0.5f);
  EXPECT_EQ(out[1].r, 0.59f);
  EXPECT_EQ(out[1].g, 0.0f);
  EXPECT_EQ(out[1].b, 0.0f);
  // 'exga' with exposure 2: from luminance 1/4 up the pixel is divided by its luminance.
  auto exga = Make(Mode("exga", 2, 2));
  out = Run(exga.get(), {{0, 0.25f, 0.25f, 0.25f}, {0, 0.125f, 0.125f, 0.125f}, {0, 0.5f, 0, 0}});
  EXPECT_FLOAT_EQ(out[0].r, 1.0f);
  EXPECT_FLOAT_EQ(out[1].r, 0.25f);  // L = 0.125: (0.125 x 4)^2 / 0.125 x 0.125
  EXPECT_FLOAT_EQ(out[2].r, 1.0f);  // L = 0.15: (0.6)^2 / 0.15 x 0.5 = 1.2, clamped
  // Two samples: a linear map between the input minimum and maximum.
  std::vector<float> line = {2, 4};
  ZOLToneParameters p = Mode("curv");
  for (ZOLToneCurve& c : p.curves) c = {2, 1, 3, 0, line.data()};
  auto curv = Make(p);
  out = Run(curv.get(), {{0, 1.5f, 2, 2.5f}, {0, 0, 3, 5}});
  EXPECT_FLOAT_EQ(out[0].r, 2.5f);
  EXPECT_FLOAT_EQ(out[0].g, 3.0f);
  EXPECT_FLOAT_EQ(out[0].b, 3.5f);
  EXPECT_EQ(out[1].r, 2.0f);
  EXPECT_EQ(out[1].g, 4.0f);
  EXPECT_EQ(out[1].b, 4.0f);
  // A mode the transform does not know writes nothing.
  auto other = Make(Mode("abcd"));
  out = Run(other.get(), {{0, 0.5f, 0.5f, 0.5f}});
  EXPECT_EQ(out[0].pad, -1.0f);
  EXPECT_EQ(out[0].r, -1.0f);
}

TEST_F(HDRToningTest, NaNInfinitiesAndTheLastCurveInterval) {
  // Two samples over (-2, b): just below b the float quotient rounds to 1 = n - 1, which
  // would read a third sample; the last interval serves it.
  const float a = -0x1p+1f, b = -0x1.ed9168p-1f, justBelow = -0x1.ed916ap-1f;
  ASSERT_GT(justBelow, a);
  ASSERT_LT(justBelow, b);
  std::vector<float> s = {0.25f, 0.75f}, t = {1, 2, 3};
  ZOLToneParameters p = Mode("curv");
  p.curves[0] = {2, a, b, 0, s.data()};
  p.curves[1] = {3, 0, 1, 0, t.data()};
  p.curves[2] = {3, 0, 1, 0, t.data()};
  auto curv = Make(p);
  std::vector<Pixel> out =
      Run(curv.get(), {{0, justBelow, kNaN, kInf}, {0, kNaN, -kInf, kNaN}, {0, kInf, 0.5f, -kInf}});
  EXPECT_FLOAT_EQ(out[0].r, 0.75f);
  EXPECT_EQ(out[0].g, 1.0f);  // NaN: the first sample
  EXPECT_EQ(out[0].b, 3.0f);  // +inf: the last
  EXPECT_EQ(out[1].r, 0.25f);
  EXPECT_EQ(out[1].g, 1.0f);  // -inf: the first
  EXPECT_EQ(out[1].b, 1.0f);
  EXPECT_EQ(out[2].r, 0.75f);
  EXPECT_EQ(out[2].g, 2.0f);
  EXPECT_EQ(out[2].b, 1.0f);
  // The luminance modes give values within 0..1 or NaN, never an infinity, for any input.
  const std::vector<Pixel> odd = {{0, kNaN, 0, 0},  {0, kInf, 0, 0},     {0, -kInf, 1, 1},
                                  {0, kInf, kInf, kInf}, {0, kNaN, kNaN, kNaN}, {0, 1, -kInf, kInf},
                                  {0, 3e38f, 3e38f, 3e38f}};
  for (const char* mode : {"exga", "hico"}) {
    auto m = Make(Mode(mode, 20, 9.99f));
    out = Run(m.get(), odd);
    for (size_t k = 0; k < odd.size(); ++k) {
      EXPECT_EQ(out[k].pad, 0.0f);
      for (float v : {out[k].r, out[k].g, out[k].b})
        EXPECT_TRUE(std::isnan(v) || (v >= 0.0f && v <= 1.0f)) << mode << " pixel " << k << ": " << v;
    }
  }
}

}  // namespace
}  // namespace zol
