// Test support: PostScript CIE-based colour spaces written once and given two ways: as the
// host's parsed record (decode procedures sampled at 256 points over their ranges, tables as
// row pointers) and as the PostScript array text that Ghostscript runs. Each procedure is a
// PostScript text with the same function in C++, from which the record's samples are taken.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "zol/zol_csa.h"

namespace zoltest::csa {

// A decode procedure; no text is the identity (the key is then left out of the array, or the
// procedure is {}).
struct Fn {
  std::string ps;
  std::function<double(double)> f;
  bool Identity() const { return ps.empty(); }
};

inline Fn Power(double g) {
  char b[64];
  std::snprintf(b, sizeof b, "{dup 0 le {pop 0} {%.6g exp} ifelse}", g);
  return {b, [g](double x) { return x <= 0 ? 0.0 : std::pow(x, g); }};
}
inline Fn Affine(double scale, double offset) {
  char b[64];
  std::snprintf(b, sizeof b, "{%.10g mul %.10g add}", scale, offset);
  return {b, [=](double x) { return x * scale + offset; }};
}
// The inverse of the CIE f function, times a white component: x -> w f^-1(x).
inline Fn InverseF(double w) {
  char b[160];
  std::snprintf(b, sizeof b,
                "{dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse %.10g mul}", w);
  return {b, [w](double x) { return w * (x >= 6.0 / 29 ? x * x * x : (x - 4.0 / 29) * 108.0 / 841); }};
}
// The inverse f after adding an offset: x -> w f^-1(x + offset).
inline Fn ShiftedInverseF(double offset, double w) {
  char b[200];
  std::snprintf(b, sizeof b,
                "{%.12g add dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse %.10g mul}",
                offset, w);
  return {b, [=](double x) {
            x += offset;
            return w * (x >= 6.0 / 29 ? x * x * x : (x - 4.0 / 29) * 108.0 / 841);
          }};
}

struct Space {
  std::string name;
  uint32_t kind = 2;
  std::vector<double> rangeABC{0, 1, 0, 1, 0, 1};
  std::vector<double> rangeDEFG{0, 1, 0, 1, 0, 1, 0, 1};
  std::vector<double> rangeHIJK{0, 1, 0, 1, 0, 1, 0, 1};
  std::vector<double> rangeLMN{0, 1, 0, 1, 0, 1};
  Fn decodeABC[3], decodeDEFG[4], decodeLMN[3];
  std::array<double, 9> matrixABC{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<double, 9> matrixLMN{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<uint32_t> grid;  // m1..mn
  std::vector<uint8_t> table;  // all strings in table order
  std::array<double, 3> white{0.9642, 1.0, 0.8249};
  uint32_t precision = 0;
  uint32_t gridOverride = 0;

  uint32_t Inputs() const { return kind == 1 ? 1 : kind == 4 ? 4 : 3; }
  // Range pair i of the inputs.
  const double* InputRange(uint32_t i) const {
    return kind <= 2 ? &rangeABC[2 * i] : &rangeDEFG[2 * i];
  }
};

// The record of a space, with the samples and row pointers it points to.
class Record {
 public:
  explicit Record(const Space& s) {
    r_ = ZOLCSADescriptor{};
    r_.kind = s.kind;
    for (int i = 0; i < 6; ++i) r_.rangeABC[i] = s.rangeABC[i];
    for (int i = 0; i < 8; ++i) r_.rangeDEFG[i] = s.rangeDEFG[i];
    for (int i = 0; i < 8; ++i) r_.rangeHIJK[i] = s.rangeHIJK[i];
    for (int i = 0; i < 6; ++i) r_.rangeLMN[i] = s.rangeLMN[i];
    samples_.reserve(10);
    for (int i = 0; i < 3; ++i) Sample(s.decodeABC[i], &s.rangeABC[2 * i], &r_.decodeABC[i]);
    for (int i = 0; i < 4; ++i) Sample(s.decodeDEFG[i], &s.rangeDEFG[2 * i], &r_.decodeDEFG[i]);
    for (int i = 0; i < 3; ++i) Sample(s.decodeLMN[i], &s.rangeLMN[2 * i], &r_.decodeLMN[i]);
    for (int i = 0; i < 9; ++i) r_.matrixABC[i] = s.matrixABC[i];
    for (int i = 0; i < 9; ++i) r_.matrixLMN[i] = s.matrixLMN[i];
    for (size_t i = 0; i < s.grid.size() && i < 4; ++i) r_.gridPoints[i] = s.grid[i];
    table_ = s.table;
    if (s.kind == 3 && s.grid.size() == 3) {
      const size_t row = size_t(3) * s.grid[1] * s.grid[2];
      for (uint32_t i = 0; i < s.grid[0]; ++i) rows_.push_back(table_.data() + i * row);
      r_.tableDEF = rows_.data();
    } else if (s.kind == 4 && s.grid.size() == 4) {
      const size_t row = size_t(3) * s.grid[2] * s.grid[3];
      for (uint32_t i = 0; i < s.grid[0] * s.grid[1]; ++i) rows_.push_back(table_.data() + i * row);
      for (uint32_t i = 0; i < s.grid[0]; ++i) planes_.push_back(rows_.data() + i * s.grid[1]);
      r_.tableDEFG = planes_.data();
    }
    for (int i = 0; i < 3; ++i) r_.whitePoint[i] = s.white[i];
    r_.precision = s.precision;
    r_.gridOverride = s.gridOverride;
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  ZOLCSADescriptor& get() { return r_; }
  const ZOLCSADescriptor* ptr() const { return &r_; }
  std::vector<const uint8_t*>& Rows() { return rows_; }

 private:
  void Sample(const Fn& fn, const double* range, ZOLCSADecode* out) {
    if (fn.Identity()) {
      *out = {0, nullptr};
      return;
    }
    samples_.emplace_back(256);
    for (int k = 0; k < 256; ++k) samples_.back()[k] = fn.f(range[0] + k / 255.0 * (range[1] - range[0]));
    *out = {5, samples_.back().data()};
  }

  ZOLCSADescriptor r_;
  std::vector<std::vector<double>> samples_;
  std::vector<uint8_t> table_;
  std::vector<const uint8_t*> rows_;
  std::vector<const uint8_t* const*> planes_;
};

inline std::string Num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.12g", v);
  return b;
}

inline std::string Numbers(const double* v, size_t n) {
  std::string s = "[";
  for (size_t i = 0; i < n; ++i) s += (i ? " " : "") + Num(v[i]);
  return s + "]";
}

inline std::string Procs(const Fn* fns, int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (fns[i].Identity() ? std::string("{}") : fns[i].ps) + " bind ";
  return s + "]";
}

inline std::string Hex(const uint8_t* b, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s = "<";
  for (size_t i = 0; i < n; ++i) {
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s + ">";
}

// The space as a PostScript CIE-based colour space array.
inline std::string PostScriptArray(const Space& s) {
  static const char* kFamily[5] = {"", "CIEBasedA", "CIEBasedABC", "CIEBasedDEF", "CIEBasedDEFG"};
  std::string t = "[/" + std::string(kFamily[s.kind]) + " <<\n";
  if (s.kind == 1) {
    t += "/RangeA " + Numbers(s.rangeABC.data(), 2) + "\n";
    if (!s.decodeABC[0].Identity()) t += "/DecodeA " + s.decodeABC[0].ps + " bind\n";
    t += "/MatrixA " + Numbers(s.matrixABC.data(), 3) + "\n";
  } else {
    t += "/RangeABC " + Numbers(s.rangeABC.data(), 6) + "\n";
    t += "/DecodeABC " + Procs(s.decodeABC, 3) + "\n";
    t += "/MatrixABC " + Numbers(s.matrixABC.data(), 9) + "\n";
  }
  if (s.kind >= 3) {
    const int n = s.kind == 3 ? 3 : 4;
    const std::string suffix = n == 3 ? "DEF" : "DEFG", table = n == 3 ? "HIJ" : "HIJK";
    t += "/Range" + suffix + " " + Numbers(s.rangeDEFG.data(), 2 * n) + "\n";
    t += "/Decode" + suffix + " " + Procs(s.decodeDEFG, n) + "\n";
    t += "/Range" + table + " " + Numbers(s.rangeHIJK.data(), 2 * n) + "\n";
    t += "/Table [";
    for (int i = 0; i < n; ++i) t += std::to_string(s.grid[i]) + " ";
    const size_t row = size_t(3) * s.grid[n - 2] * s.grid[n - 1];
    t += "[\n";
    if (n == 3) {
      for (uint32_t i = 0; i < s.grid[0]; ++i) t += Hex(s.table.data() + i * row, row) + "\n";
    } else {
      for (uint32_t i = 0; i < s.grid[0]; ++i) {
        t += "[";
        for (uint32_t j = 0; j < s.grid[1]; ++j)
          t += Hex(s.table.data() + (size_t(i) * s.grid[1] + j) * row, row) + "\n";
        t += "]\n";
      }
    }
    t += "]]\n";
  }
  t += "/RangeLMN " + Numbers(s.rangeLMN.data(), 6) + "\n";
  t += "/DecodeLMN " + Procs(s.decodeLMN, 3) + "\n";
  t += "/MatrixLMN " + Numbers(s.matrixLMN.data(), 9) + "\n";
  t += "/WhitePoint " + Numbers(s.white.data(), 3) + "\n";
  return t + ">>]";
}

// ---- a few spaces ---------------------------------------------------------------------------

inline constexpr std::array<double, 3> kD65{0.9505, 1.0, 1.089};
inline constexpr std::array<double, 3> kD50{0.9642, 1.0, 0.8249};
// The sRGB primaries' XYZ (D65), column by column: red, green, blue.
inline constexpr std::array<double, 9> kSRGBPrimaries{0.4124, 0.2126, 0.0193, 0.3576, 0.7152,
                                                      0.1192, 0.1805, 0.0722, 0.9505};

// Linear-light colour of gamma-encoded sRGB-like values (gamma 2.2), as XYZ relative to D65.
inline std::array<double, 3> RGBToXYZ(const double rgb[3]) {
  std::array<double, 3> xyz{0, 0, 0};
  for (int c = 0; c < 3; ++c) {
    const double v = std::pow(std::max(rgb[c], 0.0), 2.2);
    for (int k = 0; k < 3; ++k) xyz[k] += v * kSRGBPrimaries[3 * c + k];
  }
  return xyz;
}

inline std::array<double, 3> LabOf(const std::array<double, 3>& xyz, const std::array<double, 3>& w) {
  auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  const double fx = f(xyz[0] / w[0]), fy = f(xyz[1] / w[1]), fz = f(xyz[2] / w[2]);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

inline uint8_t Byte(double v) {
  v = std::round(v * 255.0);
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A table of m^n grid points filled by a function of the grid position (0..1 each) that gives
// three outputs 0..1.
inline std::vector<uint8_t> FillTable(uint32_t n, uint32_t m,
                                      const std::function<std::array<double, 3>(const double*)>& fn) {
  uint32_t total = 1;
  for (uint32_t i = 0; i < n; ++i) total *= m;
  std::vector<uint8_t> t;
  t.reserve(size_t(total) * 3);
  for (uint32_t p = 0; p < total; ++p) {
    double in[4] = {0, 0, 0, 0};
    uint32_t rest = p;
    for (int i = int(n) - 1; i >= 0; --i) {
      in[i] = double(rest % m) / (m - 1);
      rest /= m;
    }
    const auto v = fn(in);
    for (double x : v) t.push_back(Byte(x));
  }
  return t;
}

// A table output triple that encodes Lab: L/100, (a + 128)/256, (b + 128)/256.
inline std::array<double, 3> EncodeLab(const std::array<double, 3>& lab) {
  return {lab[0] / 100, (lab[1] + 128) / 256, (lab[2] + 128) / 256};
}

// The rest of a space after a Lab-encoded table: component values (A, B, C) in 0..1 read as
// L* = 100 A, a* = 256 B - 128, b* = 256 C - 128 against the space's white. The constant terms
// of f live in DecodeLMN, because MatrixABC has none.
inline void SetLabStage(Space* s) {
  const double l = 100.0 / 116, a = 256.0 / 500, b = 256.0 / 200;
  s->matrixABC = {l, l, l, a, 0, 0, 0, 0, -b};
  const double offsetL = 16.0 / 116, offsetA = -128.0 / 500, offsetB = 128.0 / 200;
  s->rangeLMN = {0, l + a, 0, l, -b, l};
  s->decodeLMN[0] = ShiftedInverseF(offsetL + offsetA, s->white[0]);
  s->decodeLMN[1] = ShiftedInverseF(offsetL, s->white[1]);
  s->decodeLMN[2] = ShiftedInverseF(offsetL + offsetB, s->white[2]);
  s->matrixLMN = {1, 0, 0, 0, 1, 0, 0, 0, 1};
}

// RGB matrix spaces, three ways of holding the same kind of colour.
inline Space RGBByLMN() {
  Space s;
  s.name = "RGB, gamma in DecodeLMN";
  for (auto& d : s.decodeLMN) d = Power(2.2);
  s.matrixLMN = kSRGBPrimaries;
  s.white = kD65;
  return s;
}
inline Space RGBByABC() {
  Space s;
  s.name = "RGB, gamma in DecodeABC";
  s.decodeABC[0] = Power(1.8);
  s.decodeABC[1] = Power(2.0);
  s.decodeABC[2] = Power(2.4);
  s.matrixABC = kSRGBPrimaries;
  s.rangeLMN = {0, 2, 0, 2, 0, 2};
  s.white = kD65;
  return s;
}
// DecodeLMN only lifts the black (x - min): it moves in front of MatrixABC.
inline Space RGBWithLMNOffsets() {
  Space s = RGBByABC();
  s.name = "RGB, black offsets in DecodeLMN";
  for (auto& d : s.decodeABC) d = Power(2.2);
  for (int i = 0; i < 3; ++i) {
    const double lo = -0.03 * kD65[i];
    s.rangeLMN[2 * i] = lo;
    s.rangeLMN[2 * i + 1] = 2;
    s.decodeLMN[i] = Affine(1, -lo);
  }
  return s;
}
// The channels in blue, green, red order: not RGB-like, so a three-colour space.
inline Space ThreeColour() {
  Space s = RGBByLMN();
  s.name = "three colours (BGR order)";
  s.matrixLMN = {kSRGBPrimaries[6], kSRGBPrimaries[7], kSRGBPrimaries[8], kSRGBPrimaries[3],
                 kSRGBPrimaries[4], kSRGBPrimaries[5], kSRGBPrimaries[0], kSRGBPrimaries[1],
                 kSRGBPrimaries[2]};
  return s;
}
inline Space GrayA() {
  Space s;
  s.name = "CIEBasedA gray";
  s.kind = 1;
  s.rangeABC = {0, 1, 0, 1, 0, 1};
  s.decodeABC[0] = Power(1.8);
  s.matrixABC = {kD65[0], kD65[1], kD65[2], 0, 0, 0, 0, 0, 0};
  s.rangeLMN = {0, 2, 0, 2, 0, 2};
  s.white = kD65;
  return s;
}
// The standard CIE L*a*b* space of a white. Its default RangeLMN limits each f value to
// 0..1 (a* beyond about 0 at L* 100 is cut); wide ranges hold every f value of the ABC ranges.
inline Space StandardLab(std::array<double, 3> white, double ab, bool wideLMN) {
  Space s;
  s.name = std::string(ab >= 128 ? "Lab, full ranges" : "Lab, narrow a* b*") +
           (wideLMN ? ", wide RangeLMN" : "") + (white[2] > 1 ? ", D65" : "");
  if (wideLMN) s.rangeLMN = {0, 1.26, 0, 1, 0, 1.64};
  s.rangeABC = {0, 100, -ab, ab >= 128 ? 127 : ab, -ab, ab >= 128 ? 127 : ab};
  s.decodeABC[0] = Affine(1.0 / 116, 16.0 / 116);
  s.decodeABC[1] = Affine(1.0 / 500, 0);
  s.decodeABC[2] = Affine(1.0 / 200, 0);
  s.matrixABC = {1, 1, 1, 1, 0, 0, 0, 0, -1};
  for (int i = 0; i < 3; ++i) s.decodeLMN[i] = InverseF(white[i]);
  s.white = white;
  return s;
}
// XYZ scaled per channel.
inline Space ScaledXYZ() {
  Space s;
  s.name = "scaled XYZ";
  s.rangeABC = {0, 1, 0, 1, 0, 1};
  s.matrixABC = {kD65[0], 0, 0, 0, kD65[1], 0, 0, 0, kD65[2]};
  s.rangeLMN = {0, 2, 0, 2, 0, 2};
  s.white = kD65;
  return s;
}
// A DEF whose table holds Lab of gamma-encoded RGB, after a smooth DecodeDEF.
inline Space RGBLabTable(uint32_t m, uint32_t precision, std::array<double, 3> white) {
  Space s;
  s.name = "DEF RGB table of Lab, grid " + std::to_string(m) + (precision == 2 ? ", 16-bit" : ", 8-bit") +
           (white[2] > 1 ? ", D65" : "");
  s.kind = 3;
  s.white = white;
  for (int i = 0; i < 3; ++i) s.decodeDEFG[i] = {"{dup 0.5 mul 0.5 add mul}", [](double x) { return x * (0.5 * x + 0.5); }};
  s.grid = {m, m, m};
  s.table = FillTable(3, m, [](const double* in) { return EncodeLab(LabOf(RGBToXYZ(in), kD65)); });
  SetLabStage(&s);
  s.precision = precision;
  return s;
}
// A DEF whose table holds PCS XYZ (v / 1.99997) of linear RGB over a lifted black (0.04 +
// 0.9 XYZ), taken as it stands, after a gamma in DecodeDEF. The table is linear in its inputs
// and its 8-bit steps stay small against its darkest colour, so that the interpolation of it
// (multilinear here and in the model, tetrahedral in Little CMS) does not decide the figures.
inline Space RGBXYZTable(uint32_t m) {
  Space s;
  s.name = "DEF RGB table of XYZ";
  s.kind = 3;
  s.white = kD50;
  for (int i = 0; i < 3; ++i) s.decodeDEFG[i] = Power(2.2);
  s.grid = {m, m, m};
  s.table = FillTable(3, m, [](const double* in) {
    std::array<double, 3> xyz{0, 0, 0};
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) xyz[k] += in[c] * kSRGBPrimaries[3 * c + k];
    for (double& v : xyz) v = (0.04 + 0.9 * v) / 1.999969482421875;
    return xyz;
  });
  const double k = 1.999969482421875;
  s.matrixLMN = {k, 0, 0, 0, k, 0, 0, 0, k};
  return s;
}
// A DEF whose table holds gamma-encoded RGB, decoded and mixed after it: sampled.
inline Space RGBDeviceTable(uint32_t m) {
  Space s = RGBByABC();
  s.name = "DEF RGB table of RGB";
  s.kind = 3;
  s.grid = {m, m, m};
  s.table = FillTable(3, m, [](const double* in) {
    return std::array<double, 3>{in[0] * 0.9 + 0.05 * in[1], in[1], in[2] * 0.95 + 0.05 * in[0]};
  });
  return s;
}
// A YCbCr space: its table turns Y, Cb, Cr into gamma-encoded RGB.
inline Space YCCTable(uint32_t m) {
  Space s = RGBByABC();
  s.name = "DEF YCbCr table of RGB";
  s.kind = 3;
  for (auto& d : s.decodeABC) d = Power(2.2);
  s.grid = {m, m, m};
  s.table = FillTable(3, m, [](const double* in) {
    const double y = in[0], cb = in[1] - 0.5, cr = in[2] - 0.5;
    return std::array<double, 3>{y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
  });
  return s;
}
// A simple subtractive CMYK model: each ink absorbs part of its thirds of the spectrum.
inline std::array<double, 3> CMYKToXYZ(const double* ink, const std::array<double, 3>& paper) {
  const double r = (1 - 0.85 * ink[0]) * (1 - 0.1 * ink[1]) * (1 - 0.9 * ink[3]);
  const double g = (1 - 0.25 * ink[0]) * (1 - 0.85 * ink[1]) * (1 - 0.1 * ink[2]) * (1 - 0.9 * ink[3]);
  const double b = (1 - 0.15 * ink[0]) * (1 - 0.3 * ink[1]) * (1 - 0.9 * ink[2]) * (1 - 0.9 * ink[3]);
  // Reflectances of the three thirds taken to XYZ by primaries that sum to the paper.
  const double p[9] = {0.45, 0.23, 0.02, 0.36, 0.70, 0.12, 0.19, 0.07, 0.86};
  std::array<double, 3> xyz{0, 0, 0};
  const double v[3] = {r, g, b};
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) xyz[k] += v[c] * p[3 * c + k] * paper[k] / (p[k] + p[3 + k] + p[6 + k]);
  return xyz;
}
inline Space CMYKLabTable(uint32_t m, uint32_t precision) {
  Space s;
  s.name = "DEFG CMYK table of Lab";
  s.kind = 4;
  s.white = kD50;
  s.grid = {m, m, m, m};
  s.table = FillTable(4, m, [](const double* in) { return EncodeLab(LabOf(CMYKToXYZ(in, kD50), kD50)); });
  SetLabStage(&s);
  s.precision = precision;
  return s;
}
// A DEFG whose table gives XYZ fractions of the paper, mixed after it: sampled.
inline Space CMYKDeviceTable(uint32_t m, uint32_t precision, uint32_t gridOverride) {
  Space s;
  s.name = std::string("DEFG CMYK table of XYZ fractions") + (precision == 2 ? ", 16-bit" : ", 8-bit") +
           (gridOverride ? ", grid " + std::to_string(gridOverride) : "");
  s.gridOverride = gridOverride;
  s.kind = 4;
  s.white = kD65;
  s.grid = {m, m, m, m};
  s.table = FillTable(4, m, [](const double* in) {
    const auto xyz = CMYKToXYZ(in, kD65);
    return std::array<double, 3>{xyz[0] / kD65[0], xyz[1] / kD65[1], xyz[2] / kD65[2]};
  });
  s.matrixABC = {kD65[0], 0, 0, 0, kD65[1], 0, 0, 0, kD65[2]};
  s.rangeLMN = {0, 2, 0, 2, 0, 2};
  s.precision = precision;
  return s;
}

}  // namespace zoltest::csa
