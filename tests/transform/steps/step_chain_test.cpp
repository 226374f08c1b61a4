// Chains of steps: linking, the owning holders, deletion of everything after a step, and the
// chain serving as the pipeline's operation list.
#include <gtest/gtest.h>

#include <pthread.h>

#include <vector>

#include "kernels/kernel_table.h"
#include "kernels/pipeline_kernels.h"
#include "support/context_fixture.h"
#include "transform/steps/matrix_steps.h"
#include "transform/steps/table_1d.h"

namespace zol {
namespace {

using StepChain = zoltest::ContextTest;

ICCStep1toNCopy* Copy(ZOLGlobals* ctx, uint32_t n) {
  auto* step = NewStep<ICCStep1toNCopy>(ctx);
  step->SetCount(n);
  return step;
}

// The counts of the chain's steps in order, checking that every node links to the next node.
std::vector<uint32_t> Counts(const ICCEngineStep* head) {
  std::vector<uint32_t> out;
  for (const ICCEngineStep* s = head; s; s = s->Next()) {
    out.push_back(static_cast<const ICCStep1toNCopy*>(s)->Count());
    EXPECT_EQ(s->Node()->next, s->Next() ? s->Next()->Node() : nullptr) << "node link of step " << out.size();
  }
  return out;
}

TEST_F(StepChain, AppendAndPrependLinkStepsAndNodes) {
  ICCStepChain chain;
  AppendStep(chain, Copy(ctx, 1));
  AppendStep(chain, Copy(ctx, 2));
  PrependStep(chain, Copy(ctx, 3));
  EXPECT_EQ(Counts(chain.Get()), (std::vector<uint32_t>{3, 1, 2}));

  // A chain goes in as a whole, after the last step or before the first.
  ICCStepChain other;
  AppendStep(other, Copy(ctx, 4));
  AppendStep(other, Copy(ctx, 5));
  AppendStep(chain, other.ReleaseOwnedObject());
  ICCStepChain front;
  AppendStep(front, Copy(ctx, 6));
  AppendStep(front, Copy(ctx, 7));
  PrependStep(chain, front.ReleaseOwnedObject());
  EXPECT_EQ(Counts(chain.Get()), (std::vector<uint32_t>{6, 7, 3, 1, 2, 4, 5}));
  EXPECT_EQ(other.Get(), nullptr);

  // Prepending to an empty chain makes the step the head.
  ICCStepChain empty;
  PrependStep(empty, Copy(ctx, 8));
  EXPECT_EQ(Counts(empty.Get()), (std::vector<uint32_t>{8}));
}

TEST_F(StepChain, DeleteNextKeepsTheStepAndFreesTheRest) {
  ICCStepChain chain;
  for (uint32_t n = 1; n <= 5; ++n) AppendStep(chain, Copy(ctx, n));
  const int64_t before = alloc.live;
  ICCEngineStep* second = chain->Next();
  ICCEngineStep::DeleteNext(second);
  EXPECT_EQ(Counts(chain.Get()), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(alloc.live, before - 3);
  ICCEngineStep::DeleteNext(second);  // nothing after it any more
  EXPECT_EQ(alloc.live, before - 3);
}

TEST_F(StepChain, HoldersDeleteWhatTheyHoldAndHandItOut) {
  const int64_t base = alloc.live;
  {
    ICCStepChain holder(Copy(ctx, 1));
    holder.ResetOwnedObject(Copy(ctx, 2));  // the first is deleted
    EXPECT_EQ(alloc.live, base + 1);
    ICCEngineStep* out = holder.ReleaseOwnedObject();
    EXPECT_EQ(holder.Get(), nullptr);
    holder.ResetOwnedObject(out);
    holder.ResetOwnedObject(out);  // the same object again is kept, not deleted
    EXPECT_EQ(alloc.live, base + 1);
    holder.DeleteOwnedObject();
    EXPECT_EQ(alloc.live, base);
    holder.ResetOwnedObject(Copy(ctx, 3));
  }
  EXPECT_EQ(alloc.live, base) << "the holder's destructor deletes the held step";
}

// Runs f on a thread with a small stack: work whose depth grows with its input overflows it.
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

// A small 'mpet' tag can describe this many steps; deleting them must not take one stack frame
// per step.
TEST_F(StepChain, DeletesAVeryLongChainWithoutDeepRecursion) {
  constexpr uint32_t kSteps = 200000;
  const int64_t base = alloc.live;
  auto* chain = new ICCStepChain(Copy(ctx, 1));
  ICCEngineStep* last = chain->Get();
  for (uint32_t i = 1; i < kSteps; ++i) {
    ICCEngineStep* step = Copy(ctx, 1);
    last->Append(step);
    last = step;
  }
  EXPECT_EQ(alloc.live, base + kSteps);
  OnSmallStack([chain] { delete chain; });
  EXPECT_EQ(alloc.live, base);
  ICCStepChain reuse(Copy(ctx, 2));  // the context's object registry is still sound
  ValidateHandle(reuse.Get(), ctx);
}

TEST_F(StepChain, PipelineRunsTheChainAsItsOperationList) {
  BuildKernelTable(false);
  ICCStepChain chain;
  auto* matrix = NewStep<ICCStep3by4Matrix>(ctx, uint8_t(0));
  const double m[3][4] = {{0.5, 0.25, 0, 0.1}, {0, 1, 0, 0}, {0.2, 0, 0.6, 0.05}};
  matrix->SetMatrix(m);
  AppendStep(chain, matrix);
  auto* curve = NewStep<ICCStepSmall1DTable>(ctx, 1u, curvetype::Sampled);
  for (uint32_t i = 0; i <= 2048; ++i) curve->SetValue(i, 1.0 - double(i) / 2048);
  AppendStep(chain, curve);

  // Float pixels in and out ('fRGB': pad, then three channels).
  std::vector<float> source = {0, 0.2f, 0.4f, 0.6f, 0, 1.0f, 0.5f, 0.0f};
  std::vector<float> destination(8, -1.0f);
  ZOLPixelOp in{}, out{};
  in.code = opcode::InFloatPadded3;
  out.code = opcode::OutFloatPadded3;
  CallRunPipeline(source.data(), destination.data(), 2, 4, 128, 128, &in, chain->Node(), &out, 0);
  for (int p = 0; p < 2; ++p) {
    const float* x = &source[size_t(p) * 4 + 1];
    const double y0 = 0.5 * x[0] + 0.25 * x[1] + 0.1;
    const double y1 = 1.0 - double(x[1]);
    const double y2 = 0.2 * x[0] + 0.6 * x[2] + 0.05;
    EXPECT_NEAR(destination[size_t(p) * 4 + 1], y0, 1e-6) << p;
    EXPECT_NEAR(destination[size_t(p) * 4 + 2], y1, 1e-6) << p;
    EXPECT_NEAR(destination[size_t(p) * 4 + 3], y2, 1e-6) << p;
  }
}

}  // namespace
}  // namespace zol
