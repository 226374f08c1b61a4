// Grid forms over the stand-in host's scratch storage, with blocks as small as one slice: every
// application maps each slice once, read-only and within its block, and gives it back at the last
// unlock; a mapping the host refuses during the reload gives the host's code and leaves nothing
// mapped or allocated; storage whose blocks cannot hold whole slices is refused.
#include <gtest/gtest.h>

#include "fast_form_support.h"
#include "model_transform.h"
#include "optimized/gamut_forms.h"
#include "support/host_scratch.h"

namespace {

using namespace zol;
using zoltest::New;

constexpr uint32_t kPlab = FourCC("plab"), kPrgb = FourCC("prgb");

class GridFormScratch : public zoltest::HostScratchTest {
 protected:
  // A filled Lab to RGB form (25 slices of 1875 bytes) in host storage of blockSize blocks.
  ZOLOptimizedLabToRGB* MakeLabToRGB(uint32_t blockSize) {
    host().blockSize = blockSize;
    auto* f = New<ZOLOptimizedLabToRGB>(ctx, 1);
    form_.Reset(f);
    f->EnsureStorage();
    zoltest::WriteNodes(f);
    zoltest::FillCurves(f->MutableTables());
    f->CompleteFill();
    return f;
  }
  void TearDown() override {
    form_.Reset(nullptr);  // before the context goes
    HostScratchTest::TearDown();
  }
  ZOLTransformRef form_;
};

TEST_F(GridFormScratch, EveryApplicationMapsAndUnmapsEachSliceWithinItsBlock) {
  ZOLOptimizedLabToRGB* f = MakeLabToRGB(1875);
  ASSERT_NE(dynamic_cast<ZOLClientScratch*>(f->Storage()), nullptr) << "host storage in use";
  const std::vector<uint8_t> in = zoltest::RandomPixels(kPlab, 500, 3);
  std::vector<uint8_t> out(4 * 500);
  for (int application = 0; application < 3; ++application) {
    host().locks.clear();
    f->ConvertPacked(in.data(), out.data(), 500, kPlab, kPrgb, 0);
    ASSERT_EQ(host().locks.size(), 25u) << "application " << application;
    for (int i = 0; i < 25; ++i) {
      const auto& l = host().locks[size_t(i)];
      EXPECT_EQ(l.offset, uint64_t(i) * 1875) << "slice " << i;
      EXPECT_EQ(l.length, 1875u);
      EXPECT_EQ(l.writable, 0) << "applications map read-only";
    }
    EXPECT_EQ(host().outstanding, 0u) << "the last unlock gives every slice back";
    EXPECT_EQ(host().crossings, 0u);
  }
}

TEST_F(GridFormScratch, RGBtoRGBMapsItsEightBitStorageFirst) {
  // A block of 768 bytes holds an 8-bit slice but not a 15-bit one of 1536.
  host().blockSize = 768;
  ZOLTransformRef refused(New<ZOLOptimizedRGBtoRGB>(ctx, 0));
  try {
    static_cast<ZOLOptimizedRGBtoRGB*>(refused.get())->EnsureStorage();
    ADD_FAILURE() << "slices across blocks were accepted";
  } catch (const ZOLException& e) {
    EXPECT_EQ(e.code, kErrScrF);
  }

  host().blockSize = 1536;  // two 8-bit slices or one 15-bit slice per block
  ZOLTransformRef form(New<ZOLOptimizedRGBtoRGB>(ctx, 0));
  auto* f = static_cast<ZOLOptimizedRGBtoRGB*>(form.get());
  f->EnsureStorage();
  f->CompleteFill();  // nodes as the host left them: only the mapping order is looked at here
  host().locks.clear();
  const std::vector<uint8_t> in = zoltest::RandomPixels(kPrgb, 64, 5);
  std::vector<uint8_t> out(4 * 64);
  f->ConvertPacked(in.data(), out.data(), 64, kPrgb, kPrgb, 0);
  ASSERT_EQ(host().locks.size(), 32u);
  const uint64_t handle8 = host().locks[0].handle;
  for (int i = 0; i < 32; ++i) {
    const auto& l = host().locks[size_t(i)];
    const bool eight = i < 16;
    EXPECT_EQ(l.handle == handle8, eight) << "lock " << i;
    EXPECT_EQ(l.offset, uint64_t(i % 16) * (eight ? 768 : 1536)) << "lock " << i;
  }
  EXPECT_EQ(host().outstanding, 0u);
}

// A form that goes while locked gives its slices back before its storage.
TEST_F(GridFormScratch, AFormDestroyedWhileLockedUnmapsItsSlices) {
  ZOLOptimizedLabToRGB* f = MakeLabToRGB(1875);
  f->Lock();
  EXPECT_EQ(host().outstanding, 25u);
  form_.Reset(nullptr);
  EXPECT_EQ(host().outstanding, 0u);
  EXPECT_EQ(host().badUnlocks, 0u);
}

// Block sizes against slices of 1875 bytes: a block must hold whole slices.
TEST_F(GridFormScratch, StorageWhoseBlocksSplitASliceIsRefused) {
  struct Case {
    uint32_t block;
    bool accepted;
  };
  const Case cases[] = {{1875, true}, {3750, true}, {46875, true}, {4096, false}, {1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "block " << c.block);
    host().blockSize = c.block;
    const int64_t live = alloc.live;
    const size_t stores = host().stores.size();
    ZOLTransformRef form(New<ZOLOptimizedLabToLab>(ctx, 0));
    auto* f = static_cast<ZOLOptimizedLabToLab*>(form.get());
    try {
      f->EnsureStorage();
      EXPECT_TRUE(c.accepted);
      EXPECT_NE(f->Storage(), nullptr);
    } catch (const ZOLException& e) {
      EXPECT_FALSE(c.accepted);
      EXPECT_EQ(e.code, kErrScrF);
      EXPECT_EQ(f->Storage(), nullptr);
      EXPECT_EQ(host().stores.size(), stores) << "the refused storage is disposed of";
    }
    form.Reset(nullptr);
    EXPECT_EQ(alloc.live, live);
  }
}

// A host that refuses the k-th mapping of a reload: the application fails with the host's code,
// the slices mapped before it are given back, and the next application maps everything again.
TEST_F(GridFormScratch, ARefusedMappingDuringReloadGivesTheCodeAndLeaksNothing) {
  ZOLOptimizedLabToRGB* f = MakeLabToRGB(1875);
  const std::vector<uint8_t> in = zoltest::RandomPixels(kPlab, 100, 9);
  std::vector<uint8_t> good(400), out(400);
  f->ConvertPacked(in.data(), good.data(), 100, kPlab, kPrgb, 0);
  for (int64_t after : {0, 1, 12, 24}) {
    SCOPED_TRACE(::testing::Message() << "refused after " << after << " mappings");
    const int64_t live = alloc.live;
    host().failLockAfter = after;
    try {
      f->ConvertPacked(in.data(), out.data(), 100, kPlab, kPrgb, 0);
      ADD_FAILURE() << "the refusal was not reported";
    } catch (const ZOLException& e) {
      EXPECT_EQ(e.code, FourCC("scrF"));
    }
    EXPECT_EQ(host().outstanding, 0u) << "slices mapped before the refusal are given back";
    EXPECT_EQ(f->LockCount(), 0u);
    EXPECT_FALSE(f->IsMapped());
    EXPECT_EQ(alloc.live, live);
    host().failLockAfter = -1;
    std::fill(out.begin(), out.end(), 0);
    f->ConvertPacked(in.data(), out.data(), 100, kPlab, kPrgb, 0);
    EXPECT_EQ(out, good);
  }
}

// The over-range concatenation form locks the fast form it holds from the start: when the host
// refuses that first reload, the reference is released (the grid and its storage go) and the
// code passes on; one more lock of the outer form adds one lock to each part.
TEST_F(GridFormScratch, AHeldFastFormWhoseFirstReloadIsRefusedIsReleased) {
  host().blockSize = 1875;
  ZOLTransformRef form(New<ZOLOptimizedRGBtoRGBOverRangeConcat>(ctx));
  auto* f = static_cast<ZOLOptimizedRGBtoRGBOverRangeConcat*>(form.get());
  auto* concatenation = New<zoltest::ByteInverter>(ctx);
  f->HoldConcatenation(concatenation);
  auto* grid = New<ZOLOptimizedLabToLab>(ctx, 0);
  grid->EnsureStorage();
  zoltest::WriteNodes(grid);
  grid->CompleteFill();
  const size_t stores = host().stores.size();
  host().failLockAfter = 3;
  try {
    f->HoldFastForm(grid);
    ADD_FAILURE() << "the refusal was not reported";
  } catch (const ZOLException& e) {
    EXPECT_EQ(e.code, FourCC("scrF"));
  }
  host().failLockAfter = -1;
  EXPECT_EQ(f->FastForm(), nullptr);
  EXPECT_EQ(host().stores.size(), stores - 1) << "the released grid disposed of its storage";
  EXPECT_EQ(host().outstanding, 0u);

  auto* again = New<ZOLOptimizedLabToLab>(ctx, 0);
  again->EnsureStorage();
  zoltest::WriteNodes(again);
  again->CompleteFill();
  f->HoldFastForm(again);
  EXPECT_EQ(concatenation->LockCount(), 1u);
  EXPECT_EQ(again->LockCount(), 1u);
  EXPECT_EQ(host().outstanding, 25u) << "a held grid stays mapped";
  f->Lock();
  EXPECT_EQ(concatenation->LockCount(), 2u);
  EXPECT_EQ(again->LockCount(), 2u);
  f->Unlock();
  EXPECT_EQ(concatenation->LockCount(), 1u);
  EXPECT_EQ(again->LockCount(), 1u);
  f->ReleaseReferences();
  EXPECT_EQ(f->Concatenation(), nullptr);
  EXPECT_EQ(f->FastForm(), nullptr);
  EXPECT_EQ(host().outstanding, 0u);
}

}  // namespace

// The round-trip Lab gamut form in host storage of one slice (1089 bytes) a block: the build
// writes each slice through one writable mapping, every application maps the 33 slices
// read-only within their blocks, and a refusal during the reload gives the code and leaks
// nothing.
class GamutFormScratch : public zoltest::HostScratchTest {
 protected:
  void TearDown() override {
    form_.Reset(nullptr);
    trip_.Reset(nullptr);
    HostScratchTest::TearDown();
  }
  ZOLTransformRef trip_, form_;
};

TEST_F(GamutFormScratch, SlicesAreWrittenOnceAndMappedAtEveryApplication) {
  host().blockSize = 1089;
  trip_.Reset(New<zoltest::ModelTransform>(
      ctx, kColorTransform, FourCC("Lab "), FourCC("Lab "),
      [](const uint16_t* in, uint16_t* out) { std::memcpy(out, in, 8); }));
  host().locks.clear();
  form_.Reset(BuildRoundTripLabGamut(trip_.get()));
  int writable = 0;
  for (const auto& l : host().locks) writable += l.writable;
  EXPECT_EQ(writable, 33);
  const std::vector<uint8_t> in = zoltest::RandomPixels(kPlab, 300, 4);
  std::vector<uint8_t> mask(300);
  host().locks.clear();
  form_->ConvertPacked(in.data(), mask.data(), 300, kPlab, FourCC("g8k0"), 0);
  ASSERT_EQ(host().locks.size(), 33u);
  for (int i = 0; i < 33; ++i) {
    EXPECT_EQ(host().locks[size_t(i)].offset, uint64_t(i) * 1089);
    EXPECT_EQ(host().locks[size_t(i)].writable, 0);
  }
  for (uint8_t m : mask) EXPECT_EQ(m, 255);
  EXPECT_EQ(host().outstanding, 0u);
  EXPECT_EQ(host().crossings, 0u);
  const int64_t live = alloc.live;
  host().failLockAfter = 20;
  try {
    form_->ConvertPacked(in.data(), mask.data(), 300, kPlab, FourCC("g8k0"), 0);
    ADD_FAILURE() << "the refusal was not reported";
  } catch (const ZOLException& e) {
    EXPECT_EQ(e.code, FourCC("scrF"));
  }
  host().failLockAfter = -1;
  EXPECT_EQ(host().outstanding, 0u);
  EXPECT_EQ(alloc.live, live);
}
