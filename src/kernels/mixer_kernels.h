// Mixer kernels: lay a colour over 'PXYZ' pixels in place (word 0 pad, words 1..3 X, Y, Z with
// 32768 = 1.0), steered by a one-channel coverage or gray plane.
#pragma once
#include <cstdint>

namespace zol {

using SpotMixer8Kernel = void(const uint8_t* coverage, uint16_t* pixels, uint32_t count,
                              const uint16_t* colour, uint16_t strength, const uint16_t* ramp);
using SpotMixer15Kernel = void(const uint16_t* coverage, uint16_t* pixels, uint32_t count,
                               const uint16_t* colour, uint16_t strength, const uint16_t* ramp);
using TintMixerKernel = void(const uint8_t* gray, uint16_t* pixels, uint32_t count,
                             const uint16_t* table, uint16_t strength);
using AlphaMixerKernel = void(const uint8_t* coverage, uint16_t* pixels, uint32_t count,
                              const uint16_t* colour, const uint16_t* ramp);
using CheckerMixerKernel = void(const uint8_t* coverage, uint16_t* pixels, int32_t rows,
                                int32_t columns, int32_t originRow, int32_t originColumn,
                                uint32_t mask, const uint64_t* colourA, const uint64_t* colourB);

void ApplySpotMixer8(const uint8_t* coverage, uint16_t* pixels, uint32_t count,
                     const uint16_t* colour, uint16_t strength, const uint16_t* ramp);   // 176
void ApplySpotMixer15(const uint16_t* coverage, uint16_t* pixels, uint32_t count,
                      const uint16_t* colour, uint16_t strength, const uint16_t* ramp);  // 177
void ApplyTintMixer(const uint8_t* gray, uint16_t* pixels, uint32_t count,
                    const uint16_t* table, uint16_t strength);                           // 178
void ApplyAlphaMixer(const uint8_t* coverage, uint16_t* pixels, uint32_t count,
                     const uint16_t* colour, const uint16_t* ramp);                      // 179
void ApplyCheckerMixer(const uint8_t* coverage, uint16_t* pixels, int32_t rows, int32_t columns,
                       int32_t originRow, int32_t originColumn, uint32_t mask,
                       const uint64_t* colourA, const uint64_t* colourB);                // 180

// The weighted table of a tint mixer from a ramp of 256 'PXYZ' entries and a strength
// (0..32768): word 0 of each entry becomes its weight. With strength 0 white entries weigh 0
// and all others 32768; otherwise each entry's weight is its largest distance from white,
// scaled so that the largest of the table is 32768, and its colour is stretched to that
// weight. A ramp of nothing but white has no largest distance and keeps weight 0 throughout.
void BuildTintMixerTable(const uint16_t* ramp, uint16_t strength, uint16_t* table);

}  // namespace zol
