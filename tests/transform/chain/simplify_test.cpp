// Step chain simplification: identities removed without recursion, neighbours merged, and gray
// chains resampled into one curve per output channel.
#include "transform/chain/simplify.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <vector>

#include "kernels/float_sample_block.h"
#include "kernels/kernel_table.h"
#include "support/context_fixture.h"
#include "transform/readers/step_builders.h"
#include "transform/steps/matrix_steps.h"
#include "transform/steps/table_1d.h"

namespace zol {
namespace {

// Builds chains of copy, matrix and curve steps, simplifies them, and compares the remaining step
// kinds and the result on one pixel with those from before. Simplification changes the chain in
// place, so reference results are taken first. The RGB cases cover removal and merging, while the
// gray cases cover resampling into curves. Where deletion matters, the allocator's live counter
// must return to its starting value.
class Simplify : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
};

// A count of 1 leaves the pixel as it is, which makes the step an identity; other counts act as
// labels that show which steps survived. The caller hands the raw pointer to a chain, which then
// owns it.
ICCStep1toNCopy* Copy(ZOLGlobals* ctx, uint32_t n) {
  auto* step = NewStep<ICCStep1toNCopy>(ctx);
  step->SetCount(n);
  return step;
}

// The first three columns weight the input channels and the fourth is an offset.
ICCStep3by4Matrix* Matrix(ZOLGlobals* ctx, const double m[3][4]) {
  auto* step = NewStep<ICCStep3by4Matrix>(ctx, uint8_t(0));
  step->SetMatrix(m);
  return step;
}

ICCStepSmall1DTable* Curve(ZOLGlobals* ctx, uint32_t channel, double (*f)(double)) {
  auto* step = NewStep<ICCStepSmall1DTable>(ctx, channel, curvetype::Sampled);
  // Both ends are included, so there are 2049 entries: index 1024 holds f(0.5) and index 2048
  // holds f(1).
  for (uint32_t i = 0; i <= 2048; ++i) step->SetValue(i, f(i / 2048.0));
  return step;
}

std::vector<uint32_t> Kinds(const ICCEngineStep* head) {
  std::vector<uint32_t> out;
  for (const ICCEngineStep* s = head; s; s = s->Next()) {
    // Steps are linked twice, through Next() and through their nodes, and removing or merging a
    // step must update both. Some tests call this function for the check alone and drop its
    // result.
    EXPECT_EQ(s->Node()->next, s->Next() ? s->Next()->Node() : nullptr) << "node link";
    out.push_back(s->Kind());
  }
  return out;
}

// The chain on one pixel of up to four channels.
std::vector<double> RunChain(const ICCEngineStep* chain, std::vector<double> in) {
  ZOLFloatSampleBlock pixel(16, 1);
  // Clears the whole stride, so a step that reads channels beyond the input sees 0 and runs before
  // and after simplification can be compared.
  for (uint32_t c = 0; c < pixel.stride(); ++c) pixel.At(0, c) = 0;
  for (size_t c = 0; c < in.size(); ++c) pixel.At(0, uint32_t(c)) = float(in[c]);
  for (const ICCEngineStep* s = chain; s; s = s->Next()) ICCEngineStep::RunKernel(s, pixel);
  std::vector<double> out(4);
  for (uint32_t c = 0; c < 4; ++c) out[c] = pixel.At(0, c);
  return out;
}

constexpr double kIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
// Keeps the test pixel within 0..1, the range the curves are sampled on: (0.3, 0.6, 0.9) becomes
// (0.4, 0.57, 0.65), and a second pass gives 0.4425 in channel 0.
constexpr double kMix[3][4] = {{0.5, 0.25, 0, 0.1}, {0, 0.8, 0.1, 0}, {0.2, 0, 0.6, 0.05}};

TEST_F(Simplify, IdentityChainsBecomeEmpty) {
  const int64_t base = alloc.live;
  ICCStepChain chain;
  AppendStep(chain, Copy(ctx, 1));
  AppendStep(chain, Matrix(ctx, kIdentity));
  AppendStep(chain, Curve(ctx, 1, [](double x) { return x; }));
  AppendStep(chain, Copy(ctx, 1));
  // RGB on both sides keeps gray resampling out of this test; for gray an empty chain would come
  // back as a curve.
  SimplifyStepChain(chain, FourCC("RGB "), FourCC("RGB "), 0, 0);
  EXPECT_EQ(chain.Get(), nullptr);
  EXPECT_EQ(alloc.live, base) << "every removed step is deleted";
}

TEST_F(Simplify, RemovesIdentitiesAndKeepsTheOrderOfTheRest) {
  struct Case {
    std::vector<int> counts;  // copy steps: 1 is an identity
    std::vector<int> kept;
  };
  const Case cases[] = {
      {{1, 3, 1, 4, 1}, {3, 4}},
      {{2, 1, 1}, {2}},
      {{1, 1, 5}, {5}},
      {{6, 7}, {6, 7}},
  };
  for (const Case& c : cases) {
    ICCEngineStep* head = nullptr;
    for (int n : c.counts) {
      ICCEngineStep* s = Copy(ctx, uint32_t(n));
      if (head)
        head->Append(s);
      else
        head = s;
    }
    // The old head may have been deleted, so only the returned one is valid. For counts 1, 3, 1,
    // 4, 1 the new head is the step with count 3.
    head = RemoveIdentitySteps(head);
    std::vector<int> kept;
    for (ICCEngineStep* s = head; s; s = s->Next())
      kept.push_back(int(static_cast<ICCStep1toNCopy*>(s)->Count()));
    EXPECT_EQ(kept, c.kept);
    // Run for its link check; the kinds are not needed here.
    Kinds(head);
    delete head;
  }
}

// Runs f on a thread with a 256 KiB stack. The thread gets the address of the local f, which stays
// valid because the join comes before the return.
template <class F>
void OnSmallStack(F f) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<F*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &f), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// A hostile profile can describe a chain of this many steps; removing its identities must not
// take a stack frame per step.
TEST_F(Simplify, AVeryLongChainSimplifiesOnASmallStack) {
  // 200000 steps on 262144 bytes of stack leave little more than one byte per step, so recursion
  // along the chain would overflow.
  constexpr uint32_t kSteps = 200000;
  const int64_t base = alloc.live;
  auto* chain = new ICCStepChain(Copy(ctx, 1));
  ICCEngineStep* last = chain->Get();
  for (uint32_t i = 1; i < kSteps; ++i) {
    // Multiples of 1000 from 1000 to 199000 get a count of 3, which makes 199 steps to keep. Index
    // 0 was created above as an identity, hence the minus one in the expected size.
    ICCEngineStep* step = Copy(ctx, i % 1000 == 0 ? 3 : 1);
    // Appending at the tail avoids searching for the end from the head for each new step.
    last->Append(step);
    last = step;
  }
  // Only the simplification runs on the small stack; building and deleting the chain stay on the
  // test's own thread.
  OnSmallStack([chain] { SimplifyStepChain(*chain, FourCC("RGB "), FourCC("RGB "), 0, 0); });
  EXPECT_EQ(Kinds(chain->Get()).size(), kSteps / 1000 - 1);
  delete chain;
  EXPECT_EQ(alloc.live, base);
}

TEST_F(Simplify, MergesMatricesAndCurvesUntilNothingChanges) {
  ICCStepChain chain;
  AppendStep(chain, Matrix(ctx, kMix));
  AppendStep(chain, Matrix(ctx, kMix));
  AppendStep(chain, Curve(ctx, 0, [](double x) { return x * x; }));
  AppendStep(chain, Curve(ctx, 0, [](double x) { return std::sqrt(x); }));
  const std::vector<double> in = {0.3, 0.6, 0.9};
  const std::vector<double> before = RunChain(chain.Get(), in);
  // An empty chain has nothing to merge, so the call reports no change.
  EXPECT_FALSE(MergeStepChain(nullptr));
  SimplifyStepChain(chain, FourCC("RGB "), FourCC("RGB "), 0, 0);
  const std::vector<uint32_t> kinds = Kinds(chain.Get());
  EXPECT_EQ(kinds, (std::vector<uint32_t>{stepkind::Matrix3by4, stepkind::Small1DTable}));
  const std::vector<double> after = RunChain(chain.Get(), in);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[c], before[c], 2e-4) << c;
}

// A gray source: the chain becomes one curve per destination channel, sampled from it.
TEST_F(Simplify, GrayChainsBecomeCurvesAndACopy) {
  struct Case {
    const char* name;
    uint32_t destination;
    const double (*matrix)[4];  // gray 0 -> three channels, or null
    std::vector<uint32_t> kinds;
  };
  static constexpr double kEqual[3][4] = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
  // The last row adds an offset: gray 1 gives 0.25 + 0.5 = 0.75 in the third channel, so the
  // sampled curves must carry offsets as well as scales.
  static constexpr double kDiffer[3][4] = {{1, 0, 0, 0}, {0.5, 0, 0, 0}, {0.25, 0, 0, 0.5}};
  // Equal channels share one curve, copied out afterwards. Different channels need the gray copied
  // first, then a curve for each.
  const Case cases[] = {
      {"gray to gray", FourCC("GRAY"), nullptr, {stepkind::Small1DTable}},
      {"equal channels", FourCC("RGB "), kEqual, {stepkind::Small1DTable, stepkind::Copy1toN}},
      {"different channels",
       FourCC("RGB "),
       kDiffer,
       {stepkind::Copy1toN, stepkind::Small1DTable, stepkind::Small1DTable,
        stepkind::Small1DTable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ICCStepChain chain(Curve(ctx, 0, [](double x) { return std::pow(x, 2.2); }));
    if (c.matrix) AppendStep(chain, Matrix(ctx, c.matrix));
    std::vector<std::vector<double>> before;
    for (double g : {0.0, 0.1, 0.37, 0.5, 0.81, 1.0}) before.push_back(RunChain(chain.Get(), {g}));
    SimplifyStepChain(chain, FourCC("GRAY"), c.destination, 0, 0);
    EXPECT_EQ(Kinds(chain.Get()), c.kinds);
    const uint32_t n = c.destination == FourCC("GRAY") ? 1 : 3;
    size_t i = 0;
    // The grays must match the earlier list in order, since i pairs each with its stored result.
    // Values such as 0.37 fall between table entries (0.37 * 2048 = 757.76), so interpolation is
    // tested too.
    for (double g : {0.0, 0.1, 0.37, 0.5, 0.81, 1.0}) {
      const std::vector<double> after = RunChain(chain.Get(), {g});
      for (uint32_t ch = 0; ch < n; ++ch)
        EXPECT_NEAR(after[ch], before[i][ch], 1e-5) << "gray " << g << " channel " << ch;
      ++i;
    }
  }
}

TEST_F(Simplify, GrayChainIsKeptWithOverRangeOrGrayToBlack) {
  // Each pass sets exactly one of the two flags: over-range first, then gray to black.
  for (int flags = 1; flags < 3; ++flags) {
    ICCStepChain chain(Curve(ctx, 0, [](double x) { return x * x; }));
    SimplifyStepChain(chain, FourCC("GRAY"), FourCC("GRAY"), flags == 1, flags == 2);
    ASSERT_NE(chain.Get(), nullptr);
    EXPECT_EQ(Kinds(chain.Get()), std::vector<uint32_t>{stepkind::Small1DTable});
    EXPECT_NEAR(static_cast<ICCStepSmall1DTable*>(chain.Get())->GetValue(1024), 0.25, 1e-6);
  }
}

TEST_F(Simplify, AnEmptyGrayChainIsSampledAsTheIdentity) {
  ICCStepChain chain;
  // No step exists to supply a context, so ctx is passed explicitly for the new curve.
  SimplifyStepChain(chain, FourCC("GRAY"), FourCC("GRAY"), 0, 0, ctx);
  ASSERT_NE(chain.Get(), nullptr);
  auto* t = static_cast<ICCStepSmall1DTable*>(chain.Get());
  for (uint32_t i : {0u, 517u, 2048u}) EXPECT_NEAR(t->GetValue(i), i / 2048.0, 1e-6) << i;
}

}  // namespace
}  // namespace zol
