// Hand-built LUT and multi-process tags for the reader tests.
#pragma once
#include <cstdint>
#include <vector>

#include "transform/readers/reader_fixture.h"

namespace zoltest {

// Serialises LUT and multi-process tags into byte vectors that a test can wrap in a profile. Each
// builder appends its fields in file order to a TagWriter and returns the collected bytes. The
// multi-process builders nest: curves go into a curve set, and curve sets, matrices and grids go
// into the element list of the whole tag. Channel counts are written as the caller gives them,
// without comparison with the amount of data.
struct Mft2Spec {
  // With these defaults clut takes 2^3 x 3 = 24 values.
  uint32_t inputs = 3, outputs = 3, grid = 2;
  std::vector<std::vector<uint16_t>> inputTables;   // one per input
  std::vector<uint16_t> clut;                        // grid^inputs x outputs
  std::vector<std::vector<uint16_t>> outputTables;  // one per output
};

// Evenly spaced levels from 0 to 65535, rounded to nearest: n = 3 gives 0, 32768, 65535. n must be
// at least 2, because the step divides by n - 1.
inline std::vector<uint16_t> Ramp(uint32_t n) {
  std::vector<uint16_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = uint16_t((uint64_t(i) * 65535 + (n - 1) / 2) / (n - 1));
  return v;
}

// Grid nodes whose outputs are their own coordinates (inputs = outputs = 3).
inline std::vector<uint16_t> IdentityClut(uint32_t g) {
  std::vector<uint16_t> v;
  const std::vector<uint16_t> level = Ramp(g);
  for (uint32_t i = 0; i < g; ++i)
    for (uint32_t j = 0; j < g; ++j)
      for (uint32_t k = 0; k < g; ++k) {
        // The third coordinate varies fastest, so for g = 2 the second node is (0, 0, 65535).
        v.push_back(level[i]);
        v.push_back(level[j]);
        v.push_back(level[k]);
      }
  return v;
}

inline std::vector<uint8_t> Mft2Bytes(const Mft2Spec& s) {
  TagWriter w;
  w.Sig("mft2").Zeros(4).U8(s.inputs).U8(s.outputs).U8(s.grid).U8(0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) w.S15(r == c ? 1.0 : 0.0);
  // One entry count serves all the input tables and one all the output tables, each taken from the
  // first table, so tables of a group must share a length. An empty group throws at at(0).
  w.U16(uint32_t(s.inputTables.at(0).size())).U16(uint32_t(s.outputTables.at(0).size()));
  for (const auto& t : s.inputTables)
    for (uint16_t v : t) w.U16(v);
  for (uint16_t v : s.clut) w.U16(v);
  for (const auto& t : s.outputTables)
    for (uint16_t v : t) w.U16(v);
  return w.b;
}

// One segment of a 'curf' curve.
struct Segment {
  bool sampled = false;
  // Written for formula segments; a sampled segment ignores it.
  uint32_t function = 0;
  std::vector<float> values;  // parameters, or samples
};
inline Segment Parf(uint32_t function, std::vector<float> p) { return {false, function, p}; }
inline Segment Samf(std::vector<float> samples) { return {true, 0, samples}; }

// segmentCount is passed apart from the segments, so the header can state a number that differs
// from what follows.
inline std::vector<uint8_t> CurfBytes(const std::vector<float>& breakpoints,
                                      const std::vector<Segment>& segments,
                                      uint32_t segmentCount) {
  TagWriter w;
  w.Sig("curf").Zeros(4).U16(segmentCount).Zeros(2);
  for (float b : breakpoints) w.F32(b);
  for (const Segment& s : segments) {
    if (s.sampled) {
      w.Sig("samf").Zeros(4).U32(uint32_t(s.values.size()));
    } else {
      // No parameter count is stored, unlike the sample count above: a reader has to derive it
      // from the function number.
      w.Sig("parf").Zeros(4).U16(s.function).Zeros(2);
    }
    for (float v : s.values) w.F32(v);
  }
  return w.b;
}
inline std::vector<uint8_t> CurfBytes(const std::vector<float>& breakpoints,
                                      const std::vector<Segment>& segments) {
  return CurfBytes(breakpoints, segments, uint32_t(segments.size()));
}

inline std::vector<uint8_t> CvstBytes(const std::vector<std::vector<uint8_t>>& curves) {
  const uint32_t n = uint32_t(curves.size());
  TagWriter w;
  w.Sig("cvst").Zeros(4).U16(n).U16(n);
  // Offsets count from the start of the element, past 12 header bytes and 8 per curve: with 3
  // curves the first starts at 36.
  uint32_t at = 12 + 8 * n;
  for (const auto& c : curves) {
    w.U32(at).U32(uint32_t(c.size()));
    // The table keeps the unpadded size while the offset moves by the padded one, matching Align4
    // below: 30 bytes at 36 put the next curve at 68.
    at += uint32_t((c.size() + 3) & ~size_t(3));
  }
  for (const auto& c : curves) w.Bytes(c).Align4();
  return w.b;
}

// 'matf': outputs rows of inputs coefficients, then the offsets.
inline std::vector<uint8_t> MatfBytes(uint32_t inputs, uint32_t outputs,
                                      const std::vector<float>& values) {
  TagWriter w;
  w.Sig("matf").Zeros(4).U16(inputs).U16(outputs);
  for (float v : values) w.F32(v);
  return w.b;
}

inline std::vector<uint8_t> ClutElementBytes(uint32_t inputs, uint32_t outputs,
                                             const std::vector<uint8_t>& points,
                                             const std::vector<float>& values) {
  TagWriter w;
  w.Sig("clut").Zeros(4).U16(inputs).U16(outputs);
  // The field is always 16 bytes; unused inputs get 0, and points past the sixteenth are dropped.
  for (uint32_t k = 0; k < 16; ++k) w.U8(k < points.size() ? points[k] : 0);
  for (float v : values) w.F32(v);
  return w.b;
}

inline std::vector<uint8_t> MpetBytes(uint32_t inputs, uint32_t outputs,
                                      const std::vector<std::vector<uint8_t>>& elements) {
  const uint32_t n = uint32_t(elements.size());
  TagWriter w;
  w.Sig("mpet").Zeros(4).U16(inputs).U16(outputs).U32(n);
  // The header is 16 bytes here, as it also holds the element count: two elements put the first at
  // 32.
  uint32_t at = 16 + 8 * n;
  for (const auto& e : elements) {
    w.U32(at).U32(uint32_t(e.size()));
    at += uint32_t((e.size() + 3) & ~size_t(3));
  }
  for (const auto& e : elements) w.Bytes(e).Align4();
  return w.b;
}

}  // namespace zoltest
