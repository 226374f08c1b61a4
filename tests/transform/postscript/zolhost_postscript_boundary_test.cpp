// `zolhost csa` and `zolhost crd` as a user runs them: the bytes are the ones a host receives
// from "ExtractCSA" and "ExtractCRD", and every test profile's text, piped straight into
// Ghostscript, is taken as a colour space or a colour rendering dictionary.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/engine_fixture.h"
#include "support/ghostscript_oracle.h"
#include "support/zolhost_run.h"
#include "zol/zol_postscript.h"
#include "zol/zol_profile.h"
#include "zol/zol_status.h"

namespace {

using zoltest::Outcome;

// The ICC profiles that the Debian packages install, from their file lists.
std::vector<std::string> PackageProfiles() {
  std::vector<std::string> out;
  FILE* list = popen("dpkg -L icc-profiles-free colord-data 2>/dev/null", "r");
  if (!list) return out;
  char line[4096];
  while (std::fgets(line, sizeof line, list)) {
    std::string path(line);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    std::string lower = path;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    std::error_code ec;
    if ((lower.ends_with(".icc") || lower.ends_with(".icm")) &&
        std::filesystem::is_regular_file(path, ec))
      out.push_back(path);
  }
  pclose(list);
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Zolhost() { return std::string(ZOL_ZOLHOST_PATH) + " --library " ZOL_LIBRARY_PATH; }

// The text exactly as zolhost writes it to standard output; standard error apart.
Outcome TextOf(const std::string& args, std::string* errors) {
  const std::filesystem::path err =
      std::filesystem::temp_directory_path() / ("zol_ps_err_" + std::to_string(getpid()));
  Outcome r{-1, ""};
  if (FILE* p = popen((Zolhost() + " " + args + " 2>" + Quote(err.string())).c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) r.out.append(chunk, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::ifstream in(err, std::ios::binary);
  errors->assign(std::istreambuf_iterator<char>(in), {});
  std::filesystem::remove(err);
  return r;
}

class ZolhostPostScript : public zoltest::StartedEngineTest {};

// zolhost's bytes are the host's bytes: the same procedures called in this process give the
// same text, for the default (header) intent and an explicit one, for a file and a code.
TEST_F(ZolhostPostScript, PrintsExactlyWhatTheProceduresGiveAHost) {
  auto fromCode = Proc2<ZOL_ProfileFromCodeProc2>("ProfileFromCode");
  auto unref = Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile");
  auto csa = Proc2<ZOL_ExtractCSAProc2>("ExtractCSA");
  auto crd = Proc2<ZOL_ExtractCRDProc2>("ExtractCRD");
  ASSERT_TRUE(fromCode && unref && csa && crd);
  struct Case {
    const char* code;
    const char* command;
    uint32_t intent;  // 4: no --intent option
  } cases[] = {{"sRGB", "csa", 4}, {"sRGB", "crd", 1}, {"GG22", "csa", 3},
               {"GG22", "crd", 4}, {"mbt5", "csa", 1}, {"mbt5", "crd", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.code);
    zol::ZOLProfile* p = nullptr;
    ASSERT_EQ(fromCode(&p, zol::FourCCFromText(c.code)), 0u);
    auto extract = std::string(c.command) == "csa" ? csa : crd;
    uint32_t length = 0;
    ASSERT_EQ(extract(p, c.intent, nullptr, &length, 0), 0u);
    std::string want(length, '\0');
    ASSERT_EQ(extract(p, c.intent, want.data(), &length, length), 0u);
    unref(p);
    std::string errors;
    const std::string intent = c.intent == 4 ? "" : " --intent " + std::to_string(c.intent);
    const Outcome r = TextOf(std::string(c.command) + " " + c.code + intent, &errors);
    EXPECT_EQ(r.status, 0) << errors;
    EXPECT_TRUE(errors.empty()) << errors;
    EXPECT_EQ(r.out.size(), want.size());
    EXPECT_TRUE(r.out == want) << "zolhost's text differs from the procedure's";
  }
}

TEST_F(ZolhostPostScript, WrongArgumentsAndRefusedProfilesSayWhy) {
  struct Case {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"csa", 2, "csa needs a file or a code"},
      {"crd sRGB --intent", 2, "--intent needs 0, 1, 2, 3 or 4"},
      {"crd sRGB --intent 5", 2, "--intent needs 0, 1, 2, 3 or 4"},
      {"csa sRGB GG22", 2, "csa takes one file or code"},
      {"csa --code sRGBX", 2, "four characters"},
      {"csa /nonexistent/x.icc", 1, "cannot open '/nonexistent/x.icc'"},
      {"crd --code zzzz", 1, "cannot open the built-in profile 'zzzz'"},
      {"crd --file " + Quote(ZOL_SOURCE_DIR "/README.md"), 1, "as a profile: 'bPro'"},
  };
  for (const Case& c : cases) {
    std::string errors;
    const Outcome r = TextOf(c.args, &errors);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << errors;
    EXPECT_TRUE(r.out.empty()) << c.args << ": nothing goes to standard output on a refusal";
    EXPECT_NE(errors.find(c.says), std::string::npos) << c.args << ": " << errors;
  }
}

// Every test profile's array and dictionary, as zolhost prints them, go through a pipe into
// Ghostscript, which sets each as the colour space or the colour rendering; a profile the
// engine cannot describe gives 'bPro' or 'uPro' and no text. Many texts share one interpreter
// run, each under `stopped` so that one refusal cannot hide the others.
TEST_F(ZolhostPostScript, GhostscriptTakesEveryTestProfilesTextFromAPipe) {
  if (!zoltest::gs::Available()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  std::vector<std::string> names = zoltest::CorpusFiles("realworld");
  for (const std::string& f : PackageProfiles()) names.push_back(f);
  for (const char* code : {"sRGB", "aRGB", "QZ98", "cmat", "GG18", "GG22", "DG10", "DG30",
                           "mbt5", "mbt9", "sGra", "rRGB", "esRG", "sYC8", "esY8"})
    names.push_back(code);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zol_ps_pipe_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // One shell script per batch: for each text, zolhost's standard output goes straight into
  // the interpreter's input; its standard error into a file per text.
  constexpr size_t kBatch = 40;
  int accepted = 0, refused = 0;
  for (size_t first = 0; first < names.size(); first += kBatch) {
    std::string script = "{\n";
    const size_t last = std::min(names.size(), first + kBatch);
    for (size_t i = first; i < last; ++i) {
      for (const char* command : {"csa", "crd"}) {
        const std::string id = std::to_string(i) + command;
        const std::string use = std::string(command) == "csa"
                                    ? "setcolorspace currentcolorspace pop"
                                    : "setcolorrendering currentcolorrendering pop";
        const std::string arg = names[i].find('/') == std::string::npos
                                    ? "--code " + names[i]
                                    : "--file " + Quote(names[i]);
        script += "echo 'mark {'\n";
        script += "if " + Zolhost() + " " + command + " " + arg + " 2>" +
                  Quote((dir / id).string()) + "; then echo '" + use + " (" + id +
                  " ok\\n) print'; else echo '(" + id + " refused\\n) print'; fi\n";
        script += "echo '} stopped {(" + id + " FAILED\\n) print} if cleartomark'\n";
      }
    }
    script += "} | gs -q -dNODISPLAY -dSAFER -dBATCH -dNOPAUSE - 2>&1\n";
    std::ofstream(dir / "run.sh") << script;
    const Outcome r = zoltest::RunCommand("sh " + Quote((dir / "run.sh").string()));
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
    for (size_t i = first; i < last; ++i) {
      for (const char* command : {"csa", "crd"}) {
        SCOPED_TRACE(names[i] + " " + command);
        const std::string id = std::to_string(i) + command;
        if (r.out.find(id + " ok\n") != std::string::npos) {
          ++accepted;
          continue;
        }
        std::ifstream in(dir / id);
        const std::string errors{std::istreambuf_iterator<char>(in), {}};
        const bool described = r.out.find(id + " refused\n") != std::string::npos &&
                               (errors.find("'bPro'") != std::string::npos ||
                                errors.find("'uPro'") != std::string::npos);
        EXPECT_TRUE(described) << "neither taken by Ghostscript nor refused with a code:\n"
                               << errors;
        if (described) {
          ++refused;
          std::printf("%s %s: %s", names[i].c_str(), command, errors.c_str());
        }
      }
    }
  }
  std::filesystem::remove_all(dir);
  std::printf("%d texts from zolhost taken by Ghostscript, %d refused with a code\n", accepted,
              refused);
  EXPECT_GT(accepted, refused);
}

}  // namespace
