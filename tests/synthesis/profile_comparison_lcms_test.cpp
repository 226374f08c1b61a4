// Sampled profile matching against Little CMS 2 (test-only): for pairs of real profiles of one
// space, Little CMS takes both to Lab D50 (and back, when both can be destinations) on the
// samples the engine uses, and the engine's tolerances are applied here. The engine's sampled
// comparison must agree; pairs within 10 % of a tolerance are listed, not counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/corpus.h"
#include "support/lcms_oracle.h"
#include "synthesis/profile_comparison.h"
#include "transform/readers/tag_walk.h"
#include "zol/fourcc.h"

#if ZOL_HAVE_LCMS2
namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLProfileRef;

// One profile opened by both libraries from the same bytes; space is the device colour space from
// the engine's header, and only profiles of equal space are compared.
struct Loaded {
  std::string name;
  ZOLProfileRef mine;
  std::unique_ptr<lcms::Profile> theirs;
  uint32_t space;
};

// The device inputs of the engine's samplers, as Little CMS doubles.
std::vector<std::vector<double>> DeviceSamples(uint32_t space) {
  // WorstRatio compares by index, so both profiles of a pair must get one list in one order: 256
  // grays, 6^4 = 1296 ink mixtures or 11^3 = 1331 RGB values.
  std::vector<std::vector<double>> out;
  if (space == FourCC("GRAY")) {
    for (int i = 0; i < 256; ++i) out.push_back({i / 255.0});
  } else if (space == FourCC("CMYK")) {
    // Word k x 32768 / 5 truncated, where 32768 is no ink.
    auto ink = [](int k) { return (1.0 - (k * 32768 / 5) / 32768.0) * 100.0; };
    for (int k = 0; k <= 5; ++k)
      for (int c = 0; c <= 5; ++c)
        for (int m = 0; m <= 5; ++m)
          for (int y = 0; y <= 5; ++y) out.push_back({ink(c), ink(m), ink(y), ink(k)});
  } else {
    // The truncation is kept: k = 1 gives 3276 / 32768 = 0.09998, not 0.1.
    auto v = [](int k) { return (k * 32768 / 10) / 32768.0; };
    for (int a = 0; a <= 10; ++a)
      for (int b = 0; b <= 10; ++b)
        for (int c = 0; c <= 10; ++c) out.push_back({v(a), v(b), v(c)});
  }
  return out;
}

// The Lab inputs of the reverse comparison ('PLAB' words k x 32768 / 10).
std::vector<std::vector<double>> LabSamples() {
  std::vector<std::vector<double>> out;
  // Word 16384 (k = 5) is L* 50 and a* or b* 0; word 32768 (k = 10) is L* 100 and a* or b* 128.
  auto w = [](int k) { return double(k * 32768 / 10); };
  for (int a = 0; a <= 10; ++a)
    for (int b = 0; b <= 10; ++b)
      for (int c = 0; c <= 10; ++c)
        out.push_back({w(a) / 32768 * 100, w(b) / 128.0 - 128, w(c) / 128.0 - 128});
  return out;
}

cmsUInt32Number Format(uint32_t space) {
  return space == FourCC("Lab ") ? TYPE_Lab_DBL : lcms::DoubleFormat(space);
}

// The largest ratio of a sample's difference to its tolerance, for outputs of the space in
// the engine's 15-bit words.
double WorstRatio(uint32_t space, const std::vector<std::vector<double>>& a,
                  const std::vector<std::vector<double>>& b) {
  // Starts at 0, so empty lists would pass as a perfect match; callers must sort those out first.
  // Both lists must be equally long.
  double worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (space == FourCC("Lab ")) {
      const double dl = (a[i][0] - b[i][0]) * 327.68, da = (a[i][1] - b[i][1]) * 128,
                   db = (a[i][2] - b[i][2]) * 128;
      // A squared distance in which L* counts for a sixth: a difference of 2 in a* alone is 256
      // words, and 256 x 256 / 65536 = 1, just at the tolerance, while 2 in L* gives about 1.09.
      worst = std::max(worst, (dl * dl / 6 + da * da + db * db) / 65536);
    } else {
      // Device channels are judged one by one, not summed: 655 of 32768 words is about 2 % of full
      // scale.
      const double scale = space == FourCC("CMYK") ? 327.68 : 32768;
      for (size_t c = 0; c < a[i].size(); ++c)
        worst = std::max(worst, std::fabs(a[i][c] - b[i][c]) * scale / 655);
    }
  }
  return worst;
}

std::vector<std::vector<double>> Through(cmsHPROFILE from, uint32_t fromSpace, cmsHPROFILE to,
                                     uint32_t toSpace, uint32_t intent,
                                     const std::vector<std::vector<double>>& in) {
  // Optimization is off so that Little CMS evaluates the profiles' own curves and tables instead
  // of a resampled shortcut. An empty result means that no transform could be built.
  cmsHTRANSFORM t = cmsCreateTransform(from, Format(fromSpace), to, Format(toSpace), intent,
                                       cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  if (!t) return {};
  const size_t n = toSpace == FourCC("CMYK") ? 4 : toSpace == FourCC("GRAY") ? 1 : 3;
  std::vector<std::vector<double>> out;
  for (const auto& v : in) {
    std::vector<double> o(n);
    cmsDoTransform(t, v.data(), o.data(), 1);
    // The engine's encodings hold 0..1 device values (inks 0..100) and Lab within its range.
    for (size_t c = 0; c < n; ++c) {
      if (toSpace == FourCC("Lab "))
        o[c] = c == 0 ? std::clamp(o[c], 0.0, 100.0) : std::clamp(o[c], -128.0, 128.0);
      else
        o[c] = std::clamp(o[c], 0.0, toSpace == FourCC("CMYK") ? 100.0 : 1.0);
    }
    out.push_back(o);
  }
  cmsDeleteTransform(t);
  return out;
}

// Walks the ICC tag directory in the raw bytes: a big-endian count at byte 128, then entries of 12
// bytes with signature, offset and size. Tags may share one block of data, so a B2A1 at the offset
// of B2A0 is not a table of its own. Needs at least 132 bytes.
bool OwnColorimetricTable(const std::vector<uint8_t>& bytes) {
  auto offset = [&](const char* sig) -> uint32_t {
    const uint32_t n = (bytes[128] << 24) | (bytes[129] << 16) | (bytes[130] << 8) | bytes[131];
    // Entry i ends at byte 144 + 12 x i, so a count larger than the data cannot lead past its end.
    for (uint32_t i = 0; i < n && 144 + 12 * i <= bytes.size(); ++i) {
      const uint8_t* e = &bytes[132 + 12 * i];
      if (std::equal(sig, sig + 4, reinterpret_cast<const char*>(e)))
        return (e[4] << 24) | (e[5] << 16) | (e[6] << 8) | e[7];
    }
    return 0;
  };
  const uint32_t b2a1 = offset("B2A1");
  return b2a1 && b2a1 != offset("B2A0");
}

class SampledMatching : public ContextTest {};

TEST_F(SampledMatching, AgreesWithLittleCMSOnRealPairs) {
  std::vector<std::string> files = CorpusFiles("realworld");
  for (const std::string& f : PackageProfiles({"icc-profiles-free", "colord-data"}))
    files.push_back(f);
  if (files.empty()) GTEST_SKIP() << "no corpus and no Debian profiles";
  std::vector<Loaded> profiles;
  std::vector<std::vector<uint8_t>> bytesOf;
  for (const std::string& path : files) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    Loaded p;
    p.name = path.substr(path.find_last_of('/') + 1);
    if (CodeOf([&] {
          p.mine.Reset(zol::MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
        }))
      continue;
    const ZOLProfileHeader& h = p.mine->Header();
    const bool device = h.deviceClass == FourCC("mntr") || h.deviceClass == FourCC("prtr") ||
                        h.deviceClass == FourCC("scnr");
    p.space = h.colorSpace;
    if (!device || !(p.space == FourCC("RGB ") || p.space == FourCC("CMYK") ||
                     p.space == FourCC("GRAY")))
      continue;
    p.theirs = std::make_unique<lcms::Profile>(bytes);
    if (!*p.theirs) continue;
    profiles.push_back(std::move(p));
    // Pushed together with the profile, after every check, because both lists are read with the
    // same index.
    bytesOf.push_back(std::move(bytes));
  }
  lcms::LabD50 lab;
  int counted = 0, matching = 0, near = 0, skipped = 0;
  for (size_t i = 0; i < profiles.size(); ++i)
    for (size_t j = i + 1; j < profiles.size(); ++j) {
      Loaded& a = profiles[i];
      Loaded& b = profiles[j];
      if (a.space != b.space) continue;
      // RGB pairs are many: every third is compared.
      if (a.space == FourCC("RGB ") && (i + j) % 3) continue;
      const auto in = DeviceSamples(a.space);
      const auto la = Through(a.theirs->get(), a.space, lab.get(), FourCC("Lab "), 1, in);
      const auto lb = Through(b.theirs->get(), b.space, lab.get(), FourCC("Lab "), 1, in);
      if (la.empty() || lb.empty()) {
        ++skipped;
        continue;
      }
      double worst = WorstRatio(FourCC("Lab "), la, lb);
      bool theirs = worst <= 1.0;
      // The way back is tried only when the way to Lab matched, since a difference there already
      // settles the answer. From here on the reverse ratio alone decides, and worst keeps the
      // larger of the two.
      if (theirs && a.mine->IsOutputCapable() && b.mine->IsOutputCapable()) {
        // Intent 0 is taken only when both profiles hold a B2A1 apart from B2A0; if either does
        // not, both go through intent 1, so the two sides share one intent.
        const uint32_t intent =
            OwnColorimetricTable(bytesOf[i]) && OwnColorimetricTable(bytesOf[j]) ? 0 : 1;
        const auto labs = LabSamples();
        const auto da = Through(lab.get(), FourCC("Lab "), a.theirs->get(), a.space, intent, labs);
        const auto db = Through(lab.get(), FourCC("Lab "), b.theirs->get(), b.space, intent, labs);
        if (da.empty() || db.empty()) {
          ++skipped;
          continue;
        }
        const double back = WorstRatio(a.space, da, db);
        worst = std::max(worst, back);
        theirs = back <= 1.0;
      }
      bool mine = false;
      const uint32_t code = CodeOf(
          [&] { mine = zol::ProfilesMatchBySampling(a.mine.get(), b.mine.get()); });
      if (code) {
        ++skipped;
        continue;
      }
      // So close to 1, small numeric differences between the two libraries could tip the answer:
      // 0.95 or 1.05 is printed and left out of the count.
      if (std::fabs(worst - 1.0) < 0.1) {
        std::printf("near the tolerance (%.3f): %s, %s: engine %d, model %d\n", worst,
                    a.name.c_str(), b.name.c_str(), int(mine), int(theirs));
        ++near;
        continue;
      }
      ++counted;
      if (theirs) ++matching;
      EXPECT_EQ(mine, theirs) << a.name << " / " << b.name << " worst ratio " << worst;
    }
  std::printf("%d pairs counted (%d matching), %d near the tolerance, %d not comparable\n",
              counted, matching, near, skipped);
  EXPECT_GT(counted, 0);
  // With no matching pair, an engine that always answered no would pass.
  EXPECT_GT(matching, 0);
}

}  // namespace
}  // namespace zoltest
#endif  // ZOL_HAVE_LCMS2
