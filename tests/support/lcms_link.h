// Test support: Little CMS applies an RGB-to-RGB device link, as an outside check of the links
// the engine writes. Only in builds that link it (ZOL_HAVE_LCMS2). Double precision, no
// optimisation, so that Little CMS evaluates the link's own elements.
#pragma once
#ifdef ZOL_HAVE_LCMS2
#include <lcms2.h>

#include <array>
#include <cstdint>
#include <vector>

namespace zoltest {

using RGBValue = std::array<double, 3>;

// The link applied to each point; empty when Little CMS refuses the profile or the transform.
inline std::vector<RGBValue> ApplyLinkWithLittleCMS(const std::vector<uint8_t>& profile,
                                                    const std::vector<RGBValue>& points) {
  std::vector<RGBValue> out;
  cmsHPROFILE link = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
  if (!link) return out;
  cmsHTRANSFORM t = cmsCreateTransform(link, TYPE_RGB_DBL, nullptr, TYPE_RGB_DBL, INTENT_PERCEPTUAL,
                                       cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  if (t) {
    out.resize(points.size());
    cmsDoTransform(t, points.data(), out.data(), cmsUInt32Number(points.size()));
    cmsDeleteTransform(t);
  }
  cmsCloseProfile(link);
  return out;
}

}  // namespace zoltest
#endif
