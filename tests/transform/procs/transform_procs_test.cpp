// The transform methods' steps that the boundary cannot see: the optimization branch and its
// quality, the dither ticket reset by a call's options, and the unlocking after an application
// that fails inside the transform.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/exception.h"
#include "support/context_fixture.h"
#include "transform/procs/transform_procs.h"
#include "transform/test_transforms.h"

namespace zoltest {
namespace {

using zol::ZOLTransform;

// Answers a fresh test transform for its fast form and remembers the quality asked for.
class Optimizable : public TestColourTransform {
 public:
  explicit Optimizable(zol::ZOLGlobals* c) : TestColourTransform(c, {kPRGB}, {kPRGB}) {}
  bool CanOptimize() override { return true; }
  ZOLTransform* Optimize(uint8_t quality) override {
    qualities.push_back(quality);
    made = MakeColour(Owner(), {kPRGB}, {kPRGB});
    return made;
  }
  std::vector<uint8_t> qualities;
  ZOLTransform* made = nullptr;
};

// Fails inside its native application.
class Failing : public TestColourTransform {
 public:
  explicit Failing(zol::ZOLGlobals* c) : TestColourTransform(c, {kPRGB}, {kPRGB}) {}
  void ApplyNative(const void*, void*, uint32_t, uint32_t, uint32_t) override {
    zol::Throw(zol::kErrBPro);
  }
};

class TransformProcsUnit : public ContextTest {};

TEST_F(TransformProcsUnit, OptimizeHandsOutTheFastFormAtTheQualityOfOptL) {
  auto* t = MakeTransform<Optimizable>(ctx);
  struct Case {
    uint32_t level;
    uint8_t quality;
  };
  for (const Case c : {Case{0, 0}, Case{100, 1}}) {
    ZOLOptionList list{1, {{FourCC("optL"), c.level}}};
    ZOLTransform* out = nullptr;
    ASSERT_EQ(zol::OptimizeTransform(ctx, &out, t, &list), 0u);
    ASSERT_EQ(out, t->made);
    EXPECT_EQ(t->qualities.back(), c.quality) << c.level;
    EXPECT_EQ(out->RefCount(), 1u) << "the fast form's own reference is the host's";
    EXPECT_EQ(t->RefCount(), 1u);
    out->Release();
  }
  // 'optL' takes 0 or 100 only; the refused list leaves nothing made.
  ZOLOptionList odd{1, {{FourCC("optL"), 99}}};
  ZOLTransform* refused = t;
  EXPECT_EQ(zol::OptimizeTransform(ctx, &refused, t, &odd), zol::kErrParm);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(t->qualities.size(), 2u);
  // A transform that cannot be optimized comes back as a new reference to itself.
  auto* plain = MakeColour(ctx, {kPRGB}, {kPRGB});
  ZOLTransform* out = nullptr;
  ASSERT_EQ(zol::OptimizeTransform(ctx, &out, plain, nullptr), 0u);
  EXPECT_EQ(out, plain);
  EXPECT_EQ(plain->RefCount(), 2u);
  out->Release();
  plain->Release();
  t->Release();
}

TEST_F(TransformProcsUnit, DitherWithResetStartsTheTicketAgain) {
  auto* t = MakeColour(ctx, {kPRGB}, {kPRGB});
  uint16_t px[4] = {0, 100, 200, 300}, out[4];
  struct Case {
    uint32_t dither, reset, ticketAfter;
  };
  // The ticket drawn for the call is 1 only when both options are on; each draw advances it.
  for (const Case c : {Case{1, 1, 2}, Case{0, 1, 51}, Case{1, 0, 51}, Case{0, 0, 51}}) {
    ctx->stackGuard.ditherTicket = 50;
    struct {
      uint32_t count;
      ZOLOptionPair pairs[2];
    } two{2, {{FourCC("dth8"), c.dither}, {FourCC("RstD"), c.reset}}};
    const auto* list = reinterpret_cast<const ZOLOptionList*>(&two);
    ASSERT_EQ(zol::ApplyTransform(ctx, t, px, out, 1, kPRGB, kPRGB, list), 0u);
    EXPECT_EQ(ctx->stackGuard.ditherTicket, c.ticketAfter) << c.dither << c.reset;
  }
  uint32_t value = 9;
  ASSERT_EQ(zol::GetOption(ctx, FourCC("RstD"), &value), 0u);
  EXPECT_EQ(value, 0u) << "the call's options apply to a copy";
  t->Release();
}

TEST_F(TransformProcsUnit, AFailingApplicationUnlocksTheTransformAndTheEngine) {
  auto* t = MakeTransform<Failing>(ctx);
  uint16_t px[4] = {}, out[4];
  zol::ZOLBufferDescriptor s{}, d{};
  s.packing = d.packing = kPRGB;
  s.channel[0].address = reinterpret_cast<uint64_t>(px);
  d.channel[0].address = reinterpret_cast<uint64_t>(out);
  EXPECT_EQ(zol::ApplyTransform(ctx, t, px, out, 1, kPRGB, kPRGB, nullptr), zol::kErrBPro);
  EXPECT_EQ(t->LockCount(), 0u);
  EXPECT_EQ(zol::ApplyGeneral(ctx, t, &s, &d, 1, 1, nullptr), zol::kErrBPro);
  EXPECT_EQ(t->LockCount(), 0u);
  // Another thread can take the engine lock.
  auto other = std::async(std::launch::async, [&] {
    std::unique_lock<std::recursive_mutex> lock(ctx->EngineLock(), std::try_to_lock);
    return lock.owns_lock();
  });
  EXPECT_TRUE(other.get());
  // Nothing is counted for a call refused before the work, nor left for the refused option.
  ZOLOptionList badOption{1, {{FourCC("CMS "), FourCC("nope")}}};
  EXPECT_NE(zol::ApplyTransform(ctx, t, px, out, 1, kPRGB, kPRGB, &badOption), 0u);
  EXPECT_EQ(t->LockCount(), 0u);
  t->Release();
}

}  // namespace
}  // namespace zoltest
