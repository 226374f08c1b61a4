// Optimizing composites: which of its branches a concatenation or a merge takes (the whole chain
// as one fast form, the over-range RGB form, or each part optimized and put together again),
// with test parts whose answers are chosen and an optimizer whose answers are chosen.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "optimized/optimized_services.h"
#include "support/context_fixture.h"
#include "transform/composite/composite_optimizer.h"
#include "transform/composite/concat_transform.h"
#include "transform/composite/merged_transform.h"
#include "transform/test_transforms.h"

namespace zol {
namespace {

constexpr uint32_t kRGB = FourCC("RGB ");
constexpr uint32_t kXYZ = FourCC("XYZ ");

// A fast form handed out by the test optimizer or by a test part; it remembers what it stands
// for and with which quality.
class FastForm : public ZOLTransform {
 public:
  // Kind, spaces and flats come from the wrapped transform, so a composite rebuilt from fast forms
  // sees the same properties as before: the fast form of a mixer still reports kMixer.
  FastForm(ZOLGlobals* c, ZOLTransform* of, uint8_t quality)
      : ZOLTransform(c, nullptr, of->Kind(), of->SourceSpace(), of->DestinationSpace(),
                     of->SourceFlat(), of->DestinationFlat(), 0),
        of_(of),
        quality_(quality) {}
  // A plain pointer that holds no reference, kept for identity checks. The wrapped transform has
  // to outlive those checks, which is why the tests hold their parts and composites in local refs
  // until the end of a row.
  ZOLTransform* of_;
  uint8_t quality_;
};

// A part whose optimizer-facing answers are chosen by the test.
class Part : public ZOLTransform {
 public:
  Part(ZOLGlobals* c, uint32_t kind, uint32_t source, uint32_t destination)
      : ZOLTransform(c, nullptr, kind, source, destination, 0, 0, 0) {}
  bool IsSampleable() override { return sampleable; }
  bool IsOverRange() override { return overRange; }
  bool CanOptimize() override { return canOptimize; }
  // The caller receives a reference it must release in both cases: a new FastForm brings its own,
  // while returning the part itself needs the AddRef. Without it, the caller's release would drop
  // a reference the test still counts on.
  ZOLTransform* Optimize(uint8_t quality) override {
    ++optimized;
    if (!canOptimize) {
      AddRef();
      return this;
    }
    return new (&Owner()->MemoryProcs()) FastForm(Owner(), this, quality);
  }
  // The defaults describe a part that can be sampled, stays in range and offers no fast form, so a
  // test sets just the answers it wants to vary.
  bool sampleable = true;
  bool overRange = false;
  bool canOptimize = false;
  // Counts calls that return the part itself as well, so a test can tell a part that was asked and
  // had nothing to offer (1) from one that was not asked (0).
  int optimized = 0;
};

// The optimizer the composites see during a test: it offers a fast form for the transforms in
// `accepted` and notes every call.
struct TestOptimizer {
  // The optimizer services are plain function pointers and carry no state, so the static functions
  // below reach the current test's records through this pointer. It must be set before a composite
  // calls them.
  static TestOptimizer* active;
  // Matched by address, so a composite can be entered here only after it has been created.
  std::set<ZOLTransform*> accepted;
  std::vector<ZOLTransform*> asked;
  std::vector<ZOLTransform*> made;
  struct OverRangeCall {
    ZOLGlobals* context;
    ZOLTransform *first, *second;
    uint8_t quality;
  };
  std::vector<OverRangeCall> overRange;

  static bool CanOptimize(ZOLTransform* t) {
    active->asked.push_back(t);
    return active->accepted.count(t) != 0;
  }
  // Does not consult `accepted`: a composite that asks for a fast form without being offered one
  // still gets it, and the entry in `made` then fails the test.
  static ZOLTransform* Make(ZOLTransform* t, uint8_t quality) {
    active->made.push_back(t);
    return new (&t->Owner()->MemoryProcs()) FastForm(t->Owner(), t, quality);
  }
  // The result takes its spaces from the first transform alone. That fits the rows expecting this
  // form, where both parts go from RGB to RGB; what the tests check is the recorded call.
  static ZOLTransform* MakeOverRange(ZOLGlobals* c, ZOLTransform* first, ZOLTransform* second,
                                     uint8_t quality) {
    active->overRange.push_back({c, first, second, quality});
    return new (&c->MemoryProcs()) FastForm(c, first, quality);
  }
};
TestOptimizer* TestOptimizer::active = nullptr;

class CompositeOptimize : public zoltest::ContextTest {
 protected:
  // CompositeOptimizer() gives access to shared state, so the services in place are saved before
  // they are overwritten. Saving later would keep the test's own functions and leave them
  // installed for other tests.
  void SetUp() override {
    ContextTest::SetUp();
    saved_ = CompositeOptimizer();
    TestOptimizer::active = &optimizer;
    CompositeOptimizer() = {&TestOptimizer::CanOptimize, &TestOptimizer::Make,
                            &TestOptimizer::MakeOverRange};
  }
  void TearDown() override {
    CompositeOptimizer() = saved_;
    TestOptimizer::active = nullptr;
    ContextTest::TearDown();
  }
  // The argument order differs from Part's constructor, which takes the kind first; here it comes
  // last so that most callers can leave it out.
  Part* NewPart(uint32_t source = kRGB, uint32_t destination = kRGB,
                uint32_t kind = kColorTransform) {
    return new (&ctx->MemoryProcs()) Part(ctx, kind, source, destination);
  }

  TestOptimizer optimizer;

 private:
  ZOLCompositeOptimizer saved_{};
};

TEST_F(CompositeOptimize, ConcatenationBranches) {
  enum Branch { kItself, kWhole, kOverRange, kEachPart };
  struct Case {
    const char* what;
    bool firstSampleable, firstOver, secondOver, chainAccepted, firstCan, secondCan;
    uint32_t secondDestination;
    Branch branch;
  };
  // The rows also fix the precedence. When both the chain and its parts are offered, the whole
  // form wins. An over-range part rules the whole form out even if the chain is accepted: the
  // result is then the over-range form if the first part alone is over range and the second ends
  // in RGB, else the parts are optimized separately.
  const Case cases[] = {
      {"nothing offers a fast form", true, false, false, false, false, false, kRGB, kItself},
      {"the chain is offered", true, false, false, true, false, false, kRGB, kWhole},
      {"the chain and its parts are offered", true, false, false, true, true, true, kRGB, kWhole},
      {"a first part that cannot be sampled hides the chain", false, false, false, true, true,
       false, kRGB, kEachPart},
      {"... and without a part offered nothing", false, false, false, true, false, false, kRGB,
       kItself},
      {"only a part is offered", true, false, false, false, false, true, kRGB, kEachPart},
      {"over-range RGB first part", true, true, false, true, false, false, kRGB, kOverRange},
      {"over-range first part, offered through itself", true, true, false, false, true, false,
       kRGB, kOverRange},
      {"both parts over range", true, true, true, true, false, false, kRGB, kEachPart},
      {"only the second part over range", true, false, true, true, true, false, kRGB, kEachPart},
      {"over-range first part before an RGB to XYZ part", true, true, false, true, false, false,
       kXYZ, kEachPart},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Clears the records of the previous row by assignment, so the object keeps its address and
    // TestOptimizer::active stays valid.
    optimizer = TestOptimizer{};
    ZOLRef<Part> first(NewPart());
    ZOLRef<Part> second(NewPart(kRGB, k.secondDestination));
    first->sampleable = k.firstSampleable;
    first->overRange = k.firstOver;
    second->overRange = k.secondOver;
    first->canOptimize = k.firstCan;
    second->canOptimize = k.secondCan;
    ZOLTransformRef chain(ZOLConcatTransform::Create(first.get(), second.get()));
    if (k.chainAccepted) optimizer.accepted.insert(chain.get());
    // Must hold for separately optimized parts even when neither offers a fast form, as in the row
    // with both parts over range: CanOptimize is true there because the chain is accepted.
    EXPECT_EQ(chain->CanOptimize(), k.branch != kItself);
    ZOLTransformRef out(chain->Optimize(7));
    switch (k.branch) {
      case kItself:
        EXPECT_EQ(out.get(), chain.get());
        EXPECT_EQ(first->optimized + second->optimized, 0);
        break;
      case kWhole: {
        // ASSERT, because the next line indexes the vector. A failed ASSERT leaves the whole test
        // function, so later rows do not run.
        ASSERT_EQ(optimizer.made.size(), 1u);
        EXPECT_EQ(optimizer.made[0], chain.get());
        auto* fast = dynamic_cast<FastForm*>(out.get());
        ASSERT_NE(fast, nullptr);
        EXPECT_EQ(fast->of_, chain.get());
        EXPECT_EQ(fast->quality_, 7);
        EXPECT_EQ(first->optimized + second->optimized, 0);
        break;
      }
      case kOverRange:
        ASSERT_EQ(optimizer.overRange.size(), 1u);
        EXPECT_EQ(optimizer.overRange[0].context, ctx);
        EXPECT_EQ(optimizer.overRange[0].first, first.get());
        EXPECT_EQ(optimizer.overRange[0].second, second.get());
        EXPECT_EQ(optimizer.overRange[0].quality, 7);
        EXPECT_TRUE(optimizer.made.empty());
        break;
      case kEachPart: {
        EXPECT_TRUE(optimizer.made.empty());
        EXPECT_TRUE(optimizer.overRange.empty());
        // Both parts are asked once, whatever they offer. With both over range and neither
        // offering anything, each returns itself, yet the result is still a new concatenation
        // around the same two parts.
        EXPECT_EQ(first->optimized, 1);
        EXPECT_EQ(second->optimized, 1);
        auto* result = dynamic_cast<ZOLConcatTransform*>(out.get());
        ASSERT_NE(result, nullptr);
        EXPECT_NE(result, chain.get());
        // Each side is the part's own fast form when it offers one, else the part itself.
        for (auto [part, got] : {std::pair<Part*, ZOLTransform*>{first.get(), result->First()},
                                 {second.get(), result->Second()}}) {
          if (part->canOptimize) {
            auto* fast = dynamic_cast<FastForm*>(got);
            ASSERT_NE(fast, nullptr);
            EXPECT_EQ(fast->of_, part);
            EXPECT_EQ(fast->quality_, 7);
          } else {
            EXPECT_EQ(got, part);
          }
        }
        break;
      }
    }
  }
}

TEST_F(CompositeOptimize, ConcatenationOfFastPartsMayCollapseToOnePart) {
  // A part whose fast form is a no-op: the concatenation of the optimized parts follows the
  // no-op rules of Create and gives the other part.
  class NOPFastPart : public Part {
   public:
    using Part::Part;
    ZOLTransform* Optimize(uint8_t) override {
      return new (&Owner()->MemoryProcs()) zoltest::TestNOPTransform(Owner(), kColorTransform);
    }
  };
  ZOLRef<Part> first(new (&ctx->MemoryProcs()) NOPFastPart(ctx, kColorTransform, kRGB, kRGB));
  ZOLRef<Part> second(NewPart());
  first->canOptimize = true;
  ZOLTransformRef chain(ZOLConcatTransform::Create(first.get(), second.get()));
  // The chain is not in `accepted`, so the parts are optimized separately: the first gives the
  // no-op, the second gives itself, and Create(no-op, second) returns the second part rather than
  // a new concatenation.
  ZOLTransformRef out(chain->Optimize(1));
  EXPECT_EQ(out.get(), second.get());
}

TEST_F(CompositeOptimize, MergeBranches) {
  enum Branch { kItself, kWhole, kEachPart };
  struct Case {
    const char* what;
    uint8_t mode;
    bool mainSampleable, mergeAccepted, mainCan, mixerCan;
    Branch branch;
  };
  // Mode 1 is the same-source merge and mode 0 the coverage plane. The whole form needs mode 1, a
  // sampleable main part and an accepted merge; the mode 0 rows set the other two and still do not
  // get it.
  const Case cases[] = {
      {"nothing offered", 1, true, false, false, false, kItself},
      {"same source, offered whole", 1, true, true, false, false, kWhole},
      {"same source, not sampleable", 1, false, true, false, false, kItself},
      {"same source, not sampleable, main offered", 1, false, true, true, false, kEachPart},
      {"coverage plane is never sampled whole", 0, true, true, false, false, kItself},
      {"coverage plane with a mixer offered", 0, true, true, false, true, kEachPart},
      {"same source, only main offered", 1, true, false, true, false, kEachPart},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    optimizer = TestOptimizer{};
    ZOLRef<Part> main(NewPart());
    // In mode 0 the mixer reads a single GRAY channel, in mode 1 the same RGB source as the main
    // part.
    ZOLRef<Part> mixer(NewPart(k.mode == 0 ? FourCC("GRAY") : kRGB, kRGB, kMixer));
    main->sampleable = k.mainSampleable;
    main->canOptimize = k.mainCan;
    mixer->canOptimize = k.mixerCan;
    ZOLTransformRef merged(ZOLMergedTransform::Create(main.get(), mixer.get(), k.mode));
    if (k.mergeAccepted) optimizer.accepted.insert(merged.get());
    EXPECT_EQ(merged->CanOptimize(), k.branch != kItself);
    ZOLTransformRef out(merged->Optimize(2));
    switch (k.branch) {
      case kItself:
        EXPECT_EQ(out.get(), merged.get());
        EXPECT_TRUE(optimizer.made.empty());
        break;
      case kWhole: {
        ASSERT_EQ(optimizer.made.size(), 1u);
        auto* fast = dynamic_cast<FastForm*>(out.get());
        ASSERT_NE(fast, nullptr);
        EXPECT_EQ(fast->of_, merged.get());
        EXPECT_EQ(fast->quality_, 2);
        EXPECT_EQ(main->optimized + mixer->optimized, 0);
        break;
      }
      case kEachPart: {
        EXPECT_TRUE(optimizer.made.empty());
        auto* result = dynamic_cast<ZOLMergedTransform*>(out.get());
        ASSERT_NE(result, nullptr);
        EXPECT_NE(result, merged.get());
        // The rebuilt merge has to carry the mode over, since it decides how the mixer's input is
        // read.
        EXPECT_EQ(result->MergeMode(), k.mode);
        EXPECT_EQ(main->optimized, 1);
        EXPECT_EQ(mixer->optimized, 1);
        ZOLTransform* wantMain = main.get();
        ZOLTransform* wantMixer = mixer.get();
        if (k.mainCan) {
          auto* fast = dynamic_cast<FastForm*>(result->Main());
          ASSERT_NE(fast, nullptr);
          EXPECT_EQ(fast->of_, wantMain);
        } else {
          EXPECT_EQ(result->Main(), wantMain);
        }
        if (k.mixerCan) {
          auto* fast = dynamic_cast<FastForm*>(result->Mixer());
          ASSERT_NE(fast, nullptr);
          EXPECT_EQ(fast->of_, wantMixer);
        } else {
          EXPECT_EQ(result->Mixer(), wantMixer);
        }
        break;
      }
    }
  }
}

// Without a test optimizer the composites reach the optimizer's own services.
TEST(CompositeOptimizerServices, DefaultToTheOptimizer) {
  const ZOLCompositeOptimizer& s = CompositeOptimizer();
  EXPECT_EQ(s.canOptimize, &CanOptimizeTransform);
  EXPECT_EQ(s.makeOptimized, &MakeOptimizedTransform);
  EXPECT_EQ(s.makeOverRangeConcat, &MakeOptimizedRGBtoRGBOverRangeConcat);
}

}  // namespace
}  // namespace zol
