// Every direct pair of the general converter against the integer scalings of the engine,
// recomputed here in double precision, over the whole 8-bit and 16-bit input domains.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>
#include "encoding_test_support.h"
#include "kernels/encoding_kernels.h"
#include "kernels/packing_table.h"

namespace zol {
namespace {

using testing::Code;

enum class Elem { U8, U16, F32 };

// Where a packing keeps its channels: element type, elements per pixel, channel positions,
// and whether element 0 is a pad.
struct Layout {
  Elem elem;
  int elements;
  // Entry k is the element that holds channel k. Source and destination channels are paired by k,
  // not by position, so a padded and an unpadded packing can be compared.
  std::vector<int> channels;
  bool padded;
};

// The order of the tests matters: kCS03 has four channels but lies inside the kCS02..kCS07 range,
// so it must be matched before that range gives it three. Codes with a variable channel count are
// found last, by trying each n.
Layout LayoutOf(uint32_t code) {
  using namespace packing;
  auto seq = [](int from, int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(from + i);
    return v;
  };
  if (code == kG8K0 || code == kG8W0) return {Elem::U8, 1, {0}, false};
  if (code == kPrgb || code == kPabc || code == kPlab) return {Elem::U8, 4, {1, 2, 3}, true};
  if (code == kRgb || code == kAbc || code == k3clr || code == kLab) return {Elem::U8, 3, {0, 1, 2}, false};
  if (code == kCmyk8 || code == kCmyw || code == kAbcd || code == k4clr) return {Elem::U8, 4, seq(0, 4), false};
  if (code == kG15K) return {Elem::U16, 1, {0}, false};
  if (code == kPRGB || code == kXRGB || code == kPABC || code == kPLAB || code == kPXYZ)
    return {Elem::U16, 4, {1, 2, 3}, true};
  if (code == kABCD || code == kCMYK || code == k4CLR) return {Elem::U16, 4, seq(0, 4), false};
  if (code == k3CLR) return {Elem::U16, 3, seq(0, 3), false};
  if (code == kGfk0) return {Elem::F32, 1, {0}, false};
  if (code == kFRGB || code == kFXYZ) return {Elem::F32, 4, {1, 2, 3}, true};
  if (code == kCS01) return {Elem::U16, 8, {0}, false};
  if (code == kCS03 || code == kCS08) return {Elem::U16, 8, seq(0, 4), false};
  if (code >= kCS02 && code <= kCS07) return {Elem::U16, 8, seq(0, 3), false};
  for (int n = 2; n <= 15; ++n) {
    if (code == NClr8(n)) return {Elem::U8, n, seq(0, n), false};
    if (code == NClr15(n)) return {Elem::U16, n, seq(0, n), false};
    // These records take 16 bytes whatever n is. With n = 5, bytes 5 to 15 are not channels, and
    // CheckCase requires them to stay unchanged.
    if (n >= 5 && code == ExternalNClr(n)) return {Elem::U8, 16, seq(0, n), false};
  }
  // Reports the unknown code but still returns a usable one-byte layout, so the caller can go on.
  ADD_FAILURE() << "no layout for " << Code(code);
  return {Elem::U8, 1, {0}, false};
}

// Expected value of destination channel k from source value v; states are the pixel's
// generator states (one, or three for Lab) when the pair dithers.
using Map = std::function<double(double v, int k, const uint32_t* states)>;

// ---- reference scalings ------------------------------------------------------------------
double Clamp15(double v) { return std::min(v, 32768.0); }
// A tie cannot occur, since it would need 65536 * v = 255 * (2k + 1), even on one side and odd on
// the other. The rounding direction of std::round therefore does not matter.
double Expand(double v) { return std::round(v * 32768.0 / 255.0); }
// Rounds to nearest after the clamp: 64 gives 0.498 + 0.5 and becomes 0, 65 gives 0.506 + 0.5 and
// becomes 1, and everything from 32768 up gives 255.
double Reduce(double v) { return std::floor(Clamp15(v) * 255.0 / 32768.0 + 0.5); }
// The a and b channels use a step of exactly 128, so 16384 gives 128. 32768 would give 256, hence
// the cap at 255.
double ReduceLabAB(double v) { return std::min(std::floor(v / 128.0 + 0.5), 255.0); }
// Nearest 15-bit value of a 16-bit one (halves cannot occur: 65535 is odd).
double To15(double v) { return std::floor(v * 32768.0 / 65535.0 + 0.5); }
// Rounds to nearest, unlike the 'PRGB' to 'XRGB' case, which truncates: 16384 gives 32768 here and
// 32767 there.
double To16(double v) { return std::floor(Clamp15(v) * 65535.0 / 32768.0 + 0.5); }
// NaN has to be caught first. Comparisons with it are false, so std::max and std::min would pass
// it through and the expected value would be NaN too.
double Clamp01(double x) { return std::isnan(x) ? 0.0 : std::min(std::max(x, 0.0), 1.0); }
double Min16(double v) { return std::min(v, 65535.0); }

// The dithered reduction: the ends are stretched so 0..64 give 0 and 32704.. give 255.
double DitherReduce(double v, uint32_t state) {
  // The noise is 0..32767, less than one output step. For v = 16384 the scaled value is 127.5
  // steps, so noise below 16384 gives 127 and the rest gives 128.
  const double r = double(state % 32768);
  if (v < 65) return 0;
  if (v >= 32704) return 255;
  double s = v;
  // Doubles the slope near the ends while meeting the middle part without a jump: 65 maps to 2,
  // 127 to 126, and 128 stays 128. At the top, 32640 stays as it is and 32641 maps to 32642.
  if (v <= 127) s = 2 * v - 128;
  else if (v >= 32641) s = 2 * v - 32640;
  return std::floor((255.0 * s + r) / 32768.0);
}

const Map kIdentity = [](double v, int, const uint32_t*) { return v; };
const Map kReduce = [](double v, int, const uint32_t*) { return Reduce(v); };
// Reads states[0] whatever the channel is, so all channels of a pixel share one noise value.
const Map kDither = [](double v, int, const uint32_t* st) { return DitherReduce(v, st[0]); };
const Map kExpand = [](double v, int, const uint32_t*) { return Expand(v); };

// The trailing members are filled by position, so a case that sets broadcast must also spell out
// ditherSteps, and one that sets zeroPadWord must spell out both.
struct Case {
  uint32_t source;
  uint32_t destination;
  Map map;
  int ditherSteps = 0;          // generator steps per pixel when dithering, 0 for plain
  bool broadcast = false;       // one source channel feeds every destination channel
  bool zeroPadWord = false;     // the converter writes the pad word as 0
};

// Holds one entry for each direct pair. A converter added to the table needs an entry here, or the
// count check fails.
std::vector<Case> PlainCases() {
  using namespace packing;
  std::vector<Case> c;
  // 15-bit to 8-bit, plain.
  c.push_back({kG15K, kG8K0, kReduce});
  c.push_back({kG15K, kPrgb, kReduce, 0, true});
  c.push_back({k2CLR, k2clr, kReduce});
  c.push_back({kPRGB, kPrgb, kReduce});
  c.push_back({kPABC, kPabc, kReduce});
  c.push_back({kABCD, k4clr, kReduce});
  c.push_back({kABCD, kAbcd, kReduce});
  c.push_back({kCMYK, kCmyk8, kReduce});
  for (uint32_t n = 5; n <= 15; ++n) c.push_back({NClr15(n), NClr8(n), kReduce});
  // Channel 0 uses the common 15-bit scale and the other two the 128 step, so one formula cannot
  // serve all three.
  c.push_back({kPLAB, kPlab, [](double v, int k, const uint32_t*) { return k == 0 ? Reduce(v) : ReduceLabAB(v); }});
  // Float to 8-bit, plain: nearest of x * 255 after the clamp.
  const Map floatTo8 = [](double x, int, const uint32_t*) { return std::floor(Clamp01(x) * 255.0 + 0.5); };
  c.push_back({kFRGB, kPrgb, floatTo8});
  c.push_back({kFRGB, kPabc, floatTo8});
  c.push_back({kGfk0, kG8K0, floatTo8});
  // 8-bit to 15-bit.
  c.push_back({kG8K0, kG15K, kExpand});
  c.push_back({kG8K0, kPRGB, kExpand, 0, true});
  c.push_back({kPlab, kPLAB, [](double v, int k, const uint32_t*) { return k == 0 ? Expand(v) : 128.0 * v; }});
  c.push_back({kAbcd, kABCD, kExpand});
  c.push_back({kCmyk8, kCMYK, kExpand});
  c.push_back({kPrgb, kPRGB, kExpand});
  c.push_back({kPabc, kPABC, kExpand});
  for (uint32_t n = 5; n <= 15; ++n) c.push_back({NClr8(n), NClr15(n), kExpand});
  // 15-bit and 16-bit repacking.
  c.push_back({kG15K, kPRGB, kIdentity, 0, true});
  // These two write 0 to the pad word, whereas 'G15K' to 'PRGB' just above leaves it as it was.
  c.push_back({k3CLR, kPRGB, kIdentity, 0, false, true});
  c.push_back({k3CLR, kPABC, kIdentity, 0, false, true});
  c.push_back({kPABC, k3CLR, kIdentity});
  // Truncates, where the To15 scaling of the external records rounds: a source of 1 gives 0.50001,
  // which is 0 here and 1 there. 65535 gives 32768 in both.
  const Map wideTo15 = [](double v, int, const uint32_t*) { return std::floor(v * 32768.0 / 65535.0); };
  c.push_back({kXRGB, kPRGB, wideTo15});
  c.push_back({kXRGB, kPABC, wideTo15});
  c.push_back({kPRGB, kXRGB, [](double v, int, const uint32_t*) { return std::floor(Clamp15(v) * 65535.0 / 32768.0); }});
  // 8-bit repacking.
  for (auto [s, d] : {std::pair{kRgb, kPrgb}, {kAbc, kPabc}, {k3clr, kPabc}, {kLab, kPlab},
                      {kPrgb, kRgb}, {kPabc, kAbc}, {kPabc, k3clr}, {kPlab, kLab}})
    c.push_back({s, d, kIdentity});
  c.push_back({kG8K0, kPrgb, kIdentity, 0, true});
  // Polarity and copies.
  const Map invert = [](double v, int, const uint32_t*) { return 255.0 - v; };
  c.push_back({kG8K0, kG8W0, invert});
  c.push_back({kG8W0, kG8K0, invert});
  c.push_back({kCmyk8, kCmyw, invert});
  c.push_back({kCmyw, kCmyk8, invert});
  c.push_back({kABCD, k4CLR, kIdentity});
  c.push_back({k4CLR, kABCD, kIdentity});
  c.push_back({k4CLR, kCMYK, kIdentity});
  // Float conversions.
  const Map floatTo15 = [](double x, int, const uint32_t*) { return std::floor(Clamp01(x) * 32768.0 + 0.5); };
  // After the clamp the quotient is exact in single precision, so the cast loses nothing. Sources
  // above 32768 give 1.0.
  const Map from15 = [](double v, int, const uint32_t*) { return double(float(Clamp15(v) / 32768.0)); };
  // Most quotients by 255 are not exact, so the division is done in single precision. A double
  // quotient would not equal the float read back from the output.
  const Map from8 = [](double v, int, const uint32_t*) { return double(float(v) / 255.0f); };
  c.push_back({kFRGB, kPRGB, floatTo15});
  c.push_back({kFRGB, kPABC, floatTo15});
  c.push_back({kPrgb, kFRGB, from8});
  c.push_back({kPRGB, kFRGB, from15});
  c.push_back({kGfk0, kG15K, floatTo15});
  c.push_back({kG15K, kGfk0, from15});
  c.push_back({kG8K0, kGfk0, from8});
  c.push_back({kFXYZ, kPXYZ, [](double x, int, const uint32_t*) {
                 // The upper limit lies just under 2, so the largest result is 65535 and fits in
                 // 16 bits. A source of 1.0 gives 32768, and 2.0 or infinity gives 65535.
                 const double hi = 65535.0 / 32768.0;
                 const double v = std::isnan(x) ? 0.0 : std::min(std::max(x, 0.0), hi);
                 return std::floor(v * 32768.0 + 0.5);
               }});
  // Not clamped, unlike from15: values above 32768 are valid here, and 65535 gives about 1.99997.
  c.push_back({kPXYZ, kFXYZ, [](double v, int, const uint32_t*) { return v / 32768.0; }});
  // External-engine records.
  const Map to15 = [](double v, int, const uint32_t*) { return To15(v); };
  const Map to16 = [](double v, int, const uint32_t*) { return To16(v); };
  c.push_back({kCS01, kG15K, to15});
  c.push_back({kG15K, kCS01, to16});
  c.push_back({kCS02, kPRGB, to15});
  c.push_back({kPRGB, kCS02, to16});
  c.push_back({kCS07, kPABC, to15});
  c.push_back({kPABC, kCS07, to16});
  c.push_back({kCS08, kABCD, to15});
  c.push_back({kABCD, kCS08, to16});
  // The scale is reversed as well as converted: 0 gives 32768 and 65535 gives 0.
  c.push_back({kCS03, kCMYK, [](double v, int, const uint32_t*) { return 32768.0 - To15(v); }});
  // The clamp comes before the subtraction, so a source of 40000 gives 0 and not a negative
  // number.
  c.push_back({kCMYK, kCS03, [](double v, int, const uint32_t*) {
                 return std::floor((32768.0 - Clamp15(v)) * 65535.0 / 32768.0 + 0.5);
               }});
  // The a and b channels scale by 128 / 257, not by the factor of channel 0: 32896, which is 128 *
  // 257, gives 16384, and the reverse case below turns 16384 back into 32896.
  c.push_back({kCS04, kPLAB, [](double v, int k, const uint32_t*) {
                 return k == 0 ? To15(v) : std::floor((v + 1) * 128.0 / 257.0);
               }});
  c.push_back({kPLAB, kCS04, [](double v, int k, const uint32_t*) {
                 return k == 0 ? To16(v) : Min16(std::floor(v * 257.0 / 128.0 + 0.5));
               }});
  // Full scale of channel 0 is 65280 here: it gives 32768, while 65535 would give 32896 and is
  // capped. The other two channels are simply halved.
  c.push_back({kCS05, kPLAB, [](double v, int k, const uint32_t*) {
                 return k == 0 ? Clamp15(std::floor((128.0 * v + 127.0) / 255.0)) : std::floor(v / 2);
               }});
  c.push_back({kPLAB, kCS05, [](double v, int k, const uint32_t*) {
                 // 32768 gives 65280, the full scale of the reverse direction. In a and b,
                 // doubling 32768 would give 65536, so the result is capped at 65535.
                 return k == 0 ? std::floor(Clamp15(v) * 255.0 / 128.0 + 0.5) : Min16(2 * v);
               }});
  c.push_back({kCS06, kPXYZ, kIdentity});
  c.push_back({kPXYZ, kCS06, kIdentity});
  for (uint32_t n = 5; n <= 15; ++n) {
    c.push_back({ExternalNClr(n), NClr8(n), kIdentity});
    c.push_back({NClr8(n), ExternalNClr(n), kIdentity});
  }
  return c;
}

// Repeats those pairs of PlainCases that have a dithered form, with the noise in the expected
// value. The last number says how many generator steps a pixel uses and must match the kernel, or
// the replayed states drift from the second pixel on.
std::vector<Case> DitherCases() {
  using namespace packing;
  std::vector<Case> c;
  c.push_back({kG15K, kG8K0, kDither, 1});
  c.push_back({kG15K, kPrgb, kDither, 1, true});
  c.push_back({k2CLR, k2clr, kDither, 1});
  c.push_back({kPRGB, kPrgb, kDither, 1});
  c.push_back({kPABC, kPabc, kDither, 1});
  c.push_back({kABCD, k4clr, kDither, 1});
  c.push_back({kABCD, kAbcd, kDither, 1});
  c.push_back({kCMYK, kCmyk8, kDither, 1});
  for (uint32_t n = 5; n <= 15; ++n) c.push_back({NClr15(n), NClr8(n), kDither, 1});
  // Each channel has its own state here. The noise for a and b is 0..127, one step of 128: a
  // source of 64 gives 0 with noise up to 63 and 1 above that.
  c.push_back({kPLAB, kPlab, [](double v, int k, const uint32_t* st) {
                 if (k == 0) return DitherReduce(v, st[0]);
                 return std::min(std::floor((v + double(st[k] % 128)) / 128.0), 255.0);
               }, 3});
  // The RGB float kernel takes its 15-bit value in single precision, the gray one in double.
  const Map floatRGB = [](double x, int, const uint32_t* st) {
    // The product and the added 0.5 must be formed in float like the kernel's, because double
    // arithmetic could round a value near a tie to the other side.
    const float f = float(Clamp01(x));
    return DitherReduce(double(uint32_t(f * 32768.0f + 0.5f)), st[0]);
  };
  c.push_back({kFRGB, kPrgb, floatRGB, 1});
  c.push_back({kFRGB, kPabc, floatRGB, 1});
  c.push_back({kGfk0, kG8K0, [](double x, int, const uint32_t* st) {
                 return DitherReduce(std::floor(Clamp01(x) * 32768.0 + 0.5), st[0]);
               }, 1});
  return c;
}

// One pixel for each 16-bit value, so a single run covers that domain completely and the 8-bit
// domain 256 times.
constexpr size_t kPixels = 65536;

size_t ElemSize(Elem e) { return e == Elem::U8 ? 1 : e == Elem::U16 ? 2 : 4; }

// A double holds each of the three element types exactly, so results can be compared for equality.
// The memcpy avoids reading a byte buffer through a pointer of another type.
double ReadElem(const std::vector<uint8_t>& buf, Elem e, size_t index) {
  const uint8_t* p = buf.data() + index * ElemSize(e);
  if (e == Elem::U8) return *p;
  if (e == Elem::U16) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

// Float inputs: the special values first, then a sweep from -0.1 to 2.1.
float FloatInput(size_t i, int k) {
  static const float kSpecial[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f,
                                   std::numeric_limits<float>::quiet_NaN(), 1e-30f,
                                   65535.0f / 32768.0f, 0.999f, 1.0f / 65536.0f,
                                   std::numeric_limits<float>::infinity()};
  const size_t special = sizeof kSpecial / sizeof kSpecial[0];
  // Shifts the sequence by 4099 per channel, so a special value meets ordinary ones in the other
  // channels. Channel 1, for example, reaches the first special value at pixel 65536 - 4099 =
  // 61437.
  const size_t j = (i + size_t(k) * 4099) % kPixels;
  if (j < special) return kSpecial[j];
  return float(-0.1 + 2.2 * double(j) / double(kPixels));
}

// Source pixels: every channel runs through the whole 8-bit or 16-bit domain (shifted per
// channel so channels differ); bytes outside the channels are random.
std::vector<uint8_t> MakeSource(const Layout& l) {
  std::vector<uint8_t> buf(kPixels * l.elements * ElemSize(l.elem));
  uint32_t x = 12345;
  // Fills everything first, pads and spare record bytes included, so a converter that took a value
  // from them would give wrong results. The fixed start value makes each run identical.
  for (auto& b : buf) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  for (size_t i = 0; i < kPixels; ++i)
    for (size_t k = 0; k < l.channels.size(); ++k) {
      uint8_t* p = buf.data() + (i * l.elements + l.channels[k]) * ElemSize(l.elem);
      if (l.elem == Elem::U8) *p = uint8_t(i + 37 * k);
      else if (l.elem == Elem::U16) {
        // The sum wraps at 65536, so each channel still meets every value exactly once, only in
        // shifted order.
        const uint16_t v = uint16_t(i + 7919 * k);
        std::memcpy(p, &v, 2);
      } else {
        const float f = FloatInput(i, int(k));
        std::memcpy(p, &f, 4);
      }
    }
  return buf;
}

// Converts one buffer, then walks it pixel by pixel, replaying the generator in step and comparing
// channels and leftover bytes exactly. The seed matters only when dither is set.
void CheckCase(const Case& c, bool dither, uint32_t seed) {
  SCOPED_TRACE(Code(c.source) + " -> " + Code(c.destination) + (dither ? " dithered" : ""));
  const Layout sl = LayoutOf(c.source), dl = LayoutOf(c.destination);
  const std::vector<uint8_t> src = MakeSource(sl);
  std::vector<uint8_t> dst(kPixels * dl.elements * ElemSize(dl.elem));
  // Gives neighbouring bytes different values, so a kept byte can be told from a zeroed or moved
  // one.
  for (size_t i = 0; i < dst.size(); ++i) dst[i] = uint8_t(0xA5 ^ i);
  const std::vector<uint8_t> before = dst;

  ZOLStackGuard guard;
  guard.ditherTicket = seed;
  ASSERT_EQ(ConvertPixels(src.data(), dst.data(), uint32_t(kPixels), c.source, c.destination,
                          dither ? 1 : 0, &guard), 1u);

  uint32_t state = seed;
  int failures = 0;
  // Stops after a few mismatches to keep the report short. In a dithered case the replayed state
  // then stops early too, so the seed check at the end may fail as a consequence.
  for (size_t i = 0; i < kPixels && failures < 5; ++i) {
    uint32_t states[3] = {};
    // Advances once per step the case declares, before any channel is compared. Plain runs leave
    // all three states at 0, and their maps do not read them.
    for (int s = 0; s < c.ditherSteps && dither; ++s) states[s] = state = testing::ReferenceNext(state);
    std::vector<bool> isChannel(dl.elements, false);
    for (size_t k = 0; k < dl.channels.size(); ++k) {
      isChannel[dl.channels[k]] = true;
      const size_t sk = c.broadcast ? 0 : k;
      const double v = ReadElem(src, sl.elem, i * sl.elements + sl.channels[sk]);
      const double expected = c.map(v, int(k), states);
      const double got = ReadElem(dst, dl.elem, i * dl.elements + dl.channels[k]);
      // NaN never equals itself, so two NaNs are accepted explicitly.
      const bool same = (std::isnan(expected) && std::isnan(got)) || expected == got;
      if (!same) {
        ADD_FAILURE() << "pixel " << i << " channel " << k << " from " << v << ": expected "
                      << expected << ", got " << got;
        ++failures;
      }
    }
    // Elements that are not channels: a pad byte becomes 0, a pad word or float stays (or is
    // written 0 where the converter says so), and record bytes beyond the channels stay.
    for (int e = 0; e < dl.elements; ++e) {
      if (isChannel[e]) continue;
      const size_t at = (i * dl.elements + e) * ElemSize(dl.elem);
      for (size_t b = 0; b < ElemSize(dl.elem); ++b) {
        uint8_t expected = before[at + b];
        // Only element 0 of a padded packing can be expected as 0. For other elements outside the
        // channels, the bytes from before the call must still be there.
        if (dl.padded && e == 0 && (dl.elem == Elem::U8 || c.zeroPadWord)) expected = 0;
        if (dst[at + b] != expected) {
          ADD_FAILURE() << "pixel " << i << " element " << e << " byte " << b << " changed";
          ++failures;
        }
      }
    }
  }
  // For a pair without a dithered form, ditherSteps is 0 and state is still the seed, so this also
  // proves that the converter left the ticket alone.
  if (dither) {
    EXPECT_EQ(guard.ditherTicket, state) << "seed written back";
  }
}

class DirectPairs : public ::testing::Test {
 protected:
  void SetUp() override { testing::UsePortableKernels(); }
};

TEST_F(DirectPairs, TableHoldsEveryDirectPairOnce) {
  // The two counts, together with the lookup of each plain case in the next test, tie the list to
  // the table: a pair missing on either side breaks one of them.
  EXPECT_EQ(DirectPairCount(), 111u);
  EXPECT_EQ(PlainCases().size(), 111u);
}

TEST_F(DirectPairs, EachPairMatchesItsScalingOverTheWholeDomain) {
  for (const Case& c : PlainCases()) {
    // With a count of 0 and null pointers the call serves as a pure lookup. Without it, a pair
    // that had lost its direct converter could still pass through a two-step route.
    EXPECT_TRUE(ConvertDirectPair(nullptr, nullptr, 0, c.source, c.destination, false, nullptr))
        << Code(c.source) << " -> " << Code(c.destination) << " is not a direct pair";
    CheckCase(c, false, 1);
  }
}

TEST_F(DirectPairs, PairsWithoutDitheringIgnoreTheDitherFlag) {
  // A converter without a dithered form gives the same result with the flag set.
  for (const Case& c : PlainCases()) {
    if (c.source == packing::kFRGB || c.source == packing::kGfk0) continue;
    bool hasDither = false;
    for (const Case& d : DitherCases())
      hasDither |= d.source == c.source && d.destination == c.destination;
    // Uses the plain map with the flag set, so any noise in the output shows up as a mismatch and
    // any use of the generator as a ticket other than 7.
    if (!hasDither) CheckCase(c, true, 7);
  }
}

TEST_F(DirectPairs, DitheredPairsFollowTheNoiseSequence) {
  for (const Case& c : DitherCases()) {
    CheckCase(c, true, 1);
    // The second seed starts the generator from another state, so each pair is checked on two
    // noise sequences.
    CheckCase(c, true, 2147483646);
  }
}

}  // namespace
}  // namespace zol
