// Pinning by the application methods: with the engine transform's step data in host scratch and
// a purge budget so small that every last unlock purges, one thread applies a transform in a
// loop while others make, apply and release transforms (the same one among them, which the
// engine hands out again) and purge the caches. The pinned transform's data must stay while its
// pixels are worked, so every one of its results equals the first.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/options.h"
#include "core/pooled.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/host_scratch.h"
#include "transform/procs/transform_procs.h"
#include "transform/transform.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLProfile;
using zol::ZOLTransform;

class TransformProcsConcurrency : public HostScratchTest {};

TEST_F(TransformProcsConcurrency, PinnedApplicationKeepsItsDataWhileOtherThreadsPurge) {
  ASSERT_EQ(zol::SetOption(ctx, FourCC("LCL "), 1), 0u);
  zol::ZOLRef<ZOLProfile> srgb(zol::MakeBuiltInProfile(ctx, FourCC("sRGB")));
  zol::ZOLRef<ZOLProfile> mbt5(zol::MakeBuiltInProfile(ctx, FourCC("mbt5")));
  zol::ZOLRef<ZOLProfile> mbt9(zol::MakeBuiltInProfile(ctx, FourCC("mbt9")));
  zol::ZOLRef<ZOLProfile> gray(zol::MakeBuiltInProfile(ctx, FourCC("GG22")));
  ASSERT_TRUE(srgb && mbt5 && mbt9 && gray);
  ZOLTransform* pinned = nullptr;
  ASSERT_EQ(zol::MakeColorTransform(ctx, &pinned, srgb.get(), mbt5.get(), 1, nullptr), 0u);
  uint32_t purgeable = 0;
  ASSERT_EQ(zol::QueryTransform(ctx, pinned, FourCC("ldam"), &purgeable), 0u);
  ASSERT_EQ(purgeable, 1u) << "the step data must live in host scratch for this test";

  constexpr uint32_t kPixels = 4096;
  std::vector<uint8_t> rgb(3 * kPixels);
  uint32_t x = 7;
  for (uint8_t& v : rgb) {
    x = x * 1664525u + 1013904223u;
    v = uint8_t(x >> 24);
  }
  std::vector<uint16_t> first(4 * kPixels);
  ASSERT_EQ(zol::ApplyTransform(ctx, pinned, rgb.data(), first.data(), kPixels, FourCC("rgb "),
                                FourCC("CMYK"), nullptr),
            0u);

  std::atomic<bool> stop{false};
  std::atomic<uint32_t> failures{0}, mismatches{0}, rounds{0};
  std::thread applier([&] {
    std::vector<uint16_t> out(4 * kPixels);
    for (int i = 0; i < 150; ++i) {
      std::memset(out.data(), 0, out.size() * 2);
      if (zol::ApplyTransform(ctx, pinned, rgb.data(), out.data(), kPixels, FourCC("rgb "),
                              FourCC("CMYK"), nullptr) != 0)
        ++failures;
      else if (out != first)
        ++mismatches;
    }
    stop = true;
  });
  std::vector<std::thread> others;
  for (int k = 0; k < 3; ++k) {
    others.emplace_back([&, k] {
      ZOLProfile* destinations[] = {mbt5.get(), mbt9.get(), gray.get()};
      std::vector<uint8_t> out(4 * 256);
      while (!stop) {
        for (ZOLProfile* d : destinations) {
          ZOLTransform* t = nullptr;
          if (zol::MakeColorTransform(ctx, &t, srgb.get(), d, k == 2 ? 0 : 1, nullptr) != 0) {
            ++failures;
            continue;
          }
          if (zol::ApplyTransform(ctx, t, rgb.data(), out.data(), 256, FourCC("rgb "),
                                  d == gray.get() ? FourCC("g8k0") : FourCC("cmyk"),
                                  nullptr) != 0)
            ++failures;
          if (zol::UnReferenceTransform(ctx, t) != 0) ++failures;
        }
        uint32_t freed = 0;
        if (zol::PurgeCaches(ctx, 0, &freed) != 0) ++failures;
        ++rounds;
      }
    });
  }
  applier.join();
  for (std::thread& t : others) t.join();
  EXPECT_EQ(failures.load(), 0u);
  EXPECT_EQ(mismatches.load(), 0u) << "the pinned transform's data changed under its pixels";
  EXPECT_GT(rounds.load(), 0u);
  EXPECT_EQ(zol::UnloadTransform(ctx, pinned), FourCC("gen ")) << "left locked";
  EXPECT_EQ(zol::UnReferenceTransform(ctx, pinned), 0u);
}

}  // namespace
}  // namespace zoltest
