// SSE2 input and output operations of the float pipeline and the run-length form of a strip.
// A pixel of four floats moves as one vector. Every run counter is cut at 255 repeats, so a
// strip of any length keeps its run bytes exact.
#include <cstring>
#include "core/float_mode.h"
#include "kernels/memory_kernels.h"
#include "kernels/sse2_kernels.h"
#include "kernels/sse2_vector.h"

namespace zol::sse2 {

namespace {

inline void ClearBlock(float* data, uint32_t count, uint32_t stride) {
  std::memset(data, 0, size_t(count) * stride * sizeof(float));
}

// {c0, c1, c2, 0} from the 16-bit words {pad, c0, c1, c2}.
inline __m128i Channels3(const unsigned char* px) {
  return vec::Widen16(_mm_srli_epi64(vec::Load64(px), 16));
}

inline __m128 From15Lanes(__m128i v) {
  const __m128 f = _mm_min_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(32768.0f));
  return _mm_mul_ps(f, _mm_set1_ps(kInv32768));
}

inline bool SameFloats(__m128 a, __m128 b) { return _mm_movemask_ps(_mm_cmpeq_ps(a, b)) == 0xF; }

// The padded three-channel readers: convert(p) gives pixel p as {c0, c1, c2, 0}. With runs at
// stride 4, a pixel equal to the last kept one in all four lanes extends its run (at most 255
// repeats), which is what the separate compression pass would make.
template <class Convert>
void UnpackPadded3(float* data, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                   uint8_t runFlag, Convert convert) {
  if (runFlag && count >= 2 && stride == 4) {
    __m128 current = convert(0);
    uint32_t run = 0, kept = 0;
    for (uint32_t j = 1; j < count; ++j) {
      const __m128 next = convert(j);
      if (run < 255 && SameFloats(next, current)) {
        ++run;
        continue;
      }
      _mm_storeu_ps(data + size_t(kept) * 4, current);
      strip->runs[kept++] = uint8_t(run);
      current = next;
      run = 0;
    }
    _mm_storeu_ps(data + size_t(kept) * 4, current);
    strip->runs[kept++] = uint8_t(run);
    strip->kept = kept;
    return;
  }
  for (uint32_t p = 0; p < count; ++p) _mm_storeu_ps(data + size_t(p) * stride, convert(p));
  strip->kept = runFlag ? count : 0;
}

// Rounded 15-bit words from clamped floats: truncate(clamp01(x) 32768 + 0.5), 0..32768.
inline __m128i To15Lanes(__m128 x) {
  const __m128 v = _mm_add_ps(_mm_mul_ps(vec::Clamp01(x), _mm_set1_ps(32768.0f)),
                              _mm_set1_ps(0.5f));
  return _mm_cvttps_epi32(v);
}

// Pixel p as the words {0, c0, c1, c2}: scale and rounding per lane.
template <int kScale>
inline __m128i PackPadded(const float* px) {
  const __m128 v = _mm_add_ps(_mm_mul_ps(vec::Clamp01(_mm_loadu_ps(px)), _mm_set1_ps(float(kScale))),
                              _mm_set1_ps(0.5f));
  return _mm_slli_epi64(vec::PackU16(_mm_cvttps_epi32(v)), 16);
}

template <int kScale>
void PackPadded3Expanding(void* destination, const ZOLStripBuffers* strip, uint32_t count,
                          uint32_t stride) {
  const float* data = strip->samples->data();
  auto* d = static_cast<unsigned char*>(destination);
  if (strip->kept == count) {
    for (uint32_t p = 0; p < count; ++p, d += 8)
      vec::Store64(d, PackPadded<kScale>(data + size_t(p) * stride));
    return;
  }
  for (uint32_t i = 0; i < strip->kept; ++i) {
    const __m128i px = PackPadded<kScale>(data + size_t(i) * stride);
    vec::Store64(d, px);
    d += 8;
    for (uint32_t r = 0; r < strip->runs[i]; ++r, d += 8) vec::Store64(d, px);
  }
}

}  // namespace

// ---- input operations (caller's floating-point mode) -------------------------------------

void OpIn15Bit1SSE2(const void* source, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                    uint8_t) {
  float* data = strip->samples->data();
  if (stride != 4) ClearBlock(data, count, stride);
  const auto* s = static_cast<const unsigned char*>(source);
  for (uint32_t p = 0; p < count; ++p) {
    uint16_t w;
    std::memcpy(&w, s + 2 * size_t(p), 2);
    _mm_storeu_ps(data + size_t(p) * stride, From15Lanes(_mm_cvtsi32_si128(w)));
  }
}

// At strides above 4 the words beyond the fourth keep what they held.
void OpIn15Bit3SSE2(const void* source, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                    uint8_t runFlag) {
  const auto* s = static_cast<const unsigned char*>(source);
  UnpackPadded3(strip->samples->data(), strip, count, stride, runFlag,
                [s](uint32_t p) { return From15Lanes(Channels3(s + size_t(p) * 8)); });
}

void OpIn15BitInverted4SSE2(const void* source, ZOLStripBuffers* strip, uint32_t count,
                            uint32_t stride, uint8_t) {
  float* data = strip->samples->data();
  if (stride != 4) ClearBlock(data, count, stride);
  const auto* s = static_cast<const unsigned char*>(source);
  const __m128 full = _mm_set1_ps(32768.0f);
  for (uint32_t p = 0; p < count; ++p) {
    const __m128 v = vec::Words4ToFloat(s + size_t(p) * 8);
    const __m128 inv = _mm_max_ps(_mm_sub_ps(full, v), _mm_setzero_ps());
    _mm_storeu_ps(data + size_t(p) * stride, _mm_mul_ps(inv, _mm_set1_ps(kInv32768)));
  }
}

// Compresses runs itself; the kept pixels, run bytes and kept count are those that the
// compression pass would make of the portable output.
void OpIn16BitPadded3SSE2(const void* source, ZOLStripBuffers* strip, uint32_t count,
                          uint32_t stride, uint8_t runFlag) {
  const auto* s = static_cast<const unsigned char*>(source);
  float* data = strip->samples->data();
  auto convert = [s](uint32_t p) {
    return _mm_mul_ps(_mm_cvtepi32_ps(Channels3(s + size_t(p) * 8)), _mm_set1_ps(kInv65535));
  };
  if (runFlag && count >= 2 && stride == 4) {
    UnpackPadded3(data, strip, count, stride, runFlag, convert);
    return;
  }
  if (stride != 4) ClearBlock(data, count, stride);
  uint32_t p = 0;
  for (; p + 2 <= count; p += 2) {
    const __m128 a = convert(p), b = convert(p + 1);
    _mm_storeu_ps(data + size_t(p) * stride, a);
    _mm_storeu_ps(data + size_t(p + 1) * stride, b);
  }
  if (p < count) _mm_storeu_ps(data + size_t(p) * stride, convert(p));
  strip->kept = runFlag ? count : 0;
}

// ---- output operations ---------------------------------------------------------------------

// NaN gives 32768 in the eight-pixel steps and 0 in the remaining pixels, which clamp as the
// portable kernel does.
void OpOut15Bit1SSE2(void* destination, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                     const ZOLPixelOp*) {
  ZOLFloatModeGuard guard;
  const float* v = strip->samples->data();
  auto* d = static_cast<unsigned char*>(destination);
  uint32_t p = 0;
  for (; p + 8 <= count; p += 8, v += 8 * size_t(stride), d += 16) {
    const __m128 lo = _mm_setr_ps(v[0], v[stride], v[2 * size_t(stride)], v[3 * size_t(stride)]);
    const float* w = v + 4 * size_t(stride);
    const __m128 hi = _mm_setr_ps(w[0], w[stride], w[2 * size_t(stride)], w[3 * size_t(stride)]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), vec::PackU16(To15Lanes(lo), To15Lanes(hi)));
  }
  for (; p < count; ++p, v += stride, d += 2) {
    const float x = *v;
    float c = x > 0.0f ? x : 0.0f;
    c = c > 1.0f ? 1.0f : c;
    const uint16_t word = uint16_t(c * 32768.0f + 0.5f);
    std::memcpy(d, &word, 2);
  }
}

void OpOut15Bit3SSE2(void* destination, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                     const ZOLPixelOp*) {
  ZOLFloatModeGuard guard;
  PackPadded3Expanding<32768>(destination, strip, count, stride);
}

// NaN gives 0. Runs in the caller's floating-point mode.
void OpOut15BitInverted4SSE2(void* destination, ZOLStripBuffers* strip, uint32_t count,
                             uint32_t stride, const ZOLPixelOp*) {
  const float* data = strip->samples->data();
  auto* d = static_cast<unsigned char*>(destination);
  const __m128i full = _mm_set1_epi32(32768);
  auto pixel = [&](uint32_t p) {
    return _mm_sub_epi32(full, To15Lanes(_mm_loadu_ps(data + size_t(p) * stride)));
  };
  uint32_t p = 0;
  for (; p + 2 <= count; p += 2, d += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), vec::PackU16(pixel(p), pixel(p + 1)));
  if (p < count) vec::Store64(d, vec::PackU16(pixel(p)));
}

// NaN gives 65535. Runs in the caller's floating-point mode.
void OpOut16BitPadded3SSE2(void* destination, ZOLStripBuffers* strip, uint32_t count,
                           uint32_t stride, const ZOLPixelOp*) {
  PackPadded3Expanding<65535>(destination, strip, count, stride);
}

// ---- run-length form -------------------------------------------------------------------------

uint32_t CompressRunsSSE2(float* samples, uint8_t* runs, uint32_t count, uint32_t stride) {
  if (count < 2 || stride != 4) return count;
  // Pixels compare as four 32-bit patterns: 0.0 and -0.0 differ, equal NaNs match.
  __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
  uint32_t run = 0, kept = 0;
  for (uint32_t j = 1; j < count; ++j) {
    const __m128i pixel = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + size_t(j) * 4));
    if (run < 255 && _mm_movemask_epi8(_mm_cmpeq_epi32(pixel, current)) == 0xFFFF) {
      ++run;
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + size_t(kept) * 4), current);
    runs[kept++] = uint8_t(run);
    current = pixel;
    run = 0;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + size_t(kept) * 4), current);
  runs[kept++] = uint8_t(run);
  return kept;
}

void ExpandRunsSSE2(float* samples, const uint8_t* runs, uint32_t kept, uint32_t count,
                    uint32_t stride) {
  if (kept == count || kept == 0) return;
  // Backwards, so that every write lands at or after the kept pixel still to be read.
  size_t write = count;
  if (stride == 4) {
    // The run of pixel i is written at pixels i and above, so pixel i - 1 is loaded before the
    // run is stored: the next load never waits for this run's stores. Runs are stored two
    // pixels per iteration, from their first pixel upwards.
    __m128 pixel = _mm_loadu_ps(samples + size_t(kept - 1) * 4);
    for (uint32_t i = kept; i-- > 0;) {
      const __m128 next = i > 0 ? _mm_loadu_ps(samples + size_t(i - 1) * 4) : pixel;
      const uint32_t copies = uint32_t(runs[i]) + 1;
      write -= copies;
      float* w = samples + write * 4;
      uint32_t r = 0;
      for (; r + 2 <= copies; r += 2, w += 8) {
        _mm_storeu_ps(w, pixel);
        _mm_storeu_ps(w + 4, pixel);
      }
      if (r < copies) _mm_storeu_ps(w, pixel);
      pixel = next;
    }
    return;
  }
  for (uint32_t i = kept; i-- > 0;) {
    const float* source = samples + size_t(i) * stride;
    const uint32_t copies = uint32_t(runs[i]) + 1;
    for (uint32_t r = 0; r < copies; ++r)
      std::memmove(samples + --write * stride, source, size_t(stride) * 4);
  }
}

}  // namespace zol::sse2
