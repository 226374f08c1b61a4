// Preset lists over temporary trees of settings files: which files are listed under which
// name, which of several files of one name survives, the order the host sees, the recommended
// and other colour settings, shortcuts, and a host collation that fails or answers nonsense.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/string.h"
#include "environment/preset_list.h"
#include "environment/settings_procs.h"
#include "platform/temp_tree.h"
#include "platform/utf.h"
#include "support/context_fixture.h"
#include "support/settings_bytes.h"

using namespace zol;
using namespace zoltest;

namespace {

constexpr SettingsDate kOld{2023, 1, 1, 0, 0, 0};
constexpr SettingsDate kNew{2024, 5, 1, 12, 0, 0};

struct Listed {
  std::string name;
  std::string path;
  bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Listed& l) { return os << l.name << " @ " << l.path; }

// A host collation scripted by the test.
struct Collation {
  enum Mode { Reverse, FailAfter, Noise } mode = Reverse;
  int calls = 0;
  int failAfter = 0;
  uint32_t seed = 1;
};
Collation gCollation;

uint32_t HostCompare(ZOLString* a, ZOLString* b, int32_t* order) {
  ++gCollation.calls;
  switch (gCollation.mode) {
    case Collation::FailAfter:
      if (gCollation.calls > gCollation.failAfter) return FourCC("abrt");
      *order = a->CompareExact(*b);
      return 0;
    case Collation::Noise:
      gCollation.seed = gCollation.seed * 1103515245u + 12345u;
      *order = int32_t((gCollation.seed >> 16) % 3) - 1;
      return 0;
    case Collation::Reverse: *order = b->CompareExact(*a); return 0;
  }
  return 0;
}

class Presets : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    setenv("ZOL_APPDATA_DIR", tree.Native("user").c_str(), 1);
    setenv("ZOL_COMMON_FILES_DIR", tree.Native("shared").c_str(), 1);
    gCollation = Collation{};
  }
  void TearDown() override {
    unsetenv("ZOL_APPDATA_DIR");
    unsetenv("ZOL_COMMON_FILES_DIR");
    ContextTest::TearDown();
  }

  static std::string UserSettings() { return "user/Quenz/Color/Settings"; }
  static std::string SharedSettings() { return "shared/Quenz/Color/Settings"; }
  static std::string Recommended() { return SharedSettings() + "/Recommended"; }

  // A settings file of the kind, with a 'name' entry unless name is null.
  void Preset(const std::string& relative, const char* name, SettingsDate date = kOld,
              const char* kind = "QzCs") {
    std::vector<SettingsTag> tags;
    if (name) tags.push_back(StriTag("name", name, nullptr));
    tags.push_back(Ui32Tag("cnt ", 1));
    File(relative, SettingsFileT(kind, date, tags));
  }
  void File(const std::string& relative, const std::string& bytes) {
    tree.MakeFolder(relative.substr(0, relative.rfind('/')));
    tree.WriteText(relative, bytes);
  }

  uint32_t Make(uint32_t kind, ZOLPresetList** out) { return MakePresetList(ctx, out, kind); }

  std::vector<Listed> List(uint32_t kind) {
    ZOLPresetList* list = nullptr;
    const uint32_t status = Make(kind, &list);
    EXPECT_EQ(status, 0u);
    std::vector<Listed> out;
    if (!list) return out;
    for (uint32_t i = 0; i < list->Count(); ++i) {
      const ZOLPresetEntry& e = list->EntryAt(i);
      std::string path = UTF16ToUTF8(e.path->Text());
      if (path.rfind(tree.Root() + "/", 0) == 0) path = path.substr(tree.Root().size() + 1);
      out.push_back({e.name->ASCII() ? e.name->ASCII() : "(no ASCII)", path});
    }
    EXPECT_EQ(UnReferencePresetList(ctx, list), 0u);
    return out;
  }

  zol::testing::TempTree tree;
};

TEST_F(Presets, NewestFileOfANameWinsThenTheLowerLocationClass) {
  Preset(UserSettings() + "/Office.csf", "Office", kNew);
  Preset(SharedSettings() + "/Office-old.csf", "Office", kOld);
  Preset(Recommended() + "/Press.csf", "Press", kNew);
  Preset(UserSettings() + "/Press-copy.csf", "Press", kNew);
  Preset(SharedSettings() + "/deeper/Zeta.csf", "Zeta");
  Preset(SharedSettings() + "/alpha.csf", "alpha");
  // Recommended first, then the user's, then the rest, each group in collation order
  // (case-folded here: "alpha" before "Zeta", which exact order would reverse).
  const std::vector<Listed> expected = {{"Press", Recommended() + "/Press.csf"},
                                        {"Office", UserSettings() + "/Office.csf"},
                                        {"alpha", SharedSettings() + "/alpha.csf"},
                                        {"Zeta", SharedSettings() + "/deeper/Zeta.csf"}};
  EXPECT_EQ(List(FourCC("QzCs")), expected);
  // Without its date advantage the user's file loses to the shared recommended one only on
  // class; an older user file loses to a newer shared one.
  Preset(UserSettings() + "/Office.csf", "Office", kOld);
  Preset(SharedSettings() + "/Office-old.csf", "Office", kNew);
  const std::vector<Listed> swapped = List(FourCC("QzCs"));
  ASSERT_EQ(swapped.size(), 4u);
  EXPECT_EQ(swapped[1], (Listed{"alpha", SharedSettings() + "/alpha.csf"}));
  EXPECT_EQ(swapped[2], (Listed{"Office", SharedSettings() + "/Office-old.csf"}));
}

TEST_F(Presets, NamesAndKindsOfTheFiles) {
  Preset(UserSettings() + "/Plain.CSF", nullptr);
  Preset(UserSettings() + "/lower.csf", nullptr);
  Preset(UserSettings() + "/Proof.psf", "Proof in Settings", kOld, "QzPs");
  Preset(UserSettings() + "/Liar.csf", "Says proof", kOld, "QzPs");
  File(UserSettings() + "/Flat.csf", SettingsFileF({StriTag("name", "Flat", nullptr)}));
  File(UserSettings() + "/broken.csf", "not a settings file at all");
  File(UserSettings() + "/notes.txt", SettingsFileT("QzCs", kOld, {StriTag("name", "Notes", nullptr)}));
  Preset("user/Quenz/Color/Proofing/Soft.psf", "Soft proof", kOld, "QzPs");
  Preset("shared/Quenz/Color/Proofing/Press.PSF", nullptr, kOld, "QzPs");
  const std::vector<Listed> cs = {{"Flat", UserSettings() + "/Flat.csf"},
                                  {"lower", UserSettings() + "/lower.csf"},
                                  {"Plain", UserSettings() + "/Plain.CSF"}};
  EXPECT_EQ(List(FourCC("QzCs")), cs);
  const std::vector<Listed> ps = {{"Press", "shared/Quenz/Color/Proofing/Press.PSF"},
                                  {"Soft proof", "user/Quenz/Color/Proofing/Soft.psf"}};
  EXPECT_EQ(List(FourCC("QzPs")), ps);
  // The flat file's date is zero.
  ZOLPresetList* list = nullptr;
  ASSERT_EQ(Make(FourCC("QzCs"), &list), 0u);
  EXPECT_EQ(list->EntryAt(0).date.year, 0);
  EXPECT_EQ(list->EntryAt(0).locationClass, 1u);
  list->Release();
  // Missing folders are no error, and none is made.
  tree.MakeFolder("empty");
  setenv("ZOL_APPDATA_DIR", tree.Native("empty/user").c_str(), 1);
  setenv("ZOL_COMMON_FILES_DIR", tree.Native("empty/shared").c_str(), 1);
  EXPECT_TRUE(List(FourCC("QzCO")).empty());
  EXPECT_TRUE(tree.Listing("empty").empty());
}

TEST_F(Presets, OtherColourSettingsNeverHoldARecommendedName) {
  Preset(Recommended() + "/A.csf", "A");
  Preset(Recommended() + "/R.csf", "R");
  Preset(SharedSettings() + "/A-copy.csf", "A");
  Preset(SharedSettings() + "/B.csf", "B");
  Preset(SharedSettings() + "/U-shared.csf", "U");
  Preset(UserSettings() + "/U.csf", "U");
  const std::vector<Listed> recommended = {{"A", Recommended() + "/A.csf"},
                                           {"R", Recommended() + "/R.csf"},
                                           {"U", UserSettings() + "/U.csf"}};
  EXPECT_EQ(List(FourCC("QzCR")), recommended);
  const std::vector<Listed> other = {{"B", SharedSettings() + "/B.csf"}};
  EXPECT_EQ(List(FourCC("QzCO")), other);
}

TEST_F(Presets, ShortcutsAreFollowedOnceAndDanglingOnesSkipped) {
  Preset(SharedSettings() + "/Here.csf", "Here");
  Preset("elsewhere/Far.csf", "Far");
  Preset("elsewhere2/Real.csf", "Real");
  tree.Link(tree.Native("elsewhere"), SharedSettings() + "/linked");
  tree.Link(tree.Native("elsewhere"), SharedSettings() + "/linked-again");
  tree.Link(tree.Native(SharedSettings()), SharedSettings() + "/loop");
  tree.Link(tree.Native("elsewhere2/Real.csf"), SharedSettings() + "/alias.csf");
  tree.Link(tree.Native("nowhere.csf"), SharedSettings() + "/dangling.csf");
  const std::vector<Listed> expected = {{"Far", "elsewhere/Far.csf"},
                                        {"Here", SharedSettings() + "/Here.csf"},
                                        {"Real", "elsewhere2/Real.csf"}};
  EXPECT_EQ(List(FourCC("QzCs")), expected);
}

TEST_F(Presets, HostCollationOrdersTheListAndItsFailureIsReportedAfterTheSort) {
  for (const char* name : {"b", "a", "d", "c", "f", "e", "h", "g"})
    Preset(SharedSettings() + "/" + name + ".csf", name);
  ctx->compareStrings_ = &HostCompare;
  gCollation.mode = Collation::Reverse;
  std::vector<std::string> names;
  for (const Listed& l : List(FourCC("QzCs"))) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"h", "g", "f", "e", "d", "c", "b", "a"}));

  // Answers that are no order at all: every file is still listed once.
  gCollation.mode = Collation::Noise;
  std::vector<std::string> noisy;
  for (const Listed& l : List(FourCC("QzCs"))) noisy.push_back(l.name);
  std::sort(noisy.begin(), noisy.end());
  EXPECT_EQ(noisy, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));

  // A failure on any call: the host's code, no list, and nothing left allocated (checked when
  // the context goes).
  for (int after : {0, 1, 5}) {
    gCollation = Collation{Collation::FailAfter, 0, after, 1};
    ZOLPresetList* list = reinterpret_cast<ZOLPresetList*>(1);
    EXPECT_EQ(Make(FourCC("QzCs"), &list), FourCC("abrt")) << after;
    EXPECT_EQ(list, nullptr);
    // The first failure ends the questions to the host.
    EXPECT_EQ(gCollation.calls, after + 1) << after;
    EXPECT_EQ(ctx->sortError, 0u);
  }
}

TEST_F(Presets, ItemProceduresAnswerPathsWholeOrNotAtAll) {
  std::string deep = UserSettings();
  for (char c : {'a', 'b', 'c'}) deep += "/" + std::string(100, c);
  Preset(deep + "/Long.csf", "Long");
  Preset(UserSettings() + "/Short.csf", "Short");
  ZOLPresetList* list = nullptr;
  EXPECT_EQ(Make(FourCC("QzCx"), &list), kErrParm);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(Make(FourCC("QzCs"), nullptr), kErrParm);
  ASSERT_EQ(Make(FourCC("QzCs"), &list), 0u);
  uint32_t count = 0;
  ASSERT_EQ(PresetListCount(ctx, list, &count), 0u);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(PresetListCount(ctx, list, nullptr), kErrParm);
  // The user's file directly in Settings comes first; the deep one is elsewhere.
  ASSERT_STREQ(list->EntryAt(1).name->ASCII(), "Long");

  char buffer[260];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(PresetListItemFile(ctx, list, 1, buffer), kErrStrO);
  EXPECT_EQ(std::string(buffer, 260), std::string(260, '\0'));
  ASSERT_EQ(PresetListItemFile(ctx, list, 0, buffer), 0u);
  EXPECT_EQ(std::string(buffer), tree.Native(UserSettings() + "/Short.csf"));
  EXPECT_EQ(PresetListItemFile(ctx, list, 2, buffer), kErrParm);
  EXPECT_EQ(PresetListItemFile(ctx, list, 0, nullptr), kErrParm);

  ZOLString* path = nullptr;
  ZOLString* name = nullptr;
  EXPECT_EQ(PresetListItemFileAndNameU(ctx, list, 0, nullptr, nullptr), kErrParm);
  EXPECT_EQ(PresetListItemFileAndNameU(ctx, list, 2, &path, &name), kErrParm);
  ASSERT_EQ(PresetListItemFileAndNameU(ctx, list, 1, &path, &name), 0u);
  EXPECT_EQ(UTF16ToUTF8(path->Unicode()), tree.Native(deep + "/Long.csf"));
  EXPECT_STREQ(name->ASCII(), "Long");
  path->Release();
  name->Release();
  // The name is read again from the file.
  Preset(UserSettings() + "/Short.csf", "Renamed");
  ASSERT_EQ(PresetListItemFileAndNameU(ctx, list, 0, nullptr, &name), 0u);
  EXPECT_STREQ(name->ASCII(), "Renamed");
  name->Release();
  File(UserSettings() + "/Short.csf", "gone bad");
  name = reinterpret_cast<ZOLString*>(1);
  EXPECT_EQ(PresetListItemFileAndNameU(ctx, list, 0, nullptr, &name), kErrEof);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(UnReferencePresetList(ctx, list), 0u);

  // A file named by the host.
  ZOLString* out = nullptr;
  EXPECT_EQ(PresetFileToName(ctx, nullptr, &out), kErrParm);
  EXPECT_EQ(PresetFileToName(ctx, "x", nullptr), kErrParm);
  EXPECT_EQ(PresetFileToName(ctx, tree.Native("absent.csf").c_str(), &out), kErrFnf);
  Preset("loose/Unnamed.psf", nullptr, kOld, "QzPs");
  ASSERT_EQ(PresetFileToName(ctx, tree.Native("loose/Unnamed.psf").c_str(), &out), 0u);
  EXPECT_STREQ(out->ASCII(), "Unnamed");
  out->Release();
  File("loose/v3.csf", SettingsFileT("QzCs", kOld, {}, 0x00030000));
  EXPECT_EQ(PresetFileToName(ctx, tree.Native("loose/v3.csf").c_str(), &out), kErrVSet);
}

TEST_F(Presets, PresetDirectoryMakesTheUsersFolderOfTheKind) {
  char path[260];
  EXPECT_EQ(PresetDirectory(ctx, path, FourCC("QzCR")), kErrParm);
  EXPECT_EQ(PresetDirectory(ctx, path, FourCC("QzCO")), kErrParm);
  EXPECT_EQ(PresetDirectory(ctx, nullptr, FourCC("QzCs")), kErrParm);
  ASSERT_EQ(PresetDirectory(ctx, path, FourCC("QzCs")), 0u);
  EXPECT_EQ(std::string(path), tree.Native(UserSettings()) + "/");
  ASSERT_EQ(PresetDirectory(ctx, path, FourCC("QzPs")), 0u);
  EXPECT_EQ(std::string(path), tree.Native("user/Quenz/Color/Proofing") + "/");
  EXPECT_EQ(tree.Listing("user/Quenz/Color"), (std::vector<std::string>{"Proofing", "Settings"}));
}

}  // namespace
