// Test support: the command-line host run as a child process, as a user runs it.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace zoltest {

struct Outcome {
  int status;       // the exit code; -1 when the command did not exit normally or did not run
  std::string out;  // standard output and standard error, in the order written
};

inline Outcome RunCommand(const std::string& command) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  Outcome r{-1, ""};
  if (!p) return r;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.out += buf;
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// zolhost over the engine library under test, with the arguments after --library.
inline Outcome RunZolhost(const std::string& args) {
  return RunCommand(std::string(ZOL_ZOLHOST_PATH) + " --library " ZOL_LIBRARY_PATH " " + args);
}

}  // namespace zoltest
