// The profile database's procedures through the stand-in host: built-in lists and lookups on
// empty roots, sharing of large buffer profiles, printer lists through the colour service and
// graphics library stand-ins, and zolhost's profiles command.
#include <cstring>

#include "environment/database/database_fixture.h"
#include "support/engine_fixture.h"
#include "support/zolhost_run.h"
#include "zol/zol_database.h"
#include "zol/zol_profile.h"
#include "zol/zol_strings.h"

namespace zoltest {
namespace {

using zol::FourCC;

class DatabaseProcs : public EngineBoundaryTest {
 protected:
  void SetUp() override {
    EngineBoundaryTest::SetUp();
    roots = std::make_unique<DatabaseRoots>();
  }
  // The base class tears down first, so the roots still exist while it does.
  void TearDown() override {
    EngineBoundaryTest::TearDown();
    roots.reset();
  }
  // Call after Start, and inside ASSERT_NO_FATAL_FAILURE: a failed ASSERT here returns from this
  // helper alone, and the test body would go on with null pointers.
  void Bind() {
    build = Proc2<ZOL_BuildDatabaseProc2>("BuildDatabase");
    makeList = Proc2<ZOL_MakeProfileListProc2>("MakeProfileList");
    count = Proc2<ZOL_ProfileListCountProc2>("ProfileListCount");
    code = Proc2<ZOL_ProfileListItemCodeProc2>("ProfileListItemCode");
    description = Proc2<ZOL_ProfileListItemDescriptionProc2>("ProfileListItemDescription");
    unrefList = Proc2<ZOL_UnReferenceProfileListProc2>("UnReferenceProfileList");
    fromDescription = Proc2<ZOL_ProfileFromDescriptionProc2>("ProfileFromDescription");
    fromCode = Proc2<ZOL_ProfileFromCodeProc2>("ProfileFromCode");
    printerList = Proc1<ZOL_MakePrinterProfileListProc>("MakePrinterProfileList");
    makeString = Proc1<ZOL_MakeStringUTF8Proc>("MakeStringUTF8");
    utf8 = Proc1<ZOL_StringUTF8Proc>("StringUTF8");
    unrefString = Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString");
    unrefProfile = Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile");
    ASSERT_TRUE(build && makeList && count && code && description && unrefList && fromDescription &&
                fromCode && printerList && makeString && utf8 && unrefString && unrefProfile);
  }
  // Uses up the caller's reference: the string must not be touched afterwards. The zeroed buffer
  // yields an empty text if the call writes nothing.
  std::string TextOf(zol::ZOLString* s) {
    char text[512] = {};
    uint32_t needed = 0;
    EXPECT_EQ(utf8(s, text, &needed, sizeof text), 0u);
    unrefString(s);
    return text;
  }
  // The caller owns the result and releases it with unrefString, since a procedure that takes the
  // string as an argument does not use up this reference.
  zol::ZOLString* Str(const std::string& text) {
    zol::ZOLString* s = nullptr;
    EXPECT_EQ(makeString(&s, text.c_str()), 0u);
    return s;
  }
  // code and description of each item, and the list released.
  std::vector<std::pair<uint32_t, std::string>> Items(zol::ZOLProfileList* list) {
    std::vector<std::pair<uint32_t, std::string>> out;
    uint32_t n = 0;
    EXPECT_EQ(count(list, &n), 0u);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t c = 0;
      zol::ZOLString* d = nullptr;
      EXPECT_EQ(code(list, i, &c), 0u);
      EXPECT_EQ(description(list, i, &d), 0u);
      // TextOf releases the description, so after the loop only the list itself is left to
      // release.
      out.emplace_back(c, TextOf(d));
    }
    EXPECT_EQ(unrefList(list), 0u);
    return out;
  }

  std::unique_ptr<DatabaseRoots> roots;
  ZOL_BuildDatabaseProc2 build = nullptr;
  ZOL_MakeProfileListProc2 makeList = nullptr;
  ZOL_ProfileListCountProc2 count = nullptr;
  ZOL_ProfileListItemCodeProc2 code = nullptr;
  ZOL_ProfileListItemDescriptionProc2 description = nullptr;
  ZOL_UnReferenceProfileListProc2 unrefList = nullptr;
  ZOL_ProfileFromDescriptionProc2 fromDescription = nullptr;
  ZOL_ProfileFromCodeProc2 fromCode = nullptr;
  ZOL_MakePrinterProfileListProc printerList = nullptr;
  ZOL_MakeStringUTF8Proc makeString = nullptr;
  ZOL_StringUTF8Proc utf8 = nullptr;
  ZOL_UnReferenceStringProc2 unrefString = nullptr;
  ZOL_UnReferenceProfileProc2 unrefProfile = nullptr;
};

TEST_F(DatabaseProcs, EmptyRootsAnswerTheBuiltInsAndCacheTheHeaderAlone) {
  ASSERT_NE(Start(), nullptr);
  ASSERT_NO_FATAL_FAILURE(Bind());
  EXPECT_EQ(build(nullptr, nullptr), 0u);
  // Records start at byte 20 of the cache file, so this size means that there are none: the
  // built-ins are answered without being stored.
  EXPECT_EQ(ReadFileBytes(roots->CacheFile().string()).size(), 20u);
  // Rows must match in order as well as in content. "e-sRGB" ahead of "ROMM-RGB" shows that the
  // order is not that of raw bytes, where 'R' (0x52) would come before 'e' (0x65).
  struct Case {
    const char* selector;
    std::vector<std::pair<uint32_t, std::string>> items;
  } cases[] = {
      {"rStd",
       {{FourCC("aRGB"), "Apple RGB"},
        {FourCC("cmat"), "ColorMatch RGB"},
        {FourCC("QZ98"), "Quenz RGB (1998)"},
        {FourCC("sRGB"), "sRGB IEC61966-2.1"}}},
      // The unlisted built-ins are never recommended.
      {"rOut", {{FourCC("esRG"), "e-sRGB"}, {FourCC("rRGB"), "ROMM-RGB"}}},
      {"cOut", {}},
  };
  // A selector without matches, such as "cOut" here, still succeeds and gives a list that can be
  // counted and must be released.
  for (const Case& c : cases) {
    zol::ZOLProfileList* list = nullptr;
    ASSERT_EQ(makeList(&list, zol::FourCCFromText(c.selector)), 0u) << c.selector;
    EXPECT_EQ(Items(list), c.items) << c.selector;
  }
  // The output starts as a junk pointer that is not null, so finding null afterwards proves that
  // the failing call cleared it. The junk value is never dereferenced.
  zol::ZOLProfileList* list = reinterpret_cast<zol::ZOLProfileList*>(8);
  EXPECT_EQ(makeList(&list, FourCC("what")), zol::kErrGen);
  EXPECT_EQ(list, nullptr);
  // Lookups: by description, with the built-in's code answered by ProfileFromCode.
  zol::ZOLString* name = Str("Apple RGB");
  zol::ZOLProfile* p = nullptr;
  EXPECT_EQ(fromDescription(&p, name), 0u);
  ASSERT_NE(p, nullptr);
  unrefProfile(p);
  unrefString(name);
  name = Str("Nothing Like It");
  p = reinterpret_cast<zol::ZOLProfile*>(8);
  EXPECT_EQ(fromDescription(&p, name), zol::kErrMisP);
  EXPECT_EQ(p, nullptr);
  unrefString(name);
  // A null name is a parameter error, distinct from the kErrMisP of a name that matches nothing.
  EXPECT_EQ(fromDescription(&p, nullptr), zol::kErrParm);
  for (const char* c : {"sysC", "sysR"}) {
    p = reinterpret_cast<zol::ZOLProfile*>(8);
    EXPECT_EQ(fromCode(&p, zol::FourCCFromText(c)), zol::kErrUPrC) << c;
  }
  auto outputToInput = Proc2<ZOL_OutputToInputCodeProc2>("OutputToInputCode");
  // The code is passed by address and converted in place; 'cOut' succeeds and comes back as it
  // was.
  uint32_t unchanged = FourCC("cOut");
  EXPECT_EQ(outputToInput(&unchanged), 0u);
  EXPECT_EQ(unchanged, FourCC("cOut"));
  auto fromID = Proc2<ZOL_ProfileFromIDProc2>("ProfileFromID");
  uint8_t id[16];
  std::memset(id, 0x42, sizeof id);
  EXPECT_EQ(fromID(&p, id), zol::kErrMisP);
  // The engine is stopped inside the test so that the check below can count what is still held; a
  // reference left unreleased above would show up there.
  lib.Terminate();
  ExpectNothingHeld("after the engine stopped");
}

// The same bytes are installed as a file and passed in as a buffer. A profile made from the buffer
// that can name the file must be the installed one.
TEST_F(DatabaseProcs, ALargeBufferProfileIsTheInstalledOne) {
  Fixture f;
  f.description = "Installed Large";
  f.padTo = 10000;
  const std::vector<uint8_t> bytes = MakeFixture(f);
  DatabaseRoots::Write(roots->Shared() / "large.icc", bytes);
  ASSERT_NE(Start(), nullptr);
  ASSERT_NO_FATAL_FAILURE(Bind());
  auto makeBuffer = Proc2<ZOL_MakeBufferProfileProc2>("MakeBufferProfile");
  auto fileName = Proc2<ZOL_ProfileFileNameProc2>("ProfileFileName");
  zol::ZOLProfile* p = nullptr;
  ASSERT_EQ(makeBuffer(&p, bytes.data(), uint32_t(bytes.size())), 0u);
  zol::ZOLString* path = nullptr;
  ASSERT_EQ(fileName(p, &path), 0u);
  // canonical resolves symbolic links, so the comparison also holds when the root is reached
  // through one.
  EXPECT_EQ(TextOf(path), fs::canonical(roots->Shared() / "large.icc").string());
  unrefProfile(p);
}

#ifdef ZOL_HAVE_STANDINS
class PrinterLists : public DatabaseProcs {
 protected:
  // One Fixture is reused with only its description changed, so the three profiles agree in class
  // and colour spaces. The A, B and C prefixes fix the order in which lists show them.
  void SetUp() override {
    DatabaseProcs::SetUp();
    // "MyCMYK.icm" comes first in database order and holds "CMYK.icm" in its name.
    Fixture f;
    f.colorSpace = Sig("CMYK");
    f.pcs = Sig("Lab ");
    f.deviceClass = Sig("prtr");
    f.description = "A My CMYK";
    DatabaseRoots::Write(roots->ColorDir() / "MyCMYK.icm", MakeFixture(f));
    f.description = "B Plain CMYK";
    DatabaseRoots::Write(roots->ColorDir() / "CMYK.icm", MakeFixture(f));
    f.description = "C Photo";
    DatabaseRoots::Write(roots->ColorDir() / "Photo.icc", MakeFixture(f));
    // Fields are separated by tabs. NotInstalled.icc is never written to the colour directory, so
    // Office has four rows but answers with three items; Garage has no default row.
    roots->WritePrinters(
        "# printer, profile, default\n"
        "Office\tCMYK.icm\tdefault\n"
        "Office\tPhoto.icc\n"
        "Office\tMyCMYK.icm\n"
        "Office\tNotInstalled.icc\n"
        "Home\tPhoto.icc\tdefault\n"
        "Garage\tMyCMYK.icm\n");
  }
  // defaultIndex counts into descriptions; 0xFFFFFFFF stands for no default.
  struct Answer {
    uint32_t status;
    uint32_t defaultIndex;
    std::vector<std::string> descriptions;
  };
  // The list is read and released, through Items, only on success; the name is released either
  // way.
  Answer Ask(const std::string& printer) {
    Answer a{0, 0, {}};
    zol::ZOLString* name = Str(printer);
    zol::ZOLProfileList* list = nullptr;
    a.status = printerList(&list, &a.defaultIndex, name);
    unrefString(name);
    if (a.status == 0)
      for (const auto& item : Items(list)) a.descriptions.push_back(item.second);
    return a;
  }
};

TEST_F(PrinterLists, ItemsByFileNameSortedWithTheDefault) {
  roots->External().InstallMscms("full");
  roots->External().InstallGdi();
  ASSERT_NE(Start(), nullptr);
  ASSERT_NO_FATAL_FAILURE(Bind());
  // Office's default is CMYK.icm, second by description, hence index 1. Matching on a part of the
  // name would stop at MyCMYK.icm and give 0. A printer that the table does not know is no error
  // but an empty list.
  struct Case {
    const char* printer;
    uint32_t defaultIndex;
    std::vector<std::string> descriptions;
  } cases[] = {
      {"Office", 1, {"A My CMYK", "B Plain CMYK", "C Photo"}},
      {"Home", 0, {"C Photo"}},
      {"Garage", 0xFFFFFFFFu, {"A My CMYK"}},
      {"Nobody", 0xFFFFFFFFu, {}},
  };
  for (const Case& c : cases) {
    const Answer a = Ask(c.printer);
    EXPECT_EQ(a.status, 0u) << c.printer;
    EXPECT_EQ(a.descriptions, c.descriptions) << c.printer;
    EXPECT_EQ(a.defaultIndex, c.defaultIndex) << c.printer;
  }
  zol::ZOLString* name = Str("Office");
  zol::ZOLProfileList* list = nullptr;
  uint32_t index = 0;
  // Each of the three pointers is required; one at a time is passed as null.
  EXPECT_EQ(printerList(nullptr, &index, name), zol::kErrParm);
  EXPECT_EQ(printerList(&list, nullptr, name), zol::kErrParm);
  EXPECT_EQ(printerList(&list, &index, nullptr), zol::kErrParm);
  unrefString(name);
  // zolhost prints the same list.
  const Outcome out = RunZolhost("profiles --printer Office");
  EXPECT_EQ(out.status, 0) << out.out;
  // The star marks the default item, index 1 as in the answer above.
  EXPECT_EQ(out.out,
            "profiles of printer \"Office\": 3\n"
            "  file  \"A My CMYK\"\n"
            "* file  \"B Plain CMYK\"\n"
            "  file  \"C Photo\"\n");
}

// The items still arrive with the colour service alone; only the default is lost, so that part of
// the answer depends on the graphics library.
TEST_F(PrinterLists, WithoutTheGraphicsLibraryThereIsNoDefault) {
  roots->External().InstallMscms("full");
  ASSERT_NE(Start(), nullptr);
  ASSERT_NO_FATAL_FAILURE(Bind());
  const Answer a = Ask("Office");
  EXPECT_EQ(a.status, 0u);
  EXPECT_EQ(a.descriptions.size(), 3u);
  EXPECT_EQ(a.defaultIndex, 0xFFFFFFFFu);
}

// A missing colour service is reported as success with an empty list, not as an error, even though
// the printer table and the profiles are in place.
TEST_F(PrinterLists, WithoutTheColourServiceTheListIsEmpty) {
  roots->External().InstallGdi();
  ASSERT_NE(Start(), nullptr);
  ASSERT_NO_FATAL_FAILURE(Bind());
  const Answer a = Ask("Office");
  EXPECT_EQ(a.status, 0u);
  EXPECT_TRUE(a.descriptions.empty());
  EXPECT_EQ(a.defaultIndex, 0xFFFFFFFFu);
  // Without the service the colour directory is not scanned either.
  zol::ZOLProfileList* list = nullptr;
  ASSERT_EQ(makeList(&list, FourCC("cOut")), 0u);
  EXPECT_TRUE(Items(list).empty());
}

TEST_F(PrinterLists, ZolhostPrintsASelectorsList) {
  roots->External().InstallMscms("full");
  const Outcome out = RunZolhost("profiles cOut");
  EXPECT_EQ(out.status, 0) << out.out;
  EXPECT_EQ(out.out,
            "profiles of 'cOut': 3\n"
            "  file  \"A My CMYK\"\n"
            "  file  \"B Plain CMYK\"\n"
            "  file  \"C Photo\"\n");
  // "nope" has the four characters of a selector and fails as an unknown list, with status 1.
  // "toolong" has seven and is refused as wrong usage, with status 2.
  const Outcome bad = RunZolhost("profiles nope");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("no profile list of 'nope': 'gen '"), std::string::npos) << bad.out;
  const Outcome usage = RunZolhost("profiles toolong");
  EXPECT_EQ(usage.status, 2);
}
#endif

}  // namespace
}  // namespace zoltest
