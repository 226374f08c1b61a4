// The staged pipeline: which slot each step of a chain fills and which chains do not fit,
// single-colour evaluation against the compiled engine transform on the same profile chains,
// and the adaptation from the PCS white to the media white.
#include "transform/chain/staged_pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/corpus.h"
#include "transform/chain/chain_test_support.h"
#include "transform/chain/pcs_glue.h"
#include "transform/chain/profile_chain.h"
#include "transform/chain/simplify.h"
#include "transform/colour_math.h"
#include "transform/engine/engine_transform.h"
#include "transform/readers/step_builders.h"
#include "transform/readers/tag_walk.h"
#include "transform/steps/matrix_steps.h"
#include "transform/steps/table_1d.h"

namespace zol {
namespace {

constexpr uint32_t kRGB = FourCC("RGB ");
constexpr uint32_t kXYZSpace = FourCC("XYZ ");
constexpr uint32_t kLabSpace = FourCC("Lab ");
constexpr int32_t kD50[3] = {0xF6D6, 0x10000, 0xD32D};
constexpr double kDecode = 65535.0 / 32768.0;

class StagedPipeline : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
};

ICCStepSmall1DTable* Curve(ZOLGlobals* ctx, uint32_t channel, double gamma) {
  auto* step = NewStep<ICCStepSmall1DTable>(ctx, channel, curvetype::Sampled);
  for (uint32_t i = 0; i <= 2048; ++i) step->SetValue(i, std::pow(i / 2048.0, gamma));
  return step;
}

ICCStep3by4Matrix* Matrix(ZOLGlobals* ctx) {
  const double m[3][4] = {{0.4, 0.3, 0.2, 0.01}, {0.2, 0.6, 0.1, 0.0}, {0.05, 0.1, 0.7, 0.02}};
  auto* step = NewStep<ICCStep3by4Matrix>(ctx, uint8_t(0));
  step->SetMatrix(m);
  return step;
}

// A chain described by letters: c0..c3 curves on a channel, m matrix, t grid, k copy, q general
// matrix.
ICCEngineStep* ChainOf(ZOLGlobals* ctx, const std::string& text) {
  ICCStepChain chain;
  for (size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case 'c':
        AppendStep(chain, Curve(ctx, uint32_t(text[++i] - '0'), 1.8));
        break;
      case 'm':
        AppendStep(chain, Matrix(ctx));
        break;
      case 't':
        AppendStep(chain, MakeIdentityGridStep(ctx, 5, kRGB, kXYZSpace));
        break;
      case 'k':
        AppendStep(chain, MakeCopyToChannelsStep(ctx, 3));
        break;
      case 'q': {
        ICCQxPMatrix q(ctx, 3, 3);
        AppendStep(chain, MakeQxPMatrixStep(ctx, q));
        break;
      }
    }
  }
  return chain.ReleaseOwnedObject();
}

// The slots as letters in stage order: A channels, 1, B channels, T, C channels, 2, D, 3.
std::string Slots(const ICCStagedPipeline& p) {
  std::string s;
  auto curves = [&](char name, ICCStep1DTable* const* c) {
    for (int i = 0; i < 4; ++i)
      if (c[i]) s += std::string(1, name) + char('0' + i) + " ";
  };
  curves('A', p.curvesA);
  if (p.matrix1) s += "M1 ";
  curves('B', p.curvesB);
  if (p.table) s += "T ";
  curves('C', p.curvesC);
  if (p.matrix2) s += "M2 ";
  curves('D', p.curvesD);
  if (p.matrix3) s += "M3 ";
  return s;
}

TEST_F(StagedPipeline, ChainsFillTheirStagesOrAreRefused) {
  struct Case {
    const char* chain;
    const char* slots;  // null: 'gen '
  };
  const Case cases[] = {
      {"c0c1c2m", "A0 A1 A2 M1 "},
      {"mc0c1c2", "M1 B0 B1 B2 "},
      {"c0c1c2tc0c1c2mc0c1c2", "A0 A1 A2 T C0 C1 C2 M2 D0 D1 D2 "},
      {"c0c1c2mc0c1c2tc0mc1m", "A0 A1 A2 M1 B0 B1 B2 T C0 M2 D1 M3 "},
      {"c0kc0c1c2", "A0 T C0 C1 C2 "},
      {"tm", "T M2 "},
      {"c3c0", "A0 A3 "},
      {"mm", "M1 M2 "},
      {"mmm", "M1 M2 M3 "},
      {"c0c1c2tt", nullptr},  // a second grid
      {"mmtc0", nullptr},     // a grid after matrix 2
      {"mmmm", nullptr},      // a fourth matrix
      {"c0c0", nullptr},      // a channel taken twice
      {"c0mq", nullptr},      // a general matrix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain);
    ICCStepChain chain(ChainOf(ctx, c.chain));
    ICCStagedPipeline p;
    const uint32_t code =
        zoltest::CodeOf([&] { p.Build(ctx, kRGB, kXYZSpace, kD50, chain.Get()); });
    if (!c.slots) {
      EXPECT_EQ(code, kErrGen);
      continue;
    }
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(Slots(p), c.slots);
  }
}

TEST_F(StagedPipeline, CurveOnChannelFourIsRefused) {
  ICCStepChain chain(Curve(ctx, 4, 1.0));
  ICCStagedPipeline p;
  EXPECT_EQ(zoltest::CodeOf([&] { p.Build(ctx, kRGB, kXYZSpace, kD50, chain.Get()); }), kErrGen);
}

TEST_F(StagedPipeline, EmptyPipelineUndoesOnlyTheXYZEncoding) {
  ICCStagedPipeline p;
  p.Build(ctx, kRGB, kXYZSpace, kD50, nullptr);
  double out[3];
  p.Evaluate(out, 0.25, 0.5, -0.125);
  EXPECT_DOUBLE_EQ(out[0], 0.25 * kDecode);
  EXPECT_DOUBLE_EQ(out[1], 0.5 * kDecode);
  EXPECT_DOUBLE_EQ(out[2], -0.125 * kDecode);
}

// Stage evaluation of a hand-built chain of every stage equals running the chain's kernels.
TEST_F(StagedPipeline, EveryStageEvaluatesLikeTheChain) {
  ICCStepChain chain(ChainOf(ctx, "c0c1c2mc0c1c2tc0c1c2mc0c1c2m"));
  ICCStagedPipeline p;
  p.Build(ctx, kRGB, kXYZSpace, kD50, chain.Get());
  for (double x : {0.0, 0.1, 0.37, 0.8, 1.0}) {
    const double in[3] = {x, 1.0 - x, 0.5 * x + 0.2};
    double got[3];
    p.Evaluate(got, in[0], in[1], in[2]);
    const std::vector<double> want = zoltest::RunSteps(chain.Get(), {in[0], in[1], in[2]});
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c] * kDecode, 2e-4) << x << " " << c;
  }
}

// Whether the stages before any table keep the colour within 0..1 (the engine's encoded range),
// where the pixel kernels, which clamp between steps, and the double evaluation must agree.
bool StaysInRange(const ICCStagedPipeline& p, const double in[3]) {
  double v[3] = {in[0], in[1], in[2]};
  auto inRange = [&] {
    for (double x : v)
      if (x < -1e-6 || x > 1 + 1e-6) return false;
    return true;
  };
  auto curves = [&](ICCStep1DTable* const* c) {
    for (int i = 0; i < 3; ++i)
      if (c[i]) v[i] = c[i]->Evaluate(v[i]);
    return inRange();
  };
  auto matrix = [&](const ICCStep3by4Matrix* m) {
    if (m) m->AsMatrix().Apply(&v[0], &v[1], &v[2]);
    return inRange();
  };
  if (!curves(p.curvesA) || !matrix(p.matrix1) || !curves(p.curvesB)) return false;
  if (p.table) return true;
  return curves(p.curvesC) && matrix(p.matrix2) && curves(p.curvesD) && matrix(p.matrix3);
}

std::vector<std::string> Profiles() {
  std::vector<std::string> all = zoltest::CorpusFiles("realworld");
  for (const std::string& f : zoltest::PackageProfiles({"icc-profiles-free", "colord-data"}))
    all.push_back(f);
  return all;
}

uint32_t Packing15(uint32_t space) {
  return space == FourCC("GRAY")   ? packing::kG15K
         : space == FourCC("CMYK") ? packing::kCMYK
                                   : packing::kPRGB;
}

// The device-to-PCS chain of each test profile, once sorted into stages and evaluated colour by
// colour, once compiled into the engine transform to PCS XYZ and applied to 15-bit pixels: the
// two give the same XYZ.
TEST_F(StagedPipeline, AgreesWithTheCompiledEngineTransformOnProfileChains) {
  const std::vector<std::string> files = Profiles();
  if (files.empty()) GTEST_SKIP() << "no corpus and no Debian profiles";
  int compared = 0;
  double worstOverall = 0;
  for (const std::string& path : files) {
    const std::vector<uint8_t> bytes = zoltest::ReadFileBytes(path);
    ZOLProfileRef profile;
    if (zoltest::CodeOf([&] { profile.Reset(zoltest::ProfileOf(ctx, bytes)); })) continue;
    const uint32_t space = profile->Header().colorSpace;
    // Evaluate takes three inputs, so four-channel chains are left to the PostScript tests.
    if (space != FourCC("GRAY") && space != FourCC("RGB ")) continue;
    const uint32_t n = GetColorSpaceChannels(space);
    SCOPED_TRACE(path);
    uint32_t pcs = 0;
    int32_t white[3];
    ICCStepChain chain;
    if (zoltest::CodeOf([&] {
          chain.ResetOwnedObject(BuildProfileChain(profile.get(), 0, 1, &pcs, white, 0, 0, 0, 0));
          SimplifyStepChain(chain, space, pcs, 0, 0, ctx);
        }))
      continue;
    ICCStagedPipeline staged;
    if (zoltest::CodeOf([&] { staged.Build(ctx, space, pcs, white, chain.Get()); })) continue;

    ZOLTransformRef t(ZOLEngineTransform::New(ctx, space, kXYZSpace, 0, 0, 0));
    auto* e = static_cast<ZOLEngineTransform*>(t.get());
    ICCStepChain copy(BuildProfileChain(profile.get(), 0, 1, &pcs, white, 0, 0, 0, 0));
    SimplifyStepChain(copy, space, pcs, 0, 0, ctx);
    AppendStep(e->Chain(), copy.ReleaseOwnedObject());
    if (pcs == kLabSpace) AppendStep(e->Chain(), MakeLabToXYZSteps(ctx, white, 0));
    e->Compile();

    const uint32_t levels = 9;
    uint32_t total = 1;
    for (uint32_t c = 0; c < n; ++c) total *= levels;
    const uint32_t inBytes = uint32_t(GetPackingBytesPerPixel(Packing15(space)));
    std::vector<uint8_t> in(size_t(total) * inBytes, 0);
    std::vector<float> out(size_t(total) * 4, 0);
    std::vector<std::vector<double>> values;
    for (uint32_t i = 0; i < total; ++i) {
      std::vector<double> v(n);
      uint32_t rest = i;
      uint16_t* px = reinterpret_cast<uint16_t*>(in.data() + size_t(i) * inBytes);
      for (uint32_t c = 0; c < n; ++c) {
        const uint16_t w = uint16_t((rest % levels) * 32768 / (levels - 1));
        rest /= levels;
        v[c] = w / 32768.0;
        if (space == FourCC("GRAY"))
          px[0] = w;
        else if (space == FourCC("CMYK"))
          px[c] = uint16_t(32768 - w);
        else
          px[c + 1] = w;
      }
      values.push_back(v);
    }
    t->ConvertPacked(in.data(), out.data(), total, Packing15(space), packing::kFXYZ, 0);
    double worst = 0;
    uint32_t beyondWhite = 0;
    for (uint32_t i = 0; i < total; ++i) {
      const std::vector<double>& v = values[i];
      double got[3];
      staged.Evaluate(got, v[0], n > 1 ? v[1] : 0, n > 2 ? v[2] : 0);
      // Colours that leave the encoded range on the way are left out: the pixel kernels clamp
      // between steps where the double evaluation does not.
      const double in3[3] = {v[0], n > 1 ? v[1] : 0, n > 2 ? v[2] : 0};
      if (!StaysInRange(staged, in3)) {
        ++beyondWhite;
        continue;
      }
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::fabs(std::max(got[c], 0.0) - out[size_t(i) * 4 + 1 + c]));
    }
    // Evaluate reads curves through their samples only and clamps nothing but the table's
    // inputs, so the two agree closely where every curve is a sampled one (type 0).
    bool sampledOnly = true;
    for (const ICCEngineStep* s = chain.Get(); s; s = s->Next())
      if ((s->Kind() == stepkind::Small1DTable || s->Kind() == stepkind::Large1DTable) &&
          static_cast<const ICCStep1DTable*>(s)->CurveType() != curvetype::Sampled)
        sampledOnly = false;
    std::printf("%s: %s curves, largest XYZ difference %.6f, %u colours leave the range\n",
                path.substr(path.find_last_of('/') + 1).c_str(),
                sampledOnly ? "sampled" : "parametric", worst, beyondWhite);
    if (!sampledOnly) continue;
    // The steep PQ curves differ most between the float kernels and double evaluation.
    EXPECT_LE(worst, 4e-3);
    worstOverall = std::max(worstOverall, worst);
    ++compared;
  }
  std::printf("%d profile chains compared, largest XYZ difference %.6f\n", compared, worstOverall);
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace zol

namespace zol {
namespace {

using zoltest::Sig;

std::vector<uint8_t> Sf32(const double m[9]) {
  std::vector<uint8_t> rest(40);  // reserved word, then nine s15.16 numbers
  for (int i = 0; i < 9; ++i)
    zoltest::PutBE32(rest.data() + 4 + 4 * i, uint32_t(int32_t(std::lround(m[i] * 65536))));
  return zoltest::Typed("sf32", rest);
}

TEST_F(StagedPipeline, MediaWhiteAdaptationFollowsVersionAndChad) {
  const int32_t media[3] = {0xF000, 0xFC00, 0xC000};
  const double chad[9] = {1.05, 0.02, -0.03, 0.01, 0.98, 0.01, -0.01, 0.02, 0.9};
  const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  struct Case {
    const char* name;
    uint32_t version;
    const double* chad;  // null: none
    const int32_t* white;
    uint32_t code;
  };
  const int32_t zero[3] = {0xF000, 0, 0xC000};
  const Case cases[] = {
      {"v4 diagonal", 0x04200000, nullptr, media, 0},
      {"v2 Bradford", 0x02100000, nullptr, media, 0},
      {"chad", 0x02100000, chad, media, 0},
      {"singular chad", 0x04200000, singular, media, kErrBPro},
      {"zero media white", 0x04200000, nullptr, zero, kErrBPro},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<zoltest::Tag> tags = {
        {Sig("wtpt"), zoltest::XYZData(c.white[0], c.white[1], c.white[2])}};
    if (c.chad) tags.push_back({Sig("chad"), Sf32(c.chad)});
    zoltest::HeaderFields h;
    h.version = c.version;
    ZOLProfileRef profile(zoltest::ProfileOf(ctx, zoltest::MakeProfile(tags, h)));
    ICCStagedPipeline p;
    p.Build(ctx, kRGB, kXYZSpace, kD50, nullptr);
    ICC3by4Matrix m;
    const uint32_t code =
        zoltest::CodeOf([&] { ComputeMediaWhiteAdaptation(p, profile.get(), &m); });
    ASSERT_EQ(code, c.code);
    if (code) continue;
    // Every form takes the PCS white onto the media white; after the chad's inverse that
    // holds for the chad applied to the result.
    double w[3] = {kD50[0] / 65536.0, kD50[1] / 65536.0, kD50[2] / 65536.0};
    m.Apply(&w[0], &w[1], &w[2]);
    if (c.chad) {
      ICC3by4Matrix forward;
      forward.SetZero();
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
          forward.m[r][k] = std::lround(c.chad[3 * r + k] * 65536) / 65536.0;
      forward.Apply(&w[0], &w[1], &w[2]);
    }
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], media[i] / 65536.0, 1e-9) << i;
    const bool diagonal = std::fabs(m.m[0][1]) + std::fabs(m.m[1][0]) + std::fabs(m.m[2][0]) == 0;
    EXPECT_EQ(diagonal, c.version >> 24 == 4 && !c.chad);
  }
}

TEST_F(StagedPipeline, LabOutputIsConvertedToXYZOfThePCSWhite) {
  ICCStagedPipeline p;
  p.Build(ctx, kRGB, kLabSpace, kD50, nullptr);
  // L* 100 at neutral a*, b* is the white; L* 50 is Y 0.1842.
  double out[3];
  p.Evaluate(out, 1.0, 0.5, 0.5);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], kD50[i] / 65536.0, 2e-4) << i;
  p.Evaluate(out, 0.5, 0.5, 0.5);
  EXPECT_NEAR(out[1], 0.18419, 2e-4);
}

}  // namespace
}  // namespace zol
