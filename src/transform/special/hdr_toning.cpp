#include "transform/special/hdr_toning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/exception.h"
#include "core/globals.h"
#include "kernels/packing_table.h"
#include "optimized/shader_services.h"
#include "zol/zol_shader.h"

namespace zol {

namespace {

constexpr uint32_t kCurves = FourCC("curv");
constexpr uint32_t kExposureGamma = FourCC("exga");
constexpr uint32_t kCompression = FourCC("hico");

constexpr uint32_t kCurveTexels = 2048;

float Luminance(float r, float g, float b) { return 0.3f * r + 0.59f * g + 0.11f * b; }

// The curve at v: its first sample at or below the input minimum, its last at or above the
// maximum, linear between samples inside.
float EvaluateCurve(const ZOLToneCurve& curve, const float* s, float v) {
  const uint32_t n = curve.count;
  // NaN is no brighter than anything: it takes the first sample.
  if (!(v > curve.inputMin)) return s[0];
  if (v >= curve.inputMax) return s[n - 1];
  float x = (v - curve.inputMin) * float(n - 1) / (curve.inputMax - curve.inputMin);
  if (!(x > 0.0f)) x = 0.0f;
  // Rounding can carry x to n - 1 just below the maximum: the last interval serves it, so
  // sample n is never read.
  const uint32_t i = x < float(n - 1) ? std::min(uint32_t(x), n - 2) : n - 2;
  const float f = x - float(i);
  return (1.0f - f) * s[i] + f * s[i + 1];
}

}  // namespace

ZOLHDRToningTransform::ZOLHDRToningTransform(ZOLGlobals* context, uint32_t space)
    : ZOLTransform(context, nullptr, kColorTransform, space, space, 0, 0, 0) {
  nativeSource_[0] = packing::kFRGB;
  nativeDestination_[0] = packing::kFRGB;
}

ZOLHDRToningTransform::~ZOLHDRToningTransform() {
  for (float* s : samples_) Owner()->FreeBuffer(s);
}

ZOLHDRToningTransform* ZOLHDRToningTransform::Create(ZOLGlobals* context, uint32_t space,
                                                     const ZOLToneParameters* parameters) {
  if (!parameters) Throw(kErrParm);
  if (space != FourCC("RGB ")) Throw(kErrUSpc);
  const bool curves = parameters->mode == kCurves;
  if (curves)
    for (const ZOLToneCurve& c : parameters->curves)
      if (c.count < 2) Throw(kErrParm);
  ZOLRef<ZOLHDRToningTransform> t(new (&context->MemoryProcs())
                                      ZOLHDRToningTransform(context, space));
  ZOLToneParameters& p = t->parameters_;
  p = *parameters;
  if (p.mode == kExposureGamma) {
    p.exposure = std::clamp(p.exposure, -20.0f, 20.0f);
    p.gamma = std::clamp(p.gamma, 0.1f, 9.99f);
  }
  for (int c = 0; c < 3; ++c) {
    p.curves[c].samples = nullptr;
    if (!curves) continue;
    const uint64_t bytes = uint64_t(parameters->curves[c].count) * sizeof(float);
    if (bytes > 0xFFFFFFFFull || !parameters->curves[c].samples) Throw(kErrParm);
    try {
      t->samples_[c] = static_cast<float*>(context->AllocBuffer(bytes));
    } catch (const ZOLException&) {
      Throw(kErrParm);
    }
    std::memcpy(t->samples_[c], parameters->curves[c].samples, bytes);
    p.curves[c].samples = t->samples_[c];
  }
  return t.Detach();
}

void ZOLHDRToningTransform::ApplyPacked(const void* source, void* destination, uint32_t count,
                                        uint32_t, uint32_t) {
  const ZOLToneParameters& p = parameters_;
  if (p.mode != kCurves && p.mode != kExposureGamma && p.mode != kCompression) return;
  const float* in = static_cast<const float*>(source);
  float* out = static_cast<float*>(destination);
  const float e = std::exp2(p.exposure);
  for (uint32_t k = 0; k < count; ++k, in += 4, out += 4) {
    const float r = in[1], g = in[2], b = in[3];
    float o[3];
    if (p.mode == kCurves) {
      for (int c = 0; c < 3; ++c) o[c] = EvaluateCurve(p.curves[c], samples_[c], in[1 + c]);
    } else {
      const float L = Luminance(r, g, b);
      const bool dark = p.mode == kExposureGamma ? L <= 0.0f : L < 0.0f;
      if (dark) {
        o[0] = o[1] = o[2] = 0.0f;
      } else if (p.mode == kExposureGamma) {
        // Saturates at luminance 1 / e.
        const float t = L >= 1.0f / e ? 1.0f : std::pow(L * e, p.gamma);
        for (int c = 0; c < 3; ++c) o[c] = std::clamp(in[1 + c] * t / L, 0.0f, 1.0f);
      } else {
        for (int c = 0; c < 3; ++c) o[c] = std::clamp(in[1 + c] / (L + 1.0f), 0.0f, 1.0f);
      }
    }
    out[0] = 0.0f;
    out[1] = o[0];
    out[2] = o[1];
    out[3] = o[2];
  }
}

// ---- the shader ----

void ZOLHDRToningTransform::GetShaderFunctionName(uint32_t language, uint32_t id, char* name,
                                                  uint8_t, uint8_t) {
  if (language != kShaderGLSL) Throw(kErrParm);
  WriteShaderFunctionName("ZOLHDRToning", id, name);
}

uint32_t ZOLHDRToningTransform::GetShaderFamily() { return 0; }

void ZOLHDRToningTransform::GetShaderStrings(uint32_t, const char* functionName, ZOLString** out,
                                             uint32_t* count) {
  if (!out || !count) Throw(kErrParm);
  *out = MakeHDRToningShaderText(Owner(), parameters_, functionName);
  *count = 1;
}

uint32_t ZOLHDRToningTransform::GetShaderNumParameters(uint32_t) {
  return parameters_.mode == kCurves ? 1 : 0;
}

uint32_t ZOLHDRToningTransform::GetShaderParameterDataSize(uint32_t, uint32_t index) {
  if (parameters_.mode != kCurves || index != 0) Throw(kErrParm);
  return kCurveTexels * 4 * sizeof(float);
}

void ZOLHDRToningTransform::GetShaderParameter(uint32_t, const char* functionName,
                                               uint32_t index, ZOLShaderParameter* record) {
  if (!record || parameters_.mode != kCurves || index != 0) Throw(kErrParm);
  ZOLPooledLockGuard locked(this);
  record->kind = kShaderTexture1D;
  record->name = MakeShaderParameterName(Owner(), functionName, "Curves");
  if (float* out = static_cast<float*>(record->data)) {
    // Texel j stands for the input fraction j / 2047 of each curve's range.
    for (uint32_t j = 0; j < kCurveTexels; ++j) {
      for (int c = 0; c < 3; ++c) {
        const float* s = samples_[c];
        const uint32_t n = parameters_.curves[c].count;
        float v = s[n - 1];
        if (j + 1 < kCurveTexels) {
          const double x = double(n - 1) * j / (kCurveTexels - 1);
          const uint32_t i = std::min(uint32_t(x), n - 2);
          const float f = float(x - i);
          v = (1.0f - f) * s[i] + f * s[i + 1];
        }
        out[4 * j + c] = v;
      }
      out[4 * j + 3] = 0.0f;
    }
  }
  FillTexture1DParameter(record, kCurveTexels, 2, 1, 6407);
}

}  // namespace zol
