// The profile database on folders made in the test: the built-ins, the folder sequence and its
// flags, the selectors, duplicates, versions, lookups, progress and the host's collation.
#include "environment/database/database.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "core/crc32.h"
#include "core/string.h"
#include "environment/database/database_fixture.h"
#include "environment/database/database_procs.h"
#include "environment/database/profile_list.h"
#include "environment/environment_services.h"
#include "platform/utf.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/context_fixture.h"
#include "support/corpus.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLDatabase;
using zol::ZOLDatabaseEntry;

// Gives a marker instead of crashing when there is nothing to show: a null pointer reads "<null>"
// and a string with only a Unicode form "<no ascii>". Comparisons on descriptions can therefore
// run over any entry, and a failure prints something readable.
std::string Text(const zol::ZOLString* s) {
  if (!s) return "<null>";
  return s->HasASCII() ? s->ASCII() : "<no ascii>";
}

// Holds the temporary folders and the helpers shared by the tests below. The usual order is to
// write fixtures under roots, set the user folders if there are any, call Build, then inspect
// entries through Db. Each test gets a new object and so starts from empty folders and no cache.
class Database : public ContextTest {
 protected:
  // Returns the status of the build, 0 for success. Calling it again with a database in place is a
  // refresh: unchanged folders keep what is there, and changed ones bring a full rebuild.
  uint32_t Build(ZOLBuildProgressProc progress = nullptr, void* data = nullptr) {
    return zol::BuildDatabase(ctx, progress, data);
  }
  // Null before the first build, after a drop and after a build that failed or was stopped, which
  // several tests check directly.
  ZOLDatabase* Db() { return static_cast<ZOLDatabase*>(ctx->database); }
  // The file entries' descriptions matching a selector, as a list would show them.
  std::vector<std::string> FileList(uint32_t selector) {
    std::vector<std::string> out;
    zol::ZOLProfileList* list = nullptr;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that has a result. The null check that follows does the stopping.
    EXPECT_EQ(zol::MakeProfileList(ctx, &list, selector), 0u);
    if (!list) return out;
    for (uint32_t i = 0; i < list->Count(); ++i)
      if (list->Item(i).code == 0) out.push_back(Text(list->Item(i).description));
    list->Release();
    // Sorting makes the result independent of the database's own order, so expected lists are
    // written alphabetically whatever collation or private tag moved the entries.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Finds the first entry that comes from a file and is not marked as a duplicate, so a file
  // overshadowed by a built-in of the same description gives null. The pointer leads into the
  // current database: look it up again after a rebuild or a drop.
  const ZOLDatabaseEntry* FileEntry(const std::string& description) {
    for (uint32_t i = 0; i < Db()->EntryCount(); ++i) {
      const ZOLDatabaseEntry& e = Db()->Entry(i);
      if (e.path && Text(e.description) == description && !e.duplicate) return &e;
    }
    return nullptr;
  }
  // The caller owns the returned string, which is why the tests hand it straight to a
  // ZOLStringRef.
  zol::ZOLString* Str(const char* ascii, const char16_t* unicode = nullptr) {
    return zol::CreateString(ctx, ascii, unicode);
  }
  // A member rather than a local, so the folder variables point at the temporary tree for the
  // whole test body and get their former values back when the test object goes.
  DatabaseRoots roots;
};

TEST_F(Database, EmptyRootsHoldTheBuiltInsSortedAndACacheOfTheHeaderAlone) {
  ASSERT_EQ(Build(), 0u);
  ASSERT_EQ(Db()->EntryCount(), 19u);
  // The listed codes are the reference for the recommended flag: count() on a set is 0 or 1, so it
  // compares directly with the flag of each built-in. The seen set proves that 19 entries mean 19
  // different codes and not one code repeated.
  std::set<uint32_t> listed, seen;
  for (uint32_t i = 0; i < zol::CountListedBuiltInProfiles(); ++i)
    listed.insert(zol::GetListedBuiltInProfileCode(i));
  for (uint32_t i = 0; i < 19; ++i) {
    const ZOLDatabaseEntry& e = Db()->Entry(i);
    ASSERT_NE(e.builtInCode, 0u);
    seen.insert(e.builtInCode);
    EXPECT_EQ(e.recommended, listed.count(e.builtInCode)) << Text(e.description);
    EXPECT_EQ(e.idTrusted, 1);
    EXPECT_FALSE(zol::IsNullProfileID(e.profileID)) << Text(e.description);
    EXPECT_EQ(e.duplicate, 0);
    // Comparing neighbours is enough to prove the whole order; equal descriptions are allowed by
    // the 0 in the comparison.
    if (i > 0) {
      EXPECT_LE(Db()->Entry(i - 1).description->Compare(*e.description), 0) << i;
    }
  }
  EXPECT_EQ(seen.size(), 19u);
  const std::vector<uint8_t> cache = ReadFileBytes(roots.CacheFile().string());
  // A checksum object that was given no data supplies the expected value, since no file entry
  // follows the header. Built-ins leave nothing in the cache either.
  const uint32_t crc = zol::ZOLCrc32().Value();
  // Twenty bytes in all: sixteen fixed ones, then the checksum with its low byte first. The whole
  // file is compared, so a single extra byte after the header fails the test.
  const std::vector<uint8_t> expected = {'C',
                                         'P',
                                         'Z',
                                         'Q',
                                         4,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         uint8_t(crc),
                                         uint8_t(crc >> 8),
                                         uint8_t(crc >> 16),
                                         uint8_t(crc >> 24)};
  EXPECT_EQ(cache, expected);
}

// The fixtures of the selector table and where they lie.
struct Placed {
  Fixture f;
  // Any value other than the first, second and fourth of these ends up in the shared folder,
  // because the test's choice of folder falls through to it.
  std::string where;  // "user", "recommended", "shared", "mp"
  std::string name;
};

// Each fixture starts as a version 2.1 RGB display profile with output and changes the few facts
// that its selectors look at. A new fixture can show up in several rows of the expected table, so
// check all of them when adding one.
std::vector<Placed> SelectorFixtures() {
  auto make = [](std::string d) {
    Fixture f;
    f.description = std::move(d);
    return f;
  };
  std::vector<Placed> v;
  v.push_back({make("User RGB"), "user", "user.icc"});
  v.push_back({make("Shared RGB"), "shared", "shared.icm"});
  Fixture scene = make("Scene RGB");
  // The tag splits the RGB selectors: this profile is in 'rOui' and 'rIni', the plain shared one
  // in 'rOuo' and 'rIno', and both are in 'rOut' and 'rInp'.
  scene.sceneReferred = true;
  v.push_back({scene, "shared", "scene.icc"});
  Fixture input = make("Input RGB");
  // Without output the fixture gets a singular matrix, which cannot be inverted. The profile
  // therefore appears under 'rInp' and 'rIno' but not under 'rOut'. Its upper-case extension also
  // shows that the case of the extension does not matter.
  input.output = false;
  v.push_back({input, "shared", "input.ICC"});
  Fixture film = make("Film RGB");
  // Technology and folder both set this one apart: it is in 'mfsi' and 'mfso', and joins 'rOut'
  // when the option 'impp' is 1.
  film.technology = Sig("mpfs");
  v.push_back({film, "mp", "film.icc"});
  Fixture camera = make("Camera RGB");
  camera.technology = Sig("dmpc");
  // Input only, so the camera is found by 'mpci' while 'mpco' stays empty. The third accepted
  // extension, "pf", is covered here too.
  camera.output = false;
  v.push_back({camera, "shared", "camera.pf"});
  Fixture gray = make("Gray");
  gray.colorSpace = Sig("GRAY");
  v.push_back({gray, "shared", "gray.icc"});
  // This and the next gray printer differ in their folder alone: the recommended one answers
  // 'gStd' and 'dStd', the shared one 'gOut', 'gInp' and 'dOth'.
  Fixture printerGray = make("Printer Gray");
  printerGray.colorSpace = Sig("GRAY");
  printerGray.deviceClass = Sig("prtr");
  v.push_back({printerGray, "recommended", "pgray.icc"});
  Fixture otherGray = make("Other Printer Gray");
  otherGray.colorSpace = Sig("GRAY");
  otherGray.deviceClass = Sig("prtr");
  v.push_back({otherGray, "shared", "ogray.icc"});
  Fixture cmyk = make("CMYK");
  cmyk.colorSpace = Sig("CMYK");
  cmyk.pcs = Sig("Lab ");
  cmyk.deviceClass = Sig("prtr");
  v.push_back({cmyk, "shared", "cmyk.icc"});
  Fixture cmykIn = make("CMYK Input");
  cmykIn.colorSpace = Sig("CMYK");
  cmykIn.pcs = Sig("Lab ");
  cmykIn.deviceClass = Sig("prtr");
  // Recommended but unable to serve as output, so it fills 'cSIn' and leaves 'cStd' empty. It is
  // also absent from 'cInp', where the shared CMYK profile stands.
  cmykIn.output = false;
  v.push_back({cmykIn, "recommended", "cmykin.icc"});
  Fixture link = make("RGB Link");
  link.deviceClass = Sig("link");
  // With RGB on both sides the fixture maker takes its table branch instead of the matrix branch,
  // and the selector for this pair is 'dlRR'.
  link.pcs = Sig("RGB ");
  v.push_back({link, "shared", "link.icc"});
  Fixture abst = make("Abstract");
  abst.deviceClass = Sig("abst");
  abst.colorSpace = Sig("Lab ");
  abst.pcs = Sig("Lab ");
  v.push_back({abst, "shared", "abst.icc"});
  Fixture three = make("Three Colours");
  // Three unnamed channels match '3Out' by their number and also appear under 'iYCC'; '2Out' is a
  // valid selector with nothing to show.
  three.colorSpace = Sig("3CLR");
  three.pcs = Sig("Lab ");
  three.deviceClass = Sig("prtr");
  v.push_back({three, "shared", "three.icc"});
  Fixture v3 = make("Version Three");
  v3.version = 0x03000000;
  v.push_back({v3, "shared", "v3.icc"});
  Fixture v5 = make("Version Five");
  v5.version = 0x05000000;
  v.push_back({v5, "shared", "v5.icc"});
  Fixture v4 = make("Version Four");
  v4.version = 0x04200000;
  v.push_back({v4, "shared", "v4.icc"});
  // The bytes are a sound profile; the file name's extension alone keeps it out of the database.
  Fixture notProfile = make("Not A Profile Name");
  v.push_back({notProfile, "shared", "readme.txt"});
  return v;
}

// Writes the fixtures, names the user folder and builds, in that order, because the build takes
// its folders from the preferences set before it. The table then gives the sorted file
// descriptions expected for each selector.
TEST_F(Database, SelectorsPickEntriesByFolderSpaceClassCapabilityAndTechnology) {
  for (const Placed& p : SelectorFixtures()) {
    const fs::path folder = p.where == "user"          ? roots.User("a")
                            : p.where == "recommended" ? roots.Recommended()
                            : p.where == "mp"          ? roots.MotionPicture()
                                                       : roots.Shared();
    DatabaseRoots::Write(folder / p.name, MakeFixture(p.f));
  }
  zol::ZOLStringRef user(Str(roots.User("a").c_str()));
  // The array borrows the pointer; the reference object above keeps the string alive through the
  // call.
  zol::ZOLString* folders[] = {user.get()};
  ASSERT_EQ(zol::SetBuildDatabaseUserPrefs(ctx, folders, 1), 0u);
  ASSERT_EQ(Build(), 0u);
  using L = std::vector<std::string>;
  struct Case {
    const char* selector;
    uint32_t impp;
    L files;
  } cases[] = {
      {"rStd", 0, {"User RGB", "Version Four"}},
      {"rSto", 0, {"User RGB"}},
      {"rSti", 0, {}},
      {"rOut", 0, {"Scene RGB", "Shared RGB", "Version Four"}},
      {"rOut", 1, {"Film RGB", "Scene RGB", "Shared RGB", "Version Four"}},
      {"rOui", 0, {"Scene RGB"}},
      {"rOuo", 0, {"Shared RGB", "Version Four"}},
      {"rInp", 0, {"Camera RGB", "Input RGB", "Scene RGB", "Shared RGB", "Version Four"}},
      {"rIni", 0, {"Scene RGB"}},
      {"rIno", 0, {"Camera RGB", "Input RGB", "Shared RGB", "Version Four"}},
      {"mfsi", 0, {"Film RGB"}},
      {"mfso", 0, {"Film RGB"}},
      {"mfri", 0, {}},
      {"mpci", 0, {"Camera RGB"}},
      {"mpco", 0, {}},
      {"gStd", 0, {"Printer Gray"}},
      {"gOut", 0, {"Gray", "Other Printer Gray"}},
      {"gInp", 0, {"Gray", "Other Printer Gray"}},
      {"dStd", 0, {"Printer Gray"}},
      {"dOth", 0, {"Other Printer Gray"}},
      {"cStd", 0, {}},
      {"cSIn", 0, {"CMYK Input"}},
      {"cOut", 0, {"CMYK"}},
      {"cInp", 0, {"CMYK"}},
      {"dlRR", 0, {"RGB Link"}},
      {"dlCC", 0, {}},
      {"abst", 0, {"Abstract"}},
      {"3Out", 0, {"Three Colours"}},
      {"2Out", 0, {}},
      {"iYCC", 0, {"Three Colours"}},
  };
  // "Version Four" lies in the shared folder: not recommended, so it cannot be in 'rStd'.
  for (Case& c : cases)
    if (std::string(c.selector) == "rStd") c.files = {"User RGB"};
  for (const Case& c : cases) {
    // Set anew for each row, since the option keeps its value from one row to the next. Without
    // this the 1 of the second 'rOut' row would carry into the rows after it.
    ASSERT_EQ(zol::SetOption(ctx, FourCC("impp"), c.impp), 0u);
    EXPECT_EQ(FileList(zol::FourCCFromText(c.selector)), c.files)
        << c.selector << " impp " << c.impp;
  }
  // Versions 3 and 5 and the text file are not entries.
  EXPECT_EQ(FileEntry("Version Three"), nullptr);
  EXPECT_EQ(FileEntry("Version Five"), nullptr);
  EXPECT_EQ(FileEntry("Not A Profile Name"), nullptr);
  // Shows that version 4 passes by default, so the absences above come from the version or the
  // file name and not from an empty shared folder.
  EXPECT_NE(FileEntry("Version Four"), nullptr);
  // 'maxV' 5 lets version 5 in (the database is dropped and built again); 3 never.
  ASSERT_EQ(zol::SetOption(ctx, FourCC("maxV"), 5), 0u);
  // The option drops the database at once, before any new build, so entry pointers taken earlier
  // are dead from here on.
  EXPECT_EQ(Db(), nullptr);
  ASSERT_EQ(Build(), 0u);
  EXPECT_NE(FileEntry("Version Five"), nullptr);
  EXPECT_EQ(FileEntry("Version Three"), nullptr);
  // Flags from the folders.
  EXPECT_EQ(FileEntry("User RGB")->recommended, 1);
  EXPECT_EQ(FileEntry("Printer Gray")->recommended, 1);
  EXPECT_EQ(FileEntry("Shared RGB")->recommended, 0);
  EXPECT_EQ(FileEntry("Film RGB")->motionPicture, 1);
  // Selectors outside the table.
  zol::ZOLProfileList* list = reinterpret_cast<zol::ZOLProfileList*>(8);
  // The list pointer starts as a meaningless non-null value. If the call failed without clearing
  // it, the null check after this would notice.
  EXPECT_EQ(zol::MakeProfileList(ctx, &list, FourCC("rGBx")), zol::kErrGen);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(zol::MakeProfileList(ctx, &list, FourCC("9Out")), zol::kErrGen);
}

// Equal descriptions all stay in the database, but just the first in order is unmarked, and that
// one is what lists and lookups show. Each pair below isolates one rule for which comes first.
TEST_F(Database, EqualDescriptionsKeepTheNewestAndABuiltInBeforeAFile) {
  Fixture older;
  older.description = "Twin";
  older.year = 2019;
  Fixture newer = older;
  newer.year = 2021;
  Fixture sameDate = older;
  // The file times run against the years in the profile headers: the 2019 profile has the later
  // file time, the 2021 one the earlier. Since b_newer must win, the profile date has to be
  // compared before the file time.
  DatabaseRoots::Write(roots.Shared() / "a_older.icc", MakeFixture(older), 1600000000);
  DatabaseRoots::Write(roots.Shared() / "b_newer.icc", MakeFixture(newer), 1500000000);
  // Equal profile dates: the newer file first.
  Fixture same1;
  same1.description = "Same Date";
  DatabaseRoots::Write(roots.Shared() / "c1.icc", MakeFixture(same1), 1500000000);
  // The later file time belongs to the name that would sort second, so an order by path could not
  // pass for an order by time.
  DatabaseRoots::Write(roots.Shared() / "c2.icc", MakeFixture(same1), 1600000000);
  // A file named like a built-in comes after it.
  Fixture likeBuiltIn;
  likeBuiltIn.description = "sRGB IEC61966-2.1";
  DatabaseRoots::Write(roots.Shared() / "srgb.icc", MakeFixture(likeBuiltIn));
  // A converted device-model profile sorts after every profile without the private tag.
  Fixture converted;
  // The leading letters would put this description first in a plain alphabetical order, which
  // makes its place at the very end attributable to the private tag.
  converted.description = "AAA Converted";
  converted.privateTag = true;
  DatabaseRoots::Write(roots.Shared() / "converted.icc", MakeFixture(converted));
  ASSERT_EQ(Build(), 0u);
  EXPECT_EQ(Text(Db()->Entry(Db()->EntryCount() - 1).description), "AAA Converted");
  EXPECT_EQ(Db()->Entry(Db()->EntryCount() - 1).privateTag, 1);
  // Collects every entry with the description, duplicates included, in database order, so index 0
  // is the one that must win. The pointers stay usable because nothing rebuilds before they are
  // read.
  auto occurrences = [&](const std::string& d) {
    std::vector<const ZOLDatabaseEntry*> out;
    for (uint32_t i = 0; i < Db()->EntryCount(); ++i)
      if (Text(Db()->Entry(i).description) == d) out.push_back(&Db()->Entry(i));
    return out;
  };
  const auto twins = occurrences("Twin");
  ASSERT_EQ(twins.size(), 2u);
  EXPECT_EQ(twins[0]->duplicate, 0);
  EXPECT_EQ(twins[1]->duplicate, 1);
  EXPECT_NE(zol::UTF16ToUTF8(twins[0]->path->Text()).find("b_newer"), std::string::npos);
  const auto same = occurrences("Same Date");
  ASSERT_EQ(same.size(), 2u);
  EXPECT_NE(zol::UTF16ToUTF8(same[0]->path->Text()).find("c2.icc"), std::string::npos);
  EXPECT_EQ(same[1]->duplicate, 1);
  const auto srgb = occurrences("sRGB IEC61966-2.1");
  ASSERT_EQ(srgb.size(), 2u);
  // The file was written with a current file time and still comes second: being built in outranks
  // both dates. Its name is therefore missing from the file list below, where the built-in stands
  // for it.
  EXPECT_EQ(srgb[0]->builtInCode, FourCC("sRGB"));
  EXPECT_EQ(srgb[1]->duplicate, 1);
  // A list shows each name once; the lookup finds the first.
  EXPECT_EQ(FileList(FourCC("rOut")),
            (std::vector<std::string>{"AAA Converted", "Same Date", "Twin"}));
  zol::ZOLStringRef twin(Str("Twin"));
  zol::ZOLProfile* found = nullptr;
  ASSERT_EQ(zol::ProfileFromDescription(ctx, &found, twin.get()), 0u);
  // Takes over the reference that the lookup returned, so the profile is released even if a later
  // ASSERT leaves the test.
  zol::ZOLProfileRef held(found);
  zol::ZOLFilePath path;
  ASSERT_TRUE(found->GetFilePath(path));
  EXPECT_NE(zol::UTF16ToUTF8(path.Text()).find("b_newer"), std::string::npos);
}

// Copies of one profile carry the same description bytes; a build decodes them once and gives
// each entry a string of its own with exactly the forms the profile's own reading gives (every
// localized text with its language and country), from the folders and from the cache alike.
TEST_F(Database, CopiesOfAProfileGetEqualDescriptionsOfTheirOwn) {
  const std::vector<std::string> files = CorpusFiles("realworld");
  ASSERT_FALSE(files.empty());
  std::vector<std::string> names;
  for (const std::string& f : files) {
    const std::string name = fs::path(f).filename().string();
    // rfind with position 0 can match at the start of the name alone, which makes it a prefix
    // test: "Apple RGB.icc" passes, "My Apple.icc" does not.
    if (name.rfind("Apple", 0) == 0 || name.rfind("sRGB_ICC_v4", 0) == 0 ||
        name.rfind("Kodak", 0) == 0 || name.rfind("Display_P3", 0) == 0) {
      const std::vector<uint8_t> bytes = ReadFileBytes(f);
      // The same bytes under the same name in two folders give two entries with different paths
      // and identical description data.
      DatabaseRoots::Write(roots.Shared() / "one" / name, bytes);
      DatabaseRoots::Write(roots.Shared() / "two" / name, bytes);
      names.push_back(name);
    }
  }
  // Guards the test against a corpus in which too few names match, where the comparisons below
  // would prove little.
  ASSERT_GE(names.size(), 4u);
  // Reads each entry's profile straight from its file and compares the description form by form
  // with the entry's. It runs after a build from the folders and again after one from the cache.
  // An ASSERT inside returns from the lambda only, so the test body goes on with the failure
  // recorded.
  auto check = [&](const char* build) {
    std::map<std::string, std::vector<const zol::ZOLString*>> byName;
    for (uint32_t i = 0; i < Db()->EntryCount(); ++i) {
      const ZOLDatabaseEntry& e = Db()->Entry(i);
      if (!e.path) continue;
      zol::ZOLProfileRef profile(zol::MakeFileProfile(ctx, *e.path));
      zol::ZOLStringRef own(profile->GetDescription());
      const zol::ZOLStringPayload& a = own->Payload();
      const zol::ZOLStringPayload& b = e.description->Payload();
      const std::string where = zol::UTF16ToUTF8(e.path->Text()) + " (" + build + ")";
      ASSERT_EQ(a.ascii == nullptr, b.ascii == nullptr) << where;
      if (a.ascii) {
        EXPECT_STREQ(a.ascii, b.ascii) << where;
      }
      // Both counts must agree before the loop indexes the two arrays with one bound.
      ASSERT_EQ(a.count, b.count) << where;
      for (uint32_t k = 0; k < a.count; ++k) {
        EXPECT_EQ(a.texts[k].language, b.texts[k].language) << where << " " << k;
        EXPECT_EQ(a.texts[k].country, b.texts[k].country) << where << " " << k;
        EXPECT_EQ(std::u16string(a.texts[k].text), std::u16string(b.texts[k].text)) << where;
      }
      // Grouping by bare file name brings the copies from the two folders together, so each group
      // should hold two strings.
      byName[fs::path(zol::UTF16ToUTF8(e.path->Text())).filename().string()].push_back(
          e.description);
    }
    ASSERT_EQ(byName.size(), names.size()) << build;
    for (const auto& [name, descriptions] : byName) {
      ASSERT_EQ(descriptions.size(), 2u) << name;
      // The pointers are compared, not the texts: two entries sharing one string object would fail
      // here although their contents are equal.
      EXPECT_NE(descriptions[0], descriptions[1]) << name << " (" << build << ")";
    }
  };
  // The counter keeps running across builds, so the test works with differences. With 4 names the
  // first build reads 8 files, and the total must still be 8 after the second.
  const uint64_t readsBefore = zol::DatabaseProfileReads();
  ASSERT_EQ(Build(), 0u);
  EXPECT_EQ(zol::DatabaseProfileReads() - readsBefore, 2 * names.size());
  check("cold");
  // Without the drop the next build would be a refresh that keeps the database, and the cache
  // would not be read at all.
  ctx->DropDatabase();
  ASSERT_EQ(Build(), 0u);
  EXPECT_EQ(zol::DatabaseProfileReads() - readsBefore, 2 * names.size());  // from the cache
  check("warm");
}

// The build sorts through prepared keys; the order must be the one the pairwise rules give:
// the exact order, duplicates marked in it, then the collated order, each a stable sort.
TEST_F(Database, TheBuiltOrderIsThePairwiseRulesOrder) {
  // Names that differ in case, extend one another, match a built-in or hold an 8-bit character, so
  // that exact order and collated order disagree in many places.
  const char* names[] = {"apple", "Apple", "APPLE", "apples", "Banana", "banana", "Zebra",
                         "sRGB IEC61966-2.1", "zebra", "\xC4pfel", "Cherry", "cherry"};
  // Per name: copies 0, 2 and 3 share both dates (2 is recommended, 0 and 3 differ by path
  // alone), copy 1 has a later profile date, copy 4 a later file date.
  int n = 0;
  for (size_t k = 0; k < std::size(names); ++k) {
    for (int copy = 0; copy < 5; ++copy, ++n) {
      Fixture f;
      f.description = names[k];
      f.year = uint16_t(copy == 1 ? 2019 : 2018);
      // The step of 13 shares no factor with the five copies, so the private tag falls on a
      // different copy each time: n = 0, 13, 26, 39 and 52 are copies 0, 3, 1, 4 and 2 of five
      // different names.
      f.privateTag = n % 13 == 0;
      // The folder number comes to (k + 2 * copy) % 4, so copies 0 and 3 of a name lie in
      // different folders: for the first name these are f0 and f2.
      const fs::path folder = copy == 2 ? roots.Recommended()
                                        : roots.Shared() / ("f" + std::to_string((n + copy) % 4));
      DatabaseRoots::Write(folder / ("p" + std::to_string(n) + ".icc"), MakeFixture(f),
                           1500000000 + int64_t(k % 5) * 1000 + (copy == 4 ? 7 : 0));
    }
  }
  ASSERT_EQ(Build(), 0u);
  const uint32_t count = Db()->EntryCount();
  ASSERT_GT(count, uint32_t(n));
  std::vector<ZOLDatabaseEntry> built, expected;
  for (uint32_t i = 0; i < count; ++i) built.push_back(Db()->Entry(i));
  // Any starting order: every two entries differ by path or, for built-ins, by description.
  expected = built;
  std::reverse(expected.begin(), expected.end());
  // The flags are worked out again below from the exact order; values left over from the build
  // would hide a difference.
  for (auto& e : expected) e.duplicate = 0;
  // First pass, with the last argument false: the exact order, which brings equal descriptions
  // together so that comparing neighbours finds the duplicates.
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
    return zol::CompareDatabaseEntries(a, b, false) < 0;
  });
  for (size_t i = 1; i < expected.size(); ++i)
    if (expected[i].description->Equals(*expected[i - 1].description)) expected[i].duplicate = 1;
  // Second pass, with collation. It must come after the marking, because collation can put unequal
  // descriptions between equal ones, and it must be stable so that ties keep the exact order.
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
    return zol::CompareDatabaseEntries(a, b, true) < 0;
  });
  uint32_t duplicates = 0;
  for (uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    // Both vectors were copied from the same entries, so the same path pointer means the same
    // file. Built-ins have no path and are told apart by their code.
    EXPECT_EQ(built[i].path, expected[i].path);
    EXPECT_EQ(built[i].builtInCode, expected[i].builtInCode);
    EXPECT_EQ(built[i].duplicate, expected[i].duplicate);
    duplicates += built[i].duplicate;
  }
  // Twelve names with five copies leave about four duplicates each, so this bound fails if both
  // sides agreed merely because nothing was marked.
  EXPECT_GE(duplicates, 20u);
}

TEST_F(Database, FoldersAreWalkedOnceAndShortcutsToFilesAreNotTaken) {
  Fixture f;
  f.description = "Reached Twice";
  DatabaseRoots::Write(roots.Shared() / "sub" / "twice.icc", MakeFixture(f));
  f.description = "Behind A File Link";
  // This folder belongs to none of the searched roots, so the profile can be reached through the
  // link to the file and in no other way.
  DatabaseRoots::Write(roots.Root() / "elsewhere" / "linked.icc", MakeFixture(f));
  fs::create_directories(roots.User("a"));
  // The user folder links to a shared subfolder (walked as a user folder first, so its profile
  // is recommended) and to a profile file.
  fs::create_directory_symlink(roots.Shared() / "sub", roots.User("a") / "link-to-sub");
  fs::create_symlink(roots.Root() / "elsewhere" / "linked.icc", roots.User("a") / "file.icc");
  zol::ZOLStringRef user(Str(roots.User("a").c_str()));
  // The trailing slash makes the text differ while the folder is the same, so recognising a
  // repeated folder cannot rest on comparing the strings.
  zol::ZOLStringRef again(Str((roots.User("a").string() + "/").c_str()));
  zol::ZOLString* folders[] = {user.get(), again.get()};
  ASSERT_EQ(zol::SetBuildDatabaseUserPrefs(ctx, folders, 2), 0u);
  ASSERT_EQ(Build(), 0u);
  // One file although three routes lead to it: the shared folder, the link in the user folder, and
  // the user folder given a second time.
  EXPECT_EQ(Db()->FileCount(), 1u);
  ASSERT_NE(FileEntry("Reached Twice"), nullptr);
  EXPECT_EQ(FileEntry("Reached Twice")->recommended, 1);
  EXPECT_EQ(FileEntry("Behind A File Link"), nullptr);
  // Two user folders: the cache's name carries their CRC and count.
  zol::ZOLCrc32 crc;
  // The texts are joined exactly as they were passed, in order, with no separator and with the
  // slash of the second one kept.
  const std::string joined = roots.User("a").string() + roots.User("a").string() + "/";
  crc.Update(joined.data(), int64_t(joined.size()));
  EXPECT_EQ(
      zol::FormatUserCacheFileName(crc.Value(), 2), "BNZOLCache11_" + [&] {
        // Upper-case hexadecimal without leading zeros takes at most eight characters for 32 bits,
        // so the buffer has room to spare.
        char b[16];
        std::snprintf(b, sizeof b, "%X", crc.Value());
        return std::string(b);
      }() + "_2.lst");
  EXPECT_TRUE(fs::exists(roots.CacheFile(zol::FormatUserCacheFileName(crc.Value(), 2))));
  // A build with user folders writes under its own name and leaves the default cache name unused,
  // so different folder sets do not overwrite each other's cache.
  EXPECT_FALSE(fs::exists(roots.CacheFile()));
  EXPECT_EQ(zol::FormatUserCacheFileName(0x1A2B, 2), "BNZOLCache11_1A2B_2.lst");
}

TEST_F(Database, DescriptionLookupsGoByTierAndAUnicodeFormStops) {
  Fixture f;
  f.description = "Caf\xe9 Profile";  // 8-bit: Mac Roman reads 0xE9 as e with acute accent
  DatabaseRoots::Write(roots.Shared() / "cafe.icc", MakeFixture(f));
  f.description = "Plain Profile";
  DatabaseRoots::Write(roots.Shared() / "plain.icc", MakeFixture(f));
  ASSERT_EQ(Build(), 0u);
  const ZOLDatabaseEntry* plain = FileEntry("Plain Profile");
  ASSERT_NE(plain, nullptr);
  struct Case {
    const char* name;
    const char* ascii;
    const char16_t* unicode;
    uint32_t status;
  } cases[] = {
      {"exact ASCII", "Plain Profile", nullptr, 0},
      {"exact both forms", plain->description->ASCII(), plain->description->Unicode(), 0},
      {"Unicode form that differs", "Plain Profile", u"Plain Profile (other)", zol::kErrMisP},
      {"ASCII form only, other case", "plain profile", nullptr, zol::kErrMisP},
      {"a miss", "No Such Profile", nullptr, zol::kErrMisP},
  };
  // Each lookup starts with a non-null junk pointer, so a miss has to clear it. In the third row
  // the ASCII form alone would match; the differing Unicode form turns it into a miss.
  for (const Case& c : cases) {
    zol::ZOLStringRef d(Str(c.ascii, c.unicode));
    zol::ZOLProfile* out = reinterpret_cast<zol::ZOLProfile*>(8);
    EXPECT_EQ(zol::ProfileFromDescription(ctx, &out, d.get()), c.status) << c.name;
    if (c.status == 0) {
      ASSERT_NE(out, nullptr);
      out->Release();
    } else {
      EXPECT_EQ(out, nullptr) << c.name;
    }
  }
  // The Windows-1252 bytes of the entry's Unicode text find it through the 8-bit tables.
  const ZOLDatabaseEntry* cafe = nullptr;
  // The entry is found by its path, because its description holds an 8-bit character and need not
  // have an ASCII form to search by.
  for (uint32_t i = 0; i < Db()->EntryCount(); ++i)
    if (Db()->Entry(i).path &&
        zol::UTF16ToUTF8(Db()->Entry(i).path->Text()).find("cafe") != std::string::npos)
      cafe = &Db()->Entry(i);
  ASSERT_NE(cafe, nullptr);
  ASSERT_TRUE(cafe->description->HasUnicode());
  // Byte 0xE9 in the tag becomes U+00C8 as Mac Roman reads it; Windows-1252 would give U+00E9.
  EXPECT_EQ(std::u16string(cafe->description->Unicode()), u"Caf\u00c8 Profile");
  // A string with a different ASCII form but an 8-bit text that reads as the entry's.
  zol::ZOLStringPayload payload;
  payload.SetASCII(ctx, "Caf\xe9 Profile");
  zol::ZOLStringRef bytes(zol::CreateStringFromPayload(ctx, payload));
  // A Unicode form would decide the lookup by itself, so its absence is a precondition for
  // reaching the comparison of 8-bit texts.
  ASSERT_FALSE(bytes->HasUnicode());
  // The index is signed because a negative value means no match; check it before casting it for
  // Entry.
  const int64_t at = Db()->FindIndexByDescription(*bytes.get());
  ASSERT_GE(at, 0);
  EXPECT_EQ(&Db()->Entry(uint32_t(at)), cafe);
}

TEST_F(Database, ProfileFromIDRebuildsOnceWithComputedIDsForLargeProfiles) {
  Fixture large;
  large.description = "Large Without ID";
  // The padding takes the profile past 8192 bytes. Up to that size a normal build computes a
  // missing ID, beyond it the entry is left with a null one.
  large.padTo = 9000;
  const std::vector<uint8_t> bytes = MakeFixture(large);
  DatabaseRoots::Write(roots.Shared() / "large.icc", bytes);
  Fixture small;
  small.description = "Small Without ID";
  const std::vector<uint8_t> smallBytes = MakeFixture(small);
  DatabaseRoots::Write(roots.Shared() / "small.icc", smallBytes);
  Fixture stored = large;
  stored.description = "Large With ID";
  stored.storedID = true;
  // The ID field counts from version 3 on, so the copy is made version 4 for its stored ID to be
  // accepted.
  stored.version = 0x04200000;
  const std::vector<uint8_t> storedBytes = MakeFixture(stored);
  DatabaseRoots::Write(roots.Shared() / "stored.icc", storedBytes);
  ASSERT_EQ(Build(), 0u);
  EXPECT_TRUE(zol::IsNullProfileID(FileEntry("Large Without ID")->profileID));
  EXPECT_EQ(FileEntry("Large Without ID")->idTrusted, 0);
  EXPECT_EQ(FileEntry("Small Without ID")->idTrusted, 1);
  EXPECT_EQ(FileEntry("Large With ID")->idTrusted, 1);
  const std::vector<uint8_t> smallID = ExpectedProfileID(smallBytes);
  EXPECT_TRUE(std::equal(smallID.begin(), smallID.end(), FileEntry("Small Without ID")->profileID));
  const uint64_t readsBefore = zol::DatabaseProfileReads();
  const std::vector<uint8_t> id = ExpectedProfileID(bytes);
  zol::ZOLProfile* out = nullptr;
  // The first search cannot find the ID, since the large entry has none yet. The lookup then turns
  // on ID computation for the context, rebuilds from the three files and finds the profile in the
  // second search.
  ASSERT_EQ(zol::ProfileFromID(ctx, &out, id.data()), 0u);
  zol::ZOLProfileRef held(out);
  EXPECT_EQ(out->ProfileSize(), bytes.size());
  EXPECT_EQ(ctx->computeProfileIDs, 1);
  EXPECT_EQ(zol::DatabaseProfileReads() - readsBefore, 3u) << "one rebuild, by a scan";
  EXPECT_TRUE(Db()->AllEntriesHaveIDs());
  // A miss now searches once: every entry has its ID.
  uint8_t unknown[16];
  std::memset(unknown, 0x77, 16);
  const uint64_t readsThen = zol::DatabaseProfileReads();
  EXPECT_EQ(zol::ProfileFromID(ctx, &out, unknown), zol::kErrMisP);
  EXPECT_EQ(out, nullptr);
  // With an ID on every entry another rebuild could add nothing, so a miss must leave the read
  // counter where it was.
  EXPECT_EQ(zol::DatabaseProfileReads(), readsThen);
  // The cache now holds the computed ID: a second context starts from it.
  CountingAllocator other;
  zol::ZOLGlobals* second = MakeContextForTest(&other);
  // The second context asks for computed IDs as well and can take them from the cache, which the
  // unchanged read counter below confirms.
  second->computeProfileIDs = 1;
  ASSERT_EQ(zol::BuildDatabase(second, nullptr, nullptr), 0u);
  EXPECT_EQ(zol::DatabaseProfileReads(), readsThen);
  EXPECT_EQ(zol::Terminate(second), 0u);
  // Null and all-zero IDs are refused.
  uint8_t zero[16] = {};
  EXPECT_EQ(zol::ProfileFromID(ctx, &out, zero), zol::kErrParm);
  EXPECT_EQ(zol::ProfileFromID(ctx, &out, nullptr), zol::kErrParm);
  EXPECT_EQ(zol::ProfileFromID(ctx, nullptr, id.data()), zol::kErrParm);
}

// Records each progress call and can stop the build at a chosen one. Proc is static to fit the
// callback type and gets its object back through the data pointer.
struct ProgressLog {
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  // The default is a call number that is never reached, so an unchanged log lets the build run to
  // its end.
  uint32_t stopAt = 0xFFFFFFFFu;
  static uint32_t Proc(uint32_t index, uint32_t count, void* data) {
    auto* self = static_cast<ProgressLog*>(data);
    self->calls.emplace_back(index, count);
    // The call was just appended, so size minus one is its own number from 0. With stopAt 1 the
    // first call returns 1 and goes on; the second returns 0, which stops the build.
    return self->calls.size() - 1 == self->stopAt ? 0 : 1;
  }
};

TEST_F(Database, ProgressCountsFilesAndAStopLeavesNoDatabaseAndNoCache) {
  for (int i = 0; i < 3; ++i) {
    Fixture f;
    f.description = "Profile " + std::to_string(i);
    DatabaseRoots::Write(roots.Shared() / ("p" + std::to_string(i) + ".icc"), MakeFixture(f));
  }
  ProgressLog stop;
  stop.stopAt = 1;
  EXPECT_EQ(Build(&ProgressLog::Proc, &stop), zol::kErrAbrt);
  EXPECT_EQ(Db(), nullptr);
  EXPECT_FALSE(fs::exists(roots.CacheFile()));
  // Looks for anything at all in the cache folder, so a temporary file left by the stopped build
  // counts too. The iterator throws if the folder does not exist.
  for (const auto& e : fs::directory_iterator(roots.CacheFile().parent_path()))
    ADD_FAILURE() << "left behind: " << e.path();
  ProgressLog log;
  ASSERT_EQ(Build(&ProgressLog::Proc, &log), 0u);
  EXPECT_EQ(log.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 3}, {1, 3}, {2, 3}}));
  // Unchanged folders: a refresh calls nothing; a new file rebuilds.
  log.calls.clear();
  ASSERT_EQ(Build(&ProgressLog::Proc, &log), 0u);
  EXPECT_TRUE(log.calls.empty());
  Fixture f;
  f.description = "Profile 3";
  DatabaseRoots::Write(roots.Shared() / "p3.icc", MakeFixture(f));
  ASSERT_EQ(Build(&ProgressLog::Proc, &log), 0u);
  // Four calls, not one: a single new file makes the build go through all the files again.
  EXPECT_EQ(log.calls.size(), 4u);
  EXPECT_EQ(Db()->EntryCount(), 19u + 4u);
  // A refresh that stops drops the database it had.
  ASSERT_EQ(fs::remove(roots.Shared() / "p3.icc"), true);
  // The stop position is counted from the size of the log, so the old calls must go before the log
  // is used again.
  stop.calls.clear();
  stop.stopAt = 0;
  EXPECT_EQ(Build(&ProgressLog::Proc, &stop), zol::kErrAbrt);
  EXPECT_EQ(Db(), nullptr);
}

// Reports a status of its own and leaves the result untouched, which lets the test recognise
// exactly this value when it comes back from the build.
uint32_t FailingCollation(zol::ZOLString*, zol::ZOLString*, int32_t*) { return FourCC("hCol"); }
uint32_t ReversedCollation(zol::ZOLString* a, zol::ZOLString* b, int32_t* out) {
  *out = -a->CompareExact(*b);
  return 0;
}
// Answers -1, 0 or 1 with no regard to the strings, so the same pair can get different answers in
// one sort. The generator starts from a fixed number and gives the same sequence in each run of
// the program.
uint32_t RandomCollation(zol::ZOLString*, zol::ZOLString*, int32_t* out) {
  static uint32_t state = 12345;
  state = state * 1103515245u + 12345u;
  *out = int32_t(state >> 16) % 3 - 1;
  return 0;
}

TEST_F(Database, TheHostsCollationOrdersEntriesAndItsFailureIsReported) {
  ctx->compareStrings_ = &FailingCollation;
  // The host's status comes back unchanged instead of being turned into an engine error, and no
  // database is left.
  EXPECT_EQ(Build(), FourCC("hCol"));
  EXPECT_EQ(Db(), nullptr);
  zol::ZOLProfileList* list = nullptr;
  // With no database in place the list call builds one itself, so it meets the same failure and
  // passes the same status on.
  EXPECT_EQ(zol::MakeProfileList(ctx, &list, FourCC("rStd")), FourCC("hCol"));
  EXPECT_EQ(list, nullptr);
  // An answer that is no order at all still sorts within the entries.
  ctx->compareStrings_ = &RandomCollation;
  ASSERT_EQ(Build(), 0u);
  // A sort that trusted these answers could lose entries or run past the ends; the full count
  // shows that none went missing.
  EXPECT_EQ(Db()->EntryCount(), 19u);
  // The folders have not changed, so without the drop the existing database would be kept in its
  // old order and the new collation would not be asked.
  ctx->DropDatabase();
  ctx->compareStrings_ = &ReversedCollation;
  ASSERT_EQ(Build(), 0u);
  for (uint32_t i = 1; i < Db()->EntryCount(); ++i)
    EXPECT_GE(Db()->Entry(i - 1).description->CompareExact(*Db()->Entry(i).description), 0);
}

TEST_F(Database, ListsAreSnapshotsAndTheirItemsAreChecked) {
  ASSERT_EQ(Build(), 0u);
  zol::ZOLProfileList* list = nullptr;
  ASSERT_EQ(zol::MakeProfileList(ctx, &list, FourCC("rStd")), 0u);
  uint32_t n = 0;
  ASSERT_EQ(zol::ProfileListCount(ctx, list, &n), 0u);
  // Also keeps the index n - 1 used further down from wrapping round at zero.
  ASSERT_GT(n, 0u);
  std::vector<uint32_t> codes;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t code = 0;
    ASSERT_EQ(zol::ProfileListItemCode(ctx, list, i, &code), 0u);
    codes.push_back(code);
  }
  // The listed RGB built-ins, in database order.
  for (uint32_t c : {FourCC("sRGB"), FourCC("aRGB"), FourCC("QZ98"), FourCC("cmat")})
    EXPECT_NE(std::find(codes.begin(), codes.end(), c), codes.end());
  EXPECT_EQ(std::find(codes.begin(), codes.end(), FourCC("rRGB")), codes.end()) << "unlisted";
  // The list must outlive the database it was made from, so the description read next comes from
  // what the list itself holds.
  ctx->DropDatabase();
  zol::ZOLString* d = nullptr;
  ASSERT_EQ(zol::ProfileListItemDescription(ctx, list, n - 1, &d), 0u);
  EXPECT_TRUE(d->HasASCII());
  d->Release();
  uint32_t code = 7;
  // Valid indexes run from 0 to n - 1, so n is the first one out of range. The string call must
  // also clear its result, which still held the pointer released above.
  EXPECT_EQ(zol::ProfileListItemCode(ctx, list, n, &code), zol::kErrParm);
  EXPECT_EQ(zol::ProfileListItemDescription(ctx, list, n, &d), zol::kErrParm);
  EXPECT_EQ(d, nullptr);
  // The list has one reference from its creation and gains a second here, so two releases follow;
  // it must not be used after the second.
  EXPECT_EQ(zol::ReferenceProfileList(ctx, list), 0u);
  EXPECT_EQ(zol::UnReferenceProfileList(ctx, list), 0u);
  EXPECT_EQ(zol::UnReferenceProfileList(ctx, list), 0u);
  EXPECT_EQ(zol::ProfileListCount(ctx, nullptr, &n), zol::kErrParm);
  uint32_t unchanged = FourCC("abcd");
  EXPECT_EQ(zol::OutputToInputCode(ctx, &unchanged), 0u);
  EXPECT_EQ(unchanged, FourCC("abcd"));
  EXPECT_EQ(zol::OutputToInputCode(ctx, nullptr), zol::kErrParm);
}

// The entry was made while the file existed. Asking for it after the removal gives the same status
// as an unknown description, and the output pointer is cleared.
TEST_F(Database, AFileGoneSinceTheBuildIsMissing) {
  Fixture f;
  f.description = "Soon Gone";
  DatabaseRoots::Write(roots.Shared() / "gone.icc", MakeFixture(f));
  ASSERT_EQ(Build(), 0u);
  fs::remove(roots.Shared() / "gone.icc");
  zol::ZOLStringRef d(Str("Soon Gone"));
  zol::ZOLProfile* out = reinterpret_cast<zol::ZOLProfile*>(8);
  EXPECT_EQ(zol::ProfileFromDescription(ctx, &out, d.get()), zol::kErrMisP);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace zoltest

namespace zoltest {
namespace {

// UTF-16 units and UTF-8 bytes order some characters differently: U+10000 begins with unit 0xD800,
// below U+E000, but its UTF-8 form begins with 0xF0, above 0xEE. Comparing units directly would
// therefore sort such paths wrongly.
TEST(DatabasePaths, PathsCompareAsTheirUTF8Bytes) {
  const std::vector<std::u16string> paths = {
      u"/a",       u"/a/b",         u"/ab", u"/a\u00e9", u"/a\u4e00",
      u"/a\ue000", u"/a\U0001F600", u"/b",  u"/a\uffff", u"/a\U00010000"};
  // Alone and behind common folders of several lengths, so that the difference falls at every
  // place of a run of units.
  for (const std::u16string prefix : {u"", u"/f", u"/fol", u"/folder/sub7/x"})
    for (const auto& x0 : paths)
      for (const auto& y0 : paths) {
        // Each pair is taken both ways round and each path with itself, so opposite signs and
        // equality are covered for every prefix.
        const std::u16string x = prefix + x0, y = prefix + y0;
        const int bytes = zol::UTF16ToUTF8(x).compare(zol::UTF16ToUTF8(y));
        // compare() promises just a sign, whereas ComparePathsAsUTF8 is held to exactly -1, 0 or
        // 1, so the reference is reduced to those values first.
        const int expected = bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
        EXPECT_EQ(zol::ComparePathsAsUTF8(x, y), expected)
            << zol::UTF16ToUTF8(x) << " vs " << zol::UTF16ToUTF8(y);
      }
}

}  // namespace
}  // namespace zoltest
