// Settings objects and preset lists through the stand-in host: argument checks, files saved and
// loaded by narrow and string paths, two processes saving one file, paths too long for the
// host's buffer, the preset folder, and `zolhost presets`.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "support/settings_bytes.h"
#include "support/zolhost_run.h"
#include "zol/zol_profile.h"
#include "zol/zol_settings.h"
#include "zol/zol_strings.h"

namespace zoltest {
namespace {

namespace fs = std::filesystem;
using zol::ZOLPresetList;
using zol::ZOLProfile;
using zol::ZOLSettings;
using zol::ZOLString;

// Parent folders are made first because an ofstream does not create them. The stream is a
// temporary, so it is flushed and closed at the end of the statement and the file is complete when
// the function returns.
void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Gives each test its own folder as user and shared root, a running engine, and the procedures as
// plain function pointers. A test passes handles through these pointers and gives back the
// references it receives.
class SettingsProcs : public EngineBoundaryTest {
 protected:
  void SetUp() override {
    EngineBoundaryTest::SetUp();
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zol-settings-XXXXXX";
    // mkdtemp writes the folder's real name over the X's, so it needs the string's own writable
    // buffer and pattern holds the finished path afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Links in the path are resolved because tests compare full paths as text. A temporary folder
    // reached through a link would otherwise have two spellings.
    root = fs::canonical(pattern).string();
    // Both variables are set before Start(), so the engine finds them in place from its first
    // call. They also point away from the real preset folders of the machine running the test.
    setenv("ZOL_APPDATA_DIR", (root + "/user").c_str(), 1);
    setenv("ZOL_COMMON_FILES_DIR", (root + "/shared").c_str(), 1);
    Start();
    // The lookups come after Start() because they ask the running engine; until then the pointers
    // are null.
    make = Proc2<ZOL_MakeSettingsProc2>("MakeSettings");
    ref = Proc2<ZOL_ReferenceSettingsProc2>("ReferenceSettings");
    unref = Proc2<ZOL_UnReferenceSettingsProc2>("UnReferenceSettings");
    getProfile = Proc2<ZOL_GetSettingsProfileProc2>("GetSettingsProfile");
    setProfile = Proc2<ZOL_SetSettingsProfileProc2>("SetSettingsProfile");
    getString = Proc2<ZOL_GetSettingsStringProc2>("GetSettingsString");
    setString = Proc2<ZOL_SetSettingsStringProc2>("SetSettingsString");
    getU32 = Proc2<ZOL_GetSettingsUnsigned32Proc2>("GetSettingsUnsigned32");
    setU32 = Proc2<ZOL_SetSettingsUnsigned32Proc2>("SetSettingsUnsigned32");
    load = Proc2<ZOL_LoadSettingsProc2>("LoadSettings");
    save = Proc2<ZOL_SaveSettingsProc2>("SaveSettings");
    loadU = Proc1<ZOL_LoadSettingsUProc>("LoadSettingsU");
    saveU = Proc1<ZOL_SaveSettingsUProc>("SaveSettingsU");
    makeList = Proc2<ZOL_MakePresetListProc2>("MakePresetList");
    refList = Proc2<ZOL_ReferencePresetListProc2>("ReferencePresetList");
    unrefList = Proc2<ZOL_UnReferencePresetListProc2>("UnReferencePresetList");
    count = Proc2<ZOL_PresetListCountProc2>("PresetListCount");
    itemFile = Proc2<ZOL_PresetListItemFileProc2>("PresetListItemFile");
    itemU = Proc1<ZOL_PresetListItemFileAndNameUProc>("PresetListItemFileAndNameU");
    toName = Proc2<ZOL_PresetFileToNameProc2>("PresetFileToName");
    directory = Proc2<ZOL_PresetDirectoryProc2>("PresetDirectory");
    makeUTF8 = Proc1<ZOL_MakeStringUTF8Proc>("MakeStringUTF8");
    utf8 = Proc1<ZOL_StringUTF8Proc>("StringUTF8");
    ascii = Proc2<ZOL_StringASCIIProc2>("StringASCII");
    unrefString = Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString");
    fromCode = Proc2<ZOL_ProfileFromCodeProc2>("ProfileFromCode");
    unrefProfile = Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile");
    profileSize = Proc2<ZOL_ProfileSizeProc2>("ProfileSize");
  }
  void TearDown() override {
    // The base class is torn down first, while the variables and the folder that the engine was
    // started with still exist.
    EngineBoundaryTest::TearDown();
    unsetenv("ZOL_APPDATA_DIR");
    unsetenv("ZOL_COMMON_FILES_DIR");
    fs::remove_all(root);
  }

  // The caller owns the returned handle and gives it back with unrefString, or through Text(),
  // which releases its argument. If creation fails, the test is marked failed but goes on with
  // whatever s holds, null at first.
  ZOLString* String(const std::string& text) {
    ZOLString* s = nullptr;
    EXPECT_EQ(makeUTF8(&s, text.c_str()), 0u);
    return s;
  }
  // The UTF-8 text, or the 8-bit form of a string that has only that (a name read from a file).
  std::string Text(ZOLString* s) {
    // The buffer starts as zeros, so a failed call that writes nothing gives an empty text and not
    // stray bytes.
    std::vector<char> buffer(4096);
    uint32_t needed = 0;
    uint32_t status = utf8(s, buffer.data(), &needed, uint32_t(buffer.size()));
    // The second form is asked for on this one code; another error stays in status and fails the
    // check below.
    if (status == zol::kErrNoU) status = ascii(s, buffer.data(), &needed, uint32_t(buffer.size()));
    EXPECT_EQ(status, 0u);
    // Text() uses up the caller's reference, so a string can be passed here once and must not be
    // used afterwards without another reference.
    unrefString(s);
    return buffer.data();
  }

  // Canonical path of this test's folder, without a closing slash; TearDown removes it with
  // everything inside.
  std::string root;
  ZOL_MakeSettingsProc2 make = nullptr;
  ZOL_ReferenceSettingsProc2 ref = nullptr;
  ZOL_UnReferenceSettingsProc2 unref = nullptr;
  ZOL_GetSettingsProfileProc2 getProfile = nullptr;
  ZOL_SetSettingsProfileProc2 setProfile = nullptr;
  ZOL_GetSettingsStringProc2 getString = nullptr;
  ZOL_SetSettingsStringProc2 setString = nullptr;
  ZOL_GetSettingsUnsigned32Proc2 getU32 = nullptr;
  ZOL_SetSettingsUnsigned32Proc2 setU32 = nullptr;
  ZOL_LoadSettingsProc2 load = nullptr;
  ZOL_SaveSettingsProc2 save = nullptr;
  ZOL_LoadSettingsUProc loadU = nullptr;
  ZOL_SaveSettingsUProc saveU = nullptr;
  ZOL_MakePresetListProc2 makeList = nullptr;
  ZOL_ReferencePresetListProc2 refList = nullptr;
  ZOL_UnReferencePresetListProc2 unrefList = nullptr;
  ZOL_PresetListCountProc2 count = nullptr;
  ZOL_PresetListItemFileProc2 itemFile = nullptr;
  ZOL_PresetListItemFileAndNameUProc itemU = nullptr;
  ZOL_PresetFileToNameProc2 toName = nullptr;
  ZOL_PresetDirectoryProc2 directory = nullptr;
  ZOL_MakeStringUTF8Proc makeUTF8 = nullptr;
  ZOL_StringUTF8Proc utf8 = nullptr;
  ZOL_StringASCIIProc2 ascii = nullptr;
  ZOL_UnReferenceStringProc2 unrefString = nullptr;
  ZOL_ProfileFromCodeProc2 fromCode = nullptr;
  ZOL_UnReferenceProfileProc2 unrefProfile = nullptr;
  ZOL_ProfileSizeProc2 profileSize = nullptr;
};

TEST_F(SettingsProcs, MissingArgumentsAndWrongHandlesAreRefused) {
  ZOLSettings* s = nullptr;
  ASSERT_EQ(make(&s, Code4("QzCs")), 0u);
  // The outputs start as the non-null address 1, so finding null later proves that the refused
  // calls cleared them.
  ZOLSettings* none = reinterpret_cast<ZOLSettings*>(1);
  ZOLPresetList* list = reinterpret_cast<ZOLPresetList*>(1);
  ZOLProfile* p = nullptr;
  ZOLString* str = nullptr;
  uint32_t n = 0;
  char path[260];
  // The calls run while this array is being filled, from top to bottom, and the loop below merely
  // compares the stored codes. Two rows show the order of the checks: count() with a settings
  // handle answers kErrParm when the output is null, and kErrGen when the output is there and the
  // handle's kind is what is wrong.
  struct Case {
    const char* what;
    uint32_t status;
    uint32_t code;
  } cases[] = {
      {"settings without output", make(nullptr, Code4("QzCs")), zol::kErrParm},
      {"settings of a preset-list kind", make(&none, Code4("QzCR")), zol::kErrParm},
      {"profile without output", getProfile(s, Code4("prof"), nullptr), zol::kErrParm},
      {"string without output", getString(s, Code4("stri"), nullptr), zol::kErrParm},
      {"number without output", getU32(s, Code4("ui32"), nullptr), zol::kErrParm},
      {"missing key", getU32(s, Code4("none"), &n), zol::kErrMKey},
      {"load without path", load(s, nullptr), zol::kErrParm},
      {"save without path", save(s, nullptr), zol::kErrParm},
      {"string load without path", loadU(s, nullptr), zol::kErrParm},
      {"string save without path", saveU(s, nullptr), zol::kErrParm},
      {"no settings", setU32(nullptr, Code4("ui32"), 1), zol::kErrParm},
      {"settings as a profile", setProfile(s, Code4("prof"), reinterpret_cast<ZOLProfile*>(s)), zol::kErrGen},
      {"list without output", makeList(nullptr, Code4("QzCs")), zol::kErrParm},
      {"list of a settings-less kind", makeList(&list, Code4("QzXX")), zol::kErrParm},
      {"count without output", count(reinterpret_cast<ZOLPresetList*>(s), nullptr), zol::kErrParm},
      {"settings as a list", count(reinterpret_cast<ZOLPresetList*>(s), &n), zol::kErrGen},
      {"item without buffer", itemFile(nullptr, 0, nullptr), zol::kErrParm},
      {"item of no list", itemFile(nullptr, 0, path), zol::kErrParm},
      {"item without outputs", itemU(nullptr, 0, nullptr, nullptr), zol::kErrParm},
      {"name without output", toName("/x.csf", nullptr), zol::kErrParm},
      {"name without path", toName(nullptr, &str), zol::kErrParm},
      {"folder of recommended settings", directory(path, Code4("QzCR")), zol::kErrParm},
      {"folder without buffer", directory(nullptr, Code4("QzCs")), zol::kErrParm},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeText(c.status), CodeText(c.code)) << c.what;
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(getProfile(s, Code4("none"), &p), zol::kErrMKey);
  EXPECT_EQ(p, nullptr);
  // Creation gave one reference and this adds a second, so the first release leaves the object
  // alive and the second ends it. The handle must then be refused with a code.
  ASSERT_EQ(ref(s), 0u);
  ASSERT_EQ(unref(s), 0u);
  ASSERT_EQ(unref(s), 0u);
  EXPECT_EQ(setU32(s, Code4("ui32"), 1), zol::kErrGen);
}

TEST_F(SettingsProcs, FilesSavedAndLoadedByNarrowAndStringPaths) {
  ZOLSettings* s = nullptr;
  ASSERT_EQ(make(&s, Code4("QzPs")), 0u);
  ZOLString* name = String("Press proof");
  ZOLProfile* srgb = nullptr;
  ASSERT_EQ(fromCode(&srgb, Code4("sRGB")), 0u);
  EXPECT_EQ(setString(s, Code4("name"), name), 0u);
  EXPECT_EQ(setProfile(s, Code4("prfP"), srgb), 0u);
  EXPECT_EQ(setU32(s, Code4("code"), Code4("GG22")), 0u);
  // The caller's reference goes before the save, yet the name is read back from both files below.
  // The settings therefore have to keep the text alive themselves.
  unrefString(name);
  const std::string narrow = root + "/narrow.psf";
  // A host may write its separators as '\'.
  std::string hostStyle = narrow;
  // Just the last separator is changed, giving root\narrow.psf after an otherwise normal path. The
  // file is later loaded and measured under its '/' spelling, so the save must have treated both
  // as the same place.
  hostStyle[hostStyle.rfind('/')] = '\\';
  ASSERT_EQ(save(s, hostStyle.c_str()), 0u);
  ZOLString* wide = String(root + "/wide.psf");
  ASSERT_EQ(saveU(s, wide), 0u);
  EXPECT_EQ(unref(s), 0u);
  EXPECT_EQ(unrefProfile(srgb), 0u);

  // Pass 0 loads narrow.psf by its char path and pass 1 loads wide.psf by its string path. Both
  // files came from one object, so the same values are expected.
  for (int byString = 0; byString < 2; ++byString) {
    ZOLSettings* back = nullptr;
    ASSERT_EQ(make(&back, Code4("QzPs")), 0u);
    ASSERT_EQ(byString ? loadU(back, wide) : load(back, narrow.c_str()), 0u) << byString;
    ZOLString* n = nullptr;
    ASSERT_EQ(getString(back, Code4("name"), &n), 0u);
    EXPECT_EQ(Text(n), "Press proof");
    ZOLProfile* p = nullptr;
    ASSERT_EQ(getProfile(back, Code4("prfP"), &p), 0u);
    uint32_t size = 0;
    EXPECT_EQ(profileSize(p, &size), 0u);
    EXPECT_GT(size, 128u);
    // p is used again for the next profile, so this reference has to be given back first or it
    // would be lost.
    unrefProfile(p);
    // A number names a built-in profile.
    ASSERT_EQ(getProfile(back, Code4("code"), &p), 0u);
    EXPECT_EQ(profileSize(p, &size), 0u);
    EXPECT_EQ(size, 408u);
    unrefProfile(p);
    EXPECT_EQ(unref(back), 0u);
  }
  unrefString(wide);
  // Sizes are compared, not bytes: the two saves may carry different times, but the date takes a
  // fixed number of bytes.
  EXPECT_EQ(fs::file_size(narrow), fs::file_size(root + "/wide.psf"));
  // Nothing else was left in the folder.
  size_t files = 0;
  // The bool adds 1 for a regular file and 0 for a folder, and the iterator does not descend, so a
  // temporary left beside the two saved files would raise the count.
  for (const auto& e : fs::directory_iterator(root)) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);
}

// Each process saves its own settings into one file over and over and reads the file back
// after each save: whoever saved last, the file must always load whole.
int SaveAndReload(ZOL_MakeSettingsProc2 make, ZOL_SaveSettingsProc2 save,
                  ZOL_LoadSettingsProc2 load, ZOL_SetSettingsUnsigned32Proc2 setU32,
                  ZOL_GetSettingsUnsigned32Proc2 getU32, ZOL_UnReferenceSettingsProc2 unref,
                  const std::string& file, uint32_t who) {
  ZOLSettings* mine = nullptr;
  // The function runs in a forked child, where a failed expectation would not reach the parent's
  // test result. Each return value from 10 to 16 names the kind of step that failed and becomes
  // the exit status. Early returns release nothing, as the process ends at once.
  if (make(&mine, zoltest::Code4("QzCs")) != 0) return 10;
  // Enough entries that a save takes a while: 600 numbers, each naming its writer.
  for (uint32_t k = 0; k < 600; ++k)
    if (setU32(mine, 0x10000000u + k, who * 1000 + k) != 0) return 11;
  for (int round = 0; round < 100; ++round) {
    // The round number is stored with the rest, so the file left at the end tells which round
    // wrote it.
    if (setU32(mine, zoltest::Code4("rnd "), uint32_t(round)) != 0) return 12;
    const uint32_t saved = save(mine, file.c_str());
    if (saved != 0) {
      std::fprintf(stderr, "writer %u: save answered %s\n", who, CodeText(saved).c_str());
      return 13;
    }
    ZOLSettings* back = nullptr;
    if (make(&back, zoltest::Code4("QzCs")) != 0) return 10;
    // The other process may have replaced the file since the save above, so this can load either
    // writer's settings. What matters is that the load succeeds.
    const uint32_t loaded = load(back, file.c_str());
    if (loaded != 0) {
      std::fprintf(stderr, "writer %u: load answered %s\n", who, CodeText(loaded).c_str());
      return 14;
    }
    // One writer's whole file: every number from the same writer.
    uint32_t first = 0, v = 0;
    if (getU32(back, 0x10000000u, &first) != 0) return 15;
    // The writer is taken from the file and not from who, since the other process may have saved
    // last. With k below 600 the division is exact in meaning: writer 2 stores 2000 to 2599, and
    // each of these gives 2. A mixture of both writers' entries fails the loop below.
    const uint32_t writer = first / 1000;
    for (uint32_t k = 0; k < 600; ++k)
      if (getU32(back, 0x10000000u + k, &v) != 0 || v != writer * 1000 + k) return 16;
    unref(back);
  }
  unref(mine);
  return 0;
}

TEST_F(SettingsProcs, TwoProcessesSavingOneFileEachResultLoads) {
  const std::string file = root + "/shared.csf";
  std::vector<pid_t> children;
  for (uint32_t who = 1; who <= 2; ++who) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child inherits the started engine and the looked-up pointers. It leaves by _exit so that
    // it never returns into the test framework, whose TearDown would delete the folder the other
    // process is still using.
    if (pid == 0) ::_exit(SaveAndReload(make, save, load, setU32, getU32, unref, file, who));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // Both children are waited for before the file is examined, so no save can still be under way.
    // A child killed by a signal has no exit status, hence the WIFEXITED check.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // The last save stands, and no temporary is left beside it.
  ZOLSettings* back = nullptr;
  ASSERT_EQ(make(&back, Code4("QzCs")), 0u);
  ASSERT_EQ(load(back, file.c_str()), 0u);
  uint32_t round = 0;
  EXPECT_EQ(getU32(back, Code4("rnd "), &round), 0u);
  // Either writer may have been last, but the final save of each is its round 99, so the last save
  // of all carries 99.
  EXPECT_EQ(round, 99u);
  unref(back);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"shared.csf"});
}

TEST_F(SettingsProcs, PresetsThroughTheHost) {
  const std::string user = root + "/user/Quenz/Color/Settings";
  const std::string recommended = root + "/shared/Quenz/Color/Settings/Recommended";
  const SettingsDate date{2024, 1, 2, 3, 4, 5};
  // With a null name the file gets no 'name' entry, and the list has to fall back on the file
  // name: Mine.csf is shown as "Mine".
  auto preset = [&](const std::string& path, const char* name) {
    std::vector<SettingsTag> tags;
    if (name) tags.push_back(StriTag("name", name, nullptr));
    WriteBytes(path, SettingsFileT("QzCs", date, tags));
  };
  // The 200 letters push the path over the host's limit. Below a root of 24 characters, such as
  // /tmp/zol-settings-abcdef, the whole path of Deep.csf has 262.
  std::string deep = root + "/shared/Quenz/Color/Settings/" + std::string(200, 'd');
  preset(recommended + "/Rec.csf", "Recommended one");
  preset(user + "/Mine.csf", nullptr);
  preset(deep + "/Deep.csf", "Deep");
  ZOLPresetList* list = nullptr;
  ASSERT_EQ(makeList(&list, Code4("QzCs")), 0u);
  uint32_t n = 0;
  ASSERT_EQ(count(list, &n), 0u);
  ASSERT_EQ(n, 3u);
  // Expected order: the recommended preset, then the user's own, then the one in a shared
  // subfolder. It is not alphabetical, as "Mine" stands before "Deep".
  const char* names[] = {"Recommended one", "Mine", "Deep"};
  const std::string paths[] = {recommended + "/Rec.csf", user + "/Mine.csf", deep + "/Deep.csf"};
  for (uint32_t i = 0; i < 3; ++i) {
    ZOLString* path = nullptr;
    ZOLString* name = nullptr;
    ASSERT_EQ(itemU(list, i, &path, &name), 0u) << i;
    // Text() also releases the two strings that itemU handed out for this item.
    EXPECT_EQ(Text(name), names[i]) << i;
    EXPECT_EQ(Text(path), paths[i]) << i;
    char buffer[260];
    const uint32_t status = itemFile(list, i, buffer);
    // The buffer has 260 bytes, one of them for the closing 0, so 259 characters are the longest
    // path that fits.
    if (paths[i].size() > 259) {
      // Cut, the path would name another file: refused, with nothing in the buffer.
      EXPECT_EQ(status, zol::kErrStrO) << i;
      EXPECT_EQ(buffer[0], 0) << i;
    } else {
      EXPECT_EQ(status, 0u) << i;
      EXPECT_EQ(std::string(buffer), paths[i]) << i;
    }
  }
  EXPECT_EQ(itemFile(list, 3, nullptr), zol::kErrParm);
  // The same count as for settings: one reference from creation and one from here, two releases,
  // and then the list's handle is refused.
  ASSERT_EQ(refList(list), 0u);
  EXPECT_EQ(unrefList(list), 0u);
  EXPECT_EQ(unrefList(list), 0u);
  EXPECT_EQ(count(list, &n), zol::kErrGen);

  ZOLString* name = nullptr;
  ASSERT_EQ(toName((user + "/Mine.csf").c_str(), &name), 0u);
  EXPECT_EQ(Text(name), "Mine");
  char folder[260];
  ASSERT_EQ(directory(folder, Code4("QzPs")), 0u);
  EXPECT_EQ(std::string(folder), root + "/user/Quenz/Color/Proofing/");
  // Nothing in this test made the Proofing folder, so asking for the directory must have created
  // it. The answer also ends in a slash, ready for a file name.
  EXPECT_TRUE(fs::is_directory(root + "/user/Quenz/Color/Proofing"));
}

TEST_F(SettingsProcs, ZolhostListsPresetsInTheEnginesOrder) {
  const std::string user = root + "/user/Quenz/Color/Settings";
  const std::string shared = root + "/shared/Quenz/Color/Settings";
  const SettingsDate date{2024, 1, 2, 3, 4, 5};
  // The kind is written into the file's header and can differ from the folder it lies in, as with
  // Proof.csf below.
  auto preset = [&](const std::string& path, const char* name, const char* kind = "QzCs") {
    WriteBytes(path, SettingsFileT(kind, date, {StriTag("name", name, nullptr)}));
  };
  preset(shared + "/zeta.csf", "zeta");
  preset(shared + "/Alpha.csf", "Alpha");
  preset(shared + "/Recommended/Rec.csf", "Rec");
  preset(user + "/Mine.csf", "Mine");
  // A proof setup in the colour settings folder. It appears in neither list below: the header
  // keeps it out of QzCs, and its folder keeps it out of QzPs.
  preset(user + "/Proof.csf", "Proof", "QzPs");
  preset(root + "/user/Quenz/Color/Proofing/Soft.psf", "Soft", "QzPs");
  const Outcome all = RunZolhost("presets QzCs");
  // The recommended preset comes first, then the user's, then the shared ones sorted by name,
  // although zeta.csf was written before Alpha.csf.
  EXPECT_EQ(all.out,
            "\"Rec\" " + shared + "/Recommended/Rec.csf\n\"Mine\" " + user + "/Mine.csf\n\"Alpha\" " +
                shared + "/Alpha.csf\n\"zeta\" " + shared + "/zeta.csf\n");
  EXPECT_EQ(all.status, 0);
  // This kind lists the two presets lying directly in the shared folder, without the recommended
  // and the user's ones.
  EXPECT_EQ(RunZolhost("presets QzCO").out,
            "\"Alpha\" " + shared + "/Alpha.csf\n\"zeta\" " + shared + "/zeta.csf\n");
  EXPECT_EQ(RunZolhost("presets QzPs").out,
            "\"Soft\" " + root + "/user/Quenz/Color/Proofing/Soft.psf\n");
  // A kind the engine refuses ends with status 1 and the engine's code in the output, while a
  // missing argument ends with 2.
  const Outcome refused = RunZolhost("presets QzXX");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("'parm'"), std::string::npos) << refused.out;
  EXPECT_EQ(RunZolhost("presets").status, 2);
}


// A host whose collation fails: the list is refused with the host's code, and the engine holds
// nothing of the host's afterwards.
uint32_t gCompareCalls = 0;
uint32_t FailingCompare(ZOLString*, ZOLString*, int32_t* order) {
  *order = 0;
  // Calls 1 and 2 succeed and report equal names; from call 3 on the host's own code comes back.
  // The failure thus strikes in the middle of a sort and not at its start.
  return ++gCompareCalls > 2 ? Code4("hstF") : 0;
}

using PresetCollation = EngineBoundaryTest;

TEST_F(PresetCollation, FailingHostCollationRefusesThePresetList) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zol-collation-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string root = fs::canonical(pattern).string();
  setenv("ZOL_APPDATA_DIR", (root + "/user").c_str(), 1);
  setenv("ZOL_COMMON_FILES_DIR", (root + "/shared").c_str(), 1);
  // Sorting five names takes at least four comparisons, so the third, failing one is sure to be
  // reached.
  for (const char* name : {"d", "b", "c", "a", "e"})
    WriteBytes(root + "/shared/Quenz/Color/Settings/" + name + ".csf",
               SettingsFileT("QzCs", {}, {StriTag("name", name, nullptr)}));
  // A fatal assertion inside the helper returns from the helper alone; the wrapper makes it stop
  // this test too.
  ASSERT_NO_FATAL_FAILURE(
      StartWithCallbacks([](ZOLCallbacks& block) { block.compareStrings = &FailingCompare; }));
  // Counting starts after the engine is up, so the number checked below belongs to the list call.
  gCompareCalls = 0;
  ZOLPresetList* list = reinterpret_cast<ZOLPresetList*>(1);
  EXPECT_EQ(CodeText(Proc2<ZOL_MakePresetListProc2>("MakePresetList")(&list, Code4("QzCs"))),
            CodeText(Code4("hstF")));
  EXPECT_EQ(list, nullptr);
  // Exactly three calls means that no further comparison was asked for once the host had failed.
  EXPECT_EQ(gCompareCalls, 3u);
  // The engine is stopped before the check on what it holds, so that anything still counted is a
  // real leftover and not part of a running engine.
  lib.Terminate();
  ExpectNothingHeld("after the engine stopped");
  unsetenv("ZOL_APPDATA_DIR");
  unsetenv("ZOL_COMMON_FILES_DIR");
  fs::remove_all(root);
}
}  // namespace
}  // namespace zoltest
