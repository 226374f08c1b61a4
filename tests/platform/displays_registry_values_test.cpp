// The display stand-in (ZOL_DISPLAYS_FILE) and the registry's named-value query: what the
// monitor lookup relies on at their edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/displays.h"
#include "platform/registry.h"
#include "platform/temp_tree.h"

namespace zol {
namespace {

class Displays : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* v = std::getenv("ZOL_DISPLAYS_FILE");
    had_ = v != nullptr;
    if (v) saved_ = v;
    setenv("ZOL_DISPLAYS_FILE", tree.Native("displays.txt").c_str(), 1);
  }
  void TearDown() override {
    if (had_)
      setenv("ZOL_DISPLAYS_FILE", saved_.c_str(), 1);
    else
      unsetenv("ZOL_DISPLAYS_FILE");
  }
  // The profile of a device context through a 259-character buffer, as the lookup asks; "<fail>"
  // when the call fails, "<no dc>" without a device context.
  static std::string Profile(void* dc) {
    if (!dc) return "<no dc>";
    char16_t buffer[260] = {};
    uint32_t size = 259;
    const bool ok = GetICMProfileW(dc, &size, buffer) != 0;
    DeleteDC(dc);
    if (!ok) return "<fail>";
    std::string out;
    for (const char16_t* p = buffer; *p; ++p) out.push_back(char(*p));
    return out;
  }
  testing::TempTree tree;

 private:
  std::string saved_;
  bool had_ = false;
};

TEST_F(Displays, ListedNamesHaveDeviceContextsAndTheirProfiles) {
  const std::string p258(258, 'a'), p259(259, 'b');
  tree.WriteText("displays.txt",
                 "# the primary display\r\n"
                 "DISPLAY=/color/main.icc\r\n"
                 "Side=/color/side.icc\n"
                 "Empty=\n"
                 "Long258=" + p258 + "\n"
                 "Long259=" + p259 + "\n"
                 "no equals sign\n"
                 "Side=/color/second.icc\n");
  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {
      {"DISPLAY", "/color/main.icc"}, {"Side", "/color/side.icc"},  {"Empty", "<fail>"},
      {"Long258", p258},              {"Long259", "<fail>"},        {"display", "<no dc>"},
      {"Nowhere", "<no dc>"},         {"no equals sign", "<no dc>"}, {"Sid", "<no dc>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Profile(CreateDCA(c.name, nullptr, nullptr, nullptr)), c.expected) << c.name;
  // The screen's context is the primary display's.
  void* screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  uint32_t size = 0;
  EXPECT_EQ(GetICMProfileW(screen, &size, nullptr), 0);
  EXPECT_EQ(size, 16u) << "the size needed, with the terminator";
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(CreateDCA("DISPLAY", "device", nullptr, nullptr), nullptr);
  EXPECT_FALSE(IsWow64());
}

TEST_F(Displays, NoFileMeansNoDisplays) {
  EXPECT_EQ(Profile(CreateDCA("DISPLAY", nullptr, nullptr, nullptr)), "<no dc>");
  unsetenv("ZOL_DISPLAYS_FILE");
  EXPECT_EQ(GetDC(nullptr), nullptr);
}

TEST(RegistryQueryValue, AnswersNamedValuesWithTerminatedTextOrTheSizeNeeded) {
  ZOLRegistryKey key;
  const std::string text259(259, 't'), text260(260, 'u');
  key.SetValues({{"Primary Monitor", kRegDword, "", 7},
                 {"Fits", kRegString, text259, 0},
                 {"Too Long", kRegString, text260, 0}});
  uint32_t type = 0, value = 0, size = 4;
  EXPECT_EQ(key.QueryValue("primary monitor", &type, reinterpret_cast<uint8_t*>(&value), &size),
            kRegSuccess);
  EXPECT_EQ(type, kRegDword);
  EXPECT_EQ(value, 7u);
  char buffer[260];
  std::memset(buffer, 'x', sizeof buffer);
  size = sizeof buffer;
  ASSERT_EQ(key.QueryValue("Fits", &type, reinterpret_cast<uint8_t*>(buffer), &size), kRegSuccess);
  EXPECT_EQ(type, kRegString);
  EXPECT_EQ(size, 260u);
  EXPECT_EQ(std::string(buffer), text259);
  size = sizeof buffer;
  EXPECT_EQ(key.QueryValue("Too Long", &type, reinterpret_cast<uint8_t*>(buffer), &size),
            kRegMoreData);
  EXPECT_EQ(size, 261u);
  size = sizeof buffer;
  EXPECT_EQ(key.QueryValue("Missing", &type, reinterpret_cast<uint8_t*>(buffer), &size),
            kRegNotFound);
}

}  // namespace
}  // namespace zol
