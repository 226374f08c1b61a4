// Every mixing step is A + (((B - A) * k + 16384) >> 15) in signed 32-bit arithmetic with a
// flooring shift, kept to 16 bits; which value is A and which is B decides the last bit, so
// each kernel keeps the order its blend is defined with.
#include "kernels/mixer_kernels.h"
#include <cstring>
#include "kernels/kernel_table.h"

namespace zol {

namespace {

inline uint16_t Mix(int32_t a, int32_t b, int32_t k) {
  return uint16_t(a + (((b - a) * k + 16384) >> 15));
}

// Multiply blend of a pixel channel and a colour channel; over-range pairs keep the larger.
inline uint16_t Multiply(uint32_t p, uint32_t q) {
  if (p > 32768 && q > 32768) return uint16_t(p > q ? p : q);
  return uint16_t((p * q + 16384) >> 15);
}

// The target colour of a spot or tint blend at strength s (0 < s < 32768): between the
// multiply blend and the opaque colour.
inline uint16_t Target(uint32_t p, uint32_t colour, int32_t s) {
  const uint16_t m = Multiply(p, colour);
  return Mix(m, int32_t(colour), s);
}

// The ramp value of a 15-bit coverage sample, interpolated between neighbouring entries.
// Samples above 32768 are clamped, so the index never passes the last entry.
inline uint32_t RampAt15(const uint16_t* ramp, uint32_t v) {
  if (v > 32768) v = 32768;
  const uint32_t i = (255 * v) >> 15, f = (255 * v) & 32767;
  if (f == 0) return ramp[i];
  return Mix(ramp[i], ramp[i + 1], int32_t(f));
}

// One pixel of a spot blend with survival share t.
inline void SpotPixel(uint16_t* px, uint32_t t, const uint16_t* colour, uint32_t s) {
  if (t >= 32768) return;
  for (int k = 1; k <= 3; ++k) {
    uint16_t target;
    if (s >= 32768) target = colour[k];
    else if (s == 0) target = Multiply(px[k], colour[k]);
    else target = Target(px[k], colour[k], int32_t(s));
    px[k] = t == 0 ? target : Mix(target, px[k], int32_t(t));
  }
}

}  // namespace

void ApplyAlphaMixer(const uint8_t* coverage, uint16_t* pixels, uint32_t count,
                     const uint16_t* colour, const uint16_t* ramp) {
  for (size_t i = 0; i < count; ++i) {
    uint16_t* px = pixels + 4 * i;
    const uint32_t t = ramp[coverage[i]];
    if (t >= 32768) continue;
    for (int k = 1; k <= 3; ++k) px[k] = t == 0 ? colour[k] : Mix(colour[k], px[k], int32_t(t));
  }
}

void ApplySpotMixer8(const uint8_t* coverage, uint16_t* pixels, uint32_t count,
                     const uint16_t* colour, uint16_t strength, const uint16_t* ramp) {
  // At full strength the target is the colour itself: the alpha blend computes the same.
  if (strength >= 32768) {
    gKernelTable.Get<AlphaMixerKernel>(slot::ApplyAlphaMixer)(coverage, pixels, count, colour,
                                                              ramp);
    return;
  }
  for (size_t i = 0; i < count; ++i) SpotPixel(pixels + 4 * i, ramp[coverage[i]], colour, strength);
}

void ApplySpotMixer15(const uint16_t* coverage, uint16_t* pixels, uint32_t count,
                      const uint16_t* colour, uint16_t strength, const uint16_t* ramp) {
  for (size_t i = 0; i < count; ++i)
    SpotPixel(pixels + 4 * i, RampAt15(ramp, coverage[i]), colour, strength);
}

void ApplyTintMixer(const uint8_t* gray, uint16_t* pixels, uint32_t count, const uint16_t* table,
                    uint16_t strength) {
  const uint32_t s = strength;
  for (size_t i = 0; i < count; ++i) {
    uint16_t* px = pixels + 4 * i;
    const uint16_t* entry = table + 4 * size_t(gray[i]);
    const uint32_t w = entry[0];
    if (w == 0) continue;
    for (int k = 1; k <= 3; ++k) {
      const uint32_t c = entry[k];
      if (s == 0) {
        px[k] = Multiply(px[k], c);
        continue;
      }
      const uint16_t target = s >= 32768 ? uint16_t(c) : Target(px[k], c, int32_t(s));
      px[k] = w >= 32768 ? target : Mix(px[k], target, int32_t(w));
    }
  }
}

void ApplyCheckerMixer(const uint8_t* coverage, uint16_t* pixels, int32_t rows, int32_t columns,
                       int32_t originRow, int32_t originColumn, uint32_t mask,
                       const uint64_t* colourA, const uint64_t* colourB) {
  if (rows <= 0 || columns <= 0) return;
  uint16_t a[4], b[4];
  std::memcpy(a, colourA, 8);
  std::memcpy(b, colourB, 8);
  // Squares follow the position in the whole image, so tiles continue one pattern.
  for (int64_t r = originRow; r < int64_t(originRow) + rows; ++r) {
    for (int64_t c = originColumn; c < int64_t(originColumn) + columns; ++c, ++coverage, pixels += 4) {
      const uint32_t g = *coverage;
      if (g == 255) continue;
      const uint16_t* colour = (uint32_t(r ^ c) & mask) ? b : a;
      if (g == 0) {
        std::memcpy(pixels, colour, 8);
        continue;
      }
      const int32_t w = int32_t((257 * g + 1) >> 1);
      for (int k = 1; k <= 3; ++k) pixels[k] = Mix(colour[k], pixels[k], w);
    }
  }
}

void BuildTintMixerTable(const uint16_t* ramp, uint16_t strength, uint16_t* table) {
  std::memcpy(table, ramp, 256 * 4 * sizeof(uint16_t));
  auto distance = [](const uint16_t* e) {
    uint32_t d = 0;
    for (int k = 1; k <= 3; ++k) {
      const uint32_t x = e[k] > 32768 ? e[k] - 32768u : 32768u - e[k];
      if (x > d) d = x;
    }
    return d;
  };
  if (strength == 0) {
    for (int i = 0; i < 256; ++i) table[4 * i] = distance(table + 4 * i) == 0 ? 0 : 32768;
    return;
  }
  uint32_t largest = 0;
  for (int i = 0; i < 256; ++i) {
    const uint32_t d = distance(table + 4 * i);
    if (d > largest) largest = d;
  }
  for (int i = 0; i < 256; ++i) {
    uint16_t* e = table + 4 * i;
    const uint32_t d = distance(e);
    // Entries at white keep weight 0; when every entry is white nothing is scaled at all.
    if (d == 0 || largest == 0) {
      e[0] = 0;
      continue;
    }
    const uint32_t w = ((d << 15) + largest / 2) / largest;  // at least 1, since d <= largest
    e[0] = uint16_t(w);
    for (int k = 1; k <= 3; ++k) {
      const int64_t stretched =
          32768 - ((int64_t(32768) - e[k]) * 32768 + int64_t(w / 2)) / int64_t(w);
      e[k] = uint16_t(stretched < 0 ? 0 : stretched > 65535 ? 65535 : stretched);
    }
  }
}

}  // namespace zol
