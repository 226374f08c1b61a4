// The records of the stand-in engines against Little CMS on the real-world profiles of the
// corpus: each RGB, gray or CMYK profile to its connection space through both external
// engines. The stand-ins compute with Little CMS, so this checks the engine's side: the packings
// it converts to and from the records, the colour types it names and the profiles it hands over.
// (The comparison with the built-in engine waits for the built-in transform builder.)
#include <cmath>

#include "kernels/packing_table.h"
#include "support/corpus.h"
#include "transform/engine_list.h"
#include "transform/external/external_fixture.h"

#ifdef ZOL_HAVE_STANDINS

namespace zol {
namespace {

using ExternalCorpusTest = zoltest::ExternalTest;

void LabOf(const double xyz[3], double lab[3]) {
  const double white[3] = {0.9642, 1.0, 0.8249};
  auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
  const double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
  lab[0] = 116.0 * fy - 16.0;
  lab[1] = 500.0 * (fx - fy);
  lab[2] = 200.0 * (fy - fz);
}

TEST_F(ExternalCorpusTest, RealWorldProfilesToTheirConnectionSpaceMatchLittleCMS) {
  const auto files = zoltest::CorpusFiles("realworld");
  if (files.empty()) GTEST_SKIP() << "no corpus";
  env.InstallMscms("full");
  UseDirectModule(zoltest::StandInPath("dcmm/direct.cmm"));
  int compared = 0;
  for (const std::string& file : files) {
    const std::vector<uint8_t> bytes = zoltest::ReadFileBytes(file);
    ZOLProfile* raw = nullptr;
    {
      ZOLLockGuard lock(ctx->EngineLock());
      GuardStatus([&] { raw = FromBytes(bytes); });
    }
    if (!raw) continue;
    ZOLProfileRef profile(raw);
    const uint32_t space = profile->Header().colorSpace, pcs = profile->Header().pcs;
    const uint32_t cls = profile->Header().deviceClass;
    uint32_t channels = 0, inPacking = 0;
    cmsUInt32Number inFormat = 0;
    if (space == FourCC("RGB ")) channels = 3, inPacking = packing::kPRGB, inFormat = TYPE_RGB_16;
    else if (space == FourCC("GRAY")) channels = 1, inPacking = packing::kG15K, inFormat = TYPE_GRAY_16;
    else if (space == FourCC("CMYK")) channels = 4, inPacking = packing::kCMYK, inFormat = TYPE_CMYK_16;
    if (!channels || cls == FourCC("link") || cls == FourCC("abst") ||
        (pcs != FourCC("Lab ") && pcs != FourCC("XYZ ")))
      continue;
    // Little CMS's own answer, device values of the engine's 15-bit samples widened to 16 bits.
    cmsHPROFILE in = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    if (!in) continue;
    const bool labPCS = pcs == FourCC("Lab ");
    cmsHPROFILE out = labPCS ? cmsCreateLab4Profile(nullptr) : cmsCreateXYZProfile();
    // In the stand-ins' own precision: 16-bit in and out.
    cmsHTRANSFORM reference = cmsCreateTransform(in, inFormat, out, labPCS ? TYPE_Lab_16 : TYPE_XYZ_16,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (!reference) {
      cmsCloseProfile(in);
      cmsCloseProfile(out);
      continue;
    }
    constexpr uint32_t kSamples = 125;
    std::vector<uint16_t> samples(kSamples * 4), wide(kSamples * 4);
    std::vector<uint16_t> encoded(kSamples * 3);
    std::vector<double> expected(kSamples * 3);
    for (uint32_t i = 0; i < kSamples; ++i) {
      const uint32_t v[4] = {i % 5, (i / 5) % 5, i / 25, (i * 3) % 5};
      for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t s15 = v[c] * 8192;  // 0..32768
        // Packed 15-bit layouts: 'PRGB' has a pad word first; 'CMYK' stores 32768 minus the ink.
        const uint32_t at = inPacking == packing::kPRGB ? 4 * i + 1 + c : (channels == 1 ? i : 4 * i + c);
        if (c < channels) samples[at] = uint16_t(inPacking == packing::kCMYK ? 32768 - s15 : s15);
        wide[channels * i + c] = uint16_t((65535u * s15 + 16384u) >> 15);
      }
    }
    cmsDoTransform(reference, wide.data(), encoded.data(), kSamples);
    for (uint32_t i = 0; i < kSamples * 3; ++i) {
      const double w = encoded[i];
      if (!labPCS) expected[i] = w / 32768.0;
      else expected[i] = i % 3 == 0 ? w * 100.0 / 65535.0 : w * 255.0 / 65535.0 - 128.0;
    }
    cmsDeleteTransform(reference);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    for (uint32_t kind : {kICMKind, kDirectCMMKind}) {
      ZOLTransform* t = nullptr;
      if (Make(profile.get(), nullptr, 1, kind, 0, &t) != 0) {
        ADD_FAILURE() << file << ": no external transform";
        continue;
      }
      ZOLTransformRef hold(t);
      std::vector<uint16_t> result(kSamples * 4);
      Convert(t, samples.data(), result.data(), kSamples, inPacking,
              labPCS ? packing::kPLAB : packing::kPXYZ);
      double worst = 0;
      for (uint32_t i = 0; i < kSamples; ++i) {
        double lab[3], want[3];
        if (labPCS) {
          lab[0] = result[4 * i + 1] / 32768.0 * 100.0;
          lab[1] = result[4 * i + 2] / 32768.0 * 256.0 - 128.0;
          lab[2] = result[4 * i + 3] / 32768.0 * 256.0 - 128.0;
          for (int c = 0; c < 3; ++c) want[c] = expected[3 * i + c];
        } else {
          const double xyz[3] = {result[4 * i + 1] / 32768.0, result[4 * i + 2] / 32768.0,
                                 result[4 * i + 3] / 32768.0};
          LabOf(xyz, lab);
          LabOf(&expected[3 * i], want);
        }
        // Out-of-range Lab cannot be represented by the packing; compare within it.
        if (want[0] > 100 || std::fabs(want[1]) > 127 || std::fabs(want[2]) > 127) continue;
        worst = std::max(worst, std::hypot(lab[0] - want[0], lab[1] - want[1], lab[2] - want[2]));
      }
      // The engine's 15-bit samples on both sides of the records: a few hundredths at most.
      EXPECT_LT(worst, 0.1) << file << " kind " << std::hex << kind;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace zol

#endif  // ZOL_HAVE_STANDINS
