// The command-line host, run as a user runs it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "support/zolhost_run.h"
#include "zol/zol_profile.h"
#include "zol/zol_status.h"

namespace {

using zoltest::Outcome;

// zolhost with the arguments as given: these tests choose the library themselves, or none.
Outcome RunZolhost(const std::string& args) {
  return zoltest::RunCommand(std::string(ZOL_ZOLHOST_PATH) + " " + args);
}

TEST(Zolhost, InfoListsVersionTablesAndNoHostMemoryLeft) {
  const Outcome r = RunZolhost("--library " ZOL_LIBRARY_PATH " info");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("version: 0x00021402"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("'xfrm'"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("table \"ZOLInterface2\": 152 procedures"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("table \"ZOLShaderInterface\": 6 procedures"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("host memory still allocated: 0 blocks"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  0: kind 0, CMM 0: Quenz (ZOL)"), std::string::npos) << r.out;
  // The special transforms and mixers are built: none is among the methods still answering
  // 'nImp', which the list names.
  const size_t pending = r.out.find("methods answering 'nImp': ");
  ASSERT_NE(pending, std::string::npos) << r.out;
  const std::string listed = r.out.substr(pending);
  EXPECT_NE(listed.find("MakeCineon"), std::string::npos) << "the list names its methods";
  for (const char* maker :
       {"MakeNullWhiteXYZ", "MakeCompressXYZ", "MakeExtractChannel", "MakeSubsetChannels",
        "MakeTableTransform", "MakeAlphaMixerXYZ", "MakeCheckerMixerXYZ", "MakeSpotMixerXYZ",
        "MakeTintMixerXYZ"})
    EXPECT_EQ(listed.find(maker), std::string::npos) << maker << "\n" << listed;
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
    if (c.status == 1) {
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.args << ": " << r.out;
    }
  }
  std::remove(garbage.c_str());
}

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Child {
  bool finished = false;  // false: killed at the deadline
  int exit = -1;          // the exit status; -1 when a signal ended it
  std::string out, err;
};

// Runs zolhost in `cwd` with the arguments, its standard input closed off, and kills it at the
// deadline: a hang fails the test instead of stalling the suite. Outside the sanitizers (whose
// shadow memory needs the address space) the child also may not grow past 1 GiB.
Child RunChild(const std::string& cwd, const std::vector<std::string>& args, int seconds = 30) {
  Child r;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    if (!kSanitized) {
      const rlimit as{1u << 30, 1u << 30};
      setrlimit(RLIMIT_AS, &as);
    }
    std::vector<std::string> all = {ZOL_ZOLHOST_PATH, "--library", ZOL_LIBRARY_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&r.out, &r.err};
  int open = 2;
  bool late = false;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    if (poll(fds, 2, int(left.count())) < 0) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        into[k]->append(buf, size_t(n));
      } else {
        close(fds[k].fd);
        fds[k].fd = -1;
        --open;
      }
    }
  }
  if (late) kill(pid, SIGKILL);
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  r.finished = !late;
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The bytes of a built-in profile, taken from the engine as a host takes them.
std::vector<uint8_t> BuiltInBytes(const char* code) {
  auto& host = yuxhost::Host::Instance();
  host.Reset();
  yuxhost::EngineLibrary lib;
  std::vector<uint8_t> bytes;
  if (!lib.Open(ZOL_LIBRARY_PATH)) return bytes;
  zol::ZOLGlobals* engine = nullptr;
  if (lib.Initialize(host.Lookup(), &engine)) {
    auto proc = [&](const char* m) {
      return host.FindProc("ZOLInterface2", m, std::string("ZOL_") + m + "Proc2");
    };
    auto fromCode = reinterpret_cast<ZOL_ProfileFromCodeProc2>(proc("ProfileFromCode"));
    auto size = reinterpret_cast<ZOL_ProfileSizeProc2>(proc("ProfileSize"));
    auto data = reinterpret_cast<ZOL_ProfileDataProc2>(proc("ProfileData"));
    auto unref = reinterpret_cast<ZOL_UnReferenceProfileProc2>(proc("UnReferenceProfile"));
    zol::ZOLProfile* p = nullptr;
    uint32_t n = 0;
    if (fromCode(&p, zol::FourCCFromText(code)) == 0 && size(p, &n) == 0) {
      bytes.resize(n);
      if (data(p, bytes.data()) != 0) bytes.clear();
    }
    if (p) unref(p);
    lib.Terminate();
  }
  lib.Close();
  host.Reset();
  return bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, uint64_t sparseTo = 0) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (sparseTo) std::filesystem::resize_file(path, sparseTo);
}

std::string Words(uint32_t code) { return zol::StatusText(code); }

TEST(Zolhost, BoundaryCasesGiveTheirMessageAndExitCode) {
  std::string dir = ::testing::TempDir() + "zolhost-XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::vector<uint8_t> gg22 = BuiltInBytes("GG22");
  ASSERT_EQ(gg22.size(), 408u);
  const uint64_t kHuge = 5ull << 30;  // sparse: 5 GB that cost no disk
  const std::string folder = dir + "/folder.icc", empty = dir + "/empty.icc",
                    fifo = dir + "/pipe.icc", zero = dir + "/zero.icc",
                    endless = dir + "/endless.icc", longer = dir + "/longer.icc",
                    truncated = dir + "/truncated.icc", missing = dir + "/missing.icc";
  std::filesystem::create_directory(folder);
  WriteFile(empty, {});
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // /dev/zero behind an ordinary-looking name, and a regular file that reads like it.
  std::filesystem::create_symlink("/dev/zero", zero);
  WriteFile(endless, {}, kHuge);
  WriteFile(longer, gg22, kHuge);
  WriteFile(truncated, std::vector<uint8_t>(gg22.begin(), gg22.begin() + 300));
  // A file in the working folder named like a built-in code.
  WriteFile(dir + "/GG22", std::vector<uint8_t>(300, 'x'));

  const std::string bPro = "'bPro' (" + Words(zol::kErrBPro) + ": ";
  const std::string io = "'io  ' (" + Words(zol::kErrIO) + ": ";
  auto refused = [](const std::string& path) {
    return "zolhost: cannot open '" + path + "' as a profile: ";
  };
  enum Stream { Out, Err };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit;
    Stream stream;
    std::string first;  // the message's first words
  } cases[] = {
      {"a directory", {"profile", folder}, 1, Err, refused(folder) + io + "it is a directory"},
      {"an empty file", {"profile", empty}, 1, Err, refused(empty) + bPro + "the file is empty)"},
      {"a pipe without a writer", {"profile", fifo}, 1, Err, refused(fifo) + io + "it is a pipe"},
      {"a link to /dev/zero", {"profile", zero}, 1, Err, refused(zero) + io + "it is a device"},
      {"5 GB of zeros", {"profile", endless}, 1, Err,
       refused(endless) + bPro + "the header gives a size of 0 bytes)"},
      {"a file 5 GB longer than its header says", {"profile", longer}, 0, Out,
       "note: the file holds " + std::to_string(kHuge - 408) +
           " bytes past the profile's end; they are not read\nsize: 408\n"},
      {"a truncated profile", {"profile", truncated}, 1, Err,
       refused(truncated) + bPro + "the header claims 408 bytes, the file holds 300)\n"},
      {"a missing file", {"profile", missing}, 1, Err,
       refused(missing) + "'fnf ' (" + Words(zol::kErrFnf) + ")\n"},
      {"an unknown code", {"profile", "abcd"}, 1, Err,
       "zolhost: cannot open the built-in profile 'abcd': 'uPrC' (" + Words(zol::kErrUPrC) +
           ")\n"},
      {"--help", {"--help"}, 0, Out, "usage: zolhost [--library PATH] COMMAND\n"},
      {"-h", {"-h"}, 0, Out, "usage: zolhost"},
      {"help", {"help"}, 0, Out, "usage: zolhost"},
      {"--version", {"--version"}, 0, Out, "engine version 0x00021402 (" ZOL_LIBRARY_PATH ")\n"},
      {"the listing", {"profiles"}, 0, Out, "listed built-in profiles:\n  LD50  \"Lab D50\"\n"},
      {"the listing by profile --list", {"profile", "--list"}, 0, Out,
       "listed built-in profiles:\n"},
      {"a file named like a code", {"profile", "GG22"}, 2, Err,
       "zolhost: 'GG22' names both a file and a built-in profile code: say --file GG22 or "
       "--code GG22\nusage: "},
      {"--code beside such a file", {"profile", "--code", "GG22"}, 0, Out, "size: 408\n"},
      {"--file beside such a file", {"profile", "--file", "GG22"}, 1, Err, refused("GG22") + bPro},
      {"such a file by its path", {"profile", "./GG22"}, 1, Err, refused("./GG22") + bPro},
      {"--code of five characters", {"profile", "--code", "GG222"}, 2, Err,
       "zolhost: a built-in profile code has four characters"},
      {"an unknown command", {"frobnicate"}, 2, Err,
       "zolhost: unknown command 'frobnicate'\nusage: "},
      {"an unknown option", {"--frobnicate"}, 2, Err,
       "zolhost: unknown option '--frobnicate'\nusage: "},
  };
  for (const Case& c : cases) {
    const Child r = RunChild(dir, c.args);
    ASSERT_TRUE(r.finished) << c.name << ": killed at the deadline";
    EXPECT_EQ(r.exit, c.exit) << c.name << "\nout: " << r.out << "\nerr: " << r.err;
    const std::string& got = c.stream == Out ? r.out : r.err;
    EXPECT_EQ(got.substr(0, c.first.size()), c.first) << c.name;
    if (c.exit == 1) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    }
    if (c.exit == 2) {
      EXPECT_NE(r.err.find("\nusage: "), std::string::npos) << c.name;
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// Every code of the catalogue's two tables, through the enumerating procedures, with its
// description.
TEST(Zolhost, ListingNamesEveryBuiltInCode) {
  const Child r = RunChild("", {"profiles"});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit, 0) << r.err;
  for (const char* line :
       {"  sRGB  \"sRGB IEC61966-2.1\"\n", "  DG30  \"Dot Gain 30%\"\n",
        "  mbt5  \"Marbolt 5 Lectrin CMYK\"\n", "  mbt9  \"Lectrin 9 CMYK\"\n",
        "unlisted built-in profiles:\n  sGra  \"sGray\"\n", "  esY8  \"e-sYCC 8-bit\"\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  EXPECT_EQ(r.out.find("none, "), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2 + 14 + 5) << r.out;
}

}  // namespace
