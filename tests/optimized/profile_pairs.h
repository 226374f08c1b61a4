// Test support for the optimization choice and the fast forms on real profiles: the built-in
// profiles by name, corpus profiles by file name, and transforms between them made by the
// colour transform builder as the interface makes them (relative colorimetric, run-length on).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "optimized/gamut_forms.h"
#include "optimized/optimized_transforms.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/corpus.h"
#include "transform/engine/color_transform.h"
#include "transform/transform_services.h"

namespace zoltest {

// A built-in profile by its short name, or a corpus profile by file name; null when the corpus
// file is absent.
inline zol::ZOLProfile* OpenNamedProfile(zol::ZOLGlobals* ctx, const std::string& name) {
  using namespace zol;
  if (name == "sRGB") return MakeBuiltInSRGBProfile(ctx);
  if (name == "AppleRGB") return MakeBuiltInAppleRGBProfile(ctx);
  if (name == "ROMM") return MakeBuiltInROMMRGBProfile(ctx);
  if (name == "mbt5") return MakeBuiltInMbt5Profile(ctx);
  if (name == "mbt9") return MakeBuiltInMbt9Profile(ctx);
  if (name == "LabD50") return MakeBuiltInLabD50Profile(ctx, 0);
  if (name == "LabD50-16") return MakeBuiltInLabD50Profile(ctx, 1);
  if (name == "FlatXYZ") return MakeBuiltInFlatXYZProfile(ctx);
  if (name == "PCSXYZ") return MakeBuiltInPCSXYZProfile(ctx);
  if (name == "sGray") return MakeBuiltInSGrayProfile(ctx);
  if (name == "GG22") return MakeBuiltInProfile(ctx, FourCC("GG22"));
  const std::filesystem::path path =
      std::filesystem::path(ZOL_CORPUS_DIR) / "icc" / "realworld" / name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  const std::vector<uint8_t> bytes = ReadFileBytes(path.string());
  return MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size()));
}

// A transform between two profiles as MakeColorTransform or MakeGamutTest builds it.
inline zol::ZOLTransform* BuildBetween(zol::ZOLProfile* from, zol::ZOLProfile* to,
                                       uint32_t kind = zol::kColorTransform, uint8_t overRange = 0,
                                       uint32_t intent = 1) {
  zol::ZOLTransformBuildOptions o;
  o.rle = 1;
  o.ovrn = overRange;
  return zol::BuildColorTransform(from, to, intent, o, 0, 0, kind);
}

}  // namespace zoltest
