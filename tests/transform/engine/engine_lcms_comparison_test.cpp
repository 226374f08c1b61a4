// The engine against an outside engine: every device profile of the corpus and of the profiles
// Debian's icc-profiles-free and colord-data install, its device-to-PCS chain glued to the
// built-in Lab D50 profile's chain and the reverse, compiled and applied, next to Little CMS 2
// converting to and from Lab D50 with the same intent and no optimisation. Forward, the two Lab
// results are compared; backward, the two device results are taken to Lab by one and the same
// forward transform of Little CMS and compared there. A line per profile reports the numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/corpus.h"
#include "support/lcms_oracle.h"
#include "transform/chain/pcs_glue.h"
#include "transform/chain/profile_chain.h"
#include "transform/chain/simplify.h"
#include "transform/colour_math.h"
#include "transform/engine/engine_transform.h"
#include "transform/readers/tag_walk.h"

#if ZOL_HAVE_LCMS2
namespace zol {
namespace {


// The engine transform of two profiles' chains with the glue between them; black L* in 15-bit
// units for black point compensation (equal values: none).
ZOLEngineTransform* EngineBetween(ZOLGlobals* ctx, ZOLProfile* source, ZOLProfile* destination,
                                  uint32_t intent, uint16_t sourceBlack = 0,
                                  uint16_t destinationBlack = 0) {
  const uint32_t s = source->Header().colorSpace, d = destination->Header().colorSpace;
  ZOLTransformRef t(ZOLEngineTransform::New(ctx, s, d, 0, 0, 0));
  auto* e = static_cast<ZOLEngineTransform*>(t.get());
  ZOLPCSSide from{}, to{};
  from.blackL = sourceBlack;
  to.blackL = destinationBlack;
  AppendStep(e->Chain(), BuildProfileChain(source, 0, intent, &from.pcs, from.white, 0, 0, 0, 0));
  ICCStepChain tail(BuildProfileChain(destination, 1, intent, &to.pcs, to.white, 0, 0, 0, 0));
  AppendPCSGlue(e->Chain(), ctx, from, to, 0, 0);
  AppendStep(e->Chain(), tail.ReleaseOwnedObject());
  SimplifyStepChain(e->Chain(), s, d, 0, 0, ctx);
  e->Compile();
  e->SaveStepData();
  return static_cast<ZOLEngineTransform*>(t.Detach());
}

// Device values (0..1, inks for CMYK) in the engine's 15-bit packing of the space and back.
uint32_t Packing15(uint32_t space) {
  return space == FourCC("GRAY")   ? packing::kG15K
         : space == FourCC("CMYK") ? packing::kCMYK
                                   : packing::kPRGB;
}

// 16-bit words per pixel of that packing.
uint32_t Words(uint32_t space) { return uint32_t(GetPackingBytesPerPixel(Packing15(space))) / 2; }

void PackDevice(uint32_t space, const std::vector<double>& v, uint16_t* px) {
  if (space == FourCC("RGB ")) px[0] = 0;
  for (uint32_t c = 0; c < v.size(); ++c) {
    const uint16_t w = uint16_t(std::lround(std::clamp(v[c], 0.0, 1.0) * 32768));
    if (space == FourCC("GRAY"))
      px[0] = w;
    else if (space == FourCC("CMYK"))
      px[c] = uint16_t(32768 - w);
    else
      px[c + 1] = w;
  }
}

std::vector<double> UnpackDevice(uint32_t space, const uint16_t* px, uint32_t n) {
  std::vector<double> v(n);
  for (uint32_t c = 0; c < n; ++c) {
    if (space == FourCC("GRAY"))
      v[c] = px[0] / 32768.0;
    else if (space == FourCC("CMYK"))
      v[c] = 1.0 - px[c] / 32768.0;
    else
      v[c] = px[c + 1] / 32768.0;
  }
  return v;
}

// The engine's Lab packing holds L* 0..100 and a*, b* -128..128.
void ClampToEngineLab(double lab[3]) {
  lab[0] = std::clamp(lab[0], 0.0, 100.0);
  lab[1] = std::clamp(lab[1], -128.0, 128.0);
  lab[2] = std::clamp(lab[2], -128.0, 128.0);
}

void PackLab(const double lab[3], uint16_t* px) {
  px[0] = 0;
  px[1] = uint16_t(std::lround(lab[0] / 100.0 * 32768));
  px[2] = uint16_t(std::lround((lab[1] + 128.0) / 256.0 * 32768));
  px[3] = uint16_t(std::lround((lab[2] + 128.0) / 256.0 * 32768));
}

void UnpackLab(const uint16_t* px, double lab[3]) {
  lab[0] = px[1] / 32768.0 * 100.0;
  lab[1] = px[2] / 32768.0 * 256.0 - 128.0;
  lab[2] = px[3] / 32768.0 * 256.0 - 128.0;
}

// The grid of device values: 17 levels per channel, 9 for CMYK.
std::vector<std::vector<double>> DeviceGrid(uint32_t channels) {
  const uint32_t levels = channels == 4 ? 9 : 17;
  uint64_t total = 1;
  for (uint32_t c = 0; c < channels; ++c) total *= levels;
  std::vector<std::vector<double>> out;
  for (uint64_t i = 0; i < total; ++i) {
    std::vector<double> v(channels);
    uint64_t rest = i;
    for (uint32_t c = 0; c < channels; ++c) {
      v[c] = double(rest % levels) / (levels - 1);
      rest /= levels;
    }
    out.push_back(v);
  }
  return out;
}

// Little CMS doubles of a device: gray and RGB 0..1, CMYK 0..100.
std::vector<double> ToLcms(uint32_t space, std::vector<double> v) {
  if (space == FourCC("CMYK"))
    for (double& x : v) x *= 100.0;
  return v;
}

// A black point of Little CMS as the engine's 15-bit L*.
uint16_t BlackL(const cmsCIEXYZ& black) {
  const double l = std::clamp(ConvertYToLStar(black.Y), 0.0, 100.0);
  return uint16_t(std::lround(l / 100.0 * 32768));
}

bool HasReverseTable(ZOLProfile* p) {
  for (const char* t : {"B2A0", "B2A1", "B2A2"})
    if (p->FindTagEntry(FourCCFromText(t))) return true;
  return false;
}

bool Passes(const zoltest::lcms::Spread& s) { return s.Mean() <= 0.5 && s.max <= 2.0; }

std::string Numbers(const zoltest::lcms::Spread& s) {
  char text[64];
  std::snprintf(text, sizeof text, "mean %.3f max %.3f", s.Mean(), s.max);
  return text;
}

class EngineAgainstLcms : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }

  // The engine's Lab (clamped to its range, as the engine's encoding is) of each device colour
  // against Little CMS's.
  zoltest::lcms::Spread ToLab(ZOLTransform* t, uint32_t space,
                              const std::vector<std::vector<double>>& grid,
                              const std::vector<std::array<double, 3>>& theirs) {
    const uint32_t count = uint32_t(grid.size()), w = Words(space);
    std::vector<uint16_t> in(size_t(w) * count), out(4 * size_t(count));
    for (uint32_t i = 0; i < count; ++i) PackDevice(space, grid[i], &in[size_t(i) * w]);
    t->ConvertPacked(in.data(), out.data(), count, Packing15(space), packing::kPLAB, 0);
    zoltest::lcms::Spread spread;
    for (uint32_t i = 0; i < count; ++i) {
      double mine[3], ref[3] = {theirs[i][0], theirs[i][1], theirs[i][2]};
      UnpackLab(&out[4 * size_t(i)], mine);
      ClampToEngineLab(ref);
      spread.Add(zoltest::lcms::DeltaE2000(mine, ref));
    }
    return spread;
  }

  // Both engines' device colours for each Lab colour, taken to Lab by one forward transform of
  // Little CMS.
  zoltest::lcms::Spread FromLab(ZOLTransform* t, uint32_t space, uint32_t n,
                                const std::vector<std::array<double, 3>>& labs,
                                const zoltest::lcms::Transform& fromLab,
                                const zoltest::lcms::Transform& toLab) {
    const uint32_t count = uint32_t(labs.size()), w = Words(space);
    std::vector<uint16_t> in(4 * size_t(count)), out(size_t(w) * count);
    for (uint32_t i = 0; i < count; ++i) PackLab(labs[i].data(), &in[4 * size_t(i)]);
    t->ConvertPacked(in.data(), out.data(), count, packing::kPLAB, Packing15(space), 0);
    zoltest::lcms::Spread spread;
    for (uint32_t i = 0; i < count; ++i) {
      std::vector<double> theirDevice(n);
      fromLab.Run(labs[i].data(), theirDevice.data());
      const std::vector<double> myDevice =
          ToLcms(space, UnpackDevice(space, &out[size_t(i) * w], n));
      double a[3], b[3];
      toLab.Run(myDevice.data(), a);
      toLab.Run(theirDevice.data(), b);
      spread.Add(zoltest::lcms::DeltaE2000(a, b));
    }
    return spread;
  }

  // One profile and intent, both directions; the text of its part of the report line, or empty
  // when the profile is not one these tests compare (why says so).
  std::string Compare(const std::string& path, uint32_t intent, std::string* why) {
    const std::vector<uint8_t> bytes = zoltest::ReadFileBytes(path);
    ZOLProfileRef device;
    if (zoltest::CodeOf([&] {
          device.Reset(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
        })) {
      *why = "not a profile for the engine";
      return {};
    }
    const ZOLProfileHeader& h = device->Header();
    const uint32_t space = h.colorSpace;
    const bool deviceClass = h.deviceClass == FourCC("mntr") || h.deviceClass == FourCC("prtr") ||
                             h.deviceClass == FourCC("scnr");
    const cmsUInt32Number format = zoltest::lcms::DoubleFormat(space);
    if (!deviceClass || !format) {
      *why = "not a gray, RGB or CMYK device profile";
      return {};
    }
    zoltest::lcms::Profile theirs(bytes);
    zoltest::lcms::LabD50 lab;
    if (!theirs) {
      *why = "Little CMS refuses it";
      return {};
    }
    zoltest::lcms::Transform toLab(theirs.get(), format, lab.get(), TYPE_Lab_DBL, intent);
    zoltest::lcms::Transform fromLab(lab.get(), TYPE_Lab_DBL, theirs.get(), format, intent);
    if (!toLab) {
      *why = "Little CMS makes no transform to Lab";
      return {};
    }
    ZOLProfileRef labD50(MakeBuiltInLabD50Profile(ctx, 0));
    const uint32_t n = GetColorSpaceChannels(space);
    const std::vector<std::vector<double>> grid = DeviceGrid(n);
    std::vector<std::array<double, 3>> labs(grid.size());
    for (size_t i = 0; i < grid.size(); ++i) {
      const std::vector<double> in = ToLcms(space, grid[i]);
      toLab.Run(in.data(), labs[i].data());
    }
    // Little CMS adds black point compensation between its detected black points to the
    // perceptual and saturation intents whenever the profile on the output side of a link is
    // of version 4, which its Lab D50 profile is; the engine compensates only when asked. Such
    // a difference is judged against the engine with its own compensation between the same
    // two black points.
    const bool theirBPC = intent == 0 || intent == 2;
    std::string text;
    char head[32];
    std::snprintf(head, sizeof head, " | intent %u", intent);
    text += head;
    {
      ZOLTransformRef mine;
      const uint32_t code = zoltest::CodeOf(
          [&] { mine.Reset(EngineBetween(ctx, device.get(), labD50.get(), intent)); });
      EXPECT_EQ(code, 0u) << path << " to Lab: Little CMS builds it, the engine does not";
      if (code) return text + " to Lab refused";
      zoltest::lcms::Spread plain = ToLab(mine.get(), space, grid, labs);
      text += " to Lab " + Numbers(plain);
      if (!Passes(plain) && theirBPC) {
        const uint16_t in = BlackL([&] {
          cmsCIEXYZ b;
          cmsDetectBlackPoint(&b, theirs.get(), intent, 0);
          return b;
        }());
        const uint16_t out = BlackL([&] {
          cmsCIEXYZ b;
          cmsDetectDestinationBlackPoint(&b, lab.get(), intent, 0);
          return b;
        }());
        ZOLTransformRef model(EngineBetween(ctx, device.get(), labD50.get(), intent, in, out));
        plain = ToLab(model.get(), space, grid, labs);
        text +=
            " (by design: Little CMS's black point compensation; with it " + Numbers(plain) + ")";
      }
      EXPECT_TRUE(Passes(plain)) << path << " intent " << intent << " to Lab " << Numbers(plain);
    }
    if (!fromLab) return text + ", from Lab: Little CMS makes no transform";
    // From the Lab colours of the grid, in the engine's Lab range for both engines. With an XYZ
    // PCS the engine's glue holds XYZ in 0..65535/32768 of the white, so colours beyond black in
    // one component (a perceptual table's output can reach them) are brought into that range
    // for both engines.
    uint32_t moved = 0;
    for (auto& l : labs) {
      ClampToEngineLab(l.data());
      if (h.pcs != FourCC("XYZ ")) continue;
      const cmsCIELab in{l[0], l[1], l[2]};
      cmsCIEXYZ xyz;
      cmsLab2XYZ(nullptr, &xyz, &in);
      const double top = 65535.0 / 32768.0;
      const cmsCIEXYZ kept{std::clamp(xyz.X, 0.0, top * cmsD50_XYZ()->X),
                           std::clamp(xyz.Y, 0.0, top),
                           std::clamp(xyz.Z, 0.0, top * cmsD50_XYZ()->Z)};
      if (kept.X == xyz.X && kept.Y == xyz.Y && kept.Z == xyz.Z) continue;
      cmsCIELab out;
      cmsXYZ2Lab(nullptr, &out, &kept);
      l = {out.L, out.a, out.b};
      ++moved;
    }
    {
      ZOLTransformRef mine;
      const uint32_t code = zoltest::CodeOf(
          [&] { mine.Reset(EngineBetween(ctx, labD50.get(), device.get(), intent)); });
      if (code == kErrBPro && !HasReverseTable(device.get()) && h.pcs != FourCC("XYZ "))
        return text +
               ", from Lab refused by design (no B2A table; the matrix model needs an "
               "XYZ PCS, Little CMS takes it with any)";
      EXPECT_EQ(code, 0u) << path << " from Lab: Little CMS builds it, the engine does not";
      if (code) return text + ", from Lab refused";
      if (moved) text += ", " + std::to_string(moved) + " colours brought into the XYZ range";
      zoltest::lcms::Spread plain = FromLab(mine.get(), space, n, labs, fromLab, toLab);
      text += ", from Lab " + Numbers(plain);
      if (!Passes(plain) && theirBPC && (h.version >> 24) >= 4) {
        const uint16_t in = BlackL([&] {
          cmsCIEXYZ b;
          cmsDetectBlackPoint(&b, lab.get(), intent, 0);
          return b;
        }());
        const uint16_t out = BlackL([&] {
          cmsCIEXYZ b;
          cmsDetectDestinationBlackPoint(&b, theirs.get(), intent, 0);
          return b;
        }());
        ZOLTransformRef model(EngineBetween(ctx, labD50.get(), device.get(), intent, in, out));
        plain = FromLab(model.get(), space, n, labs, fromLab, toLab);
        text +=
            " (by design: Little CMS's black point compensation; with it " + Numbers(plain) + ")";
      }
      EXPECT_TRUE(Passes(plain)) << path << " intent " << intent << " from Lab " << Numbers(plain);
    }
    return text;
  }
};

std::vector<std::string> Profiles() {
  std::vector<std::string> all = zoltest::CorpusFiles("realworld");
  for (const std::string& f : zoltest::PackageProfiles({"icc-profiles-free", "colord-data"}))
    all.push_back(f);
  return all;
}

TEST_F(EngineAgainstLcms, DeviceProfilesGluedToLabD50) {
  const std::vector<std::string> files = Profiles();
  if (files.empty()) GTEST_SKIP() << "no corpus and no Debian profiles";
  int compared = 0;
  for (const std::string& path : files) {
    std::string line = path.substr(path.find_last_of('/') + 1) + ":";
    for (uint32_t intent = 0; intent <= 2; ++intent) {
      std::string why;
      const std::string part = Compare(path, intent, &why);
      if (part.empty()) {
        line += " skipped (" + why + ")";
        break;
      }
      line += part;
      if (intent == 2) ++compared;
    }
    std::printf("%s\n", line.c_str());
  }
  std::printf("%d profiles compared\n", compared);
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace zol
#endif  // ZOL_HAVE_LCMS2
