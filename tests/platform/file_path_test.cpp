#include "platform/file_path.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/exception.h"
#include "platform/utf.h"
#include "platform/temp_tree.h"

namespace zol {
namespace {

using testing::TempTree;

std::string U8(const std::u16string& s) { return UTF16ToUTF8(s); }
ZOLFilePath P(const std::u16string& s) { return ZOLFilePath(s); }

TEST(FilePathJoin, PutsExactlyOneSeparatorBetweenPathAndName) {
  struct Case {
    std::u16string path;
    std::u16string name;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"/a/b", u"c.icc", u"/a/b/c.icc"},
      {u"/a/b/", u"c.icc", u"/a/b/c.icc"},
      {u"/a/b", u"/c.icc", u"/a/b/c.icc"},
      {u"/a/b/", u"/c.icc", u"/a/b/c.icc"},
      {u"", u"c.icc", u"c.icc"},
      {u"", u"/c.icc", u"/c.icc"},
      {u"/", u"etc", u"/etc"},
  };
  for (const Case& c : cases) {
    ZOLFilePath path = P(c.path);
    path.AppendComponent(std::u16string_view(c.name));
    EXPECT_EQ(U8(path.Text()), U8(c.expected)) << U8(c.path) << " + " << U8(c.name);
  }
  ZOLFilePath unchanged = P(u"/a");
  unchanged.AppendComponent(static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(U8(unchanged.Text()), "/a");
  unchanged.AppendComponent(u"b");
  EXPECT_EQ(U8(unchanged.Text()), "/a/b");
}

TEST(FilePathJoin, NameThatDoesNotConvertFailsInsteadOfNamingTheFolder) {
  const std::string fits(259, 'n');
  const std::string tooLong(260, 'n');
  ZOLFilePath path = P(u"/base");
  path.AppendComponentUTF8(fits.c_str());
  EXPECT_EQ(path.Length(), 5u + 1u + 259u);

  struct Case {
    const char* name;
    const char* text;
  };
  const Case bad[] = {{"260 units", tooLong.c_str()}, {"empty", ""}, {"null", nullptr}};
  for (const Case& c : bad) {
    ZOLFilePath folder = P(u"/base");
    try {
      folder.AppendComponentUTF8(c.text);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const ZOLException& e) {
      EXPECT_EQ(e.code, kErrParm) << c.name;
    }
    EXPECT_EQ(U8(folder.Text()), "/base") << c.name;
  }
}

TEST(FilePathConversion, UTF8InFitsOnlyWithinTwoHundredSixtyUnits) {
  // A character outside the basic plane takes two of the 260 units.
  const std::string astral = "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    std::string text;
    size_t expectedUnits;  // 0: does not convert
  };
  const Case cases[] = {
      {"259 units", std::string(259, 'a'), 259},
      {"260 units", std::string(260, 'a'), 0},
      {"300 bytes", std::string(300, 'a'), 0},
      {"258 + pair = 260 units", std::string(258, 'a') + astral, 0},
      {"257 + pair = 259 units", std::string(257, 'a') + astral, 259},
      {"259 two-byte chars = 518 bytes", [] {
         std::string s;
         for (int i = 0; i < 259; ++i) s += "\xC3\xA9";
         return s;
       }(), 259},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZOLFilePath::FromUTF8(c.text.c_str()).Length(), c.expectedUnits) << c.name;
    ZOLFilePath out = P(u"keep");
    const bool ok = ConvertUTF8ToWide(c.text.c_str(), out);
    EXPECT_EQ(ok, c.expectedUnits != 0) << c.name;
    if (!ok) {
      EXPECT_EQ(U8(out.Text()), "keep") << c.name << ": out must be left as it was";
    }
  }
  EXPECT_TRUE(ZOLFilePath::FromUTF8(nullptr).IsEmpty());
}

TEST(FilePathConversion, HostSeparatorsAndBadBytesConvert) {
  EXPECT_EQ(U8(ZOLFilePath::FromUTF8("C:\\Color\\sRGB.icc").Text()), "C:/Color/sRGB.icc");
  EXPECT_EQ(ZOLFilePath::FromUTF8("a\xFF" "b").Text(), u"a\uFFFDb");
  EXPECT_EQ(ZOLFilePath::FromANSI("\\dir\\caf\xE9\x80").Text(), u"/dir/caf\u00E9\u20AC");
  EXPECT_TRUE(ZOLFilePath::FromANSI(std::string(260, 'x').c_str()).IsEmpty());
  EXPECT_EQ(ZOLFilePath::FromANSI(std::string(259, 'x').c_str()).Length(), 259u);
  EXPECT_TRUE(ZOLFilePath::FromANSI(nullptr).IsEmpty());
}

TEST(FilePathConversion, EngineStringFormsPreferUnicode) {
  const char16_t unicode[] = u"\\u\\x.icc";
  EXPECT_EQ(U8(ZOLFilePath::FromStringForms(unicode, 8, "/ascii").Text()), "/u/x.icc");
  EXPECT_EQ(U8(ZOLFilePath::FromStringForms(nullptr, 0, "/ascii\\y").Text()), "/ascii/y");
  EXPECT_TRUE(ZOLFilePath::FromStringForms(nullptr, 0, nullptr).IsEmpty());
  // The Unicode form is taken as it is, beyond the 260 units of the ASCII route.
  const std::u16string longForm(400, u'q');
  EXPECT_EQ(ZOLFilePath::FromStringForms(longForm.data(), longForm.size(), nullptr).Length(), 400u);
}

TEST(FilePathConversion, UTF8OutFitsOnlyWithinTwoHundredSixtyBytes) {
  struct Case {
    const char* name;
    std::u16string text;
    bool fits;
  };
  const Case cases[] = {
      {"259 bytes", std::u16string(259, u'a'), true},
      {"260 bytes", std::u16string(260, u'a'), false},
      {"129 x 2 bytes", std::u16string(129, u'\u00E9'), true},
      {"130 x 2 bytes", std::u16string(130, u'\u00E9'), false},
      {"86 x 3 bytes", std::u16string(86, u'\u20AC'), true},
      {"87 x 3 bytes", std::u16string(87, u'\u20AC'), false},
  };
  for (const Case& c : cases) {
    std::string out = "keep";
    EXPECT_EQ(ConvertWideToUTF8(std::u16string_view(c.text), out), c.fits) << c.name;
    EXPECT_EQ(out == "keep", !c.fits) << c.name;
    const ZOLFilePath path(c.text);
    EXPECT_EQ(path.ToUTF8().empty(), !c.fits) << c.name;
    char buffer[kPathBufferSize];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_TRUE(path.CopyUTF8(buffer, false)) << c.name;
    EXPECT_EQ(std::strlen(buffer), c.fits ? out.size() : 0u) << c.name;
    EXPECT_EQ(buffer[kPathBufferSize - 1], 0) << c.name << ": the buffer is cleared";
    EXPECT_EQ(path.ToStringForms(false).ascii.empty(), !c.fits) << c.name;
    EXPECT_EQ(path.ToStringForms(false).unicode, c.text) << c.name;
  }
  EXPECT_FALSE(ZOLFilePath(u"/a").CopyUTF8(nullptr, false));
}

TEST(FilePathParts, FolderNameStemAndExtensionOfPathsThatAreNotFolders) {
  struct Case {
    std::u16string path;
    std::string folder;  // "<unchanged>" when out is left as it was
    std::string name;
    std::string stem;
  };
  const Case cases[] = {
      {u"/no/such/sRGB.icc", "/no/such/", "sRGB.icc", "sRGB"},
      {u"/no/such/a.b.icc", "/no/such/", "a.b.icc", "a.b"},
      {u"/no/such/noext", "/no/such/", "noext", "noext"},
      {u"bare.icm", "<unchanged>", "bare.icm", "bare"},
      {u"/no/such/", "/no/such/", "", ""},
      {u"/no.d/file", "/no.d/", "file", "file"},
  };
  for (const Case& c : cases) {
    const ZOLFilePath path(c.path);
    ZOLFilePath folder(u"<unchanged>"), name(u"x"), stem(u"x");
    path.GetFolder(folder);
    path.GetFileName(name);
    path.GetStem(stem);
    EXPECT_EQ(U8(folder.Text()), c.folder) << U8(c.path);
    EXPECT_EQ(U8(name.Text()), c.name) << U8(c.path);
    EXPECT_EQ(U8(stem.Text()), c.stem) << U8(c.path);
  }
}

TEST(FilePathParts, ExtensionMatchesUpperCaseTextAfterTheLastDot) {
  struct Case {
    std::u16string path;
    const char* extension;
    bool expected;
  };
  const Case cases[] = {
      {u"/p/x.icc", "ICC", true},   {u"/p/x.ICC", "ICC", true},   {u"/p/x.IcC", "ICC", true},
      {u"/p/x.icm", "ICC", false},  {u"/p/xicc", "ICC", false},   {u"/p/x.icc.bak", "ICC", false},
      {u"/p/x.iccx", "ICC", false}, {u"/p/x.ic", "ICC", false},   {u"/p/x.icc", "icc", false},
      {u"/p/x.", "", true},         {u"/p.icc/x", "ICC", false},  {u"/p/x.3dl", "3DL", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZOLFilePath(c.path).HasExtension(c.extension), c.expected)
        << U8(c.path) << " " << c.extension;
  }
}

TEST(FilePathParts, ExistingFolderIsItsOwnFolderAndHasNoName) {
  TempTree tree;
  tree.MakeFolder("sub.d");
  const ZOLFilePath folder = tree.Path("sub.d");
  ZOLFilePath out, name(u"x"), stem(u"x");
  folder.GetFolder(out);
  folder.GetFileName(name);
  folder.GetStem(stem);
  EXPECT_TRUE(out.Equals(folder));
  EXPECT_TRUE(name.IsEmpty());
  EXPECT_TRUE(stem.IsEmpty());
}

TEST(FilePathCompare, EqualityIsExactAndCaseSensitive) {
  EXPECT_TRUE(P(u"/a/B.icc").Equals(P(u"/a/B.icc")));
  EXPECT_FALSE(P(u"/a/B.icc").Equals(P(u"/a/b.icc")));
  EXPECT_FALSE(P(u"/a/b").Equals(P(u"/a/b/")));
  // The host's separator is the same separator once it is in a path.
  EXPECT_TRUE(ZOLFilePath::FromUTF8("\\a\\b").Equals(ZOLFilePath::FromUTF8("/a/b")));
  ZOLFilePath self = P(u"/same");
  self.CopyTo(self);
  EXPECT_EQ(U8(self.Text()), "/same");
  ZOLFilePath other;
  self.CopyTo(other);
  EXPECT_TRUE(other.Equals(self));
}

TEST(FilePathConversion, TrailingSeparatorOnlyForAnExistingFolderAndOnlyOnce) {
  TempTree tree;
  tree.MakeFolder("dir");
  tree.WriteText("file.icc", "x");
  struct Case {
    ZOLFilePath path;
    std::string expected;
  };
  const Case cases[] = {
      {tree.Path("dir"), tree.Native("dir") + "/"},
      {ZOLFilePath(tree.Path("dir").Text() + u"/"), tree.Native("dir") + "/"},
      {tree.Path("file.icc"), tree.Native("file.icc")},
      {tree.Path("missing"), tree.Native("missing")},
  };
  for (const Case& c : cases) {
    char buffer[kPathBufferSize];
    ASSERT_TRUE(c.path.CopyUTF8(buffer, true));
    EXPECT_EQ(std::string(buffer), c.expected);
    EXPECT_EQ(c.path.ToStringForms(true).ascii, c.expected);
    EXPECT_EQ(U8(c.path.ToStringForms(true).unicode), c.expected);
    EXPECT_EQ(c.path.ToStringForms(false).ascii, U8(c.path.Text()));
  }
}

}  // namespace
}  // namespace zol
