// The engine list: built-in engine first, the colour service's default module and the
// registered modules sorted by description, the directly called module last. Each test points
// ZOL_SYSTEM_DIR and ZOL_REGISTRY_FILE at a fresh folder.
#include "transform/engine_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/string.h"
#include "support/context_fixture.h"
#include "support/standins.h"
#include "transform/procs/engine_procs.h"

namespace zol {
namespace {

class EngineListTest : public zoltest::ContextTest {
 protected:
  // A plain member, so it exists before SetUp runs and is destroyed after TearDown.
  zoltest::ExternalEnvironment env;
};

struct Listed {
  uint32_t kind;
  uint32_t cmmId;
  std::u16string name;
};

// Reads the list as a caller would, one EngineInfo call per index. An entry without a name is
// reported as a failure and left out, so the result can then be shorter than the count.
std::vector<Listed> ListOf(ZOLGlobals* ctx) {
  std::vector<Listed> out;
  uint32_t count = 0;
  EXPECT_EQ(EngineCount(ctx, &count), 0u);
  for (uint32_t i = 0; i < count; ++i) {
    ZOLString* name = nullptr;
    // Starting at 9 makes a 0 in the result proof that EngineInfo wrote it.
    uint32_t kind = 9, cmm = 9;
    EXPECT_EQ(EngineInfo(ctx, i, &name, &kind, &cmm), 0u);
    if (!name) {
      ADD_FAILURE() << "no name for entry " << i;
      continue;
    }
    char16_t text[300] = {};
    uint32_t needed = 0;
    name->CopyUnicode(text, &needed, 300);
    out.push_back({kind, cmm, text});
    // EngineInfo hands out a reference that the caller has to release.
    name->Release();
  }
  return out;
}

TEST_F(EngineListTest, BuiltInEngineFirstAndOneDirectModuleEntry) {
  ZOLEngineList* list = EnsureEngineList(ctx);
  ASSERT_EQ(list->count, 1u);
  EXPECT_EQ(list->EntryAt(0)->kind, 0u);
  uint32_t kind = 0, cmm = 77;
  // The result depends on the kind alone: kind 0 is listed, so this is true even though the id is
  // replaced.
  EXPECT_TRUE(list->ResolveEngine(&kind, &cmm));
  EXPECT_EQ(cmm, 0u);  // no entry has that id: it becomes 0
  kind = kDirectCMMKind;
  cmm = 5;
  // A kind that no entry has gives false, and both values fall back to the built-in engine's 0.
  EXPECT_FALSE(list->ResolveEngine(&kind, &cmm));
  EXPECT_EQ(kind, 0u);
  EXPECT_EQ(cmm, 0u);
  // Setting the module path twice: reload marked, still one entry.
  EXPECT_EQ(SetPathToDirectCallExternalCMM(ctx, nullptr), 0u);
  EXPECT_EQ(ctx->directCMMReload, 0);
  EXPECT_EQ(SetPathToDirectCallExternalCMM(ctx, nullptr), 0u);
  EXPECT_EQ(ctx->directCMMReload, 1);
  // The first call picks up the module enabled above, and the second must not add it again. The
  // list pointer fetched at the start is still used afterwards, so the entry has to appear in that
  // same object.
  EnsureEngineList(ctx);
  EnsureEngineList(ctx);
  ASSERT_EQ(list->count, 2u);
  EXPECT_EQ(list->EntryAt(1)->kind, kDirectCMMKind);
  kind = kDirectCMMKind;
  EXPECT_TRUE(list->ResolveEngine(&kind, &cmm));
  EXPECT_EQ(ctx->options.engineKind, 0u);
  EXPECT_EQ(SetOption(ctx, FourCC("CMS "), kDirectCMMKind), 0u);
  EXPECT_EQ(ctx->options.engineKind, kDirectCMMKind);
}

TEST_F(EngineListTest, ModuleEnabledBeforeTheListIsListedOnce) {
  // Here the module is enabled before any list exists, so both building the list and picking up
  // the module could add it. The count must be 2 at once and stay 2 on the second call.
  EXPECT_EQ(SetPathToDirectCallExternalCMM(ctx, nullptr), 0u);
  uint32_t first = 0, second = 0;
  EXPECT_EQ(EngineCount(ctx, &first), 0u);
  EXPECT_EQ(EngineCount(ctx, &second), 0u);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(ctx->directCMMListed, 1);
}

TEST_F(EngineListTest, InfoBeyondTheEndAnswersParmAndClearsTheOutputs) {
  uint32_t count = 0;
  ASSERT_EQ(EngineCount(ctx, &count), 0u);
  // A non-null value that is never dereferenced, so a null afterwards shows that the failing call
  // cleared it.
  ZOLString* name = reinterpret_cast<ZOLString*>(8);
  uint32_t kind = 7, cmm = 7;
  EXPECT_EQ(EngineInfo(ctx, count, &name, &kind, &cmm), kErrParm);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(kind, 0u);
  EXPECT_EQ(cmm, 0u);
  EXPECT_EQ(EngineCount(ctx, nullptr), kErrParm);
  // Every output is optional.
  EXPECT_EQ(EngineInfo(ctx, 0, nullptr, nullptr, nullptr), 0u);
}

TEST_F(EngineListTest, SetEngineRefusesAKindNoEntryHasAndKeepsAnUnknownId) {
  EXPECT_EQ(SetEngine(ctx, kICMKind, 0, nullptr, nullptr), kErrUCMS);  // no colour service
  EXPECT_EQ(ctx->options.engineKind, 0u);
  // Kind 0 is listed, so the call succeeds and stores the id unchecked. Only ResolveEngineChoice,
  // working on the local copies below, turns the unknown id into 0.
  EXPECT_EQ(SetEngine(ctx, 0, FourCC("abcd"), nullptr, nullptr), 0u);
  EXPECT_EQ(ctx->options.cmmId, FourCC("abcd"));
  uint32_t kind = 0, cmm = FourCC("abcd");
  ResolveEngineChoice(ctx, &kind, &cmm);
  EXPECT_EQ(cmm, 0u);
}

TEST_F(EngineListTest, InsertSortedPutsAnEqualNameBeforeTheOlderEntry) {
  ZOLEngineList* list = EnsureEngineList(ctx);
  // The last argument is the number of leading entries that sorting must leave in place; 1
  // protects the built-in engine.
  auto add = [&](const char* text, uint32_t id, uint32_t fixed) {
    ZOLStringRef s(CreateString(ctx, text, nullptr));
    list->InsertSorted(ZOLEngineListEntry::Create(ctx, kICMKind, id, s.get()), fixed);
  };
  add("Beta", 1, 1);
  add("Alpha", 2, 1);
  add("Beta", 3, 1);
  add("Zulu", 4, 1);
  std::vector<uint32_t> ids;
  for (uint32_t i = 1; i < list->count; ++i) ids.push_back(list->EntryAt(i)->cmmId);
  // Traced by id: 1, then 2 1 as Alpha precedes Beta, then 2 3 1 as the second Beta goes before
  // the first, then 2 3 1 4.
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 1, 4}));
  EXPECT_EQ(list->EntryAt(0)->kind, 0u);  // the fixed entry stays first
}

TEST(RegisteredModulePath, OnlyATerminatedAbsoluteStringIsAPath) {
  // The dword case holds a slash and three zero bytes, which would read as a terminated absolute
  // path, so only its type can rule it out.
  struct Case {
    const char* what;
    uint32_t type;
    std::string bytes;
    bool path;
  } cases[] = {
      {"absolute", 1, std::string("/opt/x.cmm") + '\0', true},
      {"relative", 1, std::string("opt/x.cmm") + '\0', false},
      {"drive path", 1, std::string("C:\\x.dll") + '\0', false},
      {"unterminated", 1, "/opt/x.cmm", false},
      {"empty", 1, "", false},
      {"dword", 4, std::string("/\0\0\0", 4), false},
  };
  for (const Case& c : cases) {
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    // The size counts the terminator added in the table but not the one std::string keeps behind
    // its data, so the unterminated case has to be recognised from the size.
    const char* p = RegisteredModulePath(c.type, data, uint32_t(c.bytes.size()));
    EXPECT_EQ(p != nullptr, c.path) << c.what;
    if (p) {
      EXPECT_STREQ(p, c.bytes.c_str()) << c.what;
    }
  }
}

#ifdef ZOL_HAVE_STANDINS

std::string ICMatchers(const std::string& values) {
  return "Windows Registry Editor Version 5.00\n\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ICMatchers]\n" +
         values;
}

// Nothing is escaped, so name and path must not contain quotes or backslashes.
std::string Value(const std::string& name, const std::string& path) {
  return "\"" + name + "\"=\"" + path + "\"\n";
}

TEST_F(EngineListTest, ColourServiceAloneAddsItsDefaultModule) {
  env.InstallMscms("full");
  const auto list = ListOf(ctx);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].kind, 0u);
  EXPECT_EQ(list[0].name, u"Quenz (ZOL)");
  EXPECT_EQ(list[1].kind, kICMKind);
  EXPECT_EQ(list[1].cmmId, 0u);
  EXPECT_EQ(list[1].name, u"Microsoft ICM");
  // The service was loaded only to prove it is there.
  EXPECT_EQ(ctx->mscmsRefCount, 0u);
}

TEST_F(EngineListTest, RegisteredModulesSortedByDescriptionWhateverTheirOrder) {
  env.InstallMscms("full");
  const std::string cmm = zoltest::StandInPath("cmm/");
  // The values are written in the reverse of the expected order, so a list left in registry order
  // would fail.
  env.WriteRegistry(ICMatchers(Value("zzzz", cmm + "zeta.cmm") + Value("cafe", cmm + "materiel.cmm") +
                               Value("ALFA", cmm + "alpha.cmm")));
  const auto list = ListOf(ctx);
  ASSERT_EQ(list.size(), 5u);
  // The default module is not part of the sort: by name, Alpha Matcher would come before it.
  EXPECT_EQ(list[1].name, u"Microsoft ICM");
  EXPECT_EQ(list[2].name, u"Alpha Matcher");
  EXPECT_EQ(list[2].cmmId, FourCC("ALFA"));
  // Windows-1252 bytes of the description.
  EXPECT_EQ(list[3].name, u"Mat\u00e9riel Couleur");
  EXPECT_EQ(list[3].cmmId, FourCC("cafe"));
  EXPECT_EQ(list[4].name, u"Zeta Colour Matcher");
  EXPECT_EQ(list[4].cmmId, FourCC("zzzz"));
  for (const auto& e : list) EXPECT_TRUE(e.kind == 0 || e.kind == kICMKind);
}

TEST_F(EngineListTest, UnusableRegistryValuesAreSkipped) {
  env.InstallMscms("full");
  const std::string cmm = zoltest::StandInPath("cmm/");
  // A path that fills the 260 bytes of the value buffer without its terminator, and one that
  // just fits; both name the real module through "./" steps.
  auto padded = [&](size_t length) {
    // The gap is what "./" steps must fill: a gap of 5 becomes one slash and two steps. The length
    // must not be below that of the plain path, or the unsigned subtraction wraps.
    const size_t gap = length - cmm.size() - std::string("alpha.cmm").size();
    std::string p = cmm + (gap % 2 ? "/" : "");  // an odd gap takes a doubled slash
    for (size_t i = 0; i < gap / 2; ++i) p += "./";
    return p + "alpha.cmm";
  };
  // With its terminator the first path takes exactly 260 bytes, while the second leaves no room
  // for one.
  const std::string fits = padded(259), fills = padded(260);
  ASSERT_EQ(fits.size(), 259u);
  ASSERT_EQ(fills.size(), 260u);
  env.WriteRegistry(ICMatchers(Value("toolong", cmm + "alpha.cmm") +  // a name over 4 bytes
                               Value("rela", "standins/cmm/alpha.cmm") +
                               Value("bare", "alpha.cmm") +
                               Value("nogi", cmm + "no_info.cmm") +  // no CMGetInfo
                               Value("empt", cmm + "empty.cmm") +    // empty description
                               Value("gone", cmm + "missing.cmm") +
                               "\"dwrd\"=dword:00000001\n" + Value("full", fills) +
                               Value("fits", fits)));
  const auto list = ListOf(ctx);
  // Built-in engine, default module and the last of the nine values.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].cmmId, FourCC("fits"));
  EXPECT_EQ(list[2].name, u"Alpha Matcher");
}

TEST_F(EngineListTest, SystemFolderTooLongForItsBufferMeansNoColourService) {
  env.InstallMscms("full");
  // Each "/." still names the same folder, so only the length can make the lookup fail.
  std::string longDir = env.SystemDir();
  while (longDir.size() < 262) longDir += "/.";
  setenv("ZOL_SYSTEM_DIR", longDir.c_str(), 1);
  uint32_t count = 0;
  EXPECT_EQ(EngineCount(ctx, &count), 0u);
  EXPECT_EQ(count, 1u);
}

TEST_F(EngineListTest, SetEngineAcceptsTheListedKindsAndTheDirectModuleLast) {
  env.InstallMscms("full");
  ZOLStringRef path(CreateString(ctx, zoltest::StandInPath("dcmm/direct.cmm").c_str(), nullptr));
  ASSERT_EQ(SetPathToDirectCallExternalCMM(ctx, path.get()), 0u);
  const auto list = ListOf(ctx);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].kind, kDirectCMMKind);
  EXPECT_EQ(list[2].name, u"Direct CMM");
  EXPECT_EQ(SetEngine(ctx, kICMKind, FourCC("nope"), nullptr, nullptr), 0u);
  EXPECT_EQ(ctx->options.engineKind, kICMKind);
  EXPECT_EQ(ctx->options.cmmId, FourCC("nope"));  // stored unchanged
  uint32_t kind = kICMKind, cmm = FourCC("nope");
  ResolveEngineChoice(ctx, &kind, &cmm);
  EXPECT_EQ(kind, kICMKind);
  EXPECT_EQ(cmm, 0u);
  EXPECT_EQ(SetEngine(ctx, kDirectCMMKind, 0, nullptr, nullptr), 0u);
  // An unlisted kind is refused, and the direct module chosen just before stays selected.
  EXPECT_EQ(SetEngine(ctx, FourCC("what"), 0, nullptr, nullptr), kErrUCMS);
  EXPECT_EQ(ctx->options.engineKind, kDirectCMMKind);
}

#endif  // ZOL_HAVE_STANDINS

}  // namespace
}  // namespace zol
