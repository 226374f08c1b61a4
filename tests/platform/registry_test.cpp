// The registry stand-in: its text syntax and the system call's way of handing values over.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "support/standins.h"

namespace zol {
namespace {

// Passing the length along with the pointer lets the parser work from a plain byte range, with no
// need of a terminator.
std::vector<ZOLRegistryKeyData> Parse(const std::string& text) {
  return ParseRegistryText(text.data(), text.size());
}

TEST(Registry, ParsesKeysStringsAndDwordsAndIgnoresEverythingElse) {
  // The text mixes CRLF and LF line ends and indents one line, so passing also means that neither
  // disturbs a value.
  const auto keys = Parse(
      "Windows Registry Editor Version 5.00\r\n"
      "; a comment\n"
      "\"orphan\"=\"before any key\"\n"
      "[HKEY_LOCAL_MACHINE\\A\\B]\r\n"
      "  \"one\"=\"C:\\\\path\\\\x.dll\"\n"
      "\"two\"=dword:0000002A\n"
      "\"quote\"=\"say \\\"hi\\\"\"\n"
      "\"bad dword\"=dword:12345678Z\n"
      "\"long dword\"=dword:123456789\n"
      "\"open\"=\"no end\n"
      "\"trailing\"=\"x\" junk\n"
      "no quotes=\"x\"\n"
      "\"ONE\"=\"replaced\"\n"
      "[unclosed\n"
      "\"lost\"=\"after a broken key\"\n"
      "[hkey_local_machine\\a\\b]\n"
      "\"three\"=dword:ffffffff\n");
  // The two well-formed headers differ only in case, so their sections merge into one key.
  // "orphan" precedes any key and "lost" follows a header with no closing bracket, so neither may
  // turn up here. What remains is one, two, quote and three.
  ASSERT_EQ(keys.size(), 1u);
  const auto& v = keys[0].values;
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].name, "one");  // a name given twice keeps its place and its last value
  EXPECT_EQ(v[0].type, kRegString);
  EXPECT_EQ(v[0].text, "replaced");
  EXPECT_EQ(v[1].name, "two");
  EXPECT_EQ(v[1].type, kRegDword);
  // Dword digits are hexadecimal: 0000002A is 2 * 16 + 10 = 42.
  EXPECT_EQ(v[1].dword, 42u);
  EXPECT_EQ(v[2].text, "say \"hi\"");
  EXPECT_EQ(v[3].name, "three");  // the key written again, in other case
  EXPECT_EQ(v[3].dword, 0xFFFFFFFFu);
}

TEST(Registry, EnumValueHandsOverAsTheSystemCallDoes) {
  ZOLRegistryKey key;
  // The lengths straddle the 260-byte buffer used below: 259 characters plus a terminator fill it,
  // 260 fill it without one, and 261 cannot fit. Names meet a 5-byte buffer, which holds "abcd"
  // and its terminator but not "toolong".
  key.SetValues({{"abcd", kRegString, std::string(259, 'x'), 0},
                 {"full", kRegString, std::string(260, 'y'), 0},
                 {"over", kRegString, std::string(261, 'z'), 0},
                 {"toolong", kRegString, "/x", 0},
                 {"dw", kRegDword, "", 7}});
  // Size and termination are compared for successful rows alone, so their values in the other rows
  // have no effect.
  struct Case {
    uint32_t index;
    int32_t status;
    uint32_t dataSize;
    bool terminated;
  } cases[] = {
      {0, kRegSuccess, 260, true},   // fits with its terminator
      {1, kRegSuccess, 260, false},  // fills the buffer: no terminator
      {2, kRegMoreData, 0, false},
      {3, kRegMoreData, 0, false},  // the name does not fit 5 bytes
      {4, kRegSuccess, 4, false},
      {5, kRegNoMoreItems, 0, false},
  };
  for (const Case& c : cases) {
    char name[5] = {};
    uint8_t data[260];
    // The filler is not zero, so a zero byte found later must have been written by the call.
    std::memset(data, 0x55, sizeof data);
    // Both sizes go in as capacities and the data size comes back as a length, so they are set
    // afresh for each index.
    uint32_t nameSize = 5, dataSize = 260, type = 0;
    EXPECT_EQ(key.EnumValue(c.index, name, &nameSize, &type, data, &dataSize), c.status) << c.index;
    if (c.status != kRegSuccess) continue;
    EXPECT_EQ(dataSize, c.dataSize) << c.index;
    if (type == kRegDword) {
      uint32_t v = 0;
      std::memcpy(&v, data, 4);
      EXPECT_EQ(v, 7u);
      continue;
    }
    EXPECT_EQ(std::memchr(data, 0, dataSize) != nullptr, c.terminated) << c.index;
  }
}

TEST(Registry, OpensTheKeyOfTheFileTheVariableNames) {
  zoltest::ExternalEnvironment env;
  ZOLRegistryKey key;
  EXPECT_FALSE(key.Open("HKEY_LOCAL_MACHINE", "SOFTWARE\\X"));  // no file yet
  env.WriteRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\n\"a\"=\"1\"\n");
  // The file spells this path in capitals, so the lookup has to ignore case.
  ASSERT_TRUE(key.Open("HKEY_LOCAL_MACHINE", "software\\x"));
  EXPECT_EQ(key.ValueCount(), 1u);
  EXPECT_FALSE(key.Open("HKEY_LOCAL_MACHINE", "SOFTWARE\\Y"));
  // The same path opened a moment ago; its failure now shows that the variable is consulted at
  // each Open.
  unsetenv("ZOL_REGISTRY_FILE");
  EXPECT_FALSE(key.Open("HKEY_LOCAL_MACHINE", "SOFTWARE\\X"));
}

}  // namespace
}  // namespace zol
