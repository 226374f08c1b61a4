// Test fixtures for the LUT readers: a known colour function (a 3x3 mix followed by a power per
// channel) and small writers that emit it in each LUT format, each quantising the function by
// the format's own rule, so that a test knows every node a reader must find.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace luttest {

struct RGB {
  double v[3];
};

// The mix keeps 0..1 inside 0..1 (rows sum to 1); the powers bend each channel differently.
inline RGB KnownFunction(double r, double g, double b) {
  static constexpr double kMix[3][3] = {{0.80, 0.15, 0.05}, {0.10, 0.80, 0.10}, {0.05, 0.15, 0.80}};
  static constexpr double kPower[3] = {1.8, 2.2, 1.4};
  const double in[3] = {r, g, b};
  RGB out{};
  for (int c = 0; c < 3; ++c) {
    double m = 0.0;
    for (int j = 0; j < 3; ++j) m += kMix[c][j] * in[j];
    out.v[c] = std::pow(m, kPower[c]);
  }
  return out;
}

// Node (i0, i1, i2) of an n-point grid: the inputs i / (n - 1).
inline RGB NodeValue(int n, int i0, int i1, int i2) {
  const double s = 1.0 / (n - 1);
  return KnownFunction(i0 * s, i1 * s, i2 * s);
}

inline std::string Format(const char* format, double a, double b, double c) {
  char line[128];
  std::snprintf(line, sizeof line, format, a, b, c);
  return line;
}

// The nodes of a .3dl, the third input fastest, as codes of full scale largest.
inline void Append3dlNodes(std::string& t, int n, int largest) {
  for (int r = 0; r < n; ++r)
    for (int g = 0; g < n; ++g)
      for (int b = 0; b < n; ++b) {
        const RGB v = NodeValue(n, r, g, b);
        t += std::to_string(std::lround(v.v[0] * largest)) + " " +
             std::to_string(std::lround(v.v[1] * largest)) + " " +
             std::to_string(std::lround(v.v[2] * largest)) + "\n";
      }
}

// The first .3dl dialect: the 10-bit shaper line 0, 64, ..., 1023 and 12-bit node codes, the
// third input fastest. mesh adds a "Mesh 4 12" line (17 points, 4095 largest).
inline std::string Write3dl(bool mesh) {
  const int n = 17;
  std::string t = "# made by a test\n";
  if (mesh) t += "3DMESH\nMesh 4 12\n";
  for (int i = 0; i < n; ++i) t += std::to_string(i == n - 1 ? 1023 : i * 64) + (i + 1 < n ? " " : "\n");
  Append3dlNodes(t, n, 4095);
  return t;
}

// A Foundry .3dl: the shaper 0, 64, ..., 1024, whose largest value also bounds the node codes,
// so the shaper is exactly the ramp i / 16.
inline std::string Write3dlFoundry() {
  const int n = 17;
  std::string t = "# Foundry\n";
  for (int i = 0; i < n; ++i) t += std::to_string(i * 64) + (i + 1 < n ? " " : "\n");
  Append3dlNodes(t, n, 1024);
  return t;
}

// The second dialect: a SCRATCH comment, a shaper line whose last value is the largest output
// code (4095 here), 16-point nodes in 12-bit codes.
inline std::string Write3dlScratch() {
  const int n = 16;
  std::string t = "# SCRATCH 3D LUT\n";
  for (int i = 0; i < n; ++i) t += std::to_string(i * 4095 / (n - 1)) + (i + 1 < n ? " " : "\n");
  Append3dlNodes(t, n, 4095);
  return t;
}

// .cube, the first input (red) fastest, values scale x KnownFunction + offset.
inline std::string WriteCube3D(int n, double scale = 1.0, double offset = 0.0,
                               const char* extraHeader = "") {
  std::string t = "TITLE \"test\"\n# comment\n";
  t += extraHeader;
  t += "LUT_3D_SIZE " + std::to_string(n) + "\n";
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        const RGB v = NodeValue(n, r, g, b);
        t += Format("%.6f %.6f %.6f\n", v.v[0] * scale + offset, v.v[1] * scale + offset,
                    v.v[2] * scale + offset);
      }
  return t;
}

// 1-D: channel c of entry i is KnownFunction's power curve of channel c alone, at i / (n - 1).
inline double Curve(int c, double x) {
  static constexpr double kPower[3] = {1.8, 2.2, 1.4};
  return std::pow(x, kPower[c]);
}

inline std::string WriteCube1D(int n) {
  std::string t = "LUT_1D_SIZE " + std::to_string(n) + "\n";
  for (int i = 0; i < n; ++i) {
    const double x = double(i) / (n - 1);
    t += Format("%.6f %.6f %.6f\n", Curve(0, x), Curve(1, x), Curve(2, x));
  }
  return t;
}

// The 1-D text LUT with three channels of codes up to largest: the blocks in the order the
// format lists them.
inline std::string Write1dl(int n, int largest = 4095) {
  std::string t = "# 1-D\nLUT: 3 " + std::to_string(n) + "\n";
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < n; ++i)
      t += std::to_string(std::lround(Curve(c, double(i) / (n - 1)) * largest)) + "\n";
  return t;
}

// .csp with identity two-point pre-LUTs over [0, 1] and an n-point cube, input 0 fastest.
inline std::string WriteCsp3D(int n, const char* preLut = nullptr) {
  std::string t = "CSPLUTV100\n3D\n\nBEGIN METADATA\nmade by a test\nEND METADATA\n\n";
  const char* identity = "2\n0.0 1.0\n0.0 1.0\n";
  for (int c = 0; c < 3; ++c) t += preLut ? preLut : identity;
  t += "\n" + std::to_string(n) + " " + std::to_string(n) + " " + std::to_string(n) + "\n";
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        const RGB v = NodeValue(n, r, g, b);
        t += Format("%.6f %.6f %.6f\n", v.v[0], v.v[1], v.v[2]);
      }
  return t;
}

inline std::string WriteCsp1D(int n) {
  std::string t = "CSPLUTV100\n1D\n\n";
  for (int c = 0; c < 3; ++c) t += "2\n0.0 1.0\n0.0 1.0\n";
  t += "\n" + std::to_string(n) + "\n";
  for (int i = 0; i < n; ++i) {
    const double x = double(i) / (n - 1);
    t += Format("%.6f %.6f %.6f\n", Curve(0, x), Curve(1, x), Curve(2, x));
  }
  return t;
}

// Eight hexadecimal digits spelling a float's bytes in little-endian order.
inline std::string LookHex(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  char t[9];
  std::snprintf(t, sizeof t, "%02X%02X%02X%02X", bits & 0xFF, (bits >> 8) & 0xFF,
                (bits >> 16) & 0xFF, bits >> 24);
  return t;
}

// .look: a 3-D block of n points (the first input fastest), a 1-D block, or both.
inline std::string WriteLook(int n3D, int n1D) {
  std::string t = "<?xml version=\"1.0\" ?>\n<look>\n  <shaders/>\n";
  if (n3D > 0) {
    t += "  <LUT>\n    <size>\"" + std::to_string(n3D) + "\"</size>\n    <data>\"\n";
    for (int b = 0; b < n3D; ++b)
      for (int g = 0; g < n3D; ++g)
        for (int r = 0; r < n3D; ++r) {
          const RGB v = NodeValue(n3D, r, g, b);
          t += "      " + LookHex(float(v.v[0])) + LookHex(float(v.v[1])) + LookHex(float(v.v[2])) + "\n";
        }
    t += "    \"</data>\n  </LUT>\n";
  }
  if (n1D > 0) {
    t += "  <LUT1D>\n    <size>\"" + std::to_string(n1D) + "\"</size>\n    <data>\"\n";
    for (int i = 0; i < n1D; ++i) {
      const double x = double(i) / (n1D - 1);
      t += "      " + LookHex(float(Curve(0, x))) + LookHex(float(Curve(1, x))) +
           LookHex(float(Curve(2, x))) + "\n";
    }
    t += "    \"</data>\n  </LUT1D>\n";
  }
  t += "</look>\n";
  return t;
}

}  // namespace luttest
