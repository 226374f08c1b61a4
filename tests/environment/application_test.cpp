// The application registry over scripted workflow files and a fixed clock: central state, the
// workflow each application is told to use, changes, the host's list, and the stores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "environment/application.h"
#include "environment/config_file.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/module_path.h"
#include "platform/temp_tree.h"
#include "platform/utf.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/workflow_records.h"

using namespace zol;
using namespace zoltest;

namespace {

constexpr int64_t kT0 = 1700000000;  // 2023-11-14, UTC
int64_t gNow = kT0;

bool FixedNow(int64_t* s, int32_t* ns) {
  *s = gNow;
  *ns = 0;
  return true;
}

uint64_t FT(int64_t seconds) { return FileTimeFromUnix(seconds, 0); }

class Workflow : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    setenv("ZOL_APPDATA_DIR", tree.Native("appdata").c_str(), 1);
    tree.MakeFolder("appdata/Quenz/Color");
    tree.MakeFolder("wf");
    tree.WriteText("module", "engine");
    gNow = kT0;
    const ZOLClockHook hook{FixedNow, nullptr};
    SetClockHook(&hook);
  }
  void TearDown() override {
    for (ZOLApplication* a : apps) a->Release();
    apps.clear();
    SetClockHook(nullptr);
    unsetenv("ZOL_APPDATA_DIR");
    ContextTest::TearDown();
  }

  ZOLApplication* App(const char* name, uint32_t kind = 0) {
    ZOLLockGuard lock(ctx->EngineLock());
    apps.push_back(ZOLApplication::Create(ctx, name, kind));
    return apps.back();
  }

  static constexpr const char* kConfig = "appdata/Quenz/Color/BNZOLConfigCache2.lst";

  // A workflow file that exists, saved long before any store.
  std::string WorkflowFile(const std::string& leaf) {
    tree.WriteText("wf/" + leaf, "settings");
    tree.SetModified("wf/" + leaf, kT0 - 1000);
    return tree.Native("wf/" + leaf);
  }
  std::string Module() const { return tree.Native("module"); }
  WorkflowRecord Rec(const char* name, uint32_t kind, const std::string& path, int64_t at,
                     uint32_t s1 = 0, uint32_t s2 = 0) const {
    return WorkflowRecord{name, kind, s1, s2, Module(), path, FT(at)};
  }
  // The file as another process left it; each script gets a time of its own, so that an
  // object's memory of an earlier file never matches it.
  void Script(const std::vector<WorkflowRecord>& records) {
    tree.WriteText(kConfig, FileBytes(records));
    tree.SetModified(kConfig, kT0 - 5000 + scripts++);
  }
  std::string ConfigBytes() const { return tree.ReadText(kConfig); }
  static ZOLFilePath P(const std::string& utf8) { return ZOLFilePath(UTF8ToUTF16(utf8)); }
  static std::string U(const ZOLFilePath& p) { return UTF16ToUTF8(p.Text()); }

  zol::testing::TempTree tree;
  std::vector<ZOLApplication*> apps;
  int scripts = 0;
};

TEST_F(Workflow, FirstStoreWritesOneRecordByteForByteAndLaterStoresUpdateInPlace) {
  const std::string module = UTF16ToUTF8(EngineModulePath().Text());
  ASSERT_FALSE(module.empty());
  ZOLApplication* layout = App("Layout");
  layout->WriteColorWorkflow(P("/colour/press.csf"), 0, 0);
  // Zero-filled behind the name: no byte of memory reaches the file.
  const std::string first = RecordBytes({"Layout", 0, 0, 0, module, "/colour/press.csf", FT(kT0)});
  EXPECT_EQ(ConfigBytes(), first);

  gNow = kT0 + 1;
  ZOLApplication* words = App(std::string(70, 'w').c_str());
  words->WriteColorWorkflow(ZOLFilePath(), 3, 4);
  const std::string second = RecordBytes({std::string(63, 'w'), 0, 3, 4, module, "", FT(kT0 + 1)});
  EXPECT_EQ(ConfigBytes(), first + second);

  gNow = kT0 + 2;
  layout->WriteColorWorkflow(P("/colour/web.csf"), 0, 0);
  EXPECT_EQ(ConfigBytes(),
            RecordBytes({"Layout", 0, 0, 0, module, "/colour/web.csf", FT(kT0 + 2)}) + second);
}

TEST(ConfigName, IsZeroFilledBehindItsTerminator) {
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {{"Layout", "Layout"}, {"", ""}, {nullptr, ""}};
  const std::string seventy(70, 'n');
  for (const Case& c : cases) {
    char field[kConfigNameSize];
    std::memset(field, 'x', sizeof field);
    SetConfigName(field, c.text);
    EXPECT_EQ(std::string(field, sizeof field), c.expected + std::string(64 - c.expected.size(), '\0'))
        << (c.text ? c.text : "null");
  }
  char field[kConfigNameSize];
  std::memset(field, 'x', sizeof field);
  SetConfigName(field, seventy.c_str());
  EXPECT_EQ(std::string(field, sizeof field), std::string(63, 'n') + '\0');
}

TEST_F(Workflow, StoresMakeTheFoldersAndLeaveNoTemporaryBehind) {
  std::filesystem::remove_all(tree.Native("appdata"));
  App("Maker")->WriteColorWorkflow(P(WorkflowFile("a.csf")), 0, 0);
  EXPECT_EQ(tree.Listing("appdata/Quenz/Color"),
            (std::vector<std::string>{"BNZOLConfigCache2.lst", "BNZOLConfigCache2.lst.lock"}));
}

TEST_F(Workflow, NamesReadFromTheFileEndWithin64Bytes) {
  const std::string pr = WorkflowFile("reader.csf"), pn = WorkflowFile("long.csf");
  // Bytes behind the terminator, and a field with no terminator at all.
  Script({Rec("", 0, pr, kT0 + 1), Rec("", 0, pn, kT0 + 2)});
  std::string bytes = ConfigBytes();
  std::memcpy(&bytes[0], "Reader\0stale-bytes", 18);
  const size_t second = RecordBytes(Rec("", 0, pr, kT0 + 1)).size();
  std::memset(&bytes[second], 'N', 64);
  tree.WriteText(kConfig, bytes);

  struct Case {
    std::string name;
    std::string path;
  } cases[] = {{"Reader", pr}, {std::string(63, 'N'), pn}};
  for (const Case& c : cases) {
    EXPECT_EQ(U(App(c.name.c_str())->ReadColorWorkflow().path), c.path) << c.name;
  }
  ZOLApplicationList list;
  App("Lister")->ListApplications(&list);
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(std::string(list.entries[0].name), std::string(63, 'N'));
  EXPECT_STREQ(list.entries[1].name, "Reader");

  // A store finds its own record despite the stale bytes, and writes the name back clean.
  gNow = kT0 + 10;
  App("Reader")->WriteColorWorkflow(P(pr), 0, 0);
  std::vector<WorkflowRecord> records;
  ASSERT_TRUE(DecodeRecords(ConfigBytes(), &records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(ConfigBytes().substr(0, 64), std::string("Reader") + std::string(58, '\0'));
  EXPECT_EQ(records[0].stamp, FT(kT0 + 10));
  const size_t rewritten = RecordBytes(records[0]).size();
  EXPECT_EQ(ConfigBytes().substr(rewritten, 64), std::string(63, 'N') + '\0');
}

TEST_F(Workflow, ReaderEndsARecordAtTheEndOfTheFile) {
  const std::string whole = RecordBytes(Rec("Whole", 0, "/w.csf", kT0));
  std::string lying = RecordBytes(Rec("Lying", 0, "", kT0));
  lying.resize(76);
  lying += std::string("\xFF\xFF", 2) + "only ten b";
  struct Case {
    const char* what;
    std::string bytes;
    size_t records;
    const char* lastName;
    uint32_t lastKind;
    uint64_t lastStamp;
  } cases[] = {
      {"empty file", "", 0, "", 0, 0},
      {"one byte", "A", 1, "A", 0, 0},
      {"cut inside the kind", whole.substr(0, 66), 1, "Whole", 0, 0},
      {"a path longer than the file", lying, 1, "Lying", 0, 0},
      {"a whole record and stray bytes", whole + "\x01\x02", 2, "\x01\x02", 0, 0},
      {"two whole records", whole + whole, 2, "Whole", 0, FT(kT0)},
  };
  for (const Case& c : cases) {
    tree.WriteText(kConfig, c.bytes);
    ZOLConfigSnapshot snapshot;
    ASSERT_EQ(CodeOf([&] { snapshot = ReadConfigFile(tree.Path(kConfig)); }), 0u) << c.what;
    EXPECT_EQ(snapshot.size, c.bytes.size()) << c.what;
    ASSERT_EQ(snapshot.records.size(), c.records) << c.what;
    if (!c.records) continue;
    const ZOLConfigRecord& last = snapshot.records.back();
    EXPECT_STREQ(last.name, c.lastName) << c.what;
    EXPECT_EQ(last.kind, c.lastKind) << c.what;
    EXPECT_EQ(last.stamp, c.lastStamp) << c.what;
    if (c.records == 2 && c.lastStamp) {
      EXPECT_EQ(last.workflowPath, "/w.csf") << c.what;
    }
    if (c.records == 1) {
      EXPECT_TRUE(last.modulePath.empty() && last.workflowPath.empty()) << c.what;
    }
  }
}

TEST_F(Workflow, CentralStateFromScriptedFiles) {
  const std::string pa = "/a.csf", pb = "/b.csf", pc = "/c.csf", px = "/x.csf";
  struct Case {
    const char* what;
    std::vector<WorkflowRecord> records;
    uint32_t state;
    std::string path;
  } cases[] = {
      {"two applications disagree", {Rec("A", 0, pa, kT0 + 1), Rec("B", 0, pb, kT0 + 2)}, 0, ""},
      {"two applications agree", {Rec("A", 0, pa, kT0 + 1), Rec("B", 0, pa, kT0 + 2)}, 1, pa},
      {"agreeing, one with state words",
       {Rec("A", 0, pa, kT0 + 1), Rec("B", 0, pa, kT0 + 2, 1, 0)}, 0, ""},
      {"the central application stored last", {Rec("A", 0, pa, kT0 + 1), Rec("C", 1, pc, kT0 + 3)}, 1, pc},
      {"the central application stored first",
       {Rec("C", 1, pc, kT0), Rec("A", 0, pa, kT0 + 1), Rec("B", 0, pa, kT0 + 2)}, 1, pa},
      {"a later application follows the central one",
       {Rec("A", 0, px, kT0 + 1), Rec("C", 1, pc, kT0 + 2), Rec("B", 0, pc, kT0 + 3)}, 1, pc},
      {"a later application leaves the central one",
       {Rec("A", 0, px, kT0 + 1), Rec("C", 1, pc, kT0 + 2), Rec("B", 0, pb, kT0 + 3)}, 0, ""},
      {"an equal stamp counts as later", {Rec("C", 1, pc, kT0 + 2), Rec("A", 0, pa, kT0 + 2)}, 1, pa},
      {"the latest central application",
       {Rec("C1", 1, pc, kT0 + 1), Rec("C2", 2, pb, kT0 + 2), Rec("A", 0, pa, kT0)}, 1, pb},
      {"equal central stamps: the first in the file",
       {Rec("C1", 1, pc, kT0 + 2), Rec("C2", 1, pb, kT0 + 2)}, 1, pc},
      {"only state words", {Rec("A", 0, "", kT0 + 1, 3, 0)}, 0, ""},
      {"no records", {}, 0, ""},
  };
  for (const Case& c : cases) {
    Script(c.records);
    ZOLFilePath path;
    EXPECT_EQ(App("Asker")->ReadCentralConfigState(&path), c.state) << c.what;
    EXPECT_EQ(U(path), c.path) << c.what;
  }
}

TEST_F(Workflow, CentralPathLeadsUntilAnApplicationStoresLater) {
  const std::string pa = WorkflowFile("a.csf"), pb = WorkflowFile("b.csf"), pc = WorkflowFile("c.csf");
  Script({Rec("A", 0, pa, kT0 + 1), Rec("B", 0, pb, kT0 + 2), Rec("C", 1, pc, kT0 + 3)});
  ZOLApplication* a = App("A");
  ZOLApplication* b = App("B");
  for (ZOLApplication* app : {a, b, App("Newcomer")}) {
    const ZOLColorWorkflow w = app->ReadColorWorkflow();
    EXPECT_EQ(U(w.path), pc) << app->Name();
    EXPECT_EQ(w.state1 + w.state2 + w.changed, 0u) << app->Name();
  }
  // A stores a workflow of its own, later than the central one.
  gNow = kT0 + 10;
  a->WriteColorWorkflow(P(pa), 0, 0);
  EXPECT_EQ(U(a->ReadColorWorkflow().path), pa);
  const ZOLColorWorkflow forB = b->ReadColorWorkflow();
  EXPECT_EQ(U(forB.path), pc);
  EXPECT_EQ(forB.changed, 0u);
  ZOLFilePath central;
  EXPECT_EQ(b->ReadCentralConfigState(&central), 0u);

  // The central application moves on: everyone is told, and told it changed.
  gNow = kT0 + 20;
  App("C", 1)->WriteColorWorkflow(P(pb), 0, 0);
  tree.SetModified(kConfig, kT0 + 20);
  for (ZOLApplication* app : {a, b}) {
    const ZOLColorWorkflow w = app->ReadColorWorkflow();
    EXPECT_EQ(U(w.path), pb) << app->Name();
    EXPECT_EQ(w.changed, 1u) << app->Name();
  }
}

TEST_F(Workflow, OwnRecordAgainstTheCentralOneWhenStatesDiffer) {
  const std::string pa = WorkflowFile("a.csf"), pb = WorkflowFile("b.csf"), pc = WorkflowFile("c.csf");
  // Central state 0: B left the central workflow after A and C stored.
  Script({Rec("A", 0, pa, kT0 + 1), Rec("C", 1, pc, kT0 + 2), Rec("B", 0, pb, kT0 + 3),
          Rec("W", 0, "/not/there.csf", kT0 + 4, 7, 8)});
  struct Case {
    const char* app;
    std::string path;
    uint32_t state1, state2;
  } cases[] = {{"A", pc, 0, 0}, {"B", pb, 0, 0}, {"Newcomer", pc, 0, 0}, {"W", "/not/there.csf", 7, 8}};
  for (const Case& c : cases) {
    const ZOLColorWorkflow w = App(c.app)->ReadColorWorkflow();
    EXPECT_EQ(U(w.path), c.path) << c.app;
    EXPECT_EQ(w.state1, c.state1) << c.app;
    EXPECT_EQ(w.state2, c.state2) << c.app;
  }
  // No record of its own and no central one; a record whose workflow file is gone.
  Script({Rec("A", 0, pa, kT0 + 1), Rec("B", 0, "/gone.csf", kT0 + 2)});
  EXPECT_EQ(CodeOf([&] { App("Newcomer")->ReadColorWorkflow(); }), kErrFnf);
  EXPECT_EQ(CodeOf([&] { App("B")->ReadColorWorkflow(); }), kErrFnf);
  EXPECT_EQ(U(App("A")->ReadColorWorkflow().path), pa);
}

TEST_F(Workflow, TouchingTheWorkflowFileReportsChangedOnce) {
  const std::string pa = WorkflowFile("a.csf");
  ZOLApplication* a = App("A");
  a->WriteColorWorkflow(P(pa), 0, 0);
  for (int i = 0; i < 2; ++i) {
    const ZOLColorWorkflow w = a->ReadColorWorkflow();
    EXPECT_EQ(U(w.path), pa);
    EXPECT_EQ(w.changed, 0u) << "read " << i;
  }
  tree.SetModified("wf/a.csf", kT0 - 500);
  EXPECT_EQ(a->ReadColorWorkflow().changed, 1u);
  EXPECT_EQ(a->ReadColorWorkflow().changed, 0u);
  // With state words no workflow file is consulted.
  ZOLApplication* w = App("Words");
  w->WriteColorWorkflow(P("/not/there.csf"), 5, 6);
  const ZOLColorWorkflow answer = w->ReadColorWorkflow();
  EXPECT_EQ(answer.state1, 5u);
  EXPECT_EQ(answer.state2, 6u);
  EXPECT_EQ(answer.changed, 0u);
}

TEST_F(Workflow, RecordOfADeletedModuleIsDroppedAtTheNextStore) {
  tree.WriteText("other-module", "engine");
  WorkflowRecord kept = Rec("Kept", 0, "/k.csf", kT0 + 1);
  WorkflowRecord gone = Rec("Gone", 0, "/g.csf", kT0 + 2);
  gone.module = tree.Native("other-module");
  Script({kept, gone});
  ZOLApplication* z = App("Z");
  EXPECT_EQ(z->CountApplications(), 2u);
  std::filesystem::remove(tree.Native("other-module"));
  EXPECT_EQ(z->CountApplications(), 1u);
  ZOLApplicationList list;
  z->ListApplications(&list);
  ASSERT_EQ(list.count, 1u);
  EXPECT_STREQ(list.entries[0].name, "Kept");
  // The record stays in the file until a store drops it; the others pass through unchanged.
  EXPECT_EQ(ConfigBytes(), FileBytes({kept, gone}));
  gNow = kT0 + 5;
  z->WriteColorWorkflow(P("/z.csf"), 0, 0);
  const std::string module = UTF16ToUTF8(EngineModulePath().Text());
  EXPECT_EQ(ConfigBytes(), RecordBytes(kept) + RecordBytes({"Z", 0, 0, 0, module, "/z.csf", FT(kT0 + 5)}));
}

TEST_F(Workflow, ListIsNewestFirstWithTheCentralPathFromWhereItIsMet) {
  WorkflowRecord noModule = Rec("E", 0, "/e.csf", kT0 + 50);
  noModule.module = tree.Native("missing-module");
  Script({Rec("A", 0, "/a.csf", kT0 + 10), Rec("B", 0, "/b.csf", kT0 + 30, 1, 0),
          Rec("C", 1, "/c.csf", kT0 + 20), Rec("D", 0, "/d.csf", kT0 + 40), noModule,
          Rec("F", 0, "/f.csf", kT0 + 30)});
  ZOLApplication* asker = App("Asker");
  ZOLApplicationList list;
  std::memset(&list, 0x5A, sizeof list);
  asker->ListApplications(&list);
  const std::pair<const char*, const char*> expected[] = {
      {"D", "/d.csf"}, {"B", ""}, {"F", "/f.csf"}, {"C", "/c.csf"}, {"A", "/c.csf"}};
  ASSERT_EQ(list.count, 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_STREQ(list.entries[i].name, expected[i].first) << i;
    EXPECT_STREQ(list.entries[i].workflowPath, expected[i].second) << i;
  }
  const auto* raw = reinterpret_cast<const uint8_t*>(&list.entries[5]);
  for (size_t i = 0; i < sizeof(ZOLApplicationEntry) * 11; ++i) ASSERT_EQ(raw[i], 0) << i;
  EXPECT_EQ(asker->CountApplications(), 4u);

  // Sixteen at most: the newest.
  std::vector<WorkflowRecord> many;
  for (int i = 0; i < 20; ++i) many.push_back(Rec(("app" + std::to_string(i)).c_str(), 0, "/p", kT0 + i));
  Script(many);
  asker->ListApplications(&list);
  ASSERT_EQ(list.count, 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(std::string(list.entries[i].name), "app" + std::to_string(19 - i));
}

TEST_F(Workflow, RefusedStoresLeaveTheFileAsItWas) {
  Script({Rec("A", 0, "/a.csf", kT0 + 1)});
  const std::string before = ConfigBytes();
  const std::u16string euros(21846, u'\u20AC');  // 65,538 bytes of UTF-8
  struct Case {
    const char* what;
    uint32_t kind;
    ZOLFilePath path;
    uint32_t state1, state2;
  } cases[] = {
      {"central application with a state word", 1, P("/c.csf"), 0, 2},
      {"path over 65,535 bytes", 0, P(std::string(65536, 'p')), 0, 0},
      {"path over 65,535 bytes in UTF-8, not in units", 0, ZOLFilePath(euros), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeOf([&] { App("A", c.kind)->WriteColorWorkflow(c.path, c.state1, c.state2); }),
              kErrParm)
        << c.what;
    EXPECT_EQ(ConfigBytes(), before) << c.what;
  }
  // The longest path a record holds is stored and read back whole.
  const std::string longest = "/" + std::string(65534, 'q');
  ZOLApplication* a = App("A");
  a->WriteColorWorkflow(P(longest), 1, 0);
  tree.SetModified(kConfig, kT0 - 1);
  EXPECT_EQ(U(App("A")->ReadColorWorkflow().path), longest);
}

TEST_F(Workflow, MissingFileAnswersNotFound) {
  ZOLApplication* a = App("A");
  ZOLFilePath path;
  ZOLApplicationList list;
  EXPECT_EQ(CodeOf([&] { a->CountApplications(); }), kErrFnf);
  EXPECT_EQ(CodeOf([&] { a->ListApplications(&list); }), kErrFnf);
  EXPECT_EQ(CodeOf([&] { a->ReadCentralConfigState(&path); }), kErrFnf);
  EXPECT_EQ(CodeOf([&] { a->ReadColorWorkflow(); }), kErrFnf);
}

}  // namespace
