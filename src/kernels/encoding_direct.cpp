// Direct converters between the engine's own packings that are not reductions to 8 bits.
// Padded 8-bit packings get a pad byte of 0; pad words and pad floats are left as they were.
// Every same-size converter reads an element before it writes it, so it also works in place.
#include <cstring>
#include "kernels/encoding_direct_kernels.h"
#include "kernels/encoding_kernels.h"

namespace zol {

namespace {

// Converts rows of pixels between 8-bit, 15-bit, 16-bit, float and 16-byte record layouts, where
// 32768 stands for 1.0 in the 15-bit form. The converters share one shape: a source and a
// destination byte pointer advance by their own pixel sizes while small helpers expand, clamp or
// rescale each channel. Padded pixels hold their colour in elements 1 to 3, so many loops start at
// k = 1. Converters for a variable channel count are template instances gathered in tables, and
// three lookup functions return them by count. A count of 0 leaves the destination untouched.
inline uint32_t Expand8(uint32_t v) { return (257 * v + 1) >> 1; }
// A 16-bit word can hold up to 65535 while 32768 is full scale, so larger words are cut before
// arithmetic that relies on that range.
inline uint32_t Clamp15(uint32_t v) { return v < 32768 ? v : 32768; }
// NaN counts as 0 wherever a clamp applies.
inline float ClampF(float x, float hi) { return x > 0.0f ? (x < hi ? x : hi) : 0.0f; }

// A power of two, so scaling a 16-bit integer by it loses no bits in single precision.
constexpr float k2PowMinus15 = 1.0f / 32768.0f;

// Expands N channels without a pad. Expand8 maps 0 to 0, 1 to 129, 128 to 16448 and 255 to 32768.
// The output is twice as wide as the input, so the two buffers must not start at the same place:
// the first pixel would overwrite the second before it is read.
template <uint32_t N>
void Expand8To15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += N, d += 2 * N)
    for (uint32_t k = 0; k < N; ++k) Store16(d + 2 * k, Expand8(s[k]));
}

// The order of the arguments is the order of the table, and Expand8To15xN subtracts 4 to index it,
// so the list must start at 4 and have no gaps.
template <uint32_t... N>
struct ExpandTable {
  static constexpr direct::Kernel* kKernels[] = {Expand8To15<N>...};
};
using AllExpand = ExpandTable<4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>;

// The records of 5..15 channels hold bytes 0..N-1 of a 16-byte record; the rest of the record
// is neither read nor written.
template <uint32_t N>
void NRecordTo8(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 16, d += N) std::memcpy(d, s, N);
}
template <uint32_t N>
void N8ToRecord(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += N, d += 16) std::memcpy(d, s, N);
}
// Both tables are built from one list, so the same index gives the two directions of a channel
// count. The lookups subtract 5, so the list must run from 5 without gaps.
template <uint32_t... N>
struct RecordTable {
  static constexpr direct::Kernel* kFrom[] = {NRecordTo8<N>...};
  static constexpr direct::Kernel* kTo[] = {N8ToRecord<N>...};
};
using AllRecords = RecordTable<5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>;

// 16 bits to 15: t(v) = (32768 v + 32767) / 65535. 15 bits to 16: u(v) of the clamped value.
inline uint32_t To15(uint32_t v) { return (32768 * v + 32767) / 65535; }
// Adding 16384 before the shift rounds to nearest: 16384 becomes 32768, and To15 turns that back
// into 16384. Without the clamp, 65535 would give 131068, which does not fit 16 bits.
inline uint32_t To16(uint32_t v) { return (65535 * Clamp15(v) + 16384) >> 15; }

}  // namespace

// ---- slotted RGB converters ------------------------------------------------------------

void RGB8ToRGB15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 4, d += 8)
    for (int k = 1; k <= 3; ++k) Store16(d + 2 * k, Expand8(s[k]));
}

// Adding 0.5 and truncating rounds to nearest, so 0.5 becomes 16384 and 1.0 becomes 32768. The sum
// is taken in double because in float a product just below one half could round up to 1.
void FloatRGBToRGB15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 16, d += 8)
    for (int k = 1; k <= 3; ++k)
      Store16(d + 2 * k, uint32_t(double(ClampF(LoadF(s + 4 * k), 1.0f)) * 32768.0 + 0.5));
}

// Divides by 255 so that full scale is exactly 1.0, and 51 becomes 0.2 to float precision. The
// float at offset 0 is skipped.
void RGB8ToFloatRGB(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 4, d += 16)
    for (int k = 1; k <= 3; ++k) StoreF(d + 4 * k, float(s[k]) / 255.0f);
}

// Words above 32768 come out as 1.0. For 0..32768 the result is exact, so FloatRGBToRGB15 restores
// the same word.
void RGB15ToFloatRGB(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 8, d += 16)
    for (int k = 1; k <= 3; ++k) StoreF(d + 4 * k, float(Clamp15(Load16(s + 2 * k))) * k2PowMinus15);
}

namespace direct {

// Returns null outside 4..15. ConvertDirectPair calls a stored converter without a null test, so
// the pair table must ask only for counts in this range.
Kernel* Expand8To15xN(uint32_t channels) {
  return channels >= 4 && channels <= 15 ? AllExpand::kKernels[channels - 4] : nullptr;
}
// Returns null outside 5..15; a count of 5 is entry 0.
Kernel* NRecordToN8(uint32_t channels) {
  return channels >= 5 && channels <= 15 ? AllRecords::kFrom[channels - 5] : nullptr;
}
Kernel* N8ToNRecord(uint32_t channels) {
  return channels >= 5 && channels <= 15 ? AllRecords::kTo[channels - 5] : nullptr;
}

// ---- expansion ---------------------------------------------------------------------------

void Gray8ToGray15(const void* source, void* destination, uint32_t count) {
  // The one-channel instance is used directly, as the lookup table starts at 4 channels.
  Expand8To15<1>(source, destination, count);
}

// The grey value is expanded once and repeated in the three colour words, so 200 gives 25700 in
// each.
void Gray8ToRGB15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, d += 8) {
    const uint32_t v = Expand8(s[i]);
    Store16(d + 2, v);
    Store16(d + 4, v);
    Store16(d + 6, v);
  }
}

void Lab8ToLab15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 4, d += 8) {
    // a and b keep their +128 offset: byte value + 128 becomes 128 * value + 16384.
    Store16(d + 2, Expand8(s[1]));
    // Multiplying by 128 keeps the neutral byte 128 on 16384, the 15-bit neutral. Expand8 would
    // give 16448 and tint every grey. The largest byte, 255, gives 32640 rather than 32768.
    Store16(d + 4, 128u * s[2]);
    Store16(d + 6, 128u * s[3]);
  }
}

// ---- 15-bit and 16-bit repacking ---------------------------------------------------------

void Gray15ToRGB15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 2, d += 8) {
    // The word is copied without a clamp, so values above 32768 pass through unchanged.
    const uint16_t g = Load16(s);
    Store16(d + 2, g);
    Store16(d + 4, g);
    Store16(d + 6, g);
  }
}

// Here the leading pad word is written as 0, not left alone. Pixels grow from 6 to 8 bytes, so the
// source must not share the destination's start.
void Unpadded15ToPadded15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 6, d += 8) {
    const uint16_t c0 = Load16(s), c1 = Load16(s + 2), c2 = Load16(s + 4);
    Store16(d, 0);
    Store16(d + 2, c0);
    Store16(d + 4, c1);
    Store16(d + 6, c2);
  }
}

// Drops the leading pad word. Pixels shrink from 8 to 6 bytes, so even when both pointers start
// equal, the writes do not reach a pixel that is still unread.
void Padded15ToUnpadded15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 8, d += 6) {
    const uint16_t c0 = Load16(s + 2), c1 = Load16(s + 4), c2 = Load16(s + 6);
    Store16(d, c0);
    Store16(d + 2, c1);
    Store16(d + 4, c2);
  }
}

// Rounds down, unlike To15: 65535 still gives 32768, but 1 gives 0 where To15 gives 1.
void Wide16ToRGB15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 8, d += 8)
    for (int k = 1; k <= 3; ++k) Store16(d + 2 * k, (32768u * Load16(s + 2 * k)) / 65535u);
}

// Rounds down, unlike To16: 32768 gives 65535, and 16384 gives 32767 where To16 gives 32768.
void RGB15ToWide16(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  // Values above 32768 are clamped first: unclamped, 65535 v >> 15 leaves 16 bits and wraps.
  for (size_t i = 0; i < count; ++i, s += 8, d += 8)
    for (int k = 1; k <= 3; ++k) Store16(d + 2 * k, (65535u * Clamp15(Load16(s + 2 * k))) >> 15);
}

// ---- 8-bit repacking ---------------------------------------------------------------------

// [c0, c1, c2] -> [0, c0, c1, c2]. Pixel by pixel until the 3-byte side is 4-byte aligned,
// then four pixels (12 bytes, three words) at a time.
void Unpadded8ToPadded8(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  size_t n = count;
  // Each step of 3 bytes lowers the address modulo 4 by one, so at most three pixels pass before
  // the source is aligned.
  for (; n && (reinterpret_cast<uintptr_t>(s) & 3); --n, s += 3, d += 4) {
    d[0] = 0;
    d[1] = s[0];
    d[2] = s[1];
    d[3] = s[2];
  }
  for (; n >= 4; n -= 4, s += 12, d += 16) {
    // For the bytes 1 2 3 4 5 6 and so on, w0 is 0x04030201. Shifting it left by 8 gives the bytes
    // 0 1 2 3 and pushes the 4 out at the top; the second output takes 4 from w0 and 5 6 from w1.
    // The masks clear the low byte, where a channel of the previous pixel would otherwise land in
    // the pad.
    uint32_t w[3];
    std::memcpy(w, s, 12);
    // Little-endian words: w0 = c0 c1 c2 c0' ...; each output word is [0, c0, c1, c2].
    const uint32_t o[4] = {w[0] << 8, (w[0] >> 16 | w[1] << 16) & 0xFFFFFF00u,
                           (w[1] >> 8 | w[2] << 24) & 0xFFFFFF00u, w[2] & 0xFFFFFF00u};
    std::memcpy(d, o, 16);
  }
  // Handles the last 0 to 3 pixels, which are too few for a 12-byte read.
  for (; n; --n, s += 3, d += 4) {
    d[0] = 0;
    d[1] = s[0];
    d[2] = s[1];
    d[3] = s[2];
  }
}

// [x, c0, c1, c2] -> [c0, c1, c2], with the same alignment rule on the 3-byte side.
void Padded8ToUnpadded8(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  size_t n = count;
  // The destination is the 3-byte side here, so its address decides how many single pixels go
  // first, at most three.
  for (; n && (reinterpret_cast<uintptr_t>(d) & 3); --n, s += 4, d += 3) {
    d[0] = s[1];
    d[1] = s[2];
    d[2] = s[3];
  }
  for (; n >= 4; n -= 4, s += 16, d += 12) {
    // For the pixels x 1 2 3 and y 4 5 6, the first output is 0x00030201 with 4 in the top byte,
    // so the bytes 1 2 3 4. The right shifts and the last mask remove the pad bytes, whatever they
    // hold.
    uint32_t i[4];
    std::memcpy(i, s, 16);
    const uint32_t o[3] = {(i[0] >> 8) | ((i[1] >> 8) << 24), (i[1] >> 16) | ((i[2] >> 8) << 16),
                           (i[2] >> 24) | (i[3] & 0xFFFFFF00u)};
    std::memcpy(d, o, 12);
  }
  for (; n; --n, s += 4, d += 3) {
    d[0] = s[1];
    d[1] = s[2];
    d[2] = s[3];
  }
}

// Repeats the grey byte in the three colour bytes and clears the pad.
void Gray8ToRGB8(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, d += 4) {
    d[0] = 0;
    d[1] = d[2] = d[3] = s[i];
  }
}

// ---- float conversions -------------------------------------------------------------------

void Gray15ToFloatGray(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 2, d += 4)
    StoreF(d, float(Clamp15(Load16(s))) * k2PowMinus15);
}

// XYZ keeps its over-range values: up to 65535 (1.99997).
void XYZ15ToFloatXYZ(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 8, d += 16)
    for (int k = 1; k <= 3; ++k) StoreF(d + 4 * k, float(Load16(s + 2 * k)) * k2PowMinus15);
}

// Uses the same division by 255 as RGB8ToFloatRGB, so a grey level and an equal RGB level give the
// same float.
void Gray8ToFloatGray(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, d += 4) StoreF(d, float(s[i]) / 255.0f);
}

// Uses the clamp and rounding of FloatRGBToRGB15 on one channel without a pad.
void FloatGrayToGray15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 4, d += 2)
    Store16(d, uint32_t(double(ClampF(LoadF(s), 1.0f)) * 32768.0 + 0.5));
}

void FloatXYZToXYZ15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  constexpr float kMaxXYZ = 65535.0f / 32768.0f;  // 1.999969482421875, exact in single precision
  for (size_t i = 0; i < count; ++i, s += 16, d += 8)
    for (int k = 1; k <= 3; ++k) {
      // The upper limit scales to exactly 65535, so adding 0.5 and truncating still fits 16 bits.
      // The value 1.0 gives 32768, and words from XYZ15ToFloatXYZ return unchanged.
      const float scaled = ClampF(LoadF(s + 4 * k), kMaxXYZ) * 32768.0f;
      Store16(d + 2 * k, uint32_t(double(scaled) + 0.5));
    }
}

// ---- external-engine records -------------------------------------------------------------

void GrayRecordToGray15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  // The grey value is the first word of the 16-byte record; the other 14 bytes are ignored.
  for (size_t i = 0; i < count; ++i, s += 16, d += 2) Store16(d, To15(Load16(s)));
}
// Writes only the first word of each record and leaves the other 14 bytes as they were.
void Gray15ToGrayRecord(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 2, d += 16) Store16(d, To16(Load16(s)));
}

// Record channels start at word 0, engine channels at word 1 behind the pad, hence the extra 2 in
// the destination offset.
void RGBRecordToRGB15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 16, d += 8)
    for (int k = 0; k < 3; ++k) Store16(d + 2 + 2 * k, To15(Load16(s + 2 * k)));
}
// The inverse shift: engine words 1 to 3 go to record words 0 to 2, and the last 10 bytes of the
// record keep their content.
void RGB15ToRGBRecord(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 8, d += 16)
    for (int k = 0; k < 3; ++k) Store16(d + 2 * k, To16(Load16(s + 2 + 2 * k)));
}

// The record counts ink (0 = none); 'CMYK' stores 32768 minus the ink.
void CMYKRecordToCMYK15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  // Four channels fill the engine pixel, so there is no pad to skip. Ink 0 gives 32768 and ink
  // 65535 gives 0.
  for (size_t i = 0; i < count; ++i, s += 16, d += 8)
    for (int k = 0; k < 4; ++k) Store16(d + 2 * k, 32768 - To15(Load16(s + 2 * k)));
}
// The clamp must come before the subtraction: a word above 32768 would wrap the unsigned
// difference to a huge value, while clamped it means no ink. The word 0 gives 65535.
void CMYK15ToCMYKRecord(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 8, d += 16)
    for (int k = 0; k < 4; ++k)
      Store16(d + 2 * k, (65535 * (32768 - Clamp15(Load16(s + 2 * k))) + 16384) >> 15);
}

// ICC 16-bit Lab: a and b 0..65535 for -128..127 with 32896 = 0.
void LabRecordToLab15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 16, d += 8) {
    Store16(d + 2, To15(Load16(s)));
    // Maps the neutral 32896 to 16384 and the top value 65535 to 32640, the same points that
    // Lab8ToLab15 gives for the bytes 128 and 255.
    Store16(d + 4, ((Load16(s + 2) + 1u) * 128u) / 257u);
    Store16(d + 6, ((Load16(s + 4) + 1u) * 128u) / 257u);
  }
}
void Lab15ToLabRecord(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 8, d += 16) {
    Store16(d, To16(Load16(s + 2)));
    for (int k = 1; k <= 2; ++k) {
      // Multiplies by 257/128 with rounding, so 16384 returns to 32896 and 32640 to 65535. Larger
      // words, such as 32768 with 65792, would not fit and are held at 65535.
      const uint32_t v = (257u * Load16(s + 2 + 2 * k) + 64) >> 7;
      Store16(d + 2 * k, v < 65535 ? v : 65535);
    }
  }
}

// Legacy 16-bit Lab: L 0..65280 for 0..100, a and b 256 per unit with 32768 = 0.
void LegacyLabRecordToLab15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 16, d += 8) {
    // L at 65280 gives exactly 32768. Words up to 65535 would reach 32896, so the clamp holds them
    // at full scale.
    Store16(d + 2, Clamp15((128u * Load16(s) + 127) / 255));
    // Halving moves the neutral 32768 to 16384; the lowest bit is lost.
    Store16(d + 4, Load16(s + 2) >> 1);
    Store16(d + 6, Load16(s + 4) >> 1);
  }
}
void Lab15ToLegacyLabRecord(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 8, d += 16) {
    // Scales L by 255/128 so that 32768 becomes 65280, the legacy full scale, and not 65535.
    Store16(d, (255 * Clamp15(Load16(s + 2)) + 64) >> 7);
    for (int k = 1; k <= 2; ++k) {
      // Doubling undoes the halving in the other direction. From 32768 upwards the result no
      // longer fits 16 bits, so it is held at 65535.
      const uint32_t v = 2u * Load16(s + 2 + 2 * k);
      Store16(d + 2 * k, v < 65535 ? v : 65535);
    }
  }
}

// The three words are copied without scaling or clamping, so over-range values survive. Only the
// position changes, from the start of the record to behind the pad word.
void XYZRecordToXYZ15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 16, d += 8) std::memcpy(d + 2, s, 6);
}
// Copies the words behind the pad to the start of the record; its last 10 bytes are not written.
void XYZ15ToXYZRecord(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 8, d += 16) std::memcpy(d, s + 2, 6);
}

// Rescales like CMYKRecordToCMYK15 but without the inversion, so 0 stays 0 and 65535 becomes
// 32768.
void FourRecordToFour15(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 16, d += 8)
    for (int k = 0; k < 4; ++k) Store16(d + 2 * k, To15(Load16(s + 2 * k)));
}
// Words above 32768 become 65535 through the clamp in To16. The second half of each record is left
// as it was.
void Four15ToFourRecord(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 8, d += 16)
    for (int k = 0; k < 4; ++k) Store16(d + 2 * k, To16(Load16(s + 2 * k)));
}

}  // namespace direct
}  // namespace zol
