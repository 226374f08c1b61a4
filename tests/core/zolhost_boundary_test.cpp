// The command-line host, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <algorithm>
#include <cstdio>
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
