// The one table of status codes and their words, which hosts show beside a code.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "zol/zol_status.h"

namespace {

TEST(StatusText, EveryCodeIsOnceInTheTableWithWords) {
  std::set<uint32_t> seen;
  for (const zol::ZOLStatusText& s : zol::kStatusTexts) {
    // insert reports false for a code that is already in the set, so a duplicate row fails here.
    EXPECT_TRUE(seen.insert(s.code).second) << std::hex << s.code;
    ASSERT_NE(s.text, nullptr);
    EXPECT_GT(std::string(s.text).size(), 3u) << std::hex << s.code;
    EXPECT_STREQ(zol::StatusText(s.code), s.text);
  }
  // The count is exact: a new status code means raising it.
  EXPECT_EQ(seen.size(), 35u);
  struct Case {
    uint32_t code;
    const char* text;
  } cases[] = {{zol::kErrBPro, "not a valid ICC profile"},
               {zol::FourCC("uPrC"), "no built-in profile has this code"},
               {zol::kErrNImp, "not built yet"},
               {zol::kOK, nullptr},
               {zol::FourCC("zzzz"), nullptr}};
  for (const Case& c : cases) {
    const char* got = zol::StatusText(c.code);
    // Success and unknown codes have no words, and StatusText gives null for both, so callers must
    // be ready for null.
    if (c.text) {
      EXPECT_STREQ(got, c.text) << std::hex << c.code;
    } else {
      EXPECT_EQ(got, nullptr) << std::hex << c.code;
    }
  }
}

}  // namespace
