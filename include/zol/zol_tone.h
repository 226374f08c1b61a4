// The tone-parameter record a host passes to make a high-dynamic-range toning transform: how
// float RGB above 1.0 is brought into 0..1. All numbers are in host byte order.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// One channel's curve: count samples spread evenly from inputMin to inputMax.
struct ZOLToneCurve {
  uint32_t count;
  float inputMin;
  float inputMax;
  uint32_t padding;      // the sample address is 8-byte aligned
  const float* samples;  // count floats, owned by the host
};

// mode 'curv': the three curves (R, G, B); 'exga': exposure in stops and a gamma on the
// luminance; 'hico': luminance compression L / (L + 1).
struct ZOLToneParameters {
  uint32_t mode;
  float exposure;
  float gamma;
  uint32_t padding;  // the curve records are 8-byte aligned
  ZOLToneCurve curves[3];
};

static_assert(sizeof(void*) == 8, "the sample address is 64-bit");
static_assert(sizeof(ZOLToneCurve) == 24 && offsetof(ZOLToneCurve, inputMin) == 4 &&
                  offsetof(ZOLToneCurve, inputMax) == 8 && offsetof(ZOLToneCurve, samples) == 16,
              "ZOLToneCurve layout");
static_assert(sizeof(ZOLToneParameters) == 88 && offsetof(ZOLToneParameters, exposure) == 4 &&
                  offsetof(ZOLToneParameters, gamma) == 8 &&
                  offsetof(ZOLToneParameters, curves) == 16,
              "ZOLToneParameters layout");

}  // extern "C"
