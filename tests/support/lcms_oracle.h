// Test support: Little CMS 2 as an outside reader of the profiles the engine writes (test-only;
// the engine never links it). Everything here is compiled only with ZOL_HAVE_LCMS2.
#pragma once
#if ZOL_HAVE_LCMS2
#include <lcms2.h>
#include <lcms2_plugin.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace zoltest::lcms {

// A profile opened from bytes; null when Little CMS refuses them.
class Profile {
 public:
  explicit Profile(const std::vector<uint8_t>& bytes)
      : h_(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()))) {}
  ~Profile() {
    if (h_) cmsCloseProfile(h_);
  }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  cmsHPROFILE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

  // The raw pipeline of a lut tag evaluated on values of its own encoding (0..1); false when
  // the tag is not there or is not a lut.
  bool EvalTag(cmsTagSignature tag, const float* in, float* out) const {
    auto* lut = static_cast<cmsPipeline*>(cmsReadTag(h_, tag));
    if (!lut) return false;
    cmsPipelineEvalFloat(in, out, lut);
    return true;
  }
  cmsUInt32Number TagInputs(cmsTagSignature tag) const {
    auto* lut = static_cast<cmsPipeline*>(cmsReadTag(h_, tag));
    return lut ? cmsPipelineInputChannels(lut) : 0;
  }

  // The profile ID as Little CMS reads it from the header.
  std::vector<uint8_t> HeaderID() const {
    cmsUInt8Number id[16] = {};
    cmsGetHeaderProfileID(h_, id);
    return std::vector<uint8_t>(id, id + 16);
  }

 private:
  cmsHPROFILE h_;
};

// The ICC profile ID of profile bytes by Little CMS's MD5: the digest of the bytes with the
// flags, the rendering intent and the ID itself zeroed. (cmsMD5computeID digests Little CMS's
// own re-serialization of the profile instead, which need not be byte-equal.)
inline std::vector<uint8_t> MD5ProfileID(std::vector<uint8_t> bytes) {
  std::memset(bytes.data() + 44, 0, 4);
  std::memset(bytes.data() + 64, 0, 4);
  std::memset(bytes.data() + 84, 0, 16);
  cmsHANDLE md5 = cmsMD5alloc(nullptr);
  cmsMD5add(md5, bytes.data(), cmsUInt32Number(bytes.size()));
  cmsProfileID id;
  cmsMD5finish(&id, md5);
  return std::vector<uint8_t>(id.ID8, id.ID8 + 16);
}

// Doubles through one profile (and optionally a second) to Lab relative to D50, or the
// reverse, with the relative colorimetric intent (or the one given) and no optimisation of the
// pipeline.
class Transform {
 public:
  Transform(cmsHPROFILE from, cmsUInt32Number fromFormat, cmsHPROFILE to,
            cmsUInt32Number toFormat, cmsUInt32Number intent = INTENT_RELATIVE_COLORIMETRIC)
      : t_(cmsCreateTransform(from, fromFormat, to, toFormat, intent,
                              cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE)) {}
  ~Transform() {
    if (t_) cmsDeleteTransform(t_);
  }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
  explicit operator bool() const { return t_ != nullptr; }
  void Run(const double* in, double* out) const { cmsDoTransform(t_, in, out, 1); }

 private:
  cmsHTRANSFORM t_;
};

// The Lab D50 colour space of Little CMS, for transforms into and out of Lab.
class LabD50 {
 public:
  LabD50() : h_(cmsCreateLab4Profile(nullptr)) {}
  ~LabD50() { cmsCloseProfile(h_); }
  LabD50(const LabD50&) = delete;
  LabD50& operator=(const LabD50&) = delete;
  cmsHPROFILE get() const { return h_; }

 private:
  cmsHPROFILE h_;
};

// The double format of a device colour space (gray and RGB 0..1, CMYK inks 0..100); 0 for a
// space these tests do not convert.
inline cmsUInt32Number DoubleFormat(uint32_t space) {
  switch (space) {
    case 0x47524159u:  // 'GRAY'
      return TYPE_GRAY_DBL;
    case 0x52474220u:  // 'RGB '
      return TYPE_RGB_DBL;
    case 0x434D594Bu:  // 'CMYK'
      return TYPE_CMYK_DBL;
    default:
      return 0;
  }
}

inline double DeltaE2000(const double a[3], const double b[3]) {
  const cmsCIELab x{a[0], a[1], a[2]}, y{b[0], b[1], b[2]};
  return cmsCIE2000DeltaE(&x, &y, 1, 1, 1);
}

// Maximum and mean of a set of differences.
struct Spread {
  double max = 0, sum = 0;
  uint64_t n = 0;
  void Add(double d) {
    if (d > max) max = d;
    sum += d;
    ++n;
  }
  double Mean() const { return n ? sum / n : 0; }
};

// Why the engine and Little CMS differ by design for a pair of profiles at an intent, or null
// when their rules agree; versions and classes are the profiles' header fields. lcmsV4 is set
// when Little CMS's side of one of the pair is of version 4 whatever the engine's is (its own
// sRGB and Lab D50 are).
inline const char* ByDesignDifference(uint32_t fromVersion, uint32_t fromClass,
                                      uint32_t toVersion, uint32_t toClass, uint32_t intent,
                                      bool lcmsV4) {
  constexpr uint32_t kMntr = 0x6D6E7472u;  // 'mntr'
  const bool v4 = lcmsV4 || (fromVersion >> 24) >= 4 || (toVersion >> 24) >= 4;
  // Little CMS compensates perceptual and saturation renderings whenever a version-4 profile
  // takes part and takes that profile's fixed perceptual black when it detects blacks; the
  // engine passes its own version-4 black only without compensation and measures the black of
  // each profile with it.
  if (v4 && (intent == 0 || intent == 2)) return "version-4 perceptual black";
  // The absolute white of a display profile: the engine adapts through the illuminant where
  // the stored white is not brighter than 1.0.
  if (intent == 3 && (fromClass == kMntr || toClass == kMntr))
    return "absolute white of a display profile";
  // The absolute intent between different whites converts through XYZ, which the engine
  // encodes without negative values; Little CMS keeps them in floating point.
  if (intent == 3) return "absolute intent through unsigned XYZ";
  return nullptr;
}

}  // namespace zoltest::lcms
#endif  // ZOL_HAVE_LCMS2
