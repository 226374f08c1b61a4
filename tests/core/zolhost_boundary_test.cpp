// The command-line host, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct Outcome {
  int status;
  std::string out;
};

Outcome RunZolhost(const std::string& args) {
  const std::string cmd = std::string(ZOL_ZOLHOST_PATH) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  Outcome r{-1, ""};
  if (!p) return r;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.out += buf;
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(Zolhost, InfoListsVersionTablesAndNoHostMemoryLeft) {
  const Outcome r = RunZolhost("--library " ZOL_LIBRARY_PATH " info");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("version: 0x00021402"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("'xfrm'"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("table \"ZOLInterface2\": 152 procedures"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("table \"ZOLShaderInterface\": 6 procedures"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("host memory still allocated: 0 blocks"), std::string::npos) << r.out;
}

TEST(Zolhost, BadArgumentsAndMissingLibraryGiveOneLineAndFailure) {
  struct Case {
    const char* args;
    int status;
  } cases[] = {{"", 2}, {"frobnicate", 2}, {"info extra", 2}, {"--library", 2},
               {"--library /nonexistent/libzol.so info", 1}};
  for (const auto& c : cases) {
    const Outcome r = RunZolhost(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.out;
    EXPECT_FALSE(r.out.empty()) << c.args;
  }
  const Outcome missing = RunZolhost("--library /nonexistent/libzol.so info");
  EXPECT_EQ(std::count(missing.out.begin(), missing.out.end(), '\n'), 1) << missing.out;
}

}  // namespace

namespace {

TEST(Zolhost, ProfileShowsABuiltInProfileThroughTheProcedures) {
  const Outcome r = RunZolhost("--library " ZOL_LIBRARY_PATH " profile GG22");
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* line : {"size: 408\n", "class: 'mntr'\n", "colour space: 'GRAY'\n",
                           "PCS: 'XYZ '\n", "version: 0x02100000\n",
                           "description: \"Gray Gamma 2.2\"\n", "tags: 5\n",
                           "  'kTRC' offset 392 size 14\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  EXPECT_NE(r.out.find("copyright: \""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ID: "), std::string::npos) << r.out;
}

TEST(Zolhost, ProfileShowsAFile) {
  const std::string path = std::string(ZOL_CORPUS_DIR) + "/icc/realworld/Display_P3_LUT.icc";
  if (!std::ifstream(path)) GTEST_SKIP() << "no corpus file " << path;
  const Outcome r = RunZolhost("--library " ZOL_LIBRARY_PATH " profile " + path);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("description: \"Display P3\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("colour space: 'RGB '"), std::string::npos) << r.out;
}

TEST(Zolhost, ProfileRefusalsGiveOneLineAndFailure) {
  const std::string garbage = ::testing::TempDir() + "zolhost_not_a_profile.icc";
  {
    std::ofstream out(garbage, std::ios::binary);
    out << std::string(300, 'x');
  }
  struct Case {
    std::string args;
    int status;
  } cases[] = {{"profile", 2},
               {"profile GG22 extra", 2},
               {"profile /nonexistent/file.icc", 1},
               {"profile abcd", 1},
               {"profile " + garbage, 1}};
  for (const auto& c : cases) {
    const Outcome r = RunZolhost("--library " ZOL_LIBRARY_PATH " " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.out;
    if (c.status == 1)
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.args << ": " << r.out;
  }
  std::remove(garbage.c_str());
}

}  // namespace
