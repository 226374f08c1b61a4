#include "transform/engine_list.h"
#include <gtest/gtest.h>
#include "core/string.h"
#include "support/context_fixture.h"

namespace zol {
namespace {

using EngineListTest = zoltest::ContextTest;

TEST_F(EngineListTest, BuiltInEngineFirstAndOneDirectModuleEntry) {
  ZOLEngineList* list = EnsureEngineList(ctx);
  ASSERT_EQ(list->entries.size(), 1u);
  EXPECT_EQ(list->entries[0].kind, 0u);
  uint32_t kind = 0, cmm = 77;
  EXPECT_TRUE(list->ResolveEngine(&kind, &cmm));
  EXPECT_EQ(cmm, 0u);  // no entry has that id: it becomes 0
  kind = kDirectCMMKind;
  cmm = 5;
  EXPECT_FALSE(list->ResolveEngine(&kind, &cmm));
  EXPECT_EQ(kind, 0u);
  EXPECT_EQ(cmm, 0u);
  // Setting the module path twice: reload marked, still one entry.
  EXPECT_EQ(SetPathToDirectCallExternalCMM(ctx, nullptr), 0u);
  EXPECT_EQ(ctx->directCMMReload, 0);
  EXPECT_EQ(SetPathToDirectCallExternalCMM(ctx, nullptr), 0u);
  EXPECT_EQ(ctx->directCMMReload, 1);
  EnsureEngineList(ctx);
  EnsureEngineList(ctx);
  ASSERT_EQ(list->entries.size(), 2u);
  EXPECT_EQ(list->entries[1].kind, kDirectCMMKind);
  kind = kDirectCMMKind;
  EXPECT_TRUE(list->ResolveEngine(&kind, &cmm));
  EXPECT_EQ(ctx->options.engineKind, 0u);
  EXPECT_EQ(SetOption(ctx, FourCC("CMS "), kDirectCMMKind), 0u);
  EXPECT_EQ(ctx->options.engineKind, kDirectCMMKind);
}

TEST_F(EngineListTest, ModuleEnabledBeforeTheListIsListedOnce) {
  EXPECT_EQ(SetPathToDirectCallExternalCMM(ctx, nullptr), 0u);
  ZOLEngineList* list = EnsureEngineList(ctx);
  EnsureEngineList(ctx);
  ASSERT_EQ(list->entries.size(), 2u);
  EXPECT_EQ(ctx->directCMMListed, 1);
}

}  // namespace
}  // namespace zol
