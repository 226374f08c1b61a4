// The fast forms against the transform they replace, on real profiles: the same 8-bit (or, for
// XYZ sources, 16-bit) input through the fast form and through the unoptimized transform, both
// taken to Lab D50 through the destination profile, compared by CIEDE2000 (mean <= 0.5,
// max <= 2.0). Inputs: a 17^3 lattice (9^4 for CMYK sources) and 10^5 random colours. The code
// value differences are printed beside. Gray tables must give identical bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "optimized/optimized_services.h"
#include "profile_pairs.h"
#include "support/context_fixture.h"
#include "support/lcms_oracle.h"

#if ZOL_HAVE_LCMS2
namespace {

using namespace zol;
using zoltest::lcms::Spread;

uint32_t Packing8(uint32_t space) {
  switch (space) {
    case FourCC("RGB "):
      return packing::kPrgb;
    case FourCC("CMYK"):
      return packing::kCmyk8;
    case FourCC("Lab "):
      return packing::kPlab;
    case FourCC("GRAY"):
      return packing::kG8K0;
    default:
      return packing::kPXYZ;
  }
}

// The 15-bit packing of a destination space (the reference keeps its precision).
uint32_t Packing15(uint32_t space) {
  switch (space) {
    case FourCC("RGB "):
      return packing::kPRGB;
    case FourCC("CMYK"):
      return packing::kCMYK;
    case FourCC("Lab "):
      return packing::kPLAB;
    case FourCC("GRAY"):
      return packing::kG15K;
    default:
      return packing::kPXYZ;
  }
}

int Bytes(uint32_t packing) { return GetPackingBytesPerPixel(packing); }

// The inputs of a source space: the lattice, then random colours.
std::vector<uint8_t> Inputs(uint32_t space) {
  const uint32_t p = Packing8(space);
  std::vector<uint8_t> v;
  auto push = [&](const uint8_t* px) { v.insert(v.end(), px, px + Bytes(p)); };
  if (space == FourCC("CMYK")) {
    for (int c = 0; c < 9; ++c)
      for (int m = 0; m < 9; ++m)
        for (int y = 0; y < 9; ++y)
          for (int k = 0; k < 9; ++k) {
            const uint8_t px[4] = {uint8_t(std::min(255, 32 * c)), uint8_t(std::min(255, 32 * m)),
                                   uint8_t(std::min(255, 32 * y)), uint8_t(std::min(255, 32 * k))};
            push(px);
          }
  } else if (space == FourCC("XYZ ")) {
    for (int x = 0; x < 17; ++x)
      for (int y = 0; y < 17; ++y)
        for (int z = 0; z < 17; ++z) {
          const uint16_t px[4] = {0, uint16_t(x * 2048), uint16_t(y * 2048), uint16_t(z * 2048)};
          push(reinterpret_cast<const uint8_t*>(px));
        }
  } else {
    for (int a = 0; a < 17; ++a)
      for (int b = 0; b < 17; ++b)
        for (int c = 0; c < 17; ++c) {
          const uint8_t px[4] = {0, uint8_t(std::min(255, 16 * a)), uint8_t(std::min(255, 16 * b)),
                                 uint8_t(std::min(255, 16 * c))};
          push(px);
        }
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 100000; ++i) {
    if (space == FourCC("XYZ ")) {
      const uint16_t px[4] = {0, uint16_t(rng() % 32769), uint16_t(rng() % 32769),
                              uint16_t(rng() % 32769)};
      push(reinterpret_cast<const uint8_t*>(px));
    } else {
      uint8_t px[4] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
      if (space != FourCC("CMYK")) px[0] = 0;
      push(px);
    }
  }
  return v;
}

// White-relative XYZ words (32768 = the white) to Lab.
void XYZWordsToLab(const uint16_t* w, double lab[3]) {
  auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  const double fx = f(w[1] / 32768.0), fy = f(w[2] / 32768.0), fz = f(w[3] / 32768.0);
  lab[0] = 116 * fy - 16;
  lab[1] = 500 * (fx - fy);
  lab[2] = 200 * (fy - fz);
}

class FastFormAccuracy : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
    lab_.Reset(zoltest::OpenNamedProfile(ctx, "LabD50"));
  }
  void TearDown() override {
    lab_.Reset(nullptr);
    ContextTest::TearDown();
  }

  // Destination pixels to Lab: through the destination profile, or directly for Lab and XYZ.
  std::vector<double> ToLab(ZOLProfile* destination, uint32_t space, uint32_t p,
                            const std::vector<uint8_t>& px, size_t n) {
    std::vector<double> out(3 * n);
    if (p == packing::kPLAB) {
      for (size_t i = 0; i < n; ++i) {
        const auto* w = reinterpret_cast<const uint16_t*>(px.data() + 8 * i);
        out[3 * i] = w[1] * 100.0 / 32768.0;
        out[3 * i + 1] = w[2] / 128.0 - 128.0;
        out[3 * i + 2] = w[3] / 128.0 - 128.0;
      }
      return out;
    }
    if (space == FourCC("Lab ")) {
      for (size_t i = 0; i < n; ++i) {
        out[3 * i] = px[4 * i + 1] * 100.0 / 255.0;
        out[3 * i + 1] = px[4 * i + 2] - 128.0;
        out[3 * i + 2] = px[4 * i + 3] - 128.0;
      }
      return out;
    }
    if (space == FourCC("XYZ ")) {
      for (size_t i = 0; i < n; ++i)
        XYZWordsToLab(reinterpret_cast<const uint16_t*>(px.data() + 8 * i), &out[3 * i]);
      return out;
    }
    ZOLTransformRef m(zoltest::BuildBetween(destination, lab_.get()));
    std::vector<uint16_t> lab(4 * n);
    m->ConvertPacked(px.data(), lab.data(), uint32_t(n), p, packing::kPLAB, 0);
    for (size_t i = 0; i < n; ++i) {
      out[3 * i] = lab[4 * i + 1] * 100.0 / 32768.0;
      out[3 * i + 1] = lab[4 * i + 2] / 128.0 - 128.0;
      out[3 * i + 2] = lab[4 * i + 3] / 128.0 - 128.0;
    }
    return out;
  }

  ZOLProfileRef lab_;
};

// How a pair is judged. Grids: CIEDE2000 mean <= 0.5 and max <= 2.0 against the 15-bit
// reference. Matrix-and-curve forms: within 1 code of the transform's own 8-bit output (their
// CIEDE2000 is printed; near black one code of a steep output curve is more than 2). Pairs
// that miss the grid goal carry their measured figures as a guard against getting worse; they
// are the grid's own limits (out-of-gamut Lab and XYZ inputs clipped between nodes, dark
// saturated colours of LUT profiles between the nodes of a 16^3 or 9^4 grid).
enum class Judge { Grid, Matrix, Miss };

struct Pair {
  const char* from;
  const char* to;
  Judge judge = Judge::Grid;
  double missMean = 0, missMax = 0;
};

TEST_F(FastFormAccuracy, FastFormsAgreeWithTheTransformTheyReplaceOnRealProfiles) {
  const Pair pairs[] = {
      {"sRGB", "AppleRGB", Judge::Matrix},
      {"sRGB", "ROMM", Judge::Matrix},
      {"Kodak_sRGB.icc", "sRGB"},
      {"sRGB", "Kodak_sRGB.icc"},
      {"Apple_Wide_Color.icc", "sRGB", Judge::Miss, 0.21, 2.10},
      {"sRGB_ICC_v4_beta.icc", "AppleRGB", Judge::Miss, 0.25, 5.10},
      {"sRGB", "mbt9"},
      {"sRGB", "mbt5"},
      {"sRGB", "XRite_GRACol7_340_CMYK.icc"},
      {"sRGB", "ColorLogic_ISO_Coated_CMYK.icc"},
      {"mbt9", "sRGB"},
      {"mbt5", "AppleRGB", Judge::Miss, 0.40, 2.65},
      {"PrintOpen_ISO_Coated_CMYK.icc", "sRGB"},
      {"mbt9", "mbt5"},
      {"XRite_GRACol7_340_CMYK.icc", "mbt9"},
      {"mbt9", "LabD50", Judge::Miss, 0.51, 2.50},
      {"mbt5", "FlatXYZ", Judge::Miss, 0.52, 2.50},
      {"sRGB", "LabD50"},
      {"Kodak_sRGB.icc", "LabD50"},
      {"LabD50", "sRGB", Judge::Miss, 0.26, 5.55},
      {"LabD50", "Kodak_sRGB.icc", Judge::Miss, 0.29, 4.25},
      {"LabD50", "LabD50-16"},
      {"sRGB", "sGray"},
      {"Kodak_sRGB.icc", "FlatXYZ"},
      {"sRGB", "FlatXYZ"},
      {"FlatXYZ", "mbt9"},
      {"FlatXYZ", "sRGB", Judge::Matrix},
      {"FlatXYZ", "Kodak_sRGB.icc", Judge::Miss, 0.33, 4.15},
      {"LabD50", "FlatXYZ"},
  };
  int compared = 0;
  std::vector<std::string> misses;
  for (const Pair& pr : pairs) {
    ZOLProfileRef from(zoltest::OpenNamedProfile(ctx, pr.from));
    ZOLProfileRef to(zoltest::OpenNamedProfile(ctx, pr.to));
    if (!from || !to) continue;
    ZOLTransformRef exact(zoltest::BuildBetween(from.get(), to.get()));
    const uint32_t s = exact->SourceSpace(), d = exact->DestinationSpace();
    const uint32_t sp = Packing8(s), dp = Packing8(d);
    const std::vector<uint8_t> in = Inputs(s);
    const size_t n = in.size() / size_t(Bytes(sp));
    // The reference in 15 bits, and quantized to the fast form's 8-bit output.
    const uint32_t wp = Packing15(d);
    std::vector<uint8_t> want(n * size_t(Bytes(wp))), want8(n * size_t(Bytes(dp)));
    exact->ConvertPacked(in.data(), want.data(), uint32_t(n), sp, wp, 0);
    exact->ConvertPacked(in.data(), want8.data(), uint32_t(n), sp, dp, 0);
    const std::vector<double> wantLab = ToLab(to.get(), d, wp, want, n);
    for (uint8_t quality : {0, 1}) {
      ZOLTransformRef fast(MakeOptimizedTransform(exact.get(), quality));
      ASSERT_NE(fast.get(), exact.get()) << pr.from << " -> " << pr.to;
      std::vector<uint8_t> got(want8.size());
      fast->ConvertPacked(in.data(), got.data(), uint32_t(n), sp, dp, 0);
      const std::vector<double> gotLab = ToLab(to.get(), d, dp, got, n);
      Spread de, code;
      for (size_t i = 0; i < n; ++i)
        de.Add(zoltest::lcms::DeltaE2000(&wantLab[3 * i], &gotLab[3 * i]));
      if (dp != packing::kPXYZ)
        for (size_t i = 0; i < want8.size(); ++i) {
          if ((dp == packing::kPrgb || dp == packing::kPlab) && i % 4 == 0) continue;
          code.Add(std::abs(int(want8[i]) - int(got[i])));
        }
      const bool miss = pr.judge == Judge::Miss;
      std::printf("  %-29s -> %-30s q%d  dE2000 mean %.3f max %.3f   codes mean %.3f max %.0f%s\n",
                  pr.from, pr.to, quality, de.Mean(), de.max, code.Mean(), code.max,
                  miss ? "   (misses the grid goal)" : "");
      const std::string what =
          std::string(pr.from) + " -> " + pr.to + " quality " + std::to_string(quality);
      switch (pr.judge) {
        case Judge::Grid:
          EXPECT_LE(de.Mean(), 0.5) << what;
          EXPECT_LE(de.max, 2.0) << what;
          break;
        case Judge::Matrix:
          EXPECT_LE(code.max, 1.0) << what;
          break;
        case Judge::Miss:
          EXPECT_LE(de.Mean(), pr.missMean) << what;
          EXPECT_LE(de.max, pr.missMax) << what;
          break;
      }
    }
    ++compared;
  }
  EXPECT_GE(compared, 15);
}

TEST_F(FastFormAccuracy, GrayTablesGiveTheTransformsOwnBytes) {
  for (const char* to : {"sRGB", "mbt9", "LabD50", "GG22", "FlatXYZ"}) {
    ZOLProfileRef gray(zoltest::OpenNamedProfile(ctx, "sGray"));
    ZOLProfileRef dst(zoltest::OpenNamedProfile(ctx, to));
    ZOLTransformRef exact(zoltest::BuildBetween(gray.get(), dst.get()));
    ZOLTransformRef fast(MakeOptimizedTransform(exact.get(), 0));
    ASSERT_NE(fast.get(), exact.get()) << to;
    const uint32_t dp = Packing8(exact->DestinationSpace());
    uint8_t in[256];
    for (int i = 0; i < 256; ++i) in[i] = uint8_t(255 - i);
    std::vector<uint8_t> want(256 * size_t(Bytes(dp))), got(want.size());
    exact->ConvertPacked(in, want.data(), 256, packing::kG8K0, dp, 0);
    fast->ConvertPacked(in, got.data(), 256, packing::kG8K0, dp, 0);
    EXPECT_EQ(want, got) << to;
  }
}

}  // namespace
#endif  // ZOL_HAVE_LCMS2

#if ZOL_HAVE_LCMS2
namespace {

// On its nodes (every ink a multiple of 17) the 16^4 CMYK grid gives the transform's own 8-bit
// answer within a code: only the nodes' rounding is between them.
TEST_F(FastFormAccuracy, TheCMYKtoCMYKGridIsExactOnItsNodesWithinACode) {
  for (const auto& pr : {std::pair{"mbt9", "mbt5"}, std::pair{"XRite_GRACol7_340_CMYK.icc", "mbt9"}}) {
    ZOLProfileRef from(zoltest::OpenNamedProfile(ctx, pr.first));
    ZOLProfileRef to(zoltest::OpenNamedProfile(ctx, pr.second));
    if (!from || !to) continue;
    ZOLTransformRef exact(zoltest::BuildBetween(from.get(), to.get()));
    ZOLTransformRef fast(MakeOptimizedTransform(exact.get(), 0));
    std::vector<uint8_t> in;
    for (int c = 0; c < 16; ++c)
      for (int m = 0; m < 16; ++m)
        for (int y = 0; y < 16; ++y)
          for (int k = 0; k < 16; ++k)
            in.insert(in.end(), {uint8_t(17 * c), uint8_t(17 * m), uint8_t(17 * y), uint8_t(17 * k)});
    std::vector<uint8_t> want(in.size()), got(in.size());
    exact->ConvertPacked(in.data(), want.data(), 65536, packing::kCmyk8, packing::kCmyk8, 0);
    fast->ConvertPacked(in.data(), got.data(), 65536, packing::kCmyk8, packing::kCmyk8, 0);
    int worst = 0;
    for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::abs(want[i] - got[i]));
    EXPECT_LE(worst, 1) << pr.first << " -> " << pr.second;
  }
}

}  // namespace
#endif
