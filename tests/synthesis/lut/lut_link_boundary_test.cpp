// The LUT device-link methods through the stand-in host, as a host calls them, and the
// command-line host's lut-link command.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "support/engine_fixture.h"
#include "support/zolhost_run.h"
#include "synthesis/lut/lut_fixtures.h"
#include "zol/zol_lut_links.h"
#include "zol/zol_profile.h"
#include "zol/zol_strings.h"

namespace {

using namespace zoltest;

// Gives each test the engine fixture plus a temporary folder of its own. The helpers reach the
// engine through the procedures it hands out by name, as a host does, so every string and profile
// they return is a counted reference that the test must release before its final check that
// nothing is held.
class LUTLinkBoundary : public EngineBoundaryTest {
 protected:
  void SetUp() override {
    EngineBoundaryTest::SetUp();
    // mkdtemp replaces the six X's in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/zol-lut-host-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    dir_ = folder;
  }
  // The folder goes first, with whatever links and LUT files the test left in it; the quotes keep
  // the path one shell word.
  void TearDown() override {
    std::system(("rm -rf '" + dir_ + "'").c_str());
    EngineBoundaryTest::TearDown();
  }

  // The caller owns the returned string and releases it with UnReferenceString. A refusal is
  // recorded as a test failure and the result stays null.
  zol::ZOLString* String(const char* text) {
    zol::ZOLString* s = nullptr;
    EXPECT_EQ(Proc1<ZOL_MakeStringUTF8Proc>("MakeStringUTF8")(&s, text), 0u);
    return s;
  }
  std::string Description(zol::ZOLProfile* p) {
    zol::ZOLString* d = nullptr;
    if (Proc2<ZOL_ProfileDescriptionProc2>("ProfileDescription")(p, &d) != 0) return "<none>";
    char text[256] = {};
    uint32_t needed = 0;
    Proc1<ZOL_StringUTF8Proc>("StringUTF8")(d, text, &needed, sizeof text);
    Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString")(d);
    return text;
  }

  std::string dir_;
};

TEST_F(LUTLinkBoundary, BothMethodsAnswerAndTheHostKeepsItsDescription) {
  Start();
  auto fromBuffer = Proc1<ZOL_MakeDeviceLinkFromLUTBufferProc>("MakeDeviceLinkFromLUTBuffer");
  auto fromFile = Proc1<ZOL_MakeDeviceLinkFromLUTProc>("MakeDeviceLinkFromLUT");
  auto unrefString = Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString");
  auto unref = Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile");
  ASSERT_TRUE(fromBuffer && fromFile && unrefString && unref);

  const std::string cube = luttest::WriteCube3D(3);
  // A path with backslashes: when no description is given, only the part after the last one,
  // warm.cube, describes the link.
  zol::ZOLString* name = String("C:\\grades\\warm.cube");
  zol::ZOLString* description = String("Warm grade");
  zol::ZOLProfile* link = nullptr;
  ASSERT_EQ(fromBuffer(&link, reinterpret_cast<const uint8_t*>(cube.data()), uint32_t(cube.size()),
                       name, description, nullptr),
            0u);
  EXPECT_EQ(Description(link), "Warm grade");
  zol::ZOLProfile* unnamed = nullptr;
  ASSERT_EQ(fromBuffer(&unnamed, reinterpret_cast<const uint8_t*>(cube.data()), uint32_t(cube.size()),
                       name, nullptr, nullptr),
            0u);
  EXPECT_EQ(Description(unnamed), "warm.cube");
  // The host's strings are still its own: one release each frees them.
  EXPECT_EQ(unrefString(description), 0u);
  EXPECT_EQ(unrefString(name), 0u);

  const std::string path = dir_ + "/cool.cube";
  // The temporary stream closes at the end of this statement, so the whole text is on disk before
  // the file method opens it.
  std::ofstream(path) << cube;
  zol::ZOLString* pathString = String(path.c_str());
  zol::ZOLProfile* fromPath = nullptr;
  EXPECT_EQ(fromFile(&fromPath, pathString, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(Description(fromPath), "cool.cube");
  zol::ZOLString* missing = String((dir_ + "/missing.cube").c_str());
  // Starts as a non-null dummy so that the null check below proves the failing call cleared the
  // result.
  zol::ZOLProfile* none = reinterpret_cast<zol::ZOLProfile*>(8);
  EXPECT_EQ(fromFile(&none, missing, 0, nullptr, nullptr), zol::kErrParm);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(fromFile(nullptr, pathString, 0, nullptr, nullptr), zol::kErrParm);
  for (zol::ZOLString* s : {pathString, missing}) unrefString(s);
  for (zol::ZOLProfile* p : {link, unnamed, fromPath}) EXPECT_EQ(unref(p), 0u);
  // Both the strings and the links must be released by now, or the check after termination would
  // find them.
  lib.Terminate();
  ExpectNothingHeld("after the links were released");
}

// The host's memory interface refuses with the standard allocation failure, which an
// implementation function answers with 'gen '; nothing may stay allocated either way.
TEST_F(LUTLinkBoundary, HostMemoryRefusedFailsAndLeavesNothingHeld) {
  Start();
  auto fromBuffer = Proc1<ZOL_MakeDeviceLinkFromLUTBufferProc>("MakeDeviceLinkFromLUTBuffer");
  const std::string look = luttest::WriteLook(4, 0);
  zol::ZOLString* name = String("film.look");
  // Lays out a count followed by its pairs, so that its address can be passed as an option list; a
  // .look is accepted only with both options at 100.
  const struct {
    uint32_t count;
    ZOLOptionPair pairs[2];
  } options = {2, {{zol::FourCC("lpo "), 100}, {zol::FourCC("lto "), 100}}};
  // Refusal begins only after the name string exists, so it strikes the link method and not the
  // test's own preparation.
  TheHost().FailAllocations(yuxhost::AllocFailure::ReturnNull, 0);
  zol::ZOLProfile* link = nullptr;
  EXPECT_EQ(fromBuffer(&link, reinterpret_cast<const uint8_t*>(look.data()), uint32_t(look.size()), name,
                       nullptr, reinterpret_cast<const ZOLOptionList*>(&options)),
            zol::kErrGen);
  EXPECT_EQ(link, nullptr);
  // Allocation works again before the release and the termination, so that only the method's own
  // handling of the refusal is judged.
  TheHost().FailAllocations(yuxhost::AllocFailure::None);
  Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString")(name);
  lib.Terminate();
  ExpectNothingHeld("after a refused allocation");
}

TEST_F(LUTLinkBoundary, ZolhostWritesLinksThatItsProfileCommandPrints) {
  struct Case {
    const char* file;
    std::string text;
    const char* options;
    const char* colourTag;
  } cases[] = {
      {"grade.cube", luttest::WriteCube3D(5), "--lpo 100", "'A2B0'"},
      {"grade.csp", luttest::WriteCsp3D(3), "", "'D2B0'"},
      {"grade.look", luttest::WriteLook(4, 0), "--lpo 100 --lto 100", "'A2B0'"},
      {"scratch.3dl", luttest::Write3dlScratch(), "--format 3dls", "'A2B0'"},
  };
  for (const Case& c : cases) {
    // The link path is the same for every case, so each run has to replace the link of the one
    // before.
    const std::string in = dir_ + "/" + c.file, out = dir_ + "/link.icc";
    std::ofstream(in) << c.text;
    const Outcome made = RunZolhost("lut-link " + std::string(c.options) + " '" + in + "' '" + out + "'");
    ASSERT_EQ(made.status, 0) << c.file << ": " << made.out;
    const Outcome shown = RunZolhost("profile '" + out + "'");
    ASSERT_EQ(shown.status, 0) << shown.out;
    // Each entry is searched for separately, so the order of the printed lines does not matter;
    // the tag names carry their quotes because the command prints them so.
    for (const std::string& line : {std::string("version: 0x04000000\n"), std::string("class: 'link'\n"),
                                   std::string("description: \"") + c.file + "\"\n",
                                   std::string("  'desc' "), std::string("  'cprt' "),
                                   std::string("  'pseq' "), std::string("  ") + c.colourTag})
      EXPECT_NE(shown.out.find(line), std::string::npos) << c.file << " lacks " << line << "\n" << shown.out;
  }
  // Uses the grade.cube that the loop left in the folder.
  const Outcome refused = RunZolhost("lut-link --lto 100 '" + dir_ + "/grade.cube' '" + dir_ + "/x.icc'");
  EXPECT_EQ(refused.status, 0) << "lto 100 is a valid .cube option: " << refused.out;
  // 7 is neither 0 nor 100, so the engine refuses it; the command prints the error code and exits
  // with 1.
  const Outcome bad = RunZolhost("lut-link --lpo 7 '" + dir_ + "/grade.cube' '" + dir_ + "/x.icc'");
  EXPECT_EQ(bad.status, 1) << bad.out;
  EXPECT_NE(bad.out.find("'parm'"), std::string::npos) << bad.out;
  // One path where the command needs an input and an output is a usage error, told apart from an
  // engine failure by exit status 2.
  EXPECT_EQ(RunZolhost("lut-link onlyone").status, 2);
}

}  // namespace
