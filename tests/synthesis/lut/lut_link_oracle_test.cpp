// Device links from LUT files against an outside oracle: OpenColorIO bakes .3dl, .cube and .csp
// files from slope, offset, power and saturation (and reads the hand-made .look, 1-D .lut and
// pre-LUT .csp files of the fixtures); OpenColorIO's application of each file is compared with
// Little CMS's application of the link the engine makes from it. Both interpolate the 3-D
// tables tetrahedrally. OpenColorIO reads no 1-D .look block, so that form is checked against
// the fixtures' own function only (lut_link_test.cpp). Skips when OpenColorIO or Little CMS is
// missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/string.h"
#include "profile/profile.h"
#include "support/context_fixture.h"
#include "support/lcms_link.h"
#include "support/ocio_oracle.h"
#include "synthesis/lut/lut_device_link.h"
#include "synthesis/lut/lut_fixtures.h"
#include "zol/fourcc.h"

#ifdef ZOL_HAVE_LCMS2

namespace {

using namespace zol;
using zoltest::OcioOracle;
using zoltest::RGBValue;

struct OptionList2 {
  uint32_t count = 2;
  ZOLOptionPair pairs[2];
};

class LUTLinkOracleTest : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    char folder[] = "/tmp/zol-lut-oracle-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    dir_ = folder;
  }
  void TearDown() override {
    std::system(("rm -rf '" + dir_ + "'").c_str());
    ContextTest::TearDown();
  }

  std::vector<uint8_t> LinkOf(const std::string& path, uint32_t lpo, uint32_t lto) {
    OptionList2 options;
    options.pairs[0] = {FourCC("lpo "), lpo};
    options.pairs[1] = {FourCC("lto "), lto};
    ZOLStringRef name(CreateString(ctx, path.c_str(), nullptr));
    ZOLProfile* profile = nullptr;
    const uint32_t status = MakeDeviceLinkFromLUT(ctx, &profile, name.get(), 0, nullptr,
                                                  reinterpret_cast<const ZOLOptionList*>(&options));
    EXPECT_EQ(status, 0u) << path;
    if (status) return {};
    ZOLProfileRef held(profile);
    std::vector<uint8_t> bytes(profile->ProfileSize());
    profile->Read(0, bytes.size(), bytes.data());
    return bytes;
  }

  std::string dir_;
};

std::vector<RGBValue> Grid(int n, double low, double high) {
  std::vector<RGBValue> points;
  for (int r = 0; r < n; ++r)
    for (int g = 0; g < n; ++g)
      for (int b = 0; b < n; ++b) {
        const double s = (high - low) / (n - 1);
        points.push_back({low + r * s, low + g * s, low + b * s});
      }
  return points;
}

constexpr const char* kGrade =
    "--slope 0.9 0.8 0.7 --offset 0.05 0.02 0.01 --power 1.8 2.2 1.4 --sat 0.7";

// A .csp whose pre-LUTs are square roots over an input range of 0..2, before a 9-point cube.
std::string CspWithSquareRootPreLut() {
  std::string t = "CSPLUTV100\n3D\n\n";
  for (int c = 0; c < 3; ++c) {
    t += "9\n";
    for (int i = 0; i <= 8; ++i) t += std::to_string(2.0 * (i / 8.0) * (i / 8.0)) + " ";
    t += "\n";
    for (int i = 0; i <= 8; ++i) t += std::to_string(i / 8.0) + " ";
    t += "\n";
  }
  const std::string cube = luttest::WriteCsp3D(9);
  return t + cube.substr(cube.find("\n9 9 9\n"));
}

// The 1-D text LUT in the 10-bit form OpenColorIO reads: 1024 entries per channel.
std::string Write1dl1024() { return luttest::Write1dl(1024, 1023); }

TEST_F(LUTLinkOracleTest, LinksApplyAsOpenColorIOAppliesTheirFiles) {
  OcioOracle oracle(dir_);
  if (!oracle.Available()) GTEST_SKIP() << "OpenColorIO tools are not installed";
  struct Case {
    const char* what;
    const char* bakeFormat;  // ociobakelut --format, or null for a fixture
    std::string (*write)();
    const char* file;
    uint32_t lpo, lto;
    double low, high;    // the test points' range
    double maxBound;     // largest difference allowed
    double meanBound;
    // The 1-D text reader gives a file's first block to the third channel, where the oracle
    // gives it to the first: the link is compared with the oracle's channels reversed.
    bool reversed = false;
  } cases[] = {
      {"flame .3dl", "flame", nullptr, "flame.3dl", 0, 0, 0, 1, 0.001, 0.0003},
      {"lustre .3dl", "lustre", nullptr, "lustre.3dl", 0, 0, 0, 1, 0.001, 0.0003},
      {"iridas .cube 3-D", "iridas_cube", nullptr, "iridas.cube", 100, 0, 0, 1, 0.0005, 0.0001},
      {"resolve .cube", "resolve_cube", nullptr, "resolve.cube", 100, 0, 0, 1, 0.0005, 0.0001},
      {"cinespace .csp", "cinespace", nullptr, "cinespace.csp", 0, 0, 0, 1, 0.001, 0.0005},
      {".csp with square-root pre-LUTs over 0..2", nullptr, CspWithSquareRootPreLut, "root.csp", 0, 0,
       0, 2, 0.01, 0.004},
      {".look 3-D", nullptr, [] { return luttest::WriteLook(16, 0); }, "fixture.look", 100, 100, 0, 1,
       0.0005, 0.0001},
      {"1-D text .lut", nullptr, Write1dl1024, "curves.lut", 0, 0, 0, 1, 0.0005, 0.0001, true},
  };
  for (const Case& c : cases) {
    const std::string path = dir_ + "/" + c.file;
    if (c.bakeFormat) {
      ASSERT_TRUE(oracle.Bake(std::string(kGrade) + " --format " + c.bakeFormat + " --cubesize 17", path))
          << c.what;
    } else {
      std::ofstream(path) << c.write();
    }
    const std::vector<RGBValue> points = Grid(11, c.low, c.high);
    auto reverse = [](std::vector<RGBValue> v) {
      for (RGBValue& p : v) std::swap(p[0], p[2]);
      return v;
    };
    const std::vector<RGBValue> expected =
        c.reversed ? reverse(oracle.Apply(path, reverse(points))) : oracle.Apply(path, points);
    ASSERT_EQ(expected.size(), points.size()) << c.what << ": OpenColorIO cannot apply it";
    const std::vector<uint8_t> link = LinkOf(path, c.lpo, c.lto);
    ASSERT_FALSE(link.empty()) << c.what;
    const std::vector<RGBValue> got = zoltest::ApplyLinkWithLittleCMS(link, points);
    ASSERT_EQ(got.size(), points.size()) << c.what << ": Little CMS cannot apply the link";
    double largest = 0, sum = 0;
    size_t worst = 0;
    for (size_t k = 0; k < points.size(); ++k)
      for (int i = 0; i < 3; ++i) {
        const double d = std::fabs(got[k][i] - expected[k][i]);
        sum += d;
        if (d > largest) {
          largest = d;
          worst = k;
        }
      }
    const double mean = sum / (3.0 * points.size());
    std::printf("[ oracle ] %-44s max %.6f mean %.7f (worst at %.3f %.3f %.3f)\n", c.what, largest,
                mean, points[worst][0], points[worst][1], points[worst][2]);
    EXPECT_LE(largest, c.maxBound) << c.what;
    EXPECT_LE(mean, c.meanBound) << c.what;
  }
}

}  // namespace

#endif
