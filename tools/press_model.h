// The model of an offset press from its characterisation data, from which the generator makes
// the tables of the built-in CMYK press profiles:
// - the measurement set, read from CGATS text (device values in percent, XYZ of a white of 100);
// - the forward model CMYK -> media-relative Lab: a regularised least-squares fit of the
//   scattered patches on the regular grid of the profile's 'A2B' table, read through the
//   table's own input curves and 8-bit entries with multilinear interpolation, so that the
//   model is the table a colour engine evaluates (engines differ only slightly in how they
//   interpolate four inputs);
// - the inverse Lab -> CMYK: black generation, the total area coverage limit, a bounded
//   Gauss-Newton (Levenberg-Marquardt) solve on the forward model, and the gamut mapping of the
//   rendering intents.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "colour_models.h"

namespace zolgen {

// ---- colour arithmetic ----------------------------------------------------------------------

inline double LabCompand(double t) {
  return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
}

// CIE Lab of XYZ relative to the connection space's D50 white.
inline void XYZToLabD50(const double xyz[3], double lab[3]) {
  const double fx = LabCompand(xyz[0] / kPCSWhite[0]);
  const double fy = LabCompand(xyz[1] / kPCSWhite[1]);
  const double fz = LabCompand(xyz[2] / kPCSWhite[2]);
  lab[0] = 116.0 * fy - 16.0;
  lab[1] = 500.0 * (fx - fy);
  lab[2] = 200.0 * (fy - fz);
}

inline double DeltaE76(const double p[3], const double q[3]) {
  return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                   (p[2] - q[2]) * (p[2] - q[2]));
}

// CIEDE2000 with kL = kC = kH = 1 (Sharma, Wu and Dalal's formulation).
inline double DeltaE2000(const double p[3], const double q[3]) {
  constexpr double kPi = 3.14159265358979323846;
  const double deg = kPi / 180.0;
  const double c1 = std::hypot(p[1], p[2]), c2 = std::hypot(q[1], q[2]);
  const double cMean7 = std::pow((c1 + c2) / 2.0, 7.0);
  const double g = 0.5 * (1.0 - std::sqrt(cMean7 / (cMean7 + std::pow(25.0, 7.0))));
  const double a1 = (1.0 + g) * p[1], a2 = (1.0 + g) * q[1];
  const double cp1 = std::hypot(a1, p[2]), cp2 = std::hypot(a2, q[2]);
  auto hue = [&](double a, double b) {
    if (a == 0.0 && b == 0.0) return 0.0;
    double h = std::atan2(b, a) / deg;
    return h < 0.0 ? h + 360.0 : h;
  };
  const double h1 = hue(a1, p[2]), h2 = hue(a2, q[2]);
  const double dL = q[0] - p[0], dC = cp2 - cp1;
  double dh = 0.0;
  if (cp1 * cp2 != 0.0) {
    dh = h2 - h1;
    if (dh > 180.0) dh -= 360.0;
    if (dh < -180.0) dh += 360.0;
  }
  const double dH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(dh * deg / 2.0);
  const double lMean = (p[0] + q[0]) / 2.0, cMean = (cp1 + cp2) / 2.0;
  double hMean = h1 + h2;
  if (cp1 * cp2 != 0.0) {
    if (std::fabs(h1 - h2) <= 180.0)
      hMean /= 2.0;
    else
      hMean = h1 + h2 < 360.0 ? (h1 + h2 + 360.0) / 2.0 : (h1 + h2 - 360.0) / 2.0;
  }
  const double t = 1.0 - 0.17 * std::cos((hMean - 30.0) * deg) + 0.24 * std::cos(2.0 * hMean * deg) +
                   0.32 * std::cos((3.0 * hMean + 6.0) * deg) - 0.20 * std::cos((4.0 * hMean - 63.0) * deg);
  const double dTheta = 30.0 * std::exp(-((hMean - 275.0) / 25.0) * ((hMean - 275.0) / 25.0));
  const double cMeanP7 = std::pow(cMean, 7.0);
  const double rC = 2.0 * std::sqrt(cMeanP7 / (cMeanP7 + std::pow(25.0, 7.0)));
  const double l50 = (lMean - 50.0) * (lMean - 50.0);
  const double sL = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
  const double sC = 1.0 + 0.045 * cMean, sH = 1.0 + 0.015 * cMean * t;
  const double rT = -std::sin(2.0 * dTheta * deg) * rC;
  const double x = dL / sL, y = dC / sC, z = dH / sH;
  return std::sqrt(x * x + y * y + z * z + rT * y * z);
}

// ---- the measurement set ----------------------------------------------------------------------

struct PressPatch {
  double cmyk[4];  // fractions of full coverage
  double xyz[3];   // Y of the perfect diffuser = 1
};

struct PressData {
  std::vector<PressPatch> patches;
  double inkLimit = 3.0;  // total area coverage as a fraction; TOTAL_INK_LIMIT (percent) sets it
  double paper[3] = {0, 0, 0};  // mean XYZ of the patches without ink
};

// Reads a CGATS measurement file with the fields CMYK_C..CMYK_K and XYZ_X..XYZ_Z. Returns an
// empty text, or what is wrong with the file.
inline std::string ReadPressData(const std::string& path, PressData& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read " + path;
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> rows;
  long declared = -1;
  enum { kHeader, kFormat, kData } state = kHeader;
  std::string line;
  while (std::getline(in, line)) {
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string w; words >> w;) tokens.push_back(w);
    if (tokens.empty() || tokens[0][0] == '#') continue;
    if (state == kFormat) {
      for (const std::string& t : tokens) {
        if (t == "END_DATA_FORMAT")
          state = kHeader;
        else if (state == kFormat)
          fields.push_back(t);
      }
    } else if (state == kData) {
      if (tokens[0] == "END_DATA")
        state = kHeader;
      else
        rows.push_back(tokens);
    } else if (tokens[0] == "BEGIN_DATA_FORMAT") {
      state = kFormat;
    } else if (tokens[0] == "BEGIN_DATA") {
      state = kData;
    } else if (tokens[0] == "NUMBER_OF_SETS" && tokens.size() > 1) {
      declared = std::strtol(tokens[1].c_str(), nullptr, 10);
    } else if (tokens[0] == "TOTAL_INK_LIMIT" && tokens.size() > 1) {
      std::string v = tokens[1];
      v.erase(std::remove(v.begin(), v.end(), '"'), v.end());
      const double limit = std::strtod(v.c_str(), nullptr);
      if (limit > 0.0 && limit <= 400.0) data.inkLimit = limit / 100.0;
    }
  }
  const char* names[7] = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K", "XYZ_X", "XYZ_Y", "XYZ_Z"};
  size_t column[7];
  for (int i = 0; i < 7; ++i) {
    const auto it = std::find(fields.begin(), fields.end(), names[i]);
    if (it == fields.end()) return path + " has no field " + names[i];
    column[i] = size_t(it - fields.begin());
  }
  if (declared < 0 || size_t(declared) != rows.size()) return path + ": NUMBER_OF_SETS does not match the data";
  int blanks = 0;
  for (const std::vector<std::string>& row : rows) {
    if (row.size() != fields.size()) return path + ": a data row does not match the format";
    PressPatch p;
    for (int i = 0; i < 7; ++i) {
      char* end = nullptr;
      const double v = std::strtod(row[column[i]].c_str(), &end);
      if (end == row[column[i]].c_str() || *end) return path + ": a value is not a number";
      (i < 4 ? p.cmyk[i] : p.xyz[i - 4]) = v / 100.0;
    }
    for (double& v : p.cmyk) v = std::clamp(v, 0.0, 1.0);
    if (p.cmyk[0] + p.cmyk[1] + p.cmyk[2] + p.cmyk[3] == 0.0) {
      for (int i = 0; i < 3; ++i) data.paper[i] += p.xyz[i];
      ++blanks;
    }
    data.patches.push_back(p);
  }
  if (blanks == 0) return path + " has no patch of the bare paper";
  for (double& v : data.paper) v /= blanks;
  return "";
}

// Media-relative colorimetry: XYZ scaled so that the paper becomes the connection space's white.
inline void MediaRelativeLab(const PressData& data, const double xyz[3], double lab[3]) {
  double relative[3];
  for (int i = 0; i < 3; ++i) relative[i] = xyz[i] * kPCSWhite[i] / data.paper[i];
  XYZToLabD50(relative, lab);
}

// ---- the forward table --------------------------------------------------------------------

// A 256-entry 8-bit curve as the 'mft1' tables hold them, read with linear interpolation.
struct ByteCurve {
  uint8_t entries[256];
  double operator()(double x) const {
    const double t = std::clamp(x, 0.0, 1.0) * 255.0;
    const int i = std::min(int(t), 254);
    return (entries[i] + (entries[i + 1] - entries[i]) * (t - i)) / 255.0;
  }
};

// The piecewise-linear curve through (knots[i], i / (n - 1)), sampled into 8-bit entries.
inline ByteCurve KnotCurve(const std::vector<double>& knots) {
  ByteCurve c;
  const int n = int(knots.size());
  for (int k = 0; k < 256; ++k) {
    const double x = k / 255.0;
    int i = 0;
    while (i < n - 2 && x > knots[i + 1]) ++i;
    const double u = (i + (x - knots[i]) / (knots[i + 1] - knots[i])) / (n - 1);
    c.entries[k] = uint8_t(std::lround(std::clamp(u, 0.0, 1.0) * 255.0));
  }
  return c;
}

// The 8-bit Lab encoding of the version-2 'mft1' tables: L* = 100 v / 255, a* = v - 128.
inline double DecodeLab8(int channel, uint8_t v) { return channel == 0 ? v * 100.0 / 255.0 : v - 128.0; }
inline uint8_t EncodeLab8(int channel, double x) {
  const double v = channel == 0 ? x * 2.55 : x + 128.0;
  return uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
}

// Cell and weights of a position on a grid of g nodes (0 <= position <= g - 1).
inline void GridCell(double position, int g, int& index, double& fraction) {
  index = std::min(int(position), g - 2);
  fraction = position - index;
}

// CMYK -> media-relative Lab as the 'A2B' table holds it: the same input curve for the four
// inks, a g^4 grid (cyan slowest) of 8-bit Lab read by multilinear interpolation, identity
// output curves.
struct PressForward {
  int g = 0;
  ByteCurve curve;
  std::vector<uint8_t> nodes;  // g^4 x 3

  void Lab(const double cmyk[4], double lab[3]) const {
    int index[4];
    double f[4];
    for (int c = 0; c < 4; ++c) GridCell(curve(cmyk[c]) * (g - 1), g, index[c], f[c]);
    const int stride[4] = {g * g * g, g * g, g, 1};
    int base = 0;
    for (int c = 0; c < 4; ++c) base += index[c] * stride[c];
    double sum[3] = {0, 0, 0};
    for (int corner = 0; corner < 16; ++corner) {
      double w = 1.0;
      int at = base;
      for (int c = 0; c < 4; ++c) {
        const bool up = corner >> (3 - c) & 1;
        w *= up ? f[c] : 1.0 - f[c];
        if (up) at += stride[c];
      }
      if (w == 0.0) continue;
      const uint8_t* v = &nodes[size_t(at) * 3];
      for (int k = 0; k < 3; ++k) sum[k] += w * DecodeLab8(k, v[k]);
    }
    for (int k = 0; k < 3; ++k) lab[k] = sum[k];
  }
};

// The grid fit: node values v minimising sum over patches |interpolated v - measured Lab|^2 plus
// lambda times the squared second differences of v along each ink axis (a discrete thin-plate
// smoothness, which also extends the fit linearly into corners the target does not sample).
// Solved per Lab channel by conjugate gradients on the normal equations with a Jacobi
// preconditioner.
struct GridFitStats {
  int iterations = 0;
};

inline std::vector<double> FitForwardGrid(const std::vector<std::array<double, 4>>& inks,
                                          const std::vector<std::array<double, 3>>& labs, int g,
                                          const ByteCurve& curve, double lambda, GridFitStats* stats) {
  const int nodes = g * g * g * g;
  const int stride[4] = {g * g * g, g * g, g, 1};
  struct Spread {
    int at[16];
    double w[16];
  };
  std::vector<Spread> spread(inks.size());
  for (size_t p = 0; p < inks.size(); ++p) {
    int index[4];
    double f[4];
    for (int c = 0; c < 4; ++c) GridCell(curve(inks[p][c]) * (g - 1), g, index[c], f[c]);
    for (int corner = 0; corner < 16; ++corner) {
      double w = 1.0;
      int at = 0;
      for (int c = 0; c < 4; ++c) {
        const bool up = corner >> (3 - c) & 1;
        w *= up ? f[c] : 1.0 - f[c];
        at += (index[c] + up) * stride[c];
      }
      spread[p].at[corner] = at;
      spread[p].w[corner] = w;
    }
  }
  // The second-difference stencils: one per node and axis with both neighbours on the grid.
  auto coordinate = [&](int n, int c) { return n / stride[c] % g; };
  auto apply = [&](const std::vector<double>& v, std::vector<double>& out) {
    std::fill(out.begin(), out.end(), 0.0);
    for (const Spread& s : spread) {
      double sum = 0.0;
      for (int j = 0; j < 16; ++j) sum += s.w[j] * v[s.at[j]];
      for (int j = 0; j < 16; ++j) out[s.at[j]] += s.w[j] * sum;
    }
    for (int n = 0; n < nodes; ++n)
      for (int c = 0; c < 4; ++c) {
        const int i = coordinate(n, c);
        if (i == 0 || i == g - 1) continue;
        const double d = lambda * (v[n - stride[c]] - 2.0 * v[n] + v[n + stride[c]]);
        out[n - stride[c]] += d;
        out[n] -= 2.0 * d;
        out[n + stride[c]] += d;
      }
  };
  std::vector<double> diagonal(nodes, 0.0);
  for (const Spread& s : spread)
    for (int j = 0; j < 16; ++j) diagonal[s.at[j]] += s.w[j] * s.w[j];
  for (int n = 0; n < nodes; ++n)
    for (int c = 0; c < 4; ++c) {
      const int i = coordinate(n, c);
      if (i == 0 || i == g - 1) continue;
      diagonal[n - stride[c]] += lambda;
      diagonal[n] += 4.0 * lambda;
      diagonal[n + stride[c]] += lambda;
    }

  std::vector<double> result(size_t(nodes) * 3);
  std::vector<double> v(nodes), r(nodes), z(nodes), p(nodes), q(nodes), b(nodes);
  for (int k = 0; k < 3; ++k) {
    std::fill(b.begin(), b.end(), 0.0);
    double mean = 0.0;
    for (size_t s = 0; s < spread.size(); ++s) {
      mean += labs[s][k];
      for (int j = 0; j < 16; ++j) b[spread[s].at[j]] += spread[s].w[j] * labs[s][k];
    }
    std::fill(v.begin(), v.end(), mean / double(spread.size()));
    apply(v, q);
    double bNorm = 0.0;
    for (int n = 0; n < nodes; ++n) r[n] = b[n] - q[n], bNorm += b[n] * b[n];
    for (int n = 0; n < nodes; ++n) z[n] = r[n] / diagonal[n];
    p = z;
    double rz = 0.0;
    for (int n = 0; n < nodes; ++n) rz += r[n] * z[n];
    int it = 0;
    for (; it < 4000; ++it) {
      double rr = 0.0;
      for (int n = 0; n < nodes; ++n) rr += r[n] * r[n];
      if (rr <= 1e-24 * bNorm) break;
      apply(p, q);
      double pq = 0.0;
      for (int n = 0; n < nodes; ++n) pq += p[n] * q[n];
      const double alpha = rz / pq;
      for (int n = 0; n < nodes; ++n) v[n] += alpha * p[n], r[n] -= alpha * q[n];
      double rzNext = 0.0;
      for (int n = 0; n < nodes; ++n) z[n] = r[n] / diagonal[n], rzNext += r[n] * z[n];
      const double beta = rzNext / rz;
      rz = rzNext;
      for (int n = 0; n < nodes; ++n) p[n] = z[n] + beta * p[n];
    }
    if (stats) stats->iterations = std::max(stats->iterations, it);
    for (int n = 0; n < nodes; ++n) result[size_t(n) * 3 + k] = v[n];
  }
  return result;
}

// ---- the bounded least-squares solve ---------------------------------------------------------

// min 1/2 d'Hd + g'd over lo <= d <= hi and sum(d) <= sumMax (lo <= 0 <= hi, sumMax >= 0, so
// d = 0 is feasible): a primal active-set method on the four unknowns.
inline void SolveInkQP(const double Hin[4][4], const double gin[4], const double lo[4],
                       const double hi[4], double sumMax, double d[4]) {
  // An ink with no room either way stays: its row and column leave the problem.
  double H[4][4], g[4];
  for (int i = 0; i < 4; ++i) {
    const bool fixed = lo[i] == 0.0 && hi[i] == 0.0;
    g[i] = fixed ? 0.0 : gin[i];
    for (int j = 0; j < 4; ++j) {
      const bool other = lo[j] == 0.0 && hi[j] == 0.0;
      H[i][j] = fixed || other ? (i == j ? 1.0 : 0.0) : Hin[i][j];
    }
  }
  // Constraints a.d <= b: 0..3 -d_i <= -lo_i, 4..7 d_i <= hi_i, 8 sum d <= sumMax.
  auto row = [](int c, double a[4]) {
    for (int i = 0; i < 4; ++i) a[i] = 0.0;
    if (c < 4)
      a[c] = -1.0;
    else if (c < 8)
      a[c - 4] = 1.0;
    else
      for (int i = 0; i < 4; ++i) a[i] = 1.0;
  };
  auto bound = [&](int c) { return c < 4 ? -lo[c] : c < 8 ? hi[c - 4] : sumMax; };
  for (int i = 0; i < 4; ++i) d[i] = 0.0;
  // Most steps stay inside: the unconstrained minimum by Cholesky first.
  {
    double L[4][4] = {};
    bool positive = true;
    for (int i = 0; i < 4 && positive; ++i)
      for (int j = 0; j <= i; ++j) {
        double sum = H[i][j];
        for (int k = 0; k < j; ++k) sum -= L[i][k] * L[j][k];
        if (i == j) {
          if (!(sum > 0.0)) {
            positive = false;
            break;
          }
          L[i][i] = std::sqrt(sum);
        } else {
          L[i][j] = sum / L[j][j];
        }
      }
    if (positive) {
      double y[4], x[4];
      for (int i = 0; i < 4; ++i) {
        double sum = -g[i];
        for (int k = 0; k < i; ++k) sum -= L[i][k] * y[k];
        y[i] = sum / L[i][i];
      }
      for (int i = 3; i >= 0; --i) {
        double sum = y[i];
        for (int k = i + 1; k < 4; ++k) sum -= L[k][i] * x[k];
        x[i] = sum / L[i][i];
      }
      bool feasible = x[0] + x[1] + x[2] + x[3] <= sumMax;
      for (int i = 0; i < 4; ++i) feasible = feasible && x[i] >= lo[i] && x[i] <= hi[i];
      if (feasible) {
        for (int i = 0; i < 4; ++i) d[i] = x[i];
        return;
      }
    }
  }
  bool working[9] = {};
  for (int iteration = 0; iteration < 20; ++iteration) {
    int active[9], count = 0;
    for (int c = 0; c < 9; ++c)
      if (working[c]) active[count++] = c;
    // KKT: [H A'; A 0] [p; mu] = [-(H d + g); 0].
    const int n = 4 + count;
    double m[13][14] = {};
    for (int i = 0; i < 4; ++i) {
      double hd = g[i];
      for (int j = 0; j < 4; ++j) m[i][j] = H[i][j], hd += H[i][j] * d[j];
      m[i][n] = -hd;
    }
    for (int k = 0; k < count; ++k) {
      double a[4];
      row(active[k], a);
      for (int i = 0; i < 4; ++i) m[i][4 + k] = m[4 + k][i] = a[i];
    }
    bool singular = false;
    for (int col = 0; col < n && !singular; ++col) {
      int pivot = col;
      for (int r = col + 1; r < n; ++r)
        if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
      if (std::fabs(m[pivot][col]) < 1e-300) {
        singular = true;
        break;
      }
      if (pivot != col)
        for (int j = 0; j <= n; ++j) std::swap(m[col][j], m[pivot][j]);
      for (int r = 0; r < n; ++r) {
        if (r == col || m[r][col] == 0.0) continue;
        const double f = m[r][col] / m[col][col];
        for (int j = col; j <= n; ++j) m[r][j] -= f * m[col][j];
      }
    }
    if (singular) return;
    double p[4], mu[9];
    for (int i = 0; i < 4; ++i) p[i] = m[i][n] / m[i][i];
    for (int k = 0; k < count; ++k) mu[k] = m[4 + k][n] / m[4 + k][4 + k];
    double pNorm = 0.0;
    for (double v : p) pNorm = std::max(pNorm, std::fabs(v));
    if (pNorm < 1e-13) {
      int worst = -1;
      double most = -1e-12;
      for (int k = 0; k < count; ++k)
        if (mu[k] < most) most = mu[k], worst = active[k];
      if (worst < 0) return;
      working[worst] = false;
      continue;
    }
    double alpha = 1.0;
    int blocking = -1;
    for (int c = 0; c < 9; ++c) {
      if (working[c]) continue;
      double a[4];
      row(c, a);
      double ap = 0.0, ad = 0.0;
      for (int i = 0; i < 4; ++i) ap += a[i] * p[i], ad += a[i] * d[i];
      if (ap <= 1e-15) continue;
      const double step = std::max(0.0, (bound(c) - ad) / ap);
      if (step < alpha) alpha = step, blocking = c;
    }
    for (int i = 0; i < 4; ++i) d[i] += alpha * p[i];
    if (blocking >= 0) working[blocking] = true;
  }
}

// The weight of a departure from the target's hue against lightness and chroma (its square,
// 64, in the sum of squares): heavy enough that a clipped colour keeps its hue.
constexpr double kHueKeepWeight = 8.0;

// What a solve minimises over the inks (besides the pull of black towards its aim).
enum class InkGoal {
  kMatch,       // the target, hue kept: lightness, chroma along the target's hue, and a heavily
                // weighted departure from that hue (for a neutral target: from neutral)
  kMaxChroma,   // the largest chroma of the target's hue at the target's lightness
  kInBox,       // any colour inside the Lab box [lo, hi]
};

struct InkTarget {
  InkGoal goal = InkGoal::kMatch;
  double lab[3] = {0, 0, 0};
  // The target's hue direction and chroma, and the weight along it; Prepare sets them.
  double u0 = 1.0, u1 = 0.0, chroma = 0.0, alongWeight = 1.0;
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  double blackAim = 0.0;
  double blackWeight = 0.0;
  bool fixBlack = false;  // black held at its aim (which then must leave room under the limit)

  void Prepare() {
    chroma = std::hypot(lab[1], lab[2]);
    u0 = chroma > 0.0 ? lab[1] / chroma : 1.0;
    u1 = chroma > 0.0 ? lab[2] / chroma : 0.0;
    // Near the neutral axis the hue is kept by staying neutral.
    alongWeight = 1.0 + (kHueKeepWeight - 1.0) * std::exp(-chroma / 2.0);
  }
};

class InkSolver {
 public:
  static constexpr double kHueWeight = kHueKeepWeight;
  static constexpr double kChromaGoal = 250.0;
  static constexpr int kSeedSteps = 5;

  InkSolver(const PressForward& forward, double inkLimit) : forward_(forward), limit_(inkLimit) {
    // Seeds: a lattice of the inks within the coverage limit and the colours they make.
    for (int c = 0; c <= kSeedSteps; ++c)
      for (int m = 0; m <= kSeedSteps; ++m)
        for (int y = 0; y <= kSeedSteps; ++y)
          for (int k = 0; k <= kSeedSteps; ++k) {
            Seed s;
            s.ink[0] = double(c) / kSeedSteps, s.ink[1] = double(m) / kSeedSteps;
            s.ink[2] = double(y) / kSeedSteps, s.ink[3] = double(k) / kSeedSteps;
            if (s.ink[0] + s.ink[1] + s.ink[2] + s.ink[3] > limit_ + 1e-12) continue;
            forward_.Lab(s.ink, s.lab);
            seeds_.push_back(s);
          }
  }

  const PressForward& Forward() const { return forward_; }
  double InkLimit() const { return limit_; }

  // The residuals of the goal for a colour; the black pull is added by the caller.
  static int ColourResiduals(const InkTarget& t, const double lab[3], double r[3]) {
    r[0] = r[1] = r[2] = 0.0;
    switch (t.goal) {
      case InkGoal::kInBox:
        for (int i = 0; i < 3; ++i) r[i] = lab[i] - std::clamp(lab[i], t.lo[i], t.hi[i]);
        return 3;
      case InkGoal::kMatch:
      case InkGoal::kMaxChroma: {
        const double along = lab[1] * t.u0 + lab[2] * t.u1;
        const double across = -lab[1] * t.u1 + lab[2] * t.u0;
        if (t.goal == InkGoal::kMaxChroma) {
          r[0] = kHueWeight * (lab[0] - t.lab[0]);
          r[1] = along - kChromaGoal;
          r[2] = kHueWeight * across;
        } else {
          r[0] = lab[0] - t.lab[0];
          r[1] = t.alongWeight * (along - t.chroma);
          r[2] = kHueWeight * across;
        }
        return 3;
      }
    }
    return 0;
  }

  double Cost(const InkTarget& t, const double ink[4], double lab[3]) const {
    forward_.Lab(ink, lab);
    double r[3];
    ColourResiduals(t, lab, r);
    const double k = ink[3] - t.blackAim;
    return r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + t.blackWeight * k * k;
  }

  // The seed of the lattice with the lowest cost.
  void BestSeed(const InkTarget& t, double ink[4]) const {
    double best = HUGE_VAL;
    for (const Seed& s : seeds_) {
      double r[3];
      ColourResiduals(t, s.lab, r);
      const double k = s.ink[3] - t.blackAim;
      const double cost = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + (t.fixBlack ? 1e4 : t.blackWeight) * k * k;
      if (cost < best) {
        best = cost;
        for (int i = 0; i < 4; ++i) ink[i] = s.ink[i];
      }
    }
  }

  // Levenberg-Marquardt from a start, every step a bounded quadratic programme over the ink
  // box and the coverage limit. Returns the cost; ink holds the solution.
  double Refine(const InkTarget& t, double ink[4]) const {
    Project(ink);
    double lab[3];
    double cost = Cost(t, ink, lab);
    double damping = 1e-4;
    const double blackRoot = std::sqrt(t.blackWeight);
    for (int iteration = 0; iteration < 30; ++iteration) {
      double r[4], J[4][4];
      ColourResiduals(t, lab, r);
      r[3] = blackRoot * (ink[3] - t.blackAim);
      const double sum = ink[0] + ink[1] + ink[2] + ink[3];
      for (int j = 0; j < 4; ++j) {
        double step = 1e-5;
        if (ink[j] + step > 1.0 || sum + step > limit_) step = -step;
        double moved[4] = {ink[0], ink[1], ink[2], ink[3]};
        moved[j] += step;
        double movedLab[3], rr[3];
        forward_.Lab(moved, movedLab);
        ColourResiduals(t, movedLab, rr);
        for (int i = 0; i < 3; ++i) J[i][j] = (rr[i] - r[i]) / step;
        J[3][j] = j == 3 ? blackRoot : 0.0;
      }
      double H[4][4], g[4];
      for (int a = 0; a < 4; ++a) {
        g[a] = 0.0;
        for (int i = 0; i < 4; ++i) g[a] += J[i][a] * r[i];
        for (int b = 0; b < 4; ++b) {
          H[a][b] = 0.0;
          for (int i = 0; i < 4; ++i) H[a][b] += J[i][a] * J[i][b];
        }
      }
      bool improved = false;
      double gain = 0.0;
      for (int attempt = 0; attempt < 6 && !improved; ++attempt) {
        double Hd[4][4];
        for (int a = 0; a < 4; ++a)
          for (int b = 0; b < 4; ++b) Hd[a][b] = H[a][b] + (a == b ? damping * (H[a][a] + 1e-6) : 0.0);
        double lo[4], hi[4], d[4];
        for (int i = 0; i < 4; ++i) lo[i] = -ink[i], hi[i] = 1.0 - ink[i];
        if (t.fixBlack) lo[3] = hi[3] = 0.0;
        SolveInkQP(Hd, g, lo, hi, std::max(0.0, limit_ - sum), d);
        double next[4] = {ink[0] + d[0], ink[1] + d[1], ink[2] + d[2], ink[3] + d[3]};
        Project(next);
        double nextLab[3];
        const double nextCost = Cost(t, next, nextLab);
        if (nextCost < cost) {
          gain = cost - nextCost;
          cost = nextCost;
          for (int i = 0; i < 4; ++i) ink[i] = next[i];
          for (int i = 0; i < 3; ++i) lab[i] = nextLab[i];
          damping = std::max(damping * 0.25, 1e-9);
          improved = true;
        } else {
          damping *= 8.0;
        }
      }
      if (!improved || gain < 1e-10 + 1e-7 * cost) break;
    }
    return cost;
  }

  // The best of refining from each given start and from the best lattice seed; a start that
  // meets the goal exactly (cost below kMet: the colour made, black at its aim) ends the search,
  // and so does a first start left further than hopeless from it.
  static constexpr double kMet = 1e-10;

  double Solve(const InkTarget& target, const std::vector<const double*>& starts, double ink[4],
               double hopeless = HUGE_VAL) const {
    InkTarget t = target;
    t.Prepare();
    double best[4] = {0, 0, 0, 0};
    double bestCost = HUGE_VAL;
    for (size_t s = 0; s <= starts.size() && bestCost >= kMet; ++s) {
      double candidate[4];
      if (s < starts.size()) {
        for (int i = 0; i < 4; ++i) candidate[i] = starts[s][i];
      } else {
        BestSeed(t, candidate);
      }
      if (t.fixBlack) candidate[3] = t.blackAim;
      const double cost = Refine(t, candidate);
      if (cost < bestCost) {
        bestCost = cost;
        for (int i = 0; i < 4; ++i) best[i] = candidate[i];
      }
      if (s == 0 && bestCost > hopeless) break;
    }
    for (int i = 0; i < 4; ++i) ink[i] = best[i];
    return bestCost;
  }

  // Into the ink box and under the coverage limit.
  void Project(double ink[4]) const {
    for (int i = 0; i < 4; ++i) ink[i] = std::clamp(ink[i], 0.0, 1.0);
    double sum = ink[0] + ink[1] + ink[2] + ink[3];
    if (sum <= limit_) return;
    // The Euclidean projection onto the cut box: lower every ink by the same amount tau.
    double lo = 0.0, hi = 1.0;
    for (int it = 0; it < 60; ++it) {
      const double tau = 0.5 * (lo + hi);
      sum = 0.0;
      for (int i = 0; i < 4; ++i) sum += std::clamp(ink[i] - tau, 0.0, 1.0);
      (sum > limit_ ? lo : hi) = tau;
    }
    for (int i = 0; i < 4; ++i) ink[i] = std::clamp(ink[i] - hi, 0.0, 1.0);
  }

 private:
  struct Seed {
    double ink[4];
    double lab[3];
  };
  const PressForward& forward_;
  double limit_;
  std::vector<Seed> seeds_;
};


// ---- black generation and the rendering intents ---------------------------------------------

// Grey component replacement: the black ink a colour aims at, from its lightness and chroma.
// With s the darkness (0 at the paper, 1 at the darkest neutral the press makes within the
// coverage limit), the neutral axis carries no black down to s = start (near the paper's
// highlights) and then blackK x ((s - start) / (1 - start))^gamma, reaching the black of the
// darkest neutral; chromatic colours get that black times 1 / (1 + (C* / chromaHalf)^2). The
// aim is a pull, not a constraint: where a colour cannot be made with its aim, the solve moves
// the black as far as it must.
struct BlackGeneration {
  double paperL = 100.0, blackL = 0.0, blackK = 1.0;
  double start = 0.05;
  double gamma = 1.0;
  double chromaHalf = 80.0;

  double Aim(double lightness, double chroma) const {
    const double s = std::clamp((paperL - lightness) / (paperL - blackL), 0.0, 1.0);
    if (s <= start) return 0.0;
    const double neutral = blackK * std::pow((s - start) / (1.0 - start), gamma);
    return neutral / (1.0 + (chroma / chromaHalf) * (chroma / chromaHalf));
  }
};

// The inverse of the forward table for the three intents and the gamut test.
class PressInverse {
 public:
  // The pull of black towards its aim, against squared CIE 1976 units: weak enough that any
  // colour the press can make is matched exactly.
  static constexpr double kBlackWeight = 0.05;
  // Perceptual compression: chroma up to kKnee x the gamut's chroma is kept, the rest
  // compressed smoothly into the remaining (1 - kKnee).
  static constexpr double kKnee = 0.75;
  // A squared residual below this is a colour matched; one above kHopeless is far from it.
  static constexpr double kExact = 1e-8;
  static constexpr double kHopeless = 4.0;

  PressInverse(const PressForward& forward, double inkLimit) : solver_(forward, inkLimit) {
    const double none[4] = {0, 0, 0, 0};
    forward.Lab(none, paper_);
    // The darkest neutral within the coverage limit: neutral lightness 0, matched hue-kept.
    InkTarget darkest;
    darkest.blackAim = 1.0;
    darkest.blackWeight = 1e-4;
    solver_.Solve(darkest, {}, blackInk_);
    forward.Lab(blackInk_, black_);
    black.paperL = paper_[0];
    black.blackL = black_[0];
    black.blackK = blackInk_[3];
  }

  const double* BlackLab() const { return black_; }
  const double* BlackInk() const { return blackInk_; }

  // Media-relative colorimetric: the colour itself where the press makes it, else the
  // closest colour of the same hue (minimum CIE 1976 distance in the hue's plane, the hue held
  // by kHueKeepWeight; a neutral stays neutral). Returns the CIE 1976 distance left.
  double Colorimetric(const double lab[3], const std::vector<const double*>& starts, double ink[4]) const {
    InkTarget t;
    t.goal = InkGoal::kMatch;
    for (int i = 0; i < 3; ++i) t.lab[i] = lab[i];
    t.blackAim = std::min(black.Aim(lab[0], std::hypot(lab[1], lab[2])), solver_.InkLimit());
    t.blackWeight = kBlackWeight;
    // First with black at its aim; where that cannot make the colour, black is set free. A
    // neighbour's inks that leave the colour far (kHopeless) from reach at the aim mark a colour
    // outside what the aim allows, and the other starts are not tried.
    t.fixBlack = true;
    double made[3];
    if (solver_.Solve(t, starts, ink, kHopeless) < kExact) {
      solver_.Forward().Lab(ink, made);
      return DeltaE76(made, lab);
    }
    t.fixBlack = false;
    std::vector<const double*> more = starts;
    more.push_back(ink);
    double free[4];
    solver_.Solve(t, more, free);
    for (int i = 0; i < 4; ++i) ink[i] = free[i];
    solver_.Forward().Lab(ink, made);
    return DeltaE76(made, lab);
  }

  // Perceptual: lightness scaled linearly from [0, 100] onto [darkest neutral, paper], which
  // keeps the lightness order; then chroma compressed towards the neutral axis at constant
  // hue by a smooth knee against the largest chroma the press makes at that lightness and hue.
  void Perceptual(const double lab[3], const std::vector<const double*>& starts, double ink[4]) const {
    double mapped[3];
    Compress(lab, starts, mapped);
    Colorimetric(mapped, starts, ink);
  }

  void Compress(const double lab[3], const std::vector<const double*>& starts, double mapped[3]) const {
    const double lightness = black_[0] + (paper_[0] - black_[0]) * std::clamp(lab[0], 0.0, 100.0) / 100.0;
    const double chroma = std::hypot(lab[1], lab[2]);
    mapped[0] = lightness;
    mapped[1] = mapped[2] = 0.0;
    if (chroma < 1e-9) return;
    const double limit = MaxChroma(lightness, lab[1] / chroma, lab[2] / chroma, starts);
    double compressed = chroma;
    const double knee = kKnee * limit, room = (1.0 - kKnee) * limit;
    if (room <= 1e-9)
      compressed = std::min(chroma, std::max(limit, 0.0));
    else if (chroma > knee)
      compressed = knee + room * (1.0 - std::exp(-(chroma - knee) / room));
    mapped[1] = lab[1] / chroma * compressed;
    mapped[2] = lab[2] / chroma * compressed;
  }

  // The largest chroma of a hue (unit direction u0, u1) at a lightness.
  double MaxChroma(double lightness, double u0, double u1, const std::vector<const double*>& starts) const {
    InkTarget t;
    t.goal = InkGoal::kMaxChroma;
    t.lab[0] = lightness;
    t.lab[1] = u0;
    t.lab[2] = u1;
    t.blackAim = black.Aim(lightness, 100.0);
    t.blackWeight = kBlackWeight;
    // From the nearest neighbour's inks and the best lattice seed.
    const std::vector<const double*> nearest(starts.begin(), starts.begin() + std::min<size_t>(1, starts.size()));
    double ink[4], made[3];
    solver_.Solve(t, nearest, ink);
    solver_.Forward().Lab(ink, made);
    return std::max(0.0, made[1] * u0 + made[2] * u1);
  }

  // Whether some colour the press makes lies in the box [lo, hi].
  bool ReachesBox(const double lo[3], const double hi[3]) const {
    InkTarget t;
    t.goal = InkGoal::kInBox;
    for (int i = 0; i < 3; ++i) t.lo[i] = lo[i], t.hi[i] = hi[i], t.lab[i] = 0.5 * (lo[i] + hi[i]);
    double ink[4];
    return solver_.Solve(t, {}, ink) < 1e-6;
  }

  BlackGeneration black;

 private:
  InkSolver solver_;
  double paper_[3], black_[3], blackInk_[4];
};

// Inks as 'mft1' bytes, rounded so that their sum stays within the coverage limit.
inline void InkBytes(const double ink[4], double inkLimit, uint8_t out[4]) {
  int v[4], sum = 0;
  double up[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = int(std::lround(std::clamp(ink[i], 0.0, 1.0) * 255.0));
    up[i] = v[i] - ink[i] * 255.0;
    sum += v[i];
  }
  const int most = int(std::floor(inkLimit * 255.0 + 1e-9));
  while (sum > most) {
    int i = 0;
    for (int j = 1; j < 4; ++j)
      if (up[j] > up[i]) i = j;
    --v[i];
    up[i] -= 1.0;
    --sum;
  }
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(v[i]);
}

}  // namespace zolgen
