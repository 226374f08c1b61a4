#include "platform/folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/temp_tree.h"
#include "platform/utf.h"

namespace zol {
namespace {

using testing::TempTree;

std::string U8(const ZOLFilePath& p) { return UTF16ToUTF8(p.Text()); }

struct Seen {
  std::string entry;
  std::string target;
  int shortcut;
  int directory;
  std::string date;
};

std::string Show(const ZOLDateTime& d) {
  char text[64];
  std::snprintf(text, sizeof text, "%u-%u-%u %u:%u:%u", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
  return text;
}

std::vector<Seen> Iterate(const ZOLFilePath& folder, bool withDates) {
  std::vector<Seen> seen;
  ZOLFolderIterator it(folder);
  ZOLFilePath entry, target;
  uint8_t shortcut = 9, directory = 9;
  uint32_t fileType = 99;
  ZOLDateTime date{};
  while (it.Next(entry, target, shortcut, directory, fileType, withDates ? &date : nullptr)) {
    EXPECT_EQ(fileType, 0u);
    seen.push_back({U8(entry), U8(target), shortcut, directory, withDates ? Show(date) : ""});
  }
  return seen;
}

constexpr int64_t kFileTime = 946684799;    // 1999-12-31 23:59:59 UTC
constexpr int64_t kTargetTime = 1709210096;  // 2024-02-29 12:34:56 UTC

// root/
//   a.icc               file, dated kFileTime
//   b/                  folder
//     c/deep.icc        file
//     up -> ..          shortcut to an ancestor
//   dangling -> missing shortcut that does not resolve
//   loop1 -> loop2, loop2 -> loop1
//   to_file -> b/c/deep.icc   shortcut to a file dated kTargetTime
//   to_folder -> b/c
class FolderTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.MakeFolder("b/c");
    tree.WriteText("a.icc", "profile");
    tree.WriteText("b/c/deep.icc", "deep");
    tree.Link("..", "b/up");
    tree.Link("missing", "dangling");
    tree.Link("loop2", "loop1");
    tree.Link("loop1", "loop2");
    tree.Link("b/c/deep.icc", "to_file");
    tree.Link("b/c", "to_folder");
    tree.SetModified("a.icc", kFileTime);
    tree.SetModified("b/c/deep.icc", kTargetTime);
    tree.SetModified("to_file", kFileTime);  // the link's own date is not the one reported
  }
  TempTree tree;
};

TEST_F(FolderTree, ListsEntriesResolvesShortcutsAndSkipsDanglingAndLooping) {
  const std::vector<Seen> seen = Iterate(tree.Path(), true);
  const std::string dir = "0-0-0 0:0:0";
  const std::vector<Seen> expected = {
      {tree.Native("a.icc"), tree.Native("a.icc"), 0, 0, "1999-12-31 23:59:59"},
      {tree.Native("b"), tree.Native("b"), 0, 1, dir},
      {tree.Native("to_file"), tree.Native("b/c/deep.icc"), 1, 0, "2024-2-29 12:34:56"},
      {tree.Native("to_folder"), tree.Native("b/c"), 1, 1, dir},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].entry, expected[i].entry) << i;
    EXPECT_EQ(seen[i].target, expected[i].target) << i;
    EXPECT_EQ(seen[i].shortcut, expected[i].shortcut) << seen[i].entry;
    EXPECT_EQ(seen[i].directory, expected[i].directory) << seen[i].entry;
    EXPECT_EQ(seen[i].date, expected[i].date) << seen[i].entry;
  }
  EXPECT_EQ(Iterate(tree.Path(), false).size(), expected.size());
}

TEST_F(FolderTree, ShortcutResolutionFollowsOnlyLinksThatEndSomewhere) {
  struct Case {
    std::string link;
    bool resolves;
    std::string target;
  };
  const Case cases[] = {
      {"to_file", true, tree.Native("b/c/deep.icc")},
      {"b/up", true, tree.Root()},
      {"dangling", false, ""},
      {"loop1", false, ""},
      {"a.icc", false, ""},  // a plain file is no shortcut
      {"absent", false, ""},
  };
  for (const Case& c : cases) {
    ZOLFilePath target(u"unchanged");
    EXPECT_EQ(ResolveShortcut(tree.Path(c.link), target), c.resolves) << c.link;
    EXPECT_EQ(U8(target), c.resolves ? c.target : "unchanged") << c.link;
  }
}

TEST_F(FolderTree, RecursiveScanWithVisitedListStopsAtAShortcutToAnAncestor) {
  ZOLPathList visited(nullptr);
  std::vector<std::string> files;
  int walks = 0;
  std::function<void(const ZOLFilePath&)> walk = [&](const ZOLFilePath& folder) {
    if (visited.AddUnique(folder)) return;
    ASSERT_LT(++walks, 20) << "the scan does not end";
    ZOLFolderIterator it(folder);
    ZOLFilePath entry, target;
    uint8_t shortcut, directory;
    uint32_t type;
    while (it.Next(entry, target, shortcut, directory, type, nullptr)) {
      if (directory) {
        walk(target);
      } else {
        files.push_back(U8(target));
      }
    }
  };
  walk(tree.Path());
  // root, b, b/c; "up" and "to_folder" lead to folders already walked.
  EXPECT_EQ(visited.Count(), 3u);
  const std::vector<std::string> expected = {tree.Native("a.icc"), tree.Native("b/c/deep.icc"),
                                             tree.Native("b/c/deep.icc")};
  EXPECT_EQ(files, expected);
}

TEST(FolderIterator, MissingFolderAndFileEndAtOnce) {
  TempTree tree;
  tree.WriteText("file", "x");
  EXPECT_TRUE(Iterate(tree.Path("nothing"), true).empty());
  EXPECT_TRUE(Iterate(tree.Path("file"), true).empty());
  EXPECT_TRUE(Iterate(ZOLFilePath(), true).empty());
}

TEST(FolderIterator, NamesThatNoPathCanNameAreLeftOut) {
  TempTree tree;
  tree.WriteText("good.icc", "x");
  tree.WriteText("bad\xFF.icc", "x");
  const std::vector<Seen> seen = Iterate(tree.Path(), false);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].entry, tree.Native("good.icc"));
}

TEST(FilePathFileSystem, DatesAndSizesOfWhatIsAtThePathNeverOfAPattern) {
  TempTree tree;
  tree.WriteText("ab.icc", "12345");
  tree.SetModified("ab.icc", kTargetTime);
  uint64_t fileTime = 0, size = 0;
  ASSERT_TRUE(tree.Path("ab.icc").GetFileTimeAndSize(&fileTime, &size));
  EXPECT_EQ(fileTime, FileTimeFromUnix(kTargetTime, 0));
  EXPECT_EQ(size, 5u);
  ZOLDateTime date{};
  tree.Path("ab.icc").GetFileDate(&date);
  EXPECT_EQ(Show(date), "2024-2-29 12:34:56");

  for (const char* pattern : {"a?.icc", "*.icc", "a*", "missing.icc"}) {
    ZOLDateTime d{1, 1, 1, 1, 1, 1};
    tree.Path(pattern).GetFileDate(&d);
    EXPECT_EQ(Show(d), "0-0-0 0:0:0") << pattern;
    EXPECT_FALSE(tree.Path(pattern).GetFileTimeAndSize(&fileTime, &size)) << pattern;
    EXPECT_FALSE(tree.Path(pattern).IsDirectory()) << pattern;
  }
}

TEST(FilePathFileSystem, AppendFolderEntersOrCreatesAFolderAndOtherwiseChangesNothing) {
  TempTree tree;
  tree.MakeFolder("have");
  tree.WriteText("plain", "x");
  struct Case {
    const char* name;
    bool create;
    bool expected;
  };
  const std::string tooLong(260, 'n');
  const Case cases[] = {
      {"have", false, true},   {"new1", false, false}, {"new2", true, true},
      {"plain", true, false},  {"", true, false},      {tooLong.c_str(), true, false},
      {"a\\b", true, false},   // the host's separator: "a" is missing, so "a/b" cannot be made
  };
  for (const Case& c : cases) {
    ZOLFilePath path = tree.Path();
    const bool got = path.AppendFolder(c.name, c.create);
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(U8(path), got ? tree.Native(c.name) : tree.Root()) << c.name;
    if (got) {
      EXPECT_TRUE(path.IsDirectory()) << c.name;
    }
  }
  EXPECT_FALSE(tree.Path("new1").IsDirectory());
}

TEST(FilePathFileSystem, PathsBeyondTwoHundredSixtyUnitsWorkInsideButDoNotLeave) {
  TempTree tree;
  ZOLFilePath path = tree.Path();
  const std::string level(60, 'd');
  while (path.Length() < 300) ASSERT_TRUE(path.AppendFolder(level.c_str(), true));
  ZOLFilePath file(path);
  file.AppendComponentUTF8("deep.icc");
  {
    std::ofstream(UTF16ToUTF8(file.Text())) << "deep";
  }
  EXPECT_TRUE(path.IsDirectory());
  uint64_t time = 0, size = 0;
  EXPECT_TRUE(file.GetFileTimeAndSize(&time, &size));
  EXPECT_EQ(size, 4u);
  std::vector<Seen> seen = Iterate(path, false);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].entry, UTF16ToUTF8(file.Text()));
  // The boundary conversions refuse it.
  EXPECT_TRUE(file.ToUTF8().empty());
  EXPECT_TRUE(ZOLFilePath::FromUTF8(UTF16ToUTF8(file.Text()).c_str()).IsEmpty());
  EXPECT_TRUE(file.RemoveFile());
  EXPECT_FALSE(file.RemoveFile());
  EXPECT_FALSE(path.RemoveFile()) << "a folder is not a file";
}

TEST(PathList, HoldsTwoHundredFiftyDistinctPathsThenCountsEverythingAsVisited) {
  ZOLPathList list(nullptr);
  for (int i = 0; i < 250; ++i) {
    const std::u16string text = u"/folder/" + UTF8ToUTF16(std::to_string(i));
    ASSERT_FALSE(list.AddUnique(ZOLFilePath(text))) << i;
    ASSERT_TRUE(list.AddUnique(ZOLFilePath(text))) << i << " again";
  }
  EXPECT_EQ(list.Count(), 250u);
  EXPECT_TRUE(list.AddUnique(ZOLFilePath(u"/folder/new")));
  EXPECT_EQ(list.Count(), 250u);
}

TEST(PathList, ComparesExactly) {
  ZOLPathList list(nullptr);
  EXPECT_FALSE(list.AddUnique(ZOLFilePath(u"/A")));
  EXPECT_FALSE(list.AddUnique(ZOLFilePath(u"/a")));
  EXPECT_FALSE(list.AddUnique(ZOLFilePath(u"/a/")));
  EXPECT_TRUE(list.AddUnique(ZOLFilePath(u"/a")));
}

TEST(WindowsVersion, AnswersAsWindowsTen) {
  struct Case {
    uint16_t major, minor, sp;
    bool expected;
  };
  const Case cases[] = {{5, 0, 0, true},   {6, 0, 0, true},  {6, 3, 9, true},
                        {10, 0, 0, true},  {10, 0, 1, false}, {10, 1, 0, false},
                        {11, 0, 0, false}, {0, 0, 0, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsWindowsVersionAtLeast(c.major, c.minor, c.sp), c.expected)
        << c.major << "." << c.minor << " sp" << c.sp;
  }
}

}  // namespace
}  // namespace zol
