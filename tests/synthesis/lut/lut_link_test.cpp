// Device links from LUT files: the profiles the two methods make, applied by Little CMS, against
// the known function of the fixtures quantised by each format's own rule; the tags and numbers
// of the profiles; the second-dialect retry, the options and the failures of the methods.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/string.h"
#include "profile/profile.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/lcms_link.h"
#include "synthesis/lut/lut_device_link.h"
#include "synthesis/lut/lut_fixtures.h"
#include "synthesis/lut/lut_readers.h"
#include "synthesis/made_profile.h"
#include "zol/fourcc.h"

namespace {

using namespace zol;
using luttest::RGB;
using zoltest::MadeProfile;

// Mirrors an option list with room for exactly two pairs: the count comes first and the pairs
// follow it, which is what the cast in AsList relies on.
struct OptionList2 {
  uint32_t count = 2;
  ZOLOptionPair pairs[2];
};

// Both options are always present, so a test that leaves one at 0 passes an explicit 0 and does
// not fall back on the context's own options.
OptionList2 LutOptions(uint32_t lpo, uint32_t lto) {
  OptionList2 o;
  o.pairs[0] = {FourCC("lpo "), lpo};
  o.pairs[1] = {FourCC("lto "), lto};
  return o;
}

// The result points into o, so o must outlive the call that reads the list.
const ZOLOptionList* AsList(const OptionList2& o) { return reinterpret_cast<const ZOLOptionList*>(&o); }

// Turns LUT text into the bytes of a finished link through either method. Tests then work on plain
// bytes, with no profile left to release, and can hand them to Little CMS, to MadeProfile for
// reading single fields, or back to the engine as a memory profile.
class LUTLinkTest : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    char folder[] = "/tmp/zol-lut-link-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    dir_ = folder;
  }
  // Removes the folder and everything the test wrote there before the context goes.
  void TearDown() override {
    std::system(("rm -rf '" + dir_ + "'").c_str());
    ContextTest::TearDown();
  }

  // The buffer method; status is its answer.
  std::vector<uint8_t> FromBuffer(const std::string& text, const char* name, uint32_t lpo = 0,
                                  uint32_t lto = 0, uint32_t* status = nullptr,
                                  ZOLString* description = nullptr) {
    ZOLStringRef n(CreateString(ctx, name, nullptr));
    const OptionList2 options = LutOptions(lpo, lto);
    // A non-null dummy, never dereferenced: on failure the method must overwrite it with null,
    // which is checked below.
    ZOLProfile* profile = reinterpret_cast<ZOLProfile*>(1);
    const uint32_t s = MakeDeviceLinkFromLUTBuffer(ctx, &profile, reinterpret_cast<const uint8_t*>(text.data()),
                                                   uint32_t(text.size()), n.get(), description,
                                                   AsList(options));
    if (status) *status = s;
    // Failure gives an empty vector, so a caller that passes no status pointer can still tell it
    // from a link.
    if (s) {
      EXPECT_EQ(profile, nullptr) << "a failure leaves the result null";
      return {};
    }
    return BytesOf(profile);
  }

  std::vector<uint8_t> FromFile(const std::string& path, uint32_t format, uint32_t* status,
                                uint32_t lpo = 0, uint32_t lto = 0) {
    // The path string doubles as the link's name, since no description is passed here. A format of
    // 0 leaves the choice of reader to the file's extension.
    ZOLStringRef p(CreateString(ctx, path.c_str(), nullptr));
    const OptionList2 options = LutOptions(lpo, lto);
    ZOLProfile* profile = nullptr;
    *status = MakeDeviceLinkFromLUT(ctx, &profile, p.get(), format, nullptr, AsList(options));
    return *status ? std::vector<uint8_t>() : BytesOf(profile);
  }

  // Takes over the caller's reference: held releases the profile on return, after its bytes have
  // been copied out.
  static std::vector<uint8_t> BytesOf(ZOLProfile* profile) {
    ZOLProfileRef held(profile);
    std::vector<uint8_t> bytes(profile->ProfileSize());
    profile->Read(0, bytes.size(), bytes.data());
    return bytes;
  }

  // The temporary stream is closed when its statement ends, so the text is complete on disk before
  // the path is returned.
  std::string Write(const char* name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  std::string dir_;
};

// The rounding that the fixtures' "%.6f" applies to a value: 0.1234567 becomes 123456.7, then
// 123457, then 0.123457.
double Round6(double v) { return std::round(v * 1e6) / 1e6; }

// ---- the function through each format -----------------------------------------------------

#ifdef ZOL_HAVE_LCMS2

using zoltest::RGBValue;

// Trilinear interpolation of a node function over an n-point grid at (x, y, z) in 0..1.
double Trilinear(const std::function<double(int, int, int)>& node, int n, double x, double y,
                 double z) {
  // Splits a coordinate into a cell index and the fraction inside that cell. The index stops at n
  // - 2 so that the upper neighbour exists: for n = 17 and v = 1, p is 16, the index 15 and the
  // fraction 1, which puts all the weight on node 16.
  auto split = [n](double v, int* i, double* f) {
    const double p = v * (n - 1);
    *i = std::min(int(p), n - 2);
    *f = p - *i;
  };
  int i, j, k;
  double fx, fy, fz;
  split(x, &i, &fx);
  split(y, &j, &fy);
  split(z, &k, &fz);
  double sum = 0;
  // Sums the cell's eight corners, each weighted by the product of its three fractions or their
  // complements; the weights add up to 1.
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int c = 0; c < 2; ++c)
        sum += (a ? fx : 1 - fx) * (b ? fy : 1 - fy) * (c ? fz : 1 - fz) * node(i + a, j + b, k + c);
  return sum;
}

// The largest absolute error over all points and channels, kept apart for points on the nodes and
// points between them because the two have different bounds.
struct Figures {
  double nodeMax = 0, betweenMax = 0;
};

// Builds a link from each format's fixture, applies it with Little CMS and compares the result
// with the known function after the rounding that the file itself imposed. Quantising the
// expectation the same way leaves only the link's own error to be measured.
TEST_F(LUTLinkTest, LinksHoldEachFormatsNodesAndInterpolateBetweenThem) {
  using luttest::NodeValue;
  using Quantise = std::function<double(double)>;
  // 12-bit codes as the writer rounds them: 0.5 gives 2047.5, then code 2048, which reads back as
  // 0.500122.
  const Quantise code12 = [](double v) { return std::lround(v * 4095) / 4095.0; };
  // Full scale is 1024 here, so 0.5 is code 512 and reads back exactly.
  const Quantise code1024 = [](double v) { return std::lround(v * 1024) / 1024.0; };
  const Quantise text6 = Round6;
  // A .look spells out the bytes of a single float, so the conversion to float is the only loss.
  const Quantise single = [](double v) { return double(float(v)); };
  // One format's file text, the options it is read with, and how far the link may stray from it.
  struct Case {
    const char* what;
    const char* name;
    std::string text;
    uint32_t lpo, lto;
    // Grid points per axis for a cube, entries per channel for a 1-D table.
    int n;
    bool threeD;
    Quantise quantise;
    // 5e-5 is a little over three steps of a 16-bit table (1 / 65535 is about 1.5e-5). The bound
    // between 3-D nodes is wider because the reference is trilinear while Little CMS interpolates
    // cubes tetrahedrally.
    double nodeBound, betweenBound;
    bool reversed = false;
  } cases[] = {
      {"Foundry .3dl", "a.3dl", luttest::Write3dlFoundry(), 0, 0, 17, true, code1024, 5e-5, 0.001},
      {"SCRATCH .3dl", "b.3dl", luttest::Write3dlScratch(), 0, 0, 16, true, code12, 5e-5, 0.001},
      {".cube 3-D", "c.cube", luttest::WriteCube3D(17), 100, 0, 17, true, text6, 5e-5, 0.001},
      {".csp 3-D", "d.csp", luttest::WriteCsp3D(17), 0, 0, 17, true, text6, 1e-3, 0.001},
      {".look 3-D", "e.look", luttest::WriteLook(16, 0), 100, 100, 16, true, single, 5e-5, 0.001},
      {".cube 1-D", "f.cube", luttest::WriteCube1D(64), 0, 0, 64, false, text6, 5e-5, 1e-4},
      {"1-D text", "g.lut", luttest::Write1dl(64), 0, 0, 64, false, code12, 5e-5, 1e-4, true},
      {".csp 1-D", "h.csp", luttest::WriteCsp1D(64), 0, 0, 64, false, text6, 1e-3, 0.001},
      {".look 1-D", "i.look", luttest::WriteLook(0, 64), 0, 100, 64, false, single, 5e-5, 1e-4},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> link = FromBuffer(c.text, c.name, c.lpo, c.lto);
    ASSERT_FALSE(link.empty()) << c.what;
    const int n = c.n;
    // Every node (3-D) or entry on each channel (1-D), then the centre of each cell.
    std::vector<RGBValue> nodes, between;
    std::vector<RGBValue> nodeExpected, betweenExpected;
    if (c.threeD) {
      // The number the file holds for channel ch at a node, with i, j and k the steps along inputs
      // 0, 1 and 2.
      auto node = [&](int i, int j, int k, int ch) { return c.quantise(NodeValue(n, i, j, k).v[ch]); };
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          for (int k = 0; k < n; ++k) {
            const double s = 1.0 / (n - 1);
            nodes.push_back({i * s, j * s, k * s});
            nodeExpected.push_back({node(i, j, k, 0), node(i, j, k, 1), node(i, j, k, 2)});
            // Skips the last index on each axis, where no cell begins, and takes about a third of
            // the remaining cells to keep the run short.
            if (i + 1 < n && j + 1 < n && k + 1 < n && (i + j + k) % 3 == 0) {
              // Three different fractions, so that two inputs swapped inside a cell would change
              // the result.
              const RGBValue p{(i + 0.5) * s, (j + 0.3) * s, (k + 0.7) * s};
              between.push_back(p);
              RGBValue e;
              for (int ch = 0; ch < 3; ++ch)
                e[ch] = Trilinear([&](int a, int b, int d) { return node(a, b, d, ch); }, n, p[0], p[1], p[2]);
              betweenExpected.push_back(e);
            }
          }
    } else {
      // The 1-D text reader gives the file's first block to channel 2.
      auto entry = [&](int i, int ch) {
        // With reversed set, channel 0 is expected to follow the file's third curve and channel 2
        // its first, while channel 1 stays put.
        return c.quantise(luttest::Curve(c.reversed ? 2 - ch : ch, double(i) / (n - 1)));
      };
      for (int i = 0; i < n; ++i) {
        const double x = double(i) / (n - 1);
        // 7 and 13 share no factor with the 64 entries, so j and k also run through every entry
        // once; i = 10 gives j = 6 and k = 2. Unequal inputs would expose a channel that reads
        // another's curve.
        const int j = (i * 7) % n, k = (i * 13) % n;  // other entries on the other channels
        nodes.push_back({x, double(j) / (n - 1), double(k) / (n - 1)});
        nodeExpected.push_back({entry(i, 0), entry(j, 1), entry(k, 2)});
        if (i + 1 < n) {
          const double f = 0.4;
          between.push_back({(i + f) / (n - 1), (i + f) / (n - 1), (i + f) / (n - 1)});
          RGBValue e;
          // Straight-line interpolation between two neighbouring entries, taken after quantising,
          // since the table holds the quantised numbers.
          for (int ch = 0; ch < 3; ++ch) e[ch] = entry(i, ch) * (1 - f) + entry(i + 1, ch) * f;
          betweenExpected.push_back(e);
        }
      }
    }
    Figures f;
    const std::vector<RGBValue> atNodes = zoltest::ApplyLinkWithLittleCMS(link, nodes);
    const std::vector<RGBValue> atBetween = zoltest::ApplyLinkWithLittleCMS(link, between);
    // An empty or short result means Little CMS could not use the link; stopping here keeps the
    // loop below within bounds.
    ASSERT_EQ(atNodes.size(), nodes.size()) << c.what << ": Little CMS refused the link";
    for (size_t k = 0; k < nodes.size(); ++k)
      for (int ch = 0; ch < 3; ++ch)
        f.nodeMax = std::max(f.nodeMax, std::fabs(atNodes[k][ch] - nodeExpected[k][ch]));
    for (size_t k = 0; k < between.size(); ++k)
      for (int ch = 0; ch < 3; ++ch)
        f.betweenMax = std::max(f.betweenMax, std::fabs(atBetween[k][ch] - betweenExpected[k][ch]));
    // Printed for passing formats too, so the log shows how near each one comes to its bounds.
    std::printf("[ fixture ] %-14s nodes max %.7f, between nodes max %.6f (trilinear reference)\n",
                c.what, f.nodeMax, f.betweenMax);
    EXPECT_LE(f.nodeMax, c.nodeBound) << c.what;
    EXPECT_LE(f.betweenMax, c.betweenBound) << c.what;
  }
}

// Puts one channel below the pre-LUT's range, one above and one inside, all in a single colour.
TEST_F(LUTLinkTest, CspInputsOutsideThePreLutRangePassThrough) {
  // A 1-D .csp whose pre-LUT spans 0.2..0.8: below and above it the curve is y = x.
  std::string t = "CSPLUTV100\n1D\n";
  // Maps 0.2..0.8 onto 0..1. At 0.2 itself the pre-LUT gives 0, so an input that was clamped to
  // the range could not be mistaken for one passed through.
  for (int c = 0; c < 3; ++c) t += "2\n0.2 0.8\n0 1\n";
  // The main table is the identity over 0..1, so what comes out is what the pre-LUT stage gave.
  t += "2\n0 0 0\n1 1 1\n";
  const std::vector<uint8_t> link = FromBuffer(t, "p.csp");
  ASSERT_FALSE(link.empty());
  const std::vector<RGBValue> out = zoltest::ApplyLinkWithLittleCMS(link, {{0.1, 0.9, 0.5}});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0][0], 0.1, 1e-6);
  EXPECT_NEAR(out[0][1], 0.9, 1e-6);
  // (0.5 - 0.2) / (0.8 - 0.2) = 0.5. The tolerance is wider than for the two values outside the
  // range.
  EXPECT_NEAR(out[0][2], 0.5, 2e-3);  // inside: the pre-LUT maps 0.5 to 0.5
}

// Runs the whole path in a separate process: a .cube on disk, the command-line host with the built
// library, and the written link applied by Little CMS.
TEST_F(LUTLinkTest, TheLinkThatZolhostWritesIsAppliedByLittleCMS) {
  if (access(ZOL_ZOLHOST_PATH, X_OK) != 0) GTEST_SKIP() << "zolhost is not built";
  const std::string in = Write("grade.cube", luttest::WriteCube3D(9)), out = dir_ + "/grade.icc";
  const std::string command = std::string(ZOL_ZOLHOST_PATH) + " --library " ZOL_LIBRARY_PATH +
                              " lut-link --lpo 100 '" + in + "' '" + out + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(out, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  // An ICC header alone takes 128 bytes, so a link with any tags must be longer.
  ASSERT_GT(bytes.size(), 128u);
  // At nodes of the 9-point grid the link gives the file's numbers.
  const std::vector<RGBValue> points = {{0, 0, 0}, {1, 1, 1}, {0.25, 0.5, 0.75}, {0.875, 0.125, 0.5}};
  // All the points are multiples of 1/8 and so fall on nodes, where interpolation plays no part.
  const std::vector<RGBValue> got = zoltest::ApplyLinkWithLittleCMS(bytes, points);
  ASSERT_EQ(got.size(), points.size());
  for (size_t k = 0; k < points.size(); ++k) {
    // The unrounded function will do here: six decimals are off by at most 5e-7, far below the
    // tolerance of 5e-5.
    const RGB v = luttest::KnownFunction(points[k][0], points[k][1], points[k][2]);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[k][c], v.v[c], 5e-5) << k << " " << c;
  }
}

#endif  // ZOL_HAVE_LCMS2

// ---- the profile's tags and numbers ---------------------------------------------------------

TEST_F(LUTLinkTest, ProfilesAreVersion4LinksDescribedByTheFileName) {
  // Covers every extension once; only the .csp keeps its colour data in D2B0, the others use A2B0.
  struct Case {
    const char* name;
    std::string text;
    uint32_t lpo, lto;
    const char* colourTag;
  } cases[] = {
      {"grade.cube", luttest::WriteCube3D(3), 0, 0, "A2B0"},
      {"folder\\film.3dl", luttest::Write3dl(false), 0, 0, "A2B0"},
      {"x.csp", luttest::WriteCsp3D(3), 0, 0, "D2B0"},
      {"y.look", luttest::WriteLook(2, 0), 100, 100, "A2B0"},
      {"z.lut", luttest::Write1dl(8), 0, 0, "A2B0"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = FromBuffer(c.text, c.name, c.lpo, c.lto);
    ASSERT_FALSE(bytes.empty()) << c.name;
    const MadeProfile m(bytes);
    // ICC header offsets: 8 is the version, 12 the profile class, 16 and 20 the colour spaces on
    // the two sides, both RGB for a link between RGB devices.
    EXPECT_EQ(m.HeaderU32(8), 0x04000000u) << c.name;
    EXPECT_EQ(m.HeaderU32(12), FourCC("link")) << c.name;
    EXPECT_EQ(m.HeaderU32(16), FourCC("RGB ")) << c.name;
    EXPECT_EQ(m.HeaderU32(20), FourCC("RGB ")) << c.name;
    // Compared as a list, so the order of the tags counts as well as their presence.
    const std::vector<uint32_t> expected = {FourCC("desc"), FourCC("cprt"), FourCC("pseq"),
                                            FourCCFromText(c.colourTag)};
    EXPECT_EQ(m.Signatures(), expected) << c.name;
    // Opens the bytes as a new profile, so the description is read back from the stored tag.
    ZOLProfileRef profile(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
    ZOLStringRef description(profile->GetDescription());
    const std::string name = c.name;
    // "folder\film.3dl" must give "film.3dl". Without a backslash find_last_of returns npos, and
    // npos + 1 wraps to 0, which keeps the whole name.
    EXPECT_STREQ(description->ASCII(), name.substr(name.find_last_of('\\') + 1).c_str());
  }
}

// The table stores values scaled to 0..1 and the matrix restores the range, which is [0, 1]
// widened as far as the file's values need. With offset -0.5 the range is -0.5..1, so the diagonal
// is 1.5 and the offset -0.5: as s15Fixed16, 1.5 * 65536 = 98304 and -0.5 * 65536 = -32768.
TEST_F(LUTLinkTest, TheMatrixCarriesTheValueRange) {
  struct Case {
    double scale, offset;
    int32_t diagonal, offsetWord;
  } cases[] = {
      {1.5, 0.0, 98304, 0},         // a range widened to 1.5
      {0.6, 0.2, 65536, 0},         // 0.2..0.8 keeps [0, 1]
      {1.0, -0.5, 98304, -32768},   // -0.5..1.0
  };
  for (const Case& c : cases) {
    // At two points per axis the corners alone give the extremes: the function is 0 at black and 1
    // at white, so the file runs from offset to scale + offset.
    const std::vector<uint8_t> bytes = FromBuffer(luttest::WriteCube3D(2, c.scale, c.offset), "r.cube");
    ASSERT_FALSE(bytes.empty());
    const MadeProfile m(bytes);
    // Byte 16 of an A2B0 tag in this form holds the matrix's offset from the tag's start; 0 would
    // mean there is no matrix.
    const uint32_t matrix = m.U32(FourCC("A2B0"), 16);
    ASSERT_NE(matrix, 0u);
    // Nine row-ordered matrix elements come first, with the diagonal at 0, 4 and 8; the three
    // offsets follow as words 9 to 11.
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(int32_t(m.U32(FourCC("A2B0"), matrix + 4 * i)), i % 4 == 0 ? c.diagonal : 0)
          << c.scale << " element " << i;
    for (int i = 9; i < 12; ++i)
      EXPECT_EQ(int32_t(m.U32(FourCC("A2B0"), matrix + 4 * i)), c.offsetWord) << c.scale;
  }
}

// Gives each channel a different input range, so that a range shared between channels or fixed at
// 0..1 would be noticed.
TEST_F(LUTLinkTest, CspBreakpointsAreThePreLutsOwnInputExtremes) {
  std::string t = "CSPLUTV100\n3D\n2\n-0.25 1.75\n0 1\n2\n0 1\n0 1\n2\n0.1 0.9\n0 1\n";
  // An identity cube of two points per axis, with input 0 fastest.
  t += "2 2 2\n" + std::string("0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
  const std::vector<uint8_t> bytes = FromBuffer(t, "b.csp");
  ASSERT_FALSE(bytes.empty());
  const MadeProfile m(bytes);
  ASSERT_EQ(m.Find(FourCC("A2B0")), nullptr);
  const uint32_t d2b0 = FourCC("D2B0");
  EXPECT_EQ(m.U32(d2b0, 0), FourCC("mpet"));
  EXPECT_EQ(m.U32(d2b0, 12), 2u);  // a curve set and a CLUT
  // The element table starts at byte 16 with 8 bytes an element, offset then size; the CLUT's
  // offset is therefore at byte 24.
  const uint32_t cvst = m.U32(d2b0, 16);
  EXPECT_EQ(m.U32(d2b0, cvst), FourCC("cvst"));
  // The tag stores breakpoints as float bit patterns, so the word is copied into a float and not
  // converted as a number.
  auto asFloat = [](uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  };
  const float low[3] = {-0.25f, 0.0f, 0.1f}, high[3] = {1.75f, 1.0f, 0.9f};
  for (int c = 0; c < 3; ++c) {
    // The curve set has a table of the same kind at its byte 12, and its offsets count from the
    // start of the set, not of the tag.
    const uint32_t curf = cvst + m.U32(d2b0, cvst + 12 + 8 * c);
    EXPECT_EQ(m.U32(d2b0, curf), FourCC("curf"));
    EXPECT_EQ(m.U16(d2b0, curf + 8), 3);  // three segments
    // Three segments need two breakpoints, at bytes 12 and 16, and the first segment follows at
    // 20. It is a formula, because it covers every input below the pre-LUT.
    EXPECT_EQ(asFloat(m.U32(d2b0, curf + 12)), low[c]) << c;
    EXPECT_EQ(asFloat(m.U32(d2b0, curf + 16)), high[c]) << c;
    EXPECT_EQ(m.U32(d2b0, curf + 20), FourCC("parf"));
  }
  const uint32_t clut = m.U32(d2b0, 24);
  EXPECT_EQ(m.U32(d2b0, clut), FourCC("clut"));
}

// ---- the methods -------------------------------------------------------------------------

TEST_F(LUTLinkTest, ScratchFilesAreRetriedAsTheSecondDialect) {
  const std::string scratch = luttest::Write3dlScratch();
  const std::string path = Write("scratch.3dl", scratch);
  uint32_t status = 1;
  EXPECT_FALSE(FromFile(path, 0, &status).empty());
  EXPECT_EQ(status, 0u) << "format 0 retries as '3dls'";
  // Naming the dialect turns the retry off, so the same file that just succeeded must now fail.
  FromFile(path, kLUTFormat3dl, &status);
  EXPECT_EQ(status, kErrParm) << "an explicit '3dl ' is not retried";
  EXPECT_FALSE(FromFile(path, kLUTFormat3dls, &status).empty());
  EXPECT_EQ(status, 0u);
  FromBuffer(scratch, "scratch.3dl", 0, 0, &status);
  EXPECT_EQ(status, 0u) << "the buffer method always retries";
  // A first-dialect file that fails for its own reason fails again in the second dialect.
  FromBuffer(luttest::Write3dl(false), "plain.3dl", 100, 0, &status);
  // The reason here is 'lpo ' at 100, which no .3dl accepts.
  EXPECT_EQ(status, kErrParm);
}

// Checks the effect of 'lpo ' on one node's stored value, then the values and combinations that
// each format refuses.
TEST_F(LUTLinkTest, OptionsChooseTheCubeOrderAndMustBeZeroOrHundred) {
  const std::string cube = luttest::WriteCube3D(3);
  uint32_t status = 1;
  const std::vector<uint8_t> plain = FromBuffer(cube, "o.cube", 0, 0, &status);
  const std::vector<uint8_t> transposed = FromBuffer(cube, "o.cube", 100, 0, &status);
  const std::vector<uint8_t> reversed = FromBuffer(cube, "o.cube", 0, 100, &status);
  ASSERT_FALSE(plain.empty() || transposed.empty() || reversed.empty());
  // The CLUT's data differ; the node of inputs (1, 0, 0) of 'lpo ' 100 is the file's red
  // axis.
  const MadeProfile p(plain), t(transposed);
  // Byte 24 of the A2B0 tag holds the CLUT's offset.
  const uint32_t clut = p.U32(FourCC("A2B0"), 24);
  // The data start after 20 bytes: 16 for grid sizes, one for precision and three of padding. The
  // first input varies slowest, so node (1, 0, 0) is number 9, and with three channels of two
  // bytes it lies 54 bytes in.
  const uint32_t red100 = clut + 20 + 2 * 3 * 9;  // node (1, 0, 0) of a 3-point grid
  EXPECT_NE(p.U16(FourCC("A2B0"), red100), t.U16(FourCC("A2B0"), red100));
  // The first channel there is (0.8 * 0.5) to the power 1.8, about 0.192, and the stored 16-bit
  // code may be off by one.
  EXPECT_NEAR(t.U16(FourCC("A2B0"), red100), luttest::NodeValue(3, 1, 0, 0).v[0] * 65535, 1.0);
  // Values next to both permitted numbers and one midway, tried on each option alone while the
  // other stays at 0.
  for (uint32_t bad : {1u, 50u, 99u, 101u}) {
    FromBuffer(cube, "o.cube", bad, 0, &status);
    EXPECT_EQ(status, kErrParm) << "lpo " << bad;
    FromBuffer(cube, "o.cube", 0, bad, &status);
    EXPECT_EQ(status, kErrParm) << "lto " << bad;
  }
  FromBuffer(luttest::WriteLook(2, 0), "o.look", 0, 0, &status);
  EXPECT_EQ(status, kErrParm) << ".look needs both options at 100";
  FromBuffer(luttest::Write3dl(false), "o.3dl", 0, 100, &status);
  EXPECT_EQ(status, kErrParm) << ".3dl needs both options at 0";
}

TEST_F(LUTLinkTest, FailuresOfTheMethods) {
  uint32_t status = 0;
  FromFile(dir_ + "/missing.cube", 0, &status);
  EXPECT_EQ(status, kErrParm) << "no file at the path";
  // The format is given, so the folder's missing extension cannot be what fails; opening it has
  // its own code, apart from that of a missing path.
  FromFile(dir_, kLUTFormatCube, &status);
  EXPECT_EQ(status, kErrFnf) << "a folder cannot be opened as a file";
  FromFile(Write("notes.txt", luttest::WriteCube3D(2)), 0, &status);
  EXPECT_EQ(status, kErrParm) << "no reader for the extension";
  FromBuffer(luttest::WriteCube3D(2), "notes.txt", 0, 0, &status);
  EXPECT_EQ(status, kErrParm);
  FromBuffer(luttest::WriteCube3D(2), "folder\\", 0, 0, &status);
  EXPECT_EQ(status, kErrParm) << "a name ending in a separator";
  // A name whose file part is empty (an existing folder) needs a description.
  const std::string folder = dir_ + "/looks.cube";
  // The folder has a .cube extension, so a reader is found and the missing file name is the only
  // thing left to fail.
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  FromBuffer(luttest::WriteCube3D(2), folder.c_str(), 0, 0, &status);
  EXPECT_EQ(status, kErrParm) << "no file name and no description";
  ZOLStringRef description(CreateString(ctx, "Looks", nullptr));
  FromBuffer(luttest::WriteCube3D(2), folder.c_str(), 0, 0, &status, description.get());
  EXPECT_EQ(status, 0u) << "a description stands in for the file name";
  // The values reach 40000, while s15Fixed16 ends just below 32768.
  FromBuffer(luttest::WriteCube3D(2, 40000.0), "big.cube", 0, 0, &status);
  EXPECT_EQ(status, kErrParm) << "a value range that s15Fixed16 cannot hold";
  // Here the low end is -40000, below the smallest s15Fixed16 value of -32768.
  FromBuffer(luttest::WriteCube3D(2, 1.0, -40000.0), "low.cube", 0, 0, &status);
  EXPECT_EQ(status, kErrParm) << "an offset that s15Fixed16 cannot hold";
  FromBuffer(luttest::WriteCsp1D(2) + "", "x.csp", 0, 0, &status);
  EXPECT_EQ(status, 0u);
  // Each end fits a single float, but the width between them, 6e38, exceeds the largest one, about
  // 3.4e38.
  std::string wide = "CSPLUTV100\n1D\n";
  for (int c = 0; c < 3; ++c) wide += "2\n0 1\n0 1\n";
  FromBuffer(wide + "2\n-3e38 0 0\n3e38 1 1\n", "wide.csp", 0, 0, &status);
  EXPECT_EQ(status, kErrParm) << "a value range that single floats cannot hold";

  ZOLStringRef name(CreateString(ctx, "a.cube", nullptr));
  ZOLProfile* out = nullptr;
  const uint8_t text[] = "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n";
  // From here each call leaves out one required pointer: the result, the data, the name, the path,
  // then the file method's result.
  EXPECT_EQ(MakeDeviceLinkFromLUTBuffer(ctx, nullptr, text, sizeof text, name.get(), nullptr, nullptr), kErrParm);
  EXPECT_EQ(MakeDeviceLinkFromLUTBuffer(ctx, &out, nullptr, 4, name.get(), nullptr, nullptr), kErrParm);
  EXPECT_EQ(MakeDeviceLinkFromLUTBuffer(ctx, &out, text, sizeof text, nullptr, nullptr, nullptr), kErrParm);
  EXPECT_EQ(MakeDeviceLinkFromLUT(ctx, &out, nullptr, 0, nullptr, nullptr), kErrParm);
  EXPECT_EQ(MakeDeviceLinkFromLUT(ctx, nullptr, name.get(), 0, nullptr, nullptr), kErrParm);
  // A null option list is the context's own options.
  EXPECT_EQ(MakeDeviceLinkFromLUTBuffer(ctx, &out, text, sizeof text - 1, name.get(), nullptr, nullptr), 0u);
  // Takes over the link from the one call that succeeded, so that it is released when the test
  // ends.
  ZOLProfileRef made(out);
}

// Grid sizes are stored in one byte each, so 255 is the largest that a link can hold.
TEST_F(LUTLinkTest, SizesTheLinkCannotHoldAreRefused) {
  // A 256-point cube would need a 100 MB text; the check is the builder's, on the parsed reader.
  ZOLLUTParserCube cube(ctx);
  // The fields are set by hand and no table is filled in: the size has to be refused before any
  // node is read.
  cube.dimensions = 3;
  cube.size = 256;
  EXPECT_EQ(zoltest::CodeOf([&] { ZOLProfileRef p(BuildDeviceLinkFromParsedLUT(cube, nullptr, u"c.cube")); }),
            kErrParm);
  // A parser that has read nothing, as the builder would see it if parsing had never set the
  // dimensions.
  ZOLLUTParserCube noTable(ctx);
  EXPECT_EQ(zoltest::CodeOf([&] { ZOLProfileRef p(BuildDeviceLinkFromParsedLUT(noTable, nullptr, u"c.cube")); }),
            kErrParm) << "dimensions never set";
  // A .csp grid above 255 parses but has no place in the CLUT element's grid bytes.
  std::string t = "CSPLUTV100\n3D\n2\n0 1\n0 1\n2\n0 1\n0 1\n2\n0 1\n0 1\n256 2 2\n";
  // 256 * 2 * 2 = 1024 rows, the exact number the header promises, so the grid size is the only
  // reason to refuse.
  for (int k = 0; k < 256 * 4; ++k) t += "0.5 0.25 1\n";
  uint32_t status = 0;
  FromBuffer(t, "wide.csp", 0, 0, &status);
  EXPECT_EQ(status, kErrParm);
  // The same file one step smaller: 255 * 2 * 2 = 1020 rows.
  t.replace(t.find("256 2 2"), 7, "255 2 2");
  // Drops the four surplus rows; "0.5 0.25 1" and its newline make 11 characters.
  t.erase(t.size() - 11 * 4);
  FromBuffer(t, "wide.csp", 0, 0, &status);
  EXPECT_EQ(status, 0u);
}

TEST_F(LUTLinkTest, AGivenDescriptionIsUsedAndStaysTheCallers) {
  ZOLStringRef description(CreateString(ctx, "My grade", nullptr));
  // Taken before the call, so that the equal count afterwards shows the method kept no reference
  // and released none of the caller's.
  const uint32_t before = description->RefCount();
  uint32_t status = 1;
  const std::vector<uint8_t> bytes =
      FromBuffer(luttest::WriteCube3D(2), "some.cube", 0, 0, &status, description.get());
  ASSERT_EQ(status, 0u);
  EXPECT_EQ(description->RefCount(), before);
  ZOLProfileRef profile(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
  ZOLStringRef read(profile->GetDescription());
  EXPECT_STREQ(read->ASCII(), "My grade");
}

// Repeats one call, letting one more allocation through each time, so that every allocation the
// method makes is the refused one once. Each of these runs must end in the memory error, until a
// run needs no more than it is allowed.
TEST_F(LUTLinkTest, ARefusedAllocationIsMemFAndLeavesNothing) {
  const std::string text = luttest::WriteCube3D(5);
  ZOLStringRef name(CreateString(ctx, "m.cube", nullptr));
  const OptionList2 options = LutOptions(100, 0);
  bool succeeded = false;
  for (int64_t n = 0; n < 2000 && !succeeded; ++n) {
    ZOLProfile* out = nullptr;
    // Set only after the name and options exist, so the count covers the method's allocations
    // alone.
    alloc.refuseAfter = n;
    const uint32_t status =
        MakeDeviceLinkFromLUTBuffer(ctx, &out, reinterpret_cast<const uint8_t*>(text.data()),
                                    uint32_t(text.size()), name.get(), nullptr, AsList(options));
    // Refusal ends before anything else runs, so releasing the link and reporting a failure are
    // not affected by it.
    alloc.refuseAfter = -1;
    succeeded = status == 0;
    if (succeeded)
      ZOLProfileRef made(out);
    else
      ASSERT_EQ(status, kErrMemF) << "after " << n << " allocations";
  }
  // Shows that the loop ended because the call succeeded and not because it reached its limit of
  // 2000.
  EXPECT_TRUE(succeeded);
}

}  // namespace
