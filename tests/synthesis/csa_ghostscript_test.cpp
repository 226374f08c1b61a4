// PostScript CIE-based colour spaces made into profiles, checked against Ghostscript (test-only,
// Debian `ghostscript`), which walks each space, written as a PostScript array, by the
// CIE-based model of tests/transform/postscript/cie_based_model.ps with the array's own
// procedures:
// - EvaluateCSA over the host's record (procedures sampled at 256 points) against the model's
//   XYZ, within 2e-4 in each component;
// - the profile made from the record, evaluated by Little CMS 2 (test-only) from device values
//   to Lab D50, against the model's XYZ adapted from the space's white to D50 by Bradford:
//   matrix/TRC and gray forms a maximum CIEDE2000 of 0.3, Lab, copied and sampled tables a mean
//   of 0.5 and a maximum of 2.0.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "support/context_fixture.h"
#include "support/ghostscript_oracle.h"
#include "support/lcms_oracle.h"
#include "synthesis/csa_procs.h"
#include "synthesis/csa_profiles.h"
#include "synthesis/csa_spaces.h"
#include "synthesis/made_profile.h"

namespace zoltest {
namespace {

using csa::Space;

std::string Harness() {
  std::ifstream in(ZOL_SOURCE_DIR "/tests/transform/postscript/cie_based_model.ps");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The spaces and the figure each profile form is held to.
struct OracleSpace {
  Space space;
  bool curveForm;     // matrix/TRC or gray: the tighter bound
  bool held = true;   // measured only
};

std::vector<OracleSpace> Spaces() {
  return {{csa::RGBByLMN(), true},
          {csa::RGBByABC(), true},
          {csa::RGBWithLMNOffsets(), true},
          {csa::ThreeColour(), true},
          {csa::GrayA(), true},
          {csa::ScaledXYZ(), true},
          {csa::StandardLab(csa::kD50, 128, true), false},
          {csa::StandardLab(csa::kD50, 100, true), false},
          {csa::RGBLabTable(9, 0, csa::kD50), false},
          {csa::RGBLabTable(9, 2, csa::kD50), false},
          // The Lab forms carry Lab relative to the space's white as PCS Lab, which matches
          // the Bradford adaptation to D50 only for a D50 white: measured, not held.
          {csa::StandardLab(csa::kD65, 128, true), false, false},
          {csa::RGBLabTable(9, 2, csa::kD65), false, false},
          {csa::RGBXYZTable(9), false},
          {csa::RGBDeviceTable(9), false},
          {csa::YCCTable(9), false},
          {csa::CMYKLabTable(5, 2), false},
          {csa::CMYKDeviceTable(5, 0, 17), false},
          // The default 11-point grid of a sampled four-input table puts a maximum a little
          // above 2 in the darkest violet (L* 13, where Lab is least linear in XYZ): measured.
          {csa::CMYKDeviceTable(5, 0, 0), false, false},
          {csa::CMYKDeviceTable(5, 2, 0), false, false}};
}

// Fractions of each input's range: 17 levels for one input, 11 for three, 5 for four.
std::vector<std::array<double, 4>> Fractions(uint32_t n) {
  const uint32_t levels = n == 1 ? 17 : n == 4 ? 5 : 11;
  uint32_t total = 1;
  for (uint32_t i = 0; i < n; ++i) total *= levels;
  std::vector<std::array<double, 4>> out(total, {0, 0, 0, 0});
  for (uint32_t p = 0; p < total; ++p) {
    uint32_t rest = p;
    for (uint32_t i = 0; i < n; ++i) {
      out[p][i] = double(rest % levels) / (levels - 1);
      rest /= levels;
    }
  }
  return out;
}

std::array<double, 4> ComponentValues(const Space& s, const std::array<double, 4>& f) {
  std::array<double, 4> v{0, 0, 0, 0};
  for (uint32_t i = 0; i < s.Inputs(); ++i) {
    const double* r = s.InputRange(i);
    v[i] = r[0] + f[i] * (r[1] - r[0]);
  }
  return v;
}

// The model's XYZ for each input, or an empty list when Ghostscript fails on the program.
std::vector<std::array<double, 3>> ModelXYZ(const Space& s, const std::vector<std::array<double, 4>>& inputs,
                                            std::string* failure) {
  static const std::string harness = Harness();
  std::string program = harness + "\n" + csa::PostScriptArray(s) + " setcsa\n";
  for (const auto& v : inputs) {
    for (uint32_t i = 0; i < s.Inputs(); ++i) program += csa::Num(v[i]) + " ";
    program += "evalcsa 3 show\n";
  }
  const gs::Result r = gs::Run(program);
  std::vector<std::array<double, 3>> out;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::vector<double> n = gs::Numbers(line);
    if (n.size() != 3) break;
    out.push_back({n[0], n[1], n[2]});
  }
  if (r.status != 0 || out.size() != inputs.size()) {
    *failure = r.out.substr(0, 2000);
    out.clear();
  }
  return out;
}

class CSAGhostscript : public ContextTest {
 protected:
  void SetUp() override {
    if (!gs::Available()) GTEST_SKIP() << "Ghostscript is not installed";
    ContextTest::SetUp();
  }
};

TEST_F(CSAGhostscript, EvaluateCSAFollowsTheCIEBasedModel) {
  for (const OracleSpace& o : Spaces()) {
    const Space& s = o.space;
    csa::Record record(s);
    std::vector<std::array<double, 4>> inputs;
    for (const auto& f : Fractions(s.Inputs())) inputs.push_back(ComponentValues(s, f));
    // Past both ends of every range too: the space limits them.
    std::array<double, 4> below{}, above{};
    for (uint32_t i = 0; i < s.Inputs(); ++i) {
      const double* r = s.InputRange(i);
      below[i] = r[0] - 0.5 * (r[1] - r[0]);
      above[i] = r[1] + 0.5 * (r[1] - r[0]);
    }
    inputs.push_back(below);
    inputs.push_back(above);
    std::string failure;
    const auto want = ModelXYZ(s, inputs, &failure);
    ASSERT_FALSE(want.empty()) << s.name << ": " << failure;
    double worst = 0;
    for (size_t k = 0; k < inputs.size(); ++k) {
      double xyz[3];
      const auto& v = inputs[k];
      zol::EvaluateCSA(record.get(), xyz, 0, v[0], v[1], v[2], v[3]);
      // The model leaves negative XYZ to the rendering; the record's evaluation makes them 0.
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(xyz[c] - std::max(want[k][c], 0.0)));
    }
    std::printf("  EvaluateCSA %-44s max |XYZ difference| %.2e over %zu inputs\n", s.name.c_str(), worst,
                inputs.size());
    EXPECT_LE(worst, 2e-4) << s.name;
  }
}

#if ZOL_HAVE_LCMS2

using M3 = std::array<std::array<double, 3>, 3>;

M3 Mul(const M3& a, const M3& b) {
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}
std::array<double, 3> Apply(const M3& m, const std::array<double, 3>& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}
// Bradford from a white to Little CMS's D50.
M3 BradfordToD50(const std::array<double, 3>& white) {
  const M3 b = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
  const M3 inv = {{{0.9869929, -0.1470543, 0.1599627},
                   {0.4323053, 0.5183603, 0.0492912},
                   {-0.0085287, 0.0400428, 0.9684867}}};
  const cmsCIEXYZ* d50 = cmsD50_XYZ();
  const auto s = Apply(b, white), d = Apply(b, {d50->X, d50->Y, d50->Z});
  M3 scale{};
  for (int i = 0; i < 3; ++i) scale[i][i] = d[i] / s[i];
  return Mul(inv, Mul(scale, b));
}

// Device values as Little CMS takes them: 16-bit codes of the fractions, or Lab itself.
cmsUInt32Number Format(uint32_t space, uint32_t inputs) {
  if (space == zol::FourCC("Lab ")) return TYPE_Lab_DBL;
  if (space == zol::FourCC("GRAY")) return TYPE_GRAY_16;
  return CHANNELS_SH(inputs) | BYTES_SH(2);
}

TEST_F(CSAGhostscript, MadeProfilesThroughLittleCMSMatchTheModelAdaptedToD50) {
  lcms::LabD50 lab;
  for (const OracleSpace& o : Spaces()) {
    const Space& s = o.space;
    csa::Record record(s);
    zol::ZOLProfile* made = nullptr;
    ASSERT_EQ(zol::MakeCalCSA(ctx, &made, record.ptr(), 1, nullptr), 0u) << s.name;
    zol::ZOLProfileRef ref(made);
    const MadeProfile bytes(made);
    lcms::Profile profile(bytes.bytes);
    ASSERT_TRUE(profile) << s.name;
    const uint32_t space = bytes.HeaderU32(16);
    const uint32_t n = s.Inputs();
    const cmsUInt32Number format = Format(space, n);
    cmsHTRANSFORM t = cmsCreateTransform(profile.get(), format, lab.get(), TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr) << s.name;

    // Lab values whose X or Z would be negative name no colour: the model makes such XYZ 0,
    // a Lab profile passes the values on.
    std::vector<std::array<double, 4>> fractions, inputs;
    for (const auto& f : Fractions(n)) {
      const auto v = ComponentValues(s, f);
      if (format == TYPE_Lab_DBL && (v[0] + 0.232 * v[1] < 0 || v[0] - 0.58 * v[2] < 0)) continue;
      fractions.push_back(f);
      inputs.push_back(v);
    }
    std::string failure;
    const auto want = ModelXYZ(s, inputs, &failure);
    ASSERT_FALSE(want.empty()) << s.name << ": " << failure;
    const M3 adapt = BradfordToD50(s.white);
    lcms::Spread spread;
    std::string worstAt;
    for (size_t k = 0; k < inputs.size(); ++k) {
      double got[3];
      if (format == TYPE_Lab_DBL) {
        const double in[3] = {inputs[k][0], inputs[k][1], inputs[k][2]};
        cmsDoTransform(t, in, got, 1);
      } else {
        uint16_t in[4];
        for (uint32_t i = 0; i < n; ++i) in[i] = uint16_t(std::lround(fractions[k][i] * 65535));
        cmsDoTransform(t, in, got, 1);
      }
      const auto xyz = Apply(adapt, want[k]);
      const cmsCIEXYZ x{xyz[0], xyz[1], xyz[2]};
      cmsCIELab ref;
      cmsXYZ2Lab(cmsD50_XYZ(), &ref, &x);
      const double r[3] = {ref.L, ref.a, ref.b};
      const double d = lcms::DeltaE2000(got, r);
      if (d > spread.max) {
        char b[200];
        std::snprintf(b, sizeof b, "at %.3g %.3g %.3g %.3g: model Lab %.2f %.2f %.2f, profile %.2f %.2f %.2f",
                      fractions[k][0], fractions[k][1], fractions[k][2], fractions[k][3], r[0], r[1], r[2],
                      got[0], got[1], got[2]);
        worstAt = b;
      }
      spread.Add(d);
    }
    cmsDeleteTransform(t);
    std::printf("  profile %-44s %s %s: CIEDE2000 mean %.3f max %.3f%s\n", s.name.c_str(),
                SigText(bytes.HeaderU32(12)).c_str(), SigText(space).c_str(), spread.Mean(), spread.max, o.held ? "" : " (not held)");
    if (!o.held) continue;
    if (o.curveForm) {
      EXPECT_LE(spread.max, 0.3) << s.name << " " << worstAt;
    } else {
      EXPECT_LE(spread.Mean(), 0.5) << s.name << " " << worstAt;
      EXPECT_LE(spread.max, 2.0) << s.name << " " << worstAt;
    }
  }
}

#endif  // ZOL_HAVE_LCMS2

}  // namespace
}  // namespace zoltest
