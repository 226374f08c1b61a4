// The engine's own transforms from the video and JPEG 2000 CIELAB profiles it makes to Lab D50
// agree with the test's models: the engine reads back what its makers write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "kernels/packing_table.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/context_fixture.h"
#include "synthesis/colour_model.h"
#include "synthesis/video_jpx_procs.h"
#include "transform/transform_services.h"

namespace zoltest {
namespace {

using model::V3;

// CIEDE2000, written out here so that the comparison needs no oracle library.
double DeltaE2000(const V3& a, const V3& b) {
  const double kPi = 3.14159265358979323846;
  auto deg = [&](double r) { return r * 180 / kPi; };
  auto rad = [&](double d) { return d * kPi / 180; };
  const double c1 = std::hypot(a[1], a[2]), c2 = std::hypot(b[1], b[2]);
  const double cm = (c1 + c2) / 2;
  const double g = 0.5 * (1 - std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25.0, 7))));
  const double a1 = a[1] * (1 + g), a2 = b[1] * (1 + g);
  const double c1p = std::hypot(a1, a[2]), c2p = std::hypot(a2, b[2]);
  auto hue = [&](double x, double y) {
    if (x == 0 && y == 0) return 0.0;
    double h = deg(std::atan2(y, x));
    return h < 0 ? h + 360 : h;
  };
  const double h1 = hue(a1, a[2]), h2 = hue(a2, b[2]);
  const double dL = b[0] - a[0], dC = c2p - c1p;
  double dh = 0;
  if (c1p * c2p != 0) {
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dH = 2 * std::sqrt(c1p * c2p) * std::sin(rad(dh / 2));
  const double Lm = (a[0] + b[0]) / 2, Cm = (c1p + c2p) / 2;
  double hm = h1 + h2;
  if (c1p * c2p != 0) {
    if (std::fabs(h1 - h2) > 180) hm += h1 + h2 < 360 ? 360 : -360;
    hm /= 2;
  }
  const double t = 1 - 0.17 * std::cos(rad(hm - 30)) + 0.24 * std::cos(rad(2 * hm)) +
                   0.32 * std::cos(rad(3 * hm + 6)) - 0.20 * std::cos(rad(4 * hm - 63));
  const double sl = 1 + 0.015 * (Lm - 50) * (Lm - 50) / std::sqrt(20 + (Lm - 50) * (Lm - 50));
  const double sc = 1 + 0.045 * Cm, sh = 1 + 0.015 * Cm * t;
  const double rt = -2 * std::sqrt(std::pow(Cm, 7) / (std::pow(Cm, 7) + std::pow(25.0, 7))) *
                    std::sin(rad(60 * std::exp(-std::pow((hm - 275) / 25, 2))));
  return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) +
                   rt * (dC / sc) * (dH / sh));
}

class MadeProfilesThroughTheEngine : public ContextTest {
 protected:
  // Lab of 15-bit three-channel pixels through the profile to Lab D50, relative colorimetric.
  std::vector<V3> ToLab(zol::ZOLProfile* from, uint32_t packing, const std::vector<uint16_t>& px,
                        size_t n) {
    zol::ZOLProfileRef lab(zol::MakeBuiltInLabD50Profile(ctx, 1));
    zol::ZOLTransformBuildOptions o;
    o.rle = 1;
    zol::ZOLTransform* t = zol::BuildColorTransform(from, lab.get(), 1, o, 0, 0, 0);
    EXPECT_NE(t, nullptr);
    std::vector<V3> out;
    if (!t) return out;
    std::vector<uint16_t> words(4 * n);
    t->ConvertPacked(px.data(), words.data(), uint32_t(n), packing, zol::packing::kPLAB, 0);
    t->Release();
    for (size_t i = 0; i < n; ++i)
      out.push_back({words[4 * i + 1] * 100.0 / 32768, words[4 * i + 2] / 128.0 - 128,
                     words[4 * i + 3] / 128.0 - 128});
    return out;
  }
};

TEST_F(MadeProfilesThroughTheEngine, VideoProfilesDecodeRec709) {
  // HDTV full range and NTSC studio range: the range ends, the transfer function and the matrix.
  struct Case {
    uint32_t code;
    double black, white;
    model::M3 matrix;
  } cases[] = {
      {0x72376866,
       0,
       1,
       {{{0.4360504150390625, 0.385101318359375, 0.1430511474609375},
         {0.2224884033203125, 0.7169036865234375, 0.06060791015625},
         {0.013916015625, 0.097076416015625, 0.713897705078125}}}},
      {0x72366E73,
       16.0 / 255,
       235.0 / 255,
       {{{0.416290283203125, 0.3932037353515625, 0.1547088623046875},
         {0.2216796875, 0.703277587890625, 0.075042724609375},
         {0.013641357421875, 0.0913238525390625, 0.7199249267578125}}}},
  };
  double worst = 0;
  for (const Case& c : cases) {
    zol::ZOLProfileRef video(zol::MakeBuiltInProfile(ctx, c.code));
    ASSERT_TRUE(video);
    std::vector<uint16_t> px;
    std::vector<V3> want;
    constexpr int kSteps = 8;
    for (int r = 0; r <= kSteps; ++r)
      for (int g = 0; g <= kSteps; ++g)
        for (int b = 0; b <= kSteps; ++b) {
          V3 code = {c.black + (c.white - c.black) * r / kSteps,
                     c.black + (c.white - c.black) * g / kSteps,
                     c.black + (c.white - c.black) * b / kSteps};
          V3 linear;
          for (int k = 0; k < 3; ++k) {
            code[k] = std::round(code[k] * 32768) / 32768;
            const double v = (code[k] - c.black) / (c.white - c.black);
            linear[k] = v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
            if (linear[k] < 0) linear[k] = 0;
          }
          for (double v : {0.0, code[0], code[1], code[2]}) px.push_back(uint16_t(v * 32768));
          want.push_back(model::Lab(model::Apply(c.matrix, linear)));
        }
    const std::vector<V3> got = ToLab(video.get(), zol::packing::kPRGB, px, want.size());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const double e = DeltaE2000(got[i], want[i]);
      worst = std::max(worst, e);
      EXPECT_LE(e, 0.5) << std::hex << c.code << std::dec << " pixel " << i;
    }
  }
  std::printf("[ figures  ] video profiles through the engine to Lab: max dE2000 %.3f\n", worst);
}

TEST_F(MadeProfilesThroughTheEngine, JPXLabProfilesDecodeTheirCodeValues) {
  const uint8_t depths[3] = {8, 8, 8};
  const ZOLJPXLabParams d65 = {100, 0, 170, 128, 200, 96, 0x00443635};
  const model::M3 adaptation = {{{1.04785668, 0.022902, -0.0502155},
                                 {0.02955598, 0.9905058, -0.0170772},
                                 {-0.00925367, 0.0150768, 0.7516471}}};
  zol::ZOLProfile* jpx = nullptr;
  ASSERT_EQ(zol::ProfileFromJPXLabParams(ctx, &jpx, depths, &d65), 0u);
  zol::ZOLProfileRef held(jpx);
  std::vector<uint16_t> px;
  std::vector<V3> want;
  for (int l = 0; l <= 255; l += 51)
    for (int a = 28; a <= 228; a += 40)
      for (int b = 16; b <= 216; b += 40) {
        const V3 x = {l / 255.0, a / 255.0, b / 255.0};
        const V3 lab = {100 * x[0], 170 * (x[1] - 128 / 255.0), 200 * (x[2] - 96 / 255.0)};
        const V3 xyz = model::Apply(adaptation, model::XYZOfLab(lab, {0.9505, 1, 1.0891}));
        // The engine's PCS holds no negative tristimulus values and 15-bit Lab no L* above 100:
        // colours beyond them are clipped by design, and the model does not follow.
        if (xyz[0] < 0 || xyz[1] < 0 || xyz[2] < 0 || xyz[1] > 1) continue;
        for (double v : x) px.push_back(uint16_t(std::lround(v * 32768)));
        want.push_back(model::Lab(xyz));
      }
  const std::vector<V3> got = ToLab(jpx, zol::packing::k3CLR, px, want.size());
  ASSERT_EQ(got.size(), want.size());
  double worst = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const double e = DeltaE2000(got[i], want[i]);
    worst = std::max(worst, e);
    EXPECT_LE(e, 0.5) << "pixel " << i << ": " << got[i][0] << " " << got[i][1] << " " << got[i][2]
                      << " want " << want[i][0] << " " << want[i][1] << " " << want[i][2];
  }
  std::printf("[ figures  ] JPX CIELAB (D65) through the engine to Lab: max dE2000 %.3f\n", worst);
}

}  // namespace
}  // namespace zoltest
