// The nine video profiles of the built-in catalogue: their header and tag structure, their
// lut elements read back here, and (with Little CMS, test-only) their A2B1 against a model of
// the range ends, the Rec. 709 transfer function and the standard's matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/string.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/context_fixture.h"
#include "support/lcms_oracle.h"
#include "synthesis/colour_model.h"
#include "synthesis/made_profile.h"

namespace zoltest {
namespace {

using model::M3;
using model::V3;

struct Range {
  double black, white;
};
constexpr Range k64To940 = {4096.0 / 65535, 60160.0 / 65535};
constexpr Range kFull = {0.0, 1.0};
constexpr Range k16To235 = {16.0 / 255, 235.0 / 255};

const M3 kNTSC = {{{0.416290283203125, 0.3932037353515625, 0.1547088623046875},
                   {0.2216796875, 0.703277587890625, 0.075042724609375},
                   {0.013641357421875, 0.0913238525390625, 0.7199249267578125}}};
const M3 kPAL = {{{0.4552459716796875, 0.3675994873046875, 0.141357421875},
                  {0.2322845458984375, 0.70782470703125, 0.0598907470703125},
                  {0.0145263671875, 0.1048736572265625, 0.7054901123046875}}};
const M3 kHDTV = {{{0.4360504150390625, 0.385101318359375, 0.1430511474609375},
                   {0.2224884033203125, 0.7169036865234375, 0.06060791015625},
                   {0.013916015625, 0.097076416015625, 0.713897705078125}}};

struct Video {
  const char* code;
  const char* description;
  const M3* matrix;
  Range range;
};
const Video kVideos[] = {
    {"r6nS", "SDTV NTSC 64-940", &kNTSC, k64To940},
    {"r6nf", "SDTV NTSC", &kNTSC, kFull},
    {"r6ns", "SDTV NTSC 16-235", &kNTSC, k16To235},
    {"r6pS", "SDTV PAL 64-940", &kPAL, k64To940},
    {"r6pf", "SDTV PAL", &kPAL, kFull},
    {"r6ps", "SDTV PAL 16-235", &kPAL, k16To235},
    {"r7hS", "HDTV (Rec. 709) 64-940", &kHDTV, k64To940},
    {"r7hf", "HDTV (Rec. 709)", &kHDTV, kFull},
    {"r7hs", "HDTV (Rec. 709) 16-235", &kHDTV, k16To235},
};

constexpr double kBlack[3] = {0.00336, 0.0034731, 0.00287};
constexpr double kPCSDecode = 65535.0 / 32768.0;

// Rec. 709 inverse of a code value stretched from the range ends to 0..1.
double Linear(double code, const Range& r) {
  const double v = (code - r.black) / (r.white - r.black);
  return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
}
V3 ModelXYZ(const Video& video, const V3& code) {
  return model::Apply(*video.matrix, {Linear(code[0], video.range), Linear(code[1], video.range),
                                      Linear(code[2], video.range)});
}
// Perceptual: the colorimetric XYZ compressed onto the reference black, D50 kept.
V3 Perceptual(const V3& xyz) {
  V3 out;
  for (int i = 0; i < 3; ++i) out[i] = xyz[i] * (1 - kBlack[i] / model::kD50[i]) + kBlack[i];
  return out;
}

class VideoProfiles : public ContextTest {
 protected:
  MadeProfile Make(const char* code) {
    zol::ZOLProfileRef p(zol::MakeBuiltInProfile(ctx, Sig4(code)));
    EXPECT_TRUE(p) << code;
    if (!p) return MadeProfile(std::vector<uint8_t>{});
    return MadeProfile(p.get());
  }
  static uint32_t Sig4(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
           uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
  }
};

TEST_F(VideoProfiles, EachCodeGivesAVersion42InputProfileWithTheFixedHeaderAndTagOrder) {
  const std::vector<uint32_t> order = {Sig("cprt"), Sig("desc"), Sig("wtpt"), Sig("A2B0"),
                                       Sig("A2B2"), Sig("A2B1"), Sig("B2A0"), Sig("B2A2"),
                                       Sig("B2A1"), Sig("chad"), Sig("tech"), Sig("ciis")};
  for (const Video& v : kVideos) {
    zol::ZOLProfileRef p(zol::MakeBuiltInProfile(ctx, Sig4(v.code)));
    ASSERT_TRUE(p) << v.code;
    const MadeProfile made(p.get());
    EXPECT_EQ(made.HeaderU32(4), Sig("QUNZ")) << v.code;
    EXPECT_EQ(made.HeaderU32(8), 0x04200000u) << v.code;
    EXPECT_EQ(made.HeaderU32(12), Sig("scnr")) << v.code;
    EXPECT_EQ(made.HeaderU32(16), Sig("RGB ")) << v.code;
    EXPECT_EQ(made.HeaderU32(20), Sig("XYZ ")) << v.code;
    // 2007-10-24 00:00:00
    EXPECT_EQ(made.HeaderU32(24), (2007u << 16) | 10u) << v.code;
    EXPECT_EQ(made.HeaderU32(28), 24u << 16) << v.code;
    EXPECT_EQ(made.HeaderU32(32), 0u) << v.code;
    EXPECT_EQ(made.HeaderU32(40), 0u) << v.code;  // platform
    EXPECT_EQ(made.HeaderU32(64), 1u) << v.code;  // rendering intent
    EXPECT_EQ(made.HeaderU32(68), 0xF6D6u) << v.code;
    EXPECT_EQ(made.HeaderU32(72), 0x10000u) << v.code;
    EXPECT_EQ(made.HeaderU32(76), 0xD32Du) << v.code;
    EXPECT_EQ(made.HeaderU32(80), Sig("QUNZ")) << v.code;
    EXPECT_EQ(made.Signatures(), order) << v.code;
    // The perceptual and saturation tags share one element, as do their reverse twins.
    EXPECT_EQ(made.Find(Sig("A2B0"))->offset, made.Find(Sig("A2B2"))->offset) << v.code;
    EXPECT_EQ(made.Find(Sig("B2A0"))->offset, made.Find(Sig("B2A2"))->offset) << v.code;
    EXPECT_NE(made.Find(Sig("A2B0"))->offset, made.Find(Sig("A2B1"))->offset) << v.code;
    EXPECT_EQ(made.U32(Sig("tech"), 8), Sig("vidc")) << v.code;
    EXPECT_EQ(made.U32(Sig("ciis"), 8), Sig("fpce")) << v.code;
    EXPECT_EQ(made.U32(Sig("desc"), 0), Sig("mluc")) << v.code;
    EXPECT_EQ(made.U32(Sig("cprt"), 0), Sig("mluc")) << v.code;
    zol::ZOLStringRef description(p->GetDescription());
    ASSERT_TRUE(description) << v.code;
    EXPECT_STREQ(description->ASCII(), v.description) << v.code;
    EXPECT_TRUE(p->IsSceneReferred()) << v.code;
    EXPECT_TRUE(p->IsInputCapable()) << v.code;
    EXPECT_TRUE(p->IsOutputCapable()) << v.code;
  }
}

TEST_F(VideoProfiles, LutElementsHaveDecodeAndEncodeCurvesAndThePerceptualBlackOffsets) {
  for (const Video& v : kVideos) {
    const MadeProfile made = Make(v.code);
    struct Expect {
      uint32_t signature, type;
      int32_t offsets[3];
    } elements[] = {{Sig("A2B0"), Sig("mAB "), {110, 114, 94}},
                    {Sig("A2B1"), Sig("mAB "), {0, 0, 0}},
                    {Sig("B2A1"), Sig("mBA "), {0, 0, 0}}};
    for (const Expect& e : elements) {
      const model::LutElement lut(made, e.signature);
      EXPECT_EQ(lut.type, e.type) << v.code << " " << SigText(e.signature);
      EXPECT_EQ(lut.inputs, 3u);
      EXPECT_EQ(lut.outputs, 3u);
      // Matrix, M and B curves; no table and no A curves.
      EXPECT_NE(lut.bOffset, 0u);
      EXPECT_NE(lut.mOffset, 0u);
      EXPECT_EQ(lut.clutOffset, 0u);
      EXPECT_EQ(lut.aOffset, 0u);
      ASSERT_EQ(lut.matrix.size(), 12u);
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lut.matrix[9 + i], e.offsets[i]) << v.code << " " << SigText(e.signature) << i;
      const model::CurveHead b = model::FirstCurve(made, e.signature, lut.bOffset);
      EXPECT_EQ(b.type, Sig("curv"));
      EXPECT_EQ(b.word, 0u);  // identity
      const model::CurveHead m = model::FirstCurve(made, e.signature, lut.mOffset);
      EXPECT_EQ(m.type, Sig("para"));
      EXPECT_EQ(m.word, 4u);
    }
  }
}

TEST_F(VideoProfiles, RepeatedCallsGiveTheSameBytesWithTheirComputedID) {
  for (const Video& v : kVideos) {
    const MadeProfile first = Make(v.code);
    const MadeProfile second = Make(v.code);
    ASSERT_FALSE(first.bytes.empty());
    EXPECT_EQ(first.bytes, second.bytes) << v.code;
    const std::vector<uint8_t> stored(first.bytes.begin() + 84, first.bytes.begin() + 100);
    EXPECT_EQ(stored, ExpectedProfileID(first.bytes)) << v.code;
    EXPECT_NE(stored, std::vector<uint8_t>(16, 0)) << v.code;
  }
}

#if ZOL_HAVE_LCMS2

void Report(const char* what, double figure) {
  std::printf("[ figures  ] %s: %.3g\n", what, figure);
}

// Little CMS's MD5 of the bytes equals the stored ID. Its cmsMD5computeID digests its own
// re-serialization of the profile, which stamps Little CMS's CMM, platform and creator into the
// header: with those three fields put into the bytes, it equals the MD5 of the engine's bytes,
// so the re-serialization reproduces every other byte.
TEST_F(VideoProfiles, LittleCMSComputesTheStoredID) {
  for (const Video& v : kVideos) {
    const MadeProfile made = Make(v.code);
    lcms::Profile p(made.bytes);
    ASSERT_TRUE(p) << v.code;
    const std::vector<uint8_t> stored = p.HeaderID();
    EXPECT_EQ(lcms::MD5ProfileID(made.bytes), stored) << v.code;
    ASSERT_TRUE(cmsMD5computeID(p.get())) << v.code;
    std::vector<uint8_t> stamped = made.bytes;
    cmsUInt32Number size = 0;
    ASSERT_TRUE(cmsSaveProfileToMem(p.get(), nullptr, &size));
    std::vector<uint8_t> saved(size);
    ASSERT_TRUE(cmsSaveProfileToMem(p.get(), saved.data(), &size));
    ASSERT_EQ(saved.size(), stamped.size()) << v.code;
    for (uint32_t at : {4u, 40u, 80u}) std::copy_n(saved.begin() + at, 4, stamped.begin() + at);
    EXPECT_EQ(p.HeaderID(), lcms::MD5ProfileID(stamped)) << v.code;
    EXPECT_EQ(lcms::MD5ProfileID(saved), lcms::MD5ProfileID(stamped)) << v.code;
  }
}

// Little CMS evaluates the relative element over a grid of code values, the perceptual one
// likewise, and the reverse elements take each result back to its code values.
TEST_F(VideoProfiles, ElementsMatchTheModelOfRangeTransferAndMatrix) {
  double worst = 0, worstPerceptual = 0, worstRoundTrip = 0;
  for (const Video& v : kVideos) {
    const MadeProfile made = Make(v.code);
    lcms::Profile p(made.bytes);
    ASSERT_TRUE(p) << v.code;
    constexpr int kSteps = 12;
    for (int r = 0; r <= kSteps; ++r)
      for (int g = 0; g <= kSteps; ++g)
        for (int b = 0; b <= kSteps; ++b) {
          const V3 code = {double(r) / kSteps, double(g) / kSteps, double(b) / kSteps};
          const V3 want = ModelXYZ(v, code);
          // The PCS holds 0..2: codes past the white that leave it are not compared.
          if (want[0] > 1.99 || want[1] > 1.99 || want[2] > 1.99) continue;
          const float in[3] = {float(code[0]), float(code[1]), float(code[2])};
          float out[3], perceptual[3];
          ASSERT_TRUE(p.EvalTag(cmsSigAToB1Tag, in, out));
          ASSERT_TRUE(p.EvalTag(cmsSigAToB0Tag, in, perceptual));
          const V3 want0 = Perceptual(want);
          for (int c = 0; c < 3; ++c) {
            const double d = std::fabs(out[c] * kPCSDecode - want[c]);
            const double d0 = std::fabs(perceptual[c] * kPCSDecode - want0[c]);
            worst = std::max(worst, d);
            worstPerceptual = std::max(worstPerceptual, d0);
            EXPECT_LE(d, 1e-4) << v.code << " code " << code[0] << " " << code[1] << " " << code[2]
                               << " channel " << c;
            EXPECT_LE(d0, 1e-4) << v.code << " perceptual, code " << code[0] << " " << code[1]
                                << " " << code[2] << " channel " << c;
          }
          // Codes in the range come back from XYZ.
          const bool inRange = code[0] >= v.range.black && code[0] <= v.range.white &&
                               code[1] >= v.range.black && code[1] <= v.range.white &&
                               code[2] >= v.range.black && code[2] <= v.range.white;
          if (!inRange) continue;
          float back[3], back0[3];
          ASSERT_TRUE(p.EvalTag(cmsSigBToA1Tag, out, back));
          ASSERT_TRUE(p.EvalTag(cmsSigBToA0Tag, perceptual, back0));
          for (int c = 0; c < 3; ++c) {
            const double d = std::max(std::fabs(back[c] - code[c]), std::fabs(back0[c] - code[c]));
            worstRoundTrip = std::max(worstRoundTrip, d);
            EXPECT_LE(d, 1e-3) << v.code << " round trip, channel " << c;
          }
        }
  }
  Report("video A2B1 vs model, max |XYZ difference|", worst);
  Report("video A2B0 vs model with perceptual black, max |XYZ difference|", worstPerceptual);
  Report("video A2B -> B2A round trip, max code difference", worstRoundTrip);
}

TEST_F(VideoProfiles, StudioRangeBlackIsZeroAndItsWhiteIsD50) {
  const MadeProfile made = Make("r6ns");
  lcms::Profile p(made.bytes);
  ASSERT_TRUE(p);
  const float black[3] = {16.0f / 255, 16.0f / 255, 16.0f / 255};
  const float white[3] = {235.0f / 255, 235.0f / 255, 235.0f / 255};
  float out[3];
  ASSERT_TRUE(p.EvalTag(cmsSigAToB1Tag, black, out));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c] * kPCSDecode, 0.0, 1e-6) << c;
  ASSERT_TRUE(p.EvalTag(cmsSigAToB1Tag, white, out));
  // Within the s15Fixed16 rounding of one matrix row (three entries).
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c] * kPCSDecode, model::kD50[c], 5e-5) << c;
}

#endif  // ZOL_HAVE_LCMS2

}  // namespace
}  // namespace zoltest
