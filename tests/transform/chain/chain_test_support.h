// Test support for the chain builders: running a chain on a few pixels, profiles made of tags,
// and the CIE Lab model the glue is judged against.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernels/float_sample_block.h"
#include "profile/profile.h"
#include "support/profile_bytes.h"
#include "transform/steps/engine_step.h"

namespace zoltest {

// The chain on one pixel (channels beyond the input are 0); the first four channels out.
inline std::vector<double> RunSteps(const zol::ICCEngineStep* chain,
                                    const std::vector<double>& in) {
  zol::ZOLFloatSampleBlock pixel(16, 1);
  for (uint32_t c = 0; c < pixel.stride(); ++c) pixel.At(0, c) = 0;
  for (size_t c = 0; c < in.size(); ++c) pixel.At(0, uint32_t(c)) = float(in[c]);
  for (const zol::ICCEngineStep* s = chain; s; s = s->Next())
    zol::ICCEngineStep::RunKernel(s, pixel);
  std::vector<double> out(4);
  for (uint32_t c = 0; c < 4; ++c) out[c] = pixel.At(0, c);
  return out;
}

inline size_t StepCount(const zol::ICCEngineStep* chain) {
  size_t n = 0;
  for (; chain; chain = chain->Next()) ++n;
  return n;
}

inline zol::ZOLProfile* ProfileOf(zol::ZOLGlobals* ctx, const std::vector<uint8_t>& bytes) {
  return zol::MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size()));
}

// The engine's XYZ encoding (1.0 held as 32768/65535) and Lab encoding.
inline double EncodeXYZ(double v) { return v * 32768.0 / 65535.0; }
inline double S15(int32_t v) { return v / 65536.0; }

// CIE Lab of XYZ relative to a white (both with Y = 1 at the white's luminance).
inline void XYZToLab(const double xyz[3], const double white[3], double lab[3]) {
  auto f = [](double t) {
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
  };
  const double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
  lab[0] = 116.0 * fy - 16.0;
  lab[1] = 500.0 * (fx - fy);
  lab[2] = 200.0 * (fy - fz);
}

inline void LabToXYZ(const double lab[3], const double white[3], double xyz[3]) {
  auto finv = [](double f) {
    return f > 6.0 / 29.0 ? f * f * f : (116.0 * f - 16.0) * 27.0 / 24389.0;
  };
  const double fy = (lab[0] + 16.0) / 116.0;
  xyz[0] = white[0] * finv(fy + lab[1] / 500.0);
  xyz[1] = white[1] * finv(fy);
  xyz[2] = white[2] * finv(fy - lab[2] / 200.0);
}

// The engine's Lab encoding: L*/100, a*/256 + 0.5, b*/256 + 0.5.
inline std::vector<double> EncodeLab(const double lab[3]) {
  return {lab[0] / 100.0, lab[1] / 256.0 + 0.5, lab[2] / 256.0 + 0.5};
}

}  // namespace zoltest
