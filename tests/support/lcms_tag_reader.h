// An outside reading of one curve or transform tag by Little CMS 2, evaluated in float: a
// tone curve for 'curv' and 'para', a pipeline for the LUT and multi-process tags. Test only;
// Available() is false in a build without the library.
#pragma once
#include <cstdint>
#include <vector>

#ifdef ZOL_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace zoltest {

class LcmsTagReader {
 public:
  static constexpr bool Available() {
#ifdef ZOL_HAVE_LCMS2
    return true;
#else
    return false;
#endif
  }

  // Reads the tag of the profile's bytes; type is the tag's type signature, which tells a
  // curve from a pipeline.
  LcmsTagReader(const std::vector<uint8_t>& profileBytes, uint32_t signature, uint32_t type) {
#ifdef ZOL_HAVE_LCMS2
    profile_ = cmsOpenProfileFromMem(profileBytes.data(), cmsUInt32Number(profileBytes.size()));
    if (!profile_) return;
    const auto sig = cmsTagSignature(signature);
    void* data = cmsReadTag(profile_, sig);
    if (!data) return;
    if (type == cmsSigCurveType || type == cmsSigParametricCurveType)
      curve_ = static_cast<cmsToneCurve*>(data);
    else
      pipeline_ = static_cast<cmsPipeline*>(data);
#else
    (void)profileBytes;
    (void)signature;
    (void)type;
#endif
  }
  ~LcmsTagReader() {
#ifdef ZOL_HAVE_LCMS2
    // The tag's data belong to the profile.
    if (profile_) cmsCloseProfile(profile_);
#endif
  }
  LcmsTagReader(const LcmsTagReader&) = delete;
  LcmsTagReader& operator=(const LcmsTagReader&) = delete;

  bool IsCurve() const { return curve_ != nullptr; }
  bool IsPipeline() const { return pipeline_ != nullptr; }

  double EvalCurve(double x) const {
#ifdef ZOL_HAVE_LCMS2
    return cmsEvalToneCurveFloat(static_cast<const cmsToneCurve*>(curve_), float(x));
#else
    return x;
#endif
  }

  uint32_t Inputs() const {
#ifdef ZOL_HAVE_LCMS2
    return pipeline_ ? cmsPipelineInputChannels(static_cast<const cmsPipeline*>(pipeline_)) : 0;
#else
    return 0;
#endif
  }
  uint32_t Outputs() const {
#ifdef ZOL_HAVE_LCMS2
    return pipeline_ ? cmsPipelineOutputChannels(static_cast<const cmsPipeline*>(pipeline_)) : 0;
#else
    return 0;
#endif
  }

  // The pipeline on values in the tag's own encoding.
  std::vector<double> EvalPipeline(const std::vector<double>& in) const {
    std::vector<double> out(Outputs());
#ifdef ZOL_HAVE_LCMS2
    float fin[16] = {}, fout[16] = {};
    for (size_t k = 0; k < in.size() && k < 16; ++k) fin[k] = float(in[k]);
    cmsPipelineEvalFloat(fin, fout, static_cast<const cmsPipeline*>(pipeline_));
    for (size_t k = 0; k < out.size(); ++k) out[k] = fout[k];
#endif
    return out;
  }

 private:
  void* profile_ = nullptr;
  void* curve_ = nullptr;
  void* pipeline_ = nullptr;
};

}  // namespace zoltest
