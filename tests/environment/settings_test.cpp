// Settings objects and files: files built by hand from the layout against what the writer
// makes and the loader reads, the persistence rules and the save order, and a table of
// malformed files, each refused with its code and without an allocation beyond the file's size.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/string.h"
#include "environment/settings.h"
#include "environment/settings_procs.h"
#include "platform/clock.h"
#include "platform/temp_tree.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/corpus.h"
#include "support/fixed_clock.h"
#include "support/settings_bytes.h"

using namespace zol;
using namespace zoltest;

namespace {

// The time the hooked clock gives, so a file saved in these tests carries this date and can be
// compared byte for byte.
const SettingsDate kFixedDate{2024, 2, 29, 14, 34, 56};

// The order is that of signed 32-bit numbers: the top bit makes this key negative, while a key
// starting with a printable ASCII character is positive. Compared as unsigned it would come last.
constexpr uint32_t kNegativeKey = 0xE0000001u;  // sorts before every printable key

// The string is sized from ProfileSize() before the read, so it holds the whole profile and two
// profiles can be compared with ==.
std::string ProfileBytes(ZOLProfile* p) {
  std::string bytes(p->ProfileSize(), '\0');
  p->Read(0, p->ProfileSize(), reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

// The buffer holds four characters and a closing 0. Code 0 is shown as a bare 0, so success cannot
// be mistaken for a quoted code in a failure message.
std::string CodeText(uint32_t code) {
  char t[5];
  FourCCToText(code, t);
  return code ? std::string("'") + t + "'" : std::string("0");
}

// A null string and a string without an ASCII form both give "(none)", so a failed lookup shows up
// as a mismatch and not as a crash.
std::string AsciiOf(ZOLString* s) { return s && s->ASCII() ? s->ASCII() : "(none)"; }

// Runs the settings classes directly on a test context, with a fixed clock and a temporary folder.
// Tests build file bytes by hand, load them or save next to them, and compare the two.
class Settings : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    const ZOLClockHook hook{FixedNow, FixedLocal};
    SetClockHook(&hook);
  }
  void TearDown() override {
    // The hook is global, so it is taken out here to keep the fixed time from reaching other
    // tests.
    SetClockHook(nullptr);
    ContextTest::TearDown();
  }

  ZOLRef<ZOLSettings> Make(uint32_t kind = FourCCFromText("QzCs")) {
    return ZOLRef<ZOLSettings>(ZOLSettings::Create(ctx, kind));
  }
  ZOLFilePath Write(const std::string& name, const std::string& bytes) {
    tree.WriteText(name, bytes);
    return tree.Path(name);
  }
  // The bytes always go to in.csf, replacing what an earlier call put there. The last file stays
  // in the folder and can be read again under that name. The result is 0 when the load raises no
  // error.
  uint32_t LoadCode(ZOLSettings* s, const std::string& bytes) {
    const ZOLFilePath path = Write("in.csf", bytes);
    return CodeOf([&] { s->Load(path); });
  }
  // A raw entry of any other type, as a file would give it.
  void SetRaw(ZOLSettings* s, uint32_t key, const char* type, const std::string& bytes) {
    // The entry keeps the address of this block in its 64-bit value, so the bytes are copied out
    // of the caller's string into memory of the context and are not freed here.
    void* block = ctx->AllocBuffer(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    s->SetEntry(ZOLSettingsEntry{key, Code4(type), uint64_t(uintptr_t(block)),
                                 uint32_t(bytes.size()), 1});
  }
  // A string with an ASCII form and two localized ones, English first and German second; tests
  // rely on that order when they look at texts[1]. Such a string is stored in a file as 'colm' and
  // not as 'stri'. The caller receives a reference.
  ZOLString* Colour() {
    ZOLStringBuilder b(ctx);
    b.Payload().SetASCII(ctx, "Colour");
    b.Payload().AddLocalized(ctx, u"Colour", PackCode('e', 'n'), PackCode('U', 'S'));
    b.Payload().AddLocalized(ctx, u"Farbe", PackCode('d', 'e'), PackCode('D', 'E'));
    return CreateStringFromPayload(ctx, b.Detach());
  }

  zol::testing::TempTree tree;
};

TEST_F(Settings, SavedFileMatchesTheLayoutByteForByteAndLoadsBack) {
  ZOLProfileRef srgb(MakeBuiltInProfile(ctx, FourCC("sRGB")));
  ASSERT_TRUE(srgb);
  ZOLStringRef name(CreateString(ctx, "My settings", nullptr));
  ZOLStringRef working(CreateString(ctx, "Working RGB", u"Working RGB \u00FC"));
  ZOLStringRef hidden(CreateString(ctx, "h", nullptr));
  ZOLStringRef colour(Colour());
  auto s = Make();
  // Set in an order unlike the save order.
  SetRaw(s.get(), Code4("blob"), "data", "abcde");
  s->SetProfile(FourCC("rgbP"), srgb.get());
  s->SetUnsigned32(FourCC("cnt "), 7);
  s->SetString(FourCC("wSpc"), working.get());
  s->SetUnsigned32(kNegativeKey, 9);
  s->SetString(FourCC("desc"), colour.get());
  s->SetString(FourCC(" hid"), hidden.get());
  s->SetString(FourCC("name"), name.get());

  // The save order goes by type first: strings, then numbers, then profiles, then the rest. Inside
  // a type the keys are sorted, except that name and desc lead the strings; by key alone ' hid'
  // would come before both, since a space sorts before letters.
  const std::string expected = SettingsFileT(
      "QzCs", kFixedDate,
      {StriTag("name", "My settings", nullptr),
       ColmTag("desc", "Colour",
               {{PackCode('e', 'n'), PackCode('U', 'S'), u"Colour"},
                {PackCode('d', 'e'), PackCode('D', 'E'), u"Farbe"}}),
       StriTag(" hid", "h", nullptr), StriTag("wSpc", "Working RGB", u"Working RGB \u00FC"),
       Ui32Tag("\xE0\x00\x00\x01", 9), Ui32Tag("cnt ", 7), ProfTag("rgbP", ProfileBytes(srgb.get())),
       RawTag(Code4("blob"), "data", "abcde")});
  s->Save(tree.Path("out.csf"));
  EXPECT_EQ(tree.ReadText("out.csf"), expected);
  // The object holds its entries in the save order now; nothing else is left in the folder.
  const uint32_t order[] = {FourCC("name"), FourCC("desc"), FourCC(" hid"), FourCC("wSpc"),
                            kNegativeKey,   FourCC("cnt "), FourCC("rgbP"), Code4("blob")};
  ASSERT_EQ(s->Count(), 8u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(s->EntryAt(i).key, order[i]) << i;
  EXPECT_EQ(tree.Listing(), std::vector<std::string>{"out.csf"});

  // The hand-made bytes load into the same values.
  auto back = Make();
  // The load reads the bytes built by hand and not the file just saved, so an error shared by
  // writer and reader cannot hide itself.
  back->Load(Write("hand.csf", expected));
  bool missing = false;
  ZOLStringRef n(back->GetString(FourCC("name"), &missing));
  EXPECT_EQ(AsciiOf(n.get()), "My settings");
  // The name was stored without UTF-16 units, and the load must not make up a Unicode form from
  // the ASCII one.
  EXPECT_FALSE(n->HasUnicode());
  ZOLStringRef d(back->GetString(FourCC("desc"), &missing));
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->Equals(*colour.get()));
  ASSERT_EQ(d->Payload().count, 2u);
  EXPECT_EQ(d->Payload().texts[1].language, PackCode('d', 'e'));
  EXPECT_EQ(d->Payload().texts[1].country, PackCode('D', 'E'));
  ZOLStringRef w(back->GetString(FourCC("wSpc"), &missing));
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->Equals(*working.get()));
  EXPECT_EQ(back->GetUnsigned32(FourCC("cnt "), &missing), 7u);
  EXPECT_EQ(back->GetUnsigned32(kNegativeKey, &missing), 9u);
  EXPECT_FALSE(missing);
  ZOLProfileRef p(back->GetProfile(FourCC("rgbP"), &missing));
  ASSERT_TRUE(p);
  EXPECT_EQ(ProfileBytes(p.get()), ProfileBytes(srgb.get()));
  ZOLSettingsEntry raw{};
  ASSERT_TRUE(back->FindEntry(Code4("blob"), &raw));
  EXPECT_EQ(raw.type, Code4("data"));
  // The size is that of the payload alone, 5 for "abcde", with neither the type field nor rounding
  // counted in.
  ASSERT_EQ(raw.size, 5u);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(uintptr_t(raw.value)), "abcde", 5), 0);
  // Keys that describe the file are not the object's own once loaded.
  for (uint32_t i = 0; i < back->Count(); ++i) {
    const uint32_t key = back->EntryAt(i).key;
    const bool describes = key == FourCC("name") || key == FourCC("desc") || key == FourCC(" hid");
    EXPECT_EQ(back->EntryAt(i).persistent, describes ? 0 : 1) << std::hex << key;
  }
}

// One number, every byte typed in from the layout.
TEST_F(Settings, OneNumberEntryIsTheFileOfTheLayout) {
  // The size 156 is made of 128 header bytes, 4 for the tag count, 12 for one table record and 12
  // for the tag itself.
  const uint8_t expected[] = {
      0x00, 0x00, 0x00, 0x9C, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00,  // size 156, 0, version 2.0
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                           // zero
      0x07, 0xE8, 0x00, 0x02, 0x00, 0x1D, 0x00, 0x0E, 0x00, 0x22, 0x00, 0x38,  // 2024-02-29 14:34:56
      'Q', 'z', 'C', 's'};
  std::string file(reinterpret_cast<const char*>(expected), sizeof expected);
  // The array above gives 40 bytes, and 88 zeros fill the header up to 128.
  file.append(88, '\0');
  // One tag with key 'cnt ' at offset 0x90, which is 144 = 128 + 4 + 12, and of size 12: four
  // bytes of type, four zeros and the value 7.
  const uint8_t table[] = {0, 0, 0, 1, 'c', 'n', 't', ' ', 0, 0, 0, 0x90, 0, 0, 0, 0x0C,
                           'u', 'i', '3', '2', 0, 0, 0, 0, 0, 0, 0, 7};
  file.append(reinterpret_cast<const char*>(table), sizeof table);
  auto s = Make();
  s->SetUnsigned32(FourCC("cnt "), 7);
  s->Save(tree.Path("one.csf"));
  EXPECT_EQ(tree.ReadText("one.csf"), file);
  // This compares the helper itself with the typed bytes. Other tests take their expected files
  // from SettingsFileT, so they depend on this check.
  EXPECT_EQ(SettingsFileT("QzCs", kFixedDate, {Ui32Tag("cnt ", 7)}), file);
}

TEST_F(Settings, CorpusProfileEntryLoadsFromAHandMadeFile) {
  std::string profile, path;
  for (const std::string& f : CorpusFiles("realworld")) {
    const std::vector<uint8_t> bytes = ReadFileBytes(f);
    // A profile whose header gives its whole size, so that the saved file repeats it exactly.
    if (bytes.size() >= 128 && bytes.size() < 65536 &&
        ((uint32_t(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]) == bytes.size()) {
      // The first profile that fits is enough. The condition reads the big-endian size in its
      // first four bytes and compares it with the length of the file.
      profile.assign(bytes.begin(), bytes.end());
      path = f;
      break;
    }
  }
  if (profile.empty()) GTEST_SKIP() << "corpus absent";
  // The number stands before the profile, as in the save order, and the date is the one of the
  // fixed clock. Without either, the file saved again below could not equal this one.
  const std::string file =
      SettingsFileT("QzPs", kFixedDate, {Ui32Tag("intt", 1), ProfTag("prfP", profile)});
  auto s = Make(FourCC("QzPs"));
  ASSERT_EQ(LoadCode(s.get(), file), 0u) << path;
  bool missing = false;
  ZOLProfileRef p(s->GetProfile(FourCC("prfP"), &missing));
  ASSERT_TRUE(p) << path;
  EXPECT_EQ(ProfileBytes(p.get()), profile);
  s->Save(tree.Path("again.psf"));
  EXPECT_EQ(tree.ReadText("again.psf"), file) << path;
}

TEST_F(Settings, PersistenceRulesDecideWhatIsSavedAgain) {
  ZOLStringRef text(CreateString(ctx, "text", nullptr));
  // This file has a zero date while the expected ones have the fixed date: a save writes the
  // present time and does not carry over the date that was loaded.
  const std::string onlyName = SettingsFileT("QzCs", {}, {StriTag("name", "Loaded", nullptr)});
  const std::string empty = SettingsFileT("QzCs", kFixedDate, {});

  // Loaded from the file: not written back.
  auto loaded = Make();
  ASSERT_EQ(LoadCode(loaded.get(), onlyName), 0u);
  loaded->Save(tree.Path("a.csf"));
  EXPECT_EQ(tree.ReadText("a.csf"), empty);

  // Set through the interface: written, also over a loaded value.
  loaded->SetString(FourCC("name"), text.get());
  loaded->Save(tree.Path("b.csf"));
  EXPECT_EQ(tree.ReadText("b.csf"), SettingsFileT("QzCs", kFixedDate, {StriTag("name", "text", nullptr)}));

  // The four keys dropped after a load are name, desc, wNam and one that begins with a space. The
  // other three show how exact the rule is: 'nam ' and 'Name' are different keys, and a space
  // inside 'k ey' does not count.
  struct Case {
    const char* key;
    bool savedAfterLoad;
  } cases[] = {{"name", false}, {"desc", false}, {"wNam", false}, {" key", false},
               {"nam ", true},  {"Name", true},  {"k ey", true}};
  for (const Case& c : cases) {
    auto set = Make();
    set->SetString(Code4(c.key), text.get());
    set->Save(tree.Path("set.csf"));
    const std::string saved = SettingsFileT("QzCs", kFixedDate, {StriTag(c.key, "text", nullptr)});
    // What was set through the interface is saved for any key in the table; the rule starts to
    // matter after the load that follows.
    EXPECT_EQ(tree.ReadText("set.csf"), saved) << c.key;
    auto again = Make();
    again->Load(tree.Path("set.csf"));
    again->Save(tree.Path("again.csf"));
    EXPECT_EQ(tree.ReadText("again.csf"), c.savedAfterLoad ? saved : empty) << c.key;
  }
}

TEST_F(Settings, SaveAndLoadGiveEqualValuesInTheSaveOrder) {
  ZOLStringRef unicodeOnly(CreateStringFromUnicode(ctx, u"\u65E5\u672C", nullptr));
  ZOLStringRef colour(Colour());
  auto s = Make(FourCC("QzPs"));
  // The numbers take both ends of the range, 0xFFFFFFFF here and 0 below, and the keys are set in
  // neither sorted nor type order.
  s->SetUnsigned32(FourCC("zzzz"), 0xFFFFFFFFu);
  s->SetString(FourCC("uni "), unicodeOnly.get());
  s->SetString(FourCC("loc "), colour.get());
  // A null string and a null profile are values of their own: the entry exists and is saved, and
  // it must come back as null and not as missing.
  s->SetString(FourCC("null"), nullptr);
  s->SetProfile(FourCC("none"), nullptr);
  s->SetUnsigned32(FourCC("aaaa"), 0);
  s->Save(tree.Path("r.psf"));
  auto back = Make(FourCC("QzPs"));
  back->Load(tree.Path("r.psf"));
  // Comparing by index works because Save() has also put the entries of s into the save order.
  ASSERT_EQ(back->Count(), s->Count());
  for (uint32_t i = 0; i < s->Count(); ++i) {
    const ZOLSettingsEntry& a = s->EntryAt(i);
    const ZOLSettingsEntry& b = back->EntryAt(i);
    EXPECT_EQ(a.key, b.key) << i;
    EXPECT_EQ(a.type, b.type) << i;
    // A string entry holds a pointer, which differs between the two objects, so the texts are
    // compared. Numbers and null values are compared directly. The localized string takes this
    // branch too, because 'colm' is a type of the file and not of the entry in memory.
    if (a.type == FourCC("stri") && a.value) {
      EXPECT_TRUE(reinterpret_cast<ZOLString*>(uintptr_t(a.value))
                      ->Equals(*reinterpret_cast<ZOLString*>(uintptr_t(b.value))))
          << i;
    } else {
      EXPECT_EQ(a.value, b.value) << i;
    }
  }
  bool missing = false;
  ZOLStringRef none(back->GetString(FourCC("null"), &missing));
  EXPECT_FALSE(missing);
  EXPECT_FALSE(none);
  ZOLProfileRef noProfile(back->GetProfile(FourCC("none"), &missing));
  EXPECT_FALSE(missing);
  EXPECT_FALSE(noProfile);
  // The kind is fixed: a proof setup does not load into colour settings.
  auto other = Make();
  EXPECT_EQ(CodeOf([&] { other->Load(tree.Path("r.psf")); }), kErrISet);
}

TEST_F(Settings, FlatFormatLoadsIntoColourSettingsOnly) {
  // Three entries of different types; the raw one has an odd length of 3, so the reader must step
  // by the stored length.
  const std::string flat = SettingsFileF({StriTag("name", "Flat", u"Flat"), Ui32Tag("cnt ", 3),
                                          RawTag(Code4("odd "), "blob", "xyz")});
  auto cs = Make();
  ASSERT_EQ(LoadCode(cs.get(), flat), 0u);
  bool missing = false;
  EXPECT_EQ(cs->GetUnsigned32(FourCC("cnt "), &missing), 3u);
  ZOLStringRef name(cs->GetString(FourCC("name"), &missing));
  EXPECT_EQ(AsciiOf(name.get()), "Flat");
  ZOLSettingsEntry raw{};
  ASSERT_TRUE(cs->FindEntry(FourCC("odd "), &raw));
  EXPECT_EQ(raw.size, 3u);
  auto ps = Make(FourCC("QzPs"));
  EXPECT_EQ(LoadCode(ps.get(), flat), kErrISet);
  // Its date is zero and its kind colour settings.
  ZOLDateTime date{1, 1, 1, 1, 1, 1};
  uint32_t kind = 0;
  // Reads in.csf, which the last LoadCode() left behind with the same flat bytes.
  ZOLStringRef read(ReadSettingsHeaderAndName(ctx, tree.Path("in.csf"), &date, &kind));
  EXPECT_EQ(AsciiOf(read.get()), "Flat");
  EXPECT_EQ(kind, FourCC("QzCs"));
  EXPECT_EQ(date.year + date.month + date.day + date.hour + date.minute + date.second, 0);
}

TEST_F(Settings, VersionsOtherThanTwoAreRefused) {
  // The upper 16 bits must be exactly 2 and the lower 16 are ignored: 0x0002FFFF loads, while
  // 0x00030000 does not. In 0x02000000 the 2 sits one byte too high, which makes the upper half
  // 0x0200.
  struct Case {
    uint32_t version;
    uint32_t code;
  } cases[] = {{0x00020000, 0}, {0x0002FFFF, 0}, {0x00030000, kErrVSet}, {0x00010000, kErrVSet},
               {0x02000000, kErrVSet}};
  for (const Case& c : cases) {
    auto s = Make();
    EXPECT_EQ(LoadCode(s.get(), SettingsFileT("QzCs", {}, {Ui32Tag("cnt ", 1)}, c.version)), c.code)
        << std::hex << c.version;
  }
}

TEST_F(Settings, FailedLoadKeepsTheEntriesSetBeforeIt) {
  std::string file = SettingsFileT("QzCs", {}, {Ui32Tag("aaaa", 1), Ui32Tag("bbbb", 2)});
  // The second tag's payload is cut to three bytes.
  PatchBE32(file, 132 + 12 + 8, 8 + 3);
  auto s = Make();
  s->SetUnsigned32(FourCC("keep"), 5);
  EXPECT_EQ(LoadCode(s.get(), file), kErrISet);
  bool missing = false;
  // A failed load is not rolled back: the first tag was already stored when the second was
  // refused, so it stays beside the older entry.
  EXPECT_EQ(s->GetUnsigned32(FourCC("aaaa"), &missing), 1u);
  EXPECT_EQ(s->GetUnsigned32(FourCC("keep"), &missing), 5u);
  s->GetUnsigned32(FourCC("bbbb"), &missing);
  EXPECT_TRUE(missing);
}

TEST_F(Settings, FailedSaveLeavesNothingBehind) {
  auto s = Make();
  s->SetUnsigned32(FourCC("cnt "), 1);
  // Save() does not create missing folders, and the empty listing shows that it left no temporary
  // higher up either.
  EXPECT_EQ(CodeOf([&] { s->Save(tree.Path("missing/folder/x.csf")); }), kErrIO);
  EXPECT_TRUE(tree.Listing().empty());
  // A folder in the target's place is not replaced.
  tree.MakeFolder("taken.csf");
  // Any error will do here; what counts is that the folder is still there and alone.
  EXPECT_NE(CodeOf([&] { s->Save(tree.Path("taken.csf")); }), 0u);
  EXPECT_EQ(tree.Listing(), std::vector<std::string>{"taken.csf"});
}

TEST_F(Settings, ProfilesComeFromEntriesByTypeAndCode) {
  ZOLProfileRef srgb(MakeBuiltInProfile(ctx, FourCC("sRGB")));
  auto s = Make();
  // A number entry is read as the code of a built-in profile. The four numbers cover the outcomes:
  // a known code gives a profile, 0 gives null without being missing, an unknown code raises
  // kErrUPrC, and 'wRGB' raises kErrParm.
  s->SetUnsigned32(FourCC("code"), FourCC("sRGB"));
  s->SetUnsigned32(FourCC("zero"), 0);
  s->SetUnsigned32(FourCC("bad "), FourCC("zzzz"));
  s->SetUnsigned32(FourCC("work"), FourCC("wRGB"));
  s->SetString(FourCC("nstr"), nullptr);
  SetRaw(s.get(), FourCC("raw "), "data", "x");
  bool missing = false;
  ZOLProfileRef byCode(s->GetProfile(FourCC("code"), &missing));
  ASSERT_TRUE(byCode);
  // The profile is made anew from its code, so it is compared by content and not by address.
  EXPECT_TRUE(byCode->Equals(srgb.get()));
  EXPECT_FALSE(s->GetProfile(FourCC("zero"), &missing));
  EXPECT_FALSE(missing);
  EXPECT_FALSE(s->GetProfile(FourCC("nstr"), &missing));
  EXPECT_FALSE(missing);
  EXPECT_EQ(CodeOf([&] { s->GetProfile(FourCC("bad "), &missing); }), kErrUPrC);
  EXPECT_EQ(CodeOf([&] { s->GetProfile(FourCC("work"), &missing); }), kErrParm);
  // A type that cannot give a profile is reported just like an absent key: null with missing set,
  // and no error raised.
  EXPECT_FALSE(s->GetProfile(FourCC("raw "), &missing));
  EXPECT_TRUE(missing);
  EXPECT_FALSE(s->GetProfile(FourCC("nkey"), &missing));
  EXPECT_TRUE(missing);
  // A 'stri' entry with a text is looked up by description in the profile database, which is
  // not built yet; that path is tested with the database. The type rules of the getters:
  EXPECT_FALSE(s->GetString(FourCC("code"), &missing));
  EXPECT_TRUE(missing);
  // A null string is found by GetProfile() and GetString(), but it is no number, so here the entry
  // counts as missing and the result is 0.
  EXPECT_EQ(s->GetUnsigned32(FourCC("nstr"), &missing), 0u);
  EXPECT_TRUE(missing);
}

// Each malformed file is refused with its code, and the load asks for no block larger than the
// file: a claimed length never decides an allocation.
TEST_F(Settings, MalformedFilesGiveTheirCodesWithoutLargeAllocations) {
  // The payload is passed on as raw bytes, so counts and texts in it can contradict each other,
  // which the usual tag builders would not produce.
  auto strTag = [](const std::string& payload) { return SettingsTag{Code4("name"), Code4("stri"), payload}; };
  auto colmTag = [](const std::string& payload) { return SettingsTag{Code4("desc"), Code4("colm"), payload}; };
  auto fileOf = [](const SettingsTag& t) { return SettingsFileT("QzCs", {}, {t}); };
  // Three units, 'a', 'b' and the closing 0. The 0 is added separately because a literal's own
  // terminator is not part of the string.
  const std::string units = UnitsBE(std::u16string(u"ab") + u'\0');
  // Builds one localized record: two bytes of language, two of country left at 0, a four-byte unit
  // count and the units. The count is given apart from the units so that it can be wrong.
  auto rec = [](uint16_t lang, uint32_t c, const std::string& u) {
    std::string r;
    PutBE(r, lang, 2);
    PutBE(r, 0, 2);
    return r + BE32(c) + u;
  };

  std::string tagInTable = SettingsFileT("QzCs", {}, {Ui32Tag("aaaa", 1), Ui32Tag("bbbb", 2)});
  // Offset 140 lies inside the table, which runs from 132 to 156 with two records.
  PatchBE32(tagInTable, 132 + 12 + 4, 140);
  std::string pastRealEnd = SettingsFileT("QzCs", {}, {Ui32Tag("aaaa", 1)});
  PatchBE32(pastRealEnd, 0, 0x10000);                  // the header claims more
  // This patches the size field: from 144 the tag would end at 4240, inside the claimed 65536 but
  // far beyond the real 156 bytes.
  PatchBE32(pastRealEnd, 132 + 8, 0x1000);             // and the tag lies in the claim
  std::string pastClaim = SettingsFileT("QzCs", {}, {Ui32Tag("aaaa", 1)});
  // The opposite case: the file really has 156 bytes, but its header admits 140, and the tag
  // starts at 144.
  PatchBE32(pastClaim, 0, 140);
  std::string wraps = SettingsFileT("QzCs", {}, {Ui32Tag("aaaa", 1)});
  // The size is what wraps: 144 + 0xFFFFFFF0 is 128 in 32 bits, which would look like an end well
  // inside the file.
  PatchBE32(wraps, 132 + 8, 0xFFFFFFF0u);
  std::string hugeTag = SettingsFileT("QzCs", {}, {RawTag(Code4("blob"), "data", std::string(40, 'x'))});
  PatchBE32(hugeTag, 0, 0xFFFFFFFFu);
  // The tag ends below the header's claim of 0xFFFFFFFF, so a check against that claim alone would
  // let it through to an allocation of about 2 GB.
  PatchBE32(hugeTag, 132 + 8, 0x7FFFFFF0u);
  std::string hugeCount = SettingsFileT("QzCs", {}, {Ui32Tag("aaaa", 1)});
  PatchBE32(hugeCount, 128, 0x15555555u);              // n x 12 just under 2^32
  std::string countPastFile = SettingsFileT("QzCs", {}, {Ui32Tag("aaaa", 1)});
  // Three records would end at 132 + 36 = 168, but the file stops at 156.
  PatchBE32(countPastFile, 128, 3);
  std::string shortTag = SettingsFileT("QzCs", {}, {Ui32Tag("aaaa", 1)});
  // Four bytes hold the type and nothing more, while a tag also has four zero bytes before its
  // value.
  PatchBE32(shortTag, 132 + 8, 4);
  std::string hugeProfile = SettingsFileT("QzCs", {}, {ProfTag("prof", std::string(200, '\0'))});
  // With a single tag this offset, 152, is no longer in the table: the tag starts at 144, and its
  // type and zeros take 8 bytes, so the patch hits the first field of the profile.
  PatchBE32(hugeProfile, 132 + 12 + 8, 0x10000000u);   // the profile's own size field
  std::string flatHugeLength = SettingsFileF({Ui32Tag("aaaa", 1)});
  PatchBE32(flatHugeLength, 12 + 8, 0xFFFFFFF8u);      // length + 8 wraps 32 bits
  std::string flatManyEntries = SettingsFileF({Ui32Tag("aaaa", 1)});
  // 1000 is within the permitted count, so it is the end of the file that stops this load; 32769
  // below is one above the limit.
  PatchBE32(flatManyEntries, 8, 1000);
  std::string flatTooMany = SettingsFileF({Ui32Tag("aaaa", 1)});
  PatchBE32(flatTooMany, 8, 32769);
  std::string flatPastEnd = SettingsFileF({Ui32Tag("aaaa", 1)});
  // The value has 4 bytes, so a length of 5 reaches one byte past the end of the file.
  PatchBE32(flatPastEnd, 12 + 8, 5);

  // In 'stri' the ASCII count comes first and the unit count second; in 'colm' the number of texts
  // comes first and the ASCII count second. Some counts are chosen to wrap in 32 bits: 0x80000000
  // units of two bytes each, or 0xFFFFFFF8 plus the 8 bytes before the text, both give 0. A file
  // cut inside its header or tag count answers kErrEof, and a bad profile answers kErrBPro.
  struct Case {
    const char* what;
    std::string file;
    uint32_t code;
  } cases[] = {
      {"stri payload shorter than its counts", fileOf(strTag(BE32(2) + BE32(0) + "a")), kErrISet},
      {"stri without either form", fileOf(strTag(BE32(0) + BE32(0))), kErrISet},
      {"stri ASCII without its 0", fileOf(strTag(BE32(2) + BE32(0) + "ab")), kErrISet},
      {"stri units without their 0", fileOf(strTag(BE32(0) + BE32(2) + UnitsBE(u"ab"))), kErrISet},
      {"stri payload below 8 bytes", fileOf(strTag(BE32(0))), kErrISet},
      {"stri unit count overflowing", fileOf(strTag(BE32(1) + BE32(0x80000000u) + std::string(1, '\0'))), kErrISet},
      {"colm ASCII count at the limit", fileOf(colmTag(BE32(1) + BE32(0xFFFFFFF8u))), kErrISet},
      {"colm ASCII past the payload", fileOf(colmTag(BE32(0) + BE32(9) + "abc")), kErrISet},
      {"colm without texts or ASCII", fileOf(colmTag(BE32(0) + BE32(0))), kErrISet},
      {"colm ASCII without its 0", fileOf(colmTag(BE32(0) + BE32(2) + "ab")), kErrISet},
      {"colm text of 0 units", fileOf(colmTag(BE32(1) + BE32(0) + rec(1, 0, ""))), kErrISet},
      {"colm text count overflowing", fileOf(colmTag(BE32(1) + BE32(0) + rec(1, 0x80000000u, units))), kErrISet},
      {"colm texts past the payload", fileOf(colmTag(BE32(2) + BE32(0) + rec(1, 3, units))), kErrISet},
      {"colm huge text count", fileOf(colmTag(BE32(0xFFFFFFFFu) + BE32(0) + rec(1, 3, units))), kErrISet},
      {"colm units without their 0", fileOf(colmTag(BE32(1) + BE32(0) + rec(1, 2, UnitsBE(u"ab")))), kErrISet},
      {"colm bytes after the texts", fileOf(colmTag(BE32(1) + BE32(0) + rec(1, 3, units) + "zz")), kErrISet},
      {"ui32 of three bytes", fileOf(SettingsTag{Code4("cnt "), Code4("ui32"), "abc"}), kErrISet},
      {"tag inside the tag table", tagInTable, kErrISet},
      {"tag past the real end", pastRealEnd, kErrISet},
      {"tag past the header's size", pastClaim, kErrISet},
      {"tag end wrapping 32 bits", wraps, kErrISet},
      {"small file claiming a huge tag", hugeTag, kErrISet},
      {"tag count of 2^32 / 12", hugeCount, kErrISet},
      {"tag table past the file", countPastFile, kErrISet},
      {"tag shorter than its type", shortTag, kErrISet},
      {"profile claiming more than its payload", hugeProfile, kErrBPro},
      {"profile of 50 bytes", fileOf(ProfTag("prof", std::string(50, 'p'))), kErrBPro},
      {"flat entry whose length wraps", flatHugeLength, kErrISet},
      {"flat count past the file", flatManyEntries, kErrISet},
      {"flat count above 32768", flatTooMany, kErrISet},
      {"flat entry past the end", flatPastEnd, kErrISet},
      {"header cut short", SettingsFileT("QzCs", {}, {}).substr(0, 60), kErrEof},
      {"no tag count", SettingsFileT("QzCs", {}, {}).substr(0, 129), kErrEof},
      {"proof setup into colour settings", SettingsFileT("QzPs", {}, {}), kErrISet},
  };
  for (const Case& c : cases) {
    auto s = Make();
    // The maximum is cleared after Make(), so creating the object does not count and each case is
    // measured by itself.
    alloc.maxSize = 0;
    EXPECT_EQ(CodeText(LoadCode(s.get(), c.file)), CodeText(c.code)) << c.what;
    EXPECT_LE(alloc.maxSize, c.file.size()) << c.what;
  }
}

TEST_F(Settings, ObjectKindsAndArgumentsAtTheProcedures) {
  // The address 1 stands for stale output; a refused call must replace it with null so that a host
  // cannot go on using it.
  ZOLSettings* out = reinterpret_cast<ZOLSettings*>(1);
  EXPECT_EQ(MakeSettings(ctx, &out, FourCC("QzCR")), kErrParm);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(MakeSettings(ctx, nullptr, FourCC("QzCs")), kErrParm);
  ASSERT_EQ(MakeSettings(ctx, &out, FourCC("QzPs")), 0u);
  uint32_t n = 5;
  EXPECT_EQ(GetSettingsUnsigned32(ctx, out, FourCC("none"), &n), kErrMKey);
  // The number is cleared from 5 to 0 even though the call fails.
  EXPECT_EQ(n, 0u);
  ZOLProfile* p = reinterpret_cast<ZOLProfile*>(1);
  EXPECT_EQ(GetSettingsProfile(ctx, out, FourCC("none"), &p), kErrMKey);
  EXPECT_EQ(p, nullptr);
  ZOLString* str = reinterpret_cast<ZOLString*>(1);
  EXPECT_EQ(SetSettingsUnsigned32(ctx, out, FourCC("num "), 3), 0u);
  // The key exists but holds a number, and asking for it as a string gives the same code as an
  // absent key.
  EXPECT_EQ(GetSettingsString(ctx, out, FourCC("num "), &str), kErrMKey);
  EXPECT_EQ(str, nullptr);
  EXPECT_EQ(LoadSettings(ctx, out, nullptr), kErrParm);
  EXPECT_EQ(SaveSettingsU(ctx, out, nullptr), kErrParm);
  EXPECT_EQ(LoadSettings(ctx, out, tree.Native("absent.psf").c_str()), kErrFnf);
  // A handle of another kind as the value.
  EXPECT_EQ(SetSettingsString(ctx, out, FourCC("bad "), reinterpret_cast<ZOLString*>(out)), kErrGen);
  // This was the last reference, so the same handle must be refused by the next call.
  EXPECT_EQ(UnReferenceSettings(ctx, out), 0u);
  EXPECT_EQ(GetSettingsUnsigned32(ctx, out, FourCC("num "), &n), kErrGen);
}

}  // namespace
