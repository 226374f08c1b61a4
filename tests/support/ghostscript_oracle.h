// Test support: Ghostscript as an outside reader of the PostScript the engine writes
// (test-only; Debian `ghostscript`). A program runs in `gs -q -dNODISPLAY -dSAFER -dBATCH`,
// and what it prints comes back as text; tests skip when no interpreter is installed.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zoltest::gs {

inline bool Available() {
  static const bool found = std::system("gs --version >/dev/null 2>&1") == 0;
  return found;
}

struct Result {
  int status = -1;  // the interpreter's exit status: 0 when the program ran without error
  std::string out;  // what it printed, error reports included
};

inline Result Run(const std::string& program) {
  static int serial = 0;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("zol_gs_" + std::to_string(getpid()) + "_" + std::to_string(++serial) + ".ps");
  {
    std::ofstream out(file, std::ios::binary);
    out << program;
  }
  Result r;
  const std::string command =
      "gs -q -dNODISPLAY -dSAFER -dBATCH -dNOPAUSE '" + file.string() + "' 2>&1";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) r.out.append(chunk, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return r;
}

// The numbers among the whitespace-separated words of a text, read without any locale; a word
// that is not a number ends the list.
inline std::vector<double> Numbers(const std::string& text) {
  std::vector<double> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t j = i;
    while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
    if (j == i) break;
    double v = 0;
    const auto r = std::from_chars(text.data() + i, text.data() + j, v);
    if (r.ec != std::errc() || r.ptr != text.data() + j) break;
    out.push_back(v);
    i = j;
  }
  return out;
}

}  // namespace zoltest::gs
