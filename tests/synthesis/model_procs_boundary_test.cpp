// The model, comparison and query procedures of "ZOLInterface2", called by name through the
// stand-in host: a CalRGB made by its maker comes back through the extractors, profiles are
// compared and queried, and bad handles, null records and refused memory give their codes.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/engine_fixture.h"
#include "support/refusing_allocator.h"
#include "support/zolhost_run.h"
#include "zol/zol_profile.h"
#include "zol/zol_synthesis.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLProfile;

// The rows of the matrix are the XYZ of red, green and blue, and they add up to the white: X
// 0.4124 + 0.3576 + 0.1805 = 0.9505. The red gamma differs from the other two, so that a model
// with a single gamma cannot be exact.
const ZOLCalRGB kRecord{{1.8, 2.2, 2.2},
                        {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505},
                        {0.9505, 1.0, 1.089},
                        {0, 0, 0}};

class ModelProcs : public StartedEngineTest {
 protected:
  // The caller gives the reference back through Unref. A failing maker is only recorded here, so a
  // test that needs the profile checks for null itself.
  ZOLProfile* MakeRGB() {
    ZOLProfile* p = nullptr;
    EXPECT_EQ(Proc2<ZOL_MakeCalRGBProc2>("MakeCalRGB")(&p, &kRecord, 1, nullptr), 0u);
    return p;
  }
  void Unref(ZOLProfile* p) {
    EXPECT_EQ(Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile")(p), 0u);
  }
};

TEST_F(ModelProcs, ARecordComesBackThroughTheExtractorsAndTheComparisons) {
  ZOLProfile* p = MakeRGB();
  ASSERT_NE(p, nullptr);
  ZOLCalRGB back{};
  uint32_t exact = 9;
  ASSERT_EQ(Proc2<ZOL_ExtractCalRGBProc2>("ExtractCalRGB")(p, &back, &exact), 0u);
  EXPECT_EQ(exact, 1u);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(back.gamma[c], kRecord.gamma[c], 0.005);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(back.matrix[i], kRecord.matrix[i], 0.001);
  ZOLSimpleRGB simple{};
  ASSERT_EQ(Proc2<ZOL_ExtractSimpleRGBProc2>("ExtractSimpleRGB")(p, &simple, &exact), 0u);
  // One gamma cannot describe curves of 1.8 and 2.2: not exact.
  EXPECT_EQ(exact, 0u);
  // The primaries come back as chromaticities: red x = 0.4124 / (0.4124 + 0.2126 + 0.0193) =
  // 0.6401, and white y = 1 / (0.9505 + 1 + 1.089) = 0.3290.
  EXPECT_NEAR(simple.redX, 0.64, 0.001);
  EXPECT_NEAR(simple.whiteY, 0.329, 0.001);
  double gamma = 0;
  ASSERT_EQ(Proc2<ZOL_ExtractGammaProc2>("ExtractGamma")(p, &gamma, 1), 0u);
  // The green gamma is the one expected; red's 1.8 or the mean of the three, 2.07, would fall
  // outside the tolerance.
  EXPECT_NEAR(gamma, 2.2, 0.005);

  ZOLProfile* linear = nullptr;
  ASSERT_EQ(Proc2<ZOL_MakeLinearRGBProc2>("MakeLinearRGB")(p, &linear, nullptr), 0u);
  // The expected answers below run 1, 0, 1 from a start of 9, so a call that leaves the variable
  // untouched fails its check.
  uint32_t answer = 9;
  ASSERT_EQ(Proc2<ZOL_ProfilesEquivalentProc2>("ProfilesEquivalent")(p, p, &answer), 0u);
  EXPECT_EQ(answer, 1u);
  ASSERT_EQ(Proc2<ZOL_ProfilesMatchProc2>("ProfilesMatch")(p, linear, &answer), 0u);
  EXPECT_EQ(answer, 0u);
  ASSERT_EQ(Proc2<ZOL_QueryProfileProc2>("QueryProfile")(p, FourCC("vMon"), &answer), 0u);
  EXPECT_EQ(answer, 1u);
  Unref(linear);
  Unref(p);
}

TEST_F(ModelProcs, BadHandlesAndRecordsGiveCodes) {
  ZOLProfile* p = MakeRGB();
  // The address of a local variable is a handle that no maker gave out; not being null, it gets
  // past a mere null test.
  ZOLProfile* const foreign = reinterpret_cast<ZOLProfile*>(&p);
  ZOLCalRGB rgb{};
  ZOLCalGray gray{};
  ZOLCalLab lab{};
  ZOLSimpleRGB simple{};
  double gamma = 0;
  // The value 5 shows whether a refused call writes: the unknown query must leave it, while the
  // comparison with the foreign handle must set it to 0.
  uint32_t answer = 5;
  const struct {
    const char* what;
    uint32_t status, code;
  } cases[] = {
      {"null record", Proc2<ZOL_ExtractCalRGBProc2>("ExtractCalRGB")(p, nullptr, nullptr),
       zol::kErrParm},
      {"null gamma", Proc2<ZOL_ExtractGammaProc2>("ExtractGamma")(p, nullptr, 0), zol::kErrParm},
      {"null handle", Proc2<ZOL_ExtractCalRGBProc2>("ExtractCalRGB")(nullptr, &rgb, nullptr),
       zol::kErrParm},
      {"gray of RGB", Proc2<ZOL_ExtractCalGrayProc2>("ExtractCalGray")(p, &gray, nullptr),
       zol::kErrBPro},
      {"Lab of RGB", Proc2<ZOL_ExtractCalLabProc2>("ExtractCalLab")(p, &lab, nullptr),
       zol::kErrBPro},
      {"null answer", Proc2<ZOL_ProfilesMatchProc2>("ProfilesMatch")(p, p, nullptr),
       zol::kErrParm},
      {"unknown query", Proc2<ZOL_QueryProfileProc2>("QueryProfile")(p, FourCC("????"), &answer),
       zol::kErrUQry},
  };
  for (const auto& c : cases) EXPECT_EQ(CodeText(c.status), CodeText(c.code)) << c.what;
  EXPECT_EQ(answer, 5u);
  EXPECT_NE(Proc2<ZOL_ExtractSimpleRGBProc2>("ExtractSimpleRGB")(foreign, &simple, nullptr), 0u);
  EXPECT_NE(Proc2<ZOL_ProfilesMatchProc2>("ProfilesMatch")(p, foreign, &answer), 0u);
  EXPECT_EQ(answer, 0u);
  EXPECT_NE(Proc2<ZOL_ExtractGammaProc2>("ExtractGamma")(foreign, &gamma, 1), 0u);
  Unref(p);
}

class ModelProcsMemory : public ModelProcs {
 protected:
  // Passes over the SetUp of StartedEngineTest, because the test has to start the engine itself
  // with its own allocator in the callbacks.
  void SetUp() override { EngineBoundaryTest::SetUp(); }
};

TEST_F(ModelProcsMemory, RefusedMemoryKeepsItsCodeAndLeavesNothing) {
  RefusingAllocator refusing;
  ASSERT_NO_FATAL_FAILURE(
      StartWithCallbacks([&](ZOLCallbacks& block) { refusing.Install(block); }));
  ZOLProfile* p = MakeRGB();
  ASSERT_NE(p, nullptr);
  const int64_t live = refusing.live;
  // The linear maker extracts, makes and releases; ProfilesMatch of two RGB profiles samples
  // through transforms. Every refusal comes back as 'memF'.
  const struct {
    const char* what;
    std::function<uint32_t()> call;
  } calls[] = {
      {"MakeLinearRGB",
       [&] {
         ZOLProfile* linear = nullptr;
         const uint32_t s = Proc2<ZOL_MakeLinearRGBProc2>("MakeLinearRGB")(p, &linear, nullptr);
         if (linear) Unref(linear);
         return s;
       }},
      {"ProfilesMatch",
       [&] {
         ZOLProfile* srgb = nullptr;
         // sRGB is asked for again in each pass, so refusals can reach this call as well as the
         // comparison; once obtained, it is released whatever the comparison returns.
         uint32_t s = Proc2<ZOL_ProfileFromCodeProc2>("ProfileFromCode")(&srgb, FourCC("sRGB"));
         if (s) return s;
         uint32_t answer = 0;
         s = Proc2<ZOL_ProfilesMatchProc2>("ProfilesMatch")(srgb, p, &answer);
         Unref(srgb);
         return s;
       }},
  };
  for (const auto& c : calls) {
    uint32_t refusals = 0;
    // Each pass lets one more allocation through than the last, so the refusal moves on step by
    // step through the call until it succeeds. A call with three allocations fails at 0, 1 and 2
    // and ends the loop at 3. The limit is lifted with -1 after each call, and the bound of 3000
    // stops a call that never succeeds.
    for (int64_t allowed = 0;; ++allowed) {
      ASSERT_LT(allowed, 3000) << c.what;
      refusing.allowed = allowed;
      const uint32_t status = c.call();
      refusing.allowed = -1;
      if (status == 0) break;
      ++refusals;
      EXPECT_EQ(CodeText(status), CodeText(zol::kErrMemF)) << c.what << " allowed " << allowed;
    }
    EXPECT_GT(refusals, 0u) << c.what;
  }
  Unref(p);
  EXPECT_EQ(Proc2<ZOL_TerminateProc2>("Terminate")(), 0u);
  // Counted only after Terminate, since a running engine may still hold memory of its own.
  EXPECT_EQ(refusing.live, 0);
  (void)live;
}

TEST(ZolhostModels, ModelAndMatchPrintTheAnswers) {
  const Outcome model = RunZolhost("model sRGB");
  EXPECT_EQ(model.status, 0) << model.out;
  EXPECT_NE(model.out.find("CalRGB: gammas 2.2000 2.2000 2.2000 (approximate)"), std::string::npos)
      << model.out;
  EXPECT_NE(model.out.find("simple RGB: gamma 2.2000, red 0.6400 0.3300"), std::string::npos)
      << model.out;
  EXPECT_NE(model.out.find("'vMon' fit to be a display profile: yes"), std::string::npos);
  EXPECT_NE(model.out.find("CalGray: none, 'bPro'"), std::string::npos);
  const Outcome gray = RunZolhost("model GG22");
  // The nearest step of 1/256 to 2.2 is 563/256 = 2.1992; the text sought stops after three
  // decimals.
  EXPECT_NE(gray.out.find("CalGray: gamma 2.199"), std::string::npos) << gray.out;
  const Outcome match = RunZolhost("match sRGB AdRG");
  // Status 1 goes with a comparison that ended in a code, 2 with a missing profile; an answer of
  // no is still status 0.
  EXPECT_EQ(match.status, 1);
  EXPECT_NE(match.out.find("'uPrC'"), std::string::npos) << match.out;
  const Outcome differ = RunZolhost("match sRGB rRGB");
  EXPECT_EQ(differ.status, 0) << differ.out;
  EXPECT_EQ(differ.out, "equivalent: no\nmatch: no\n");
  const Outcome same = RunZolhost("match sRGB sRGB");
  EXPECT_EQ(same.out, "equivalent: yes\nmatch: yes\n");
  EXPECT_EQ(RunZolhost("match sRGB").status, 2);
}

}  // namespace
}  // namespace zoltest
