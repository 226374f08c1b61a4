// Paths made from and into engine strings.
#include <gtest/gtest.h>

#include <string>

#include "core/string.h"
#include "platform/file_path.h"
#include "platform/utf.h"
#include "support/context_fixture.h"
#include "platform/temp_tree.h"

namespace zol {
namespace {

using StringFilePathTest = zoltest::ContextTest;

// A non-null Unicode form wins outright, whatever the ASCII form holds. When it is null, the ASCII
// bytes are decoded as UTF-8, so C3 A9 becomes the single unit U+00E9.
TEST_F(StringFilePathTest, FromStringTakesTheUnicodeFormElseTheASCIIFormAsUTF8) {
  struct Case {
    const char* ascii;
    const char16_t* unicode;
    std::u16string expected;
  } cases[] = {
      {"/ascii/ignored", u"/from/unicode", u"/from/unicode"},
      {"/caf\xC3\xA9/x.icc", nullptr, u"/caf\u00E9/x.icc"},  // the ASCII form read as UTF-8
      {"C:\\host\\name", nullptr, u"C:/host/name"},            // host separators become '/'
      {"", nullptr, u""},
  };
  for (const auto& c : cases) {
    ZOLStringRef s(CreateString(ctx, c.ascii, c.unicode));
    EXPECT_EQ(ZOLFilePath::FromString(s.get()).Text(), c.expected) << c.ascii;
  }
  // A null string gives an empty path, so this call needs no null check before it.
  EXPECT_TRUE(ZOLFilePath::FromString(nullptr).IsEmpty());
}

// The two conversions are inverses for this path: converting it to a string and back gives the
// same text.
TEST_F(StringFilePathTest, ToStringGivesThePathAndItsUTF8Text) {
  const ZOLFilePath path(u"/profiles/caf\u00E9.icc");
  ZOLStringRef s(path.ToString(ctx, false));
  EXPECT_EQ(std::u16string(s->Unicode()), path.Text());
  EXPECT_STREQ(s->ASCII(), "/profiles/caf\xC3\xA9.icc");
  EXPECT_EQ(ZOLFilePath::FromString(s.get()).Text(), path.Text());
}

// The path is 301 units long, which exceeds 260. Its ASCII form is then present but empty, so a
// caller that tests HasASCII alone would take "" for the path.
TEST_F(StringFilePathTest, ToStringOfALongPathHasAnEmptyASCIIForm) {
  // Paths stay held to the 260-byte boundary buffer; the Unicode form is whole.
  const ZOLFilePath path(u"/" + std::u16string(300, u'p'));
  ZOLStringRef s(path.ToString(ctx, false));
  EXPECT_EQ(std::u16string(s->Unicode()), path.Text());
  ASSERT_TRUE(s->HasASCII());
  EXPECT_STREQ(s->ASCII(), "");
}

// Both conditions must hold for the '/' to appear: the flag is set and the folder exists.
// "missing" with the flag set stays bare.
TEST_F(StringFilePathTest, ToStringAddsATrailingSeparatorToAnExistingFolderOnly) {
  testing::TempTree tree;
  tree.MakeFolder("sub");
  struct Case {
    std::string relative;
    bool flag;
    std::string suffix;
  } cases[] = {{"sub", true, "/"}, {"sub", false, ""}, {"missing", true, ""}};
  for (const auto& c : cases) {
    ZOLStringRef s(tree.Path(c.relative).ToString(ctx, c.flag));
    EXPECT_EQ(std::string(s->ASCII()), tree.Native(c.relative) + c.suffix) << c.relative;
    EXPECT_EQ(std::u16string(s->Unicode()), UTF8ToUTF16(tree.Native(c.relative) + c.suffix));
  }
}

}  // namespace
}  // namespace zol
