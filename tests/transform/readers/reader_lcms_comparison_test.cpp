// The readers against an outside reader: every curve, LUT and multi-process tag of the real
// profiles of the corpus and of the profiles that Debian's icc-profiles-free and colord-data
// install, read by our readers and by Little CMS 2, compared over a grid of inputs in real
// units (device values 0..1, XYZ with 1.0 = white, CIE Lab). Where our readers differ by
// design the test says why and compares with a double-precision model of the tag instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/lcms_tag_reader.h"
#include "transform/colour_math.h"
#include "transform/readers/reader_fixture.h"
#include "transform/readers/tag_walk.h"

namespace zol {
namespace {

using namespace zoltest;

constexpr uint32_t kLab = FourCC("Lab ");
constexpr uint32_t kXYZ = FourCC("XYZ ");

enum class Encoding { Device, EngineLab, EngineXYZ, Lab16v2, Lab8v4, XYZ16, FloatLab, FloatXYZ };

Encoding EngineEncoding(uint32_t space) {
  return space == kLab ? Encoding::EngineLab : space == kXYZ ? Encoding::EngineXYZ
                                                             : Encoding::Device;
}

// The encoding in which Little CMS evaluates a tag of this type on this side.
Encoding TagEncoding(uint32_t type, uint32_t space) {
  if (space != kLab && space != kXYZ) return Encoding::Device;
  if (type == FourCC("mpet")) return space == kLab ? Encoding::FloatLab : Encoding::FloatXYZ;
  if (space == kXYZ) return Encoding::XYZ16;
  return type == FourCC("mft2") ? Encoding::Lab16v2 : Encoding::Lab8v4;
}

// Real values (device 0..1, Lab, XYZ with 1.0 = white) into an encoding and back.
std::vector<double> Encode(Encoding e, std::vector<double> v) {
  switch (e) {
    case Encoding::EngineLab:
      return {v[0] / 100.0, (v[1] + 128.0) / 256.0, (v[2] + 128.0) / 256.0};
    case Encoding::Lab16v2:
      return {v[0] * 652.80 / 65535.0, (v[1] + 128.0) * 256.0 / 65535.0,
              (v[2] + 128.0) * 256.0 / 65535.0};
    case Encoding::Lab8v4:
      return {v[0] / 100.0, (v[1] + 128.0) / 255.0, (v[2] + 128.0) / 255.0};
    case Encoding::EngineXYZ:
    case Encoding::XYZ16:
      for (double& x : v) x *= 32768.0 / 65535.0;
      return v;
    default:
      return v;
  }
}

std::vector<double> Decode(Encoding e, std::vector<double> v) {
  switch (e) {
    case Encoding::EngineLab:
      return {v[0] * 100.0, v[1] * 256.0 - 128.0, v[2] * 256.0 - 128.0};
    case Encoding::Lab16v2:
      return {v[0] * 65535.0 / 652.80, v[1] * 65535.0 / 256.0 - 128.0,
              v[2] * 65535.0 / 256.0 - 128.0};
    case Encoding::Lab8v4:
      return {v[0] * 100.0, v[1] * 255.0 - 128.0, v[2] * 255.0 - 128.0};
    case Encoding::EngineXYZ:
    case Encoding::XYZ16:
      for (double& x : v) x *= 65535.0 / 32768.0;
      return v;
    default:
      return v;
  }
}

// The engine keeps values inside its nominal range unless over-range is asked: device values
// 0..1, L* 0..100, a* and b* -128..128, XYZ 0..65535/32768.
std::vector<double> ClampToEngineRange(uint32_t space, std::vector<double> v) {
  for (size_t c = 0; c < v.size(); ++c) {
    double lo = 0.0, hi = 1.0;
    if (space == kLab) {
      lo = c == 0 ? 0.0 : -128.0;
      hi = c == 0 ? 100.0 : 128.0;
    } else if (space == kXYZ) {
      hi = 65535.0 / 32768.0;
    }
    v[c] = std::clamp(v[c], lo, hi);
  }
  return v;
}

// Inputs in real units: a grid over the space's range.
std::vector<std::vector<double>> InputGrid(uint32_t space, uint32_t channels) {
  const uint32_t levels = channels <= 3 ? 9 : channels == 4 ? 5 : 3;
  std::vector<std::vector<double>> out;
  uint64_t total = 1;
  for (uint32_t c = 0; c < channels; ++c) total *= levels;
  for (uint64_t n = 0; n < total; ++n) {
    std::vector<double> v(channels);
    uint64_t rest = n;
    for (uint32_t c = 0; c < channels; ++c) {
      const double t = double(rest % levels) / (levels - 1);
      rest /= levels;
      if (space == kLab)
        v[c] = c == 0 ? 100.0 * t : -128.0 + 255.0 * t;
      else
        v[c] = t;
    }
    out.push_back(v);
  }
  return out;
}

// The scale of one unit of difference: Lab in L*, a*, b*; XYZ and device values 0..1.
const char* Units(uint32_t space) {
  return space == kLab ? "Lab units" : space == kXYZ ? "XYZ (Y = 1)" : "device (0..1)";
}

// Tolerances, measured over the corpus and the two packages and then fixed. Against Little
// CMS: the engine resamples every table curve to 2049 (or n + 1) entries and evaluates in
// float, which moves steep curve starts by up to about 1/200 of full scale. Against the model,
// which interpolates as the engine does, only float rounding remains.
constexpr double kCurveTolerance = 0.001;
constexpr double kDeviceTolerance = 0.006;
constexpr double kLabTolerance = 0.015;
constexpr double kXYZTolerance = 0.001;
constexpr double kModelDeviceTolerance = 0.0005;
constexpr double kModelLabTolerance = 0.002;

struct Measured {
  std::string where;
  double worst = 0.0;
  uint32_t outputSpace = 0;
  std::vector<double> at;
  std::string reason;  // judged by the model, for this reason
  bool curve = false;
};

// Little CMS evaluates the stages of 'mAB ' and 'mBA ' tags without clamping between them;
// the engine does so only in the over-range form, which these tags are therefore read in.
uint8_t Unclamped(uint32_t type) { return type == FourCC("mAB ") || type == FourCC("mBA "); }

// ---- the double-precision model of an 'mft1' or 'mft2' tag ----------------------------------
//
// The tag as the engine defines it, read from its bytes here: the Lab encoding steps with the
// neutral probes of a Lab input on the PCS side, linear interpolation of the input and output
// tables, and the grid interpolated as the engine's kernels do (tetrahedra for RGB and XYZ
// grids of more than two points, simplices above four inputs, multilinear otherwise). The 8-bit
// tables are not smoothed: that stays within the model's tolerance.
class MftModel {
 public:
  MftModel(const std::vector<uint8_t>& tag, uint32_t inputSpace, uint32_t outputSpace,
           bool outputSide)
      : inputSpace_(inputSpace), outputSpace_(outputSpace) {
    wide_ = BE32(tag.data()) == FourCC("mft2");
    in_ = tag[8];
    out_ = tag[9];
    g_ = tag[10];
    for (int k = 0; k < 9; ++k) matrix_[k] = int32_t(BE32(tag.data() + 12 + 4 * k)) / 65536.0;
    size_t at = 48;
    n_ = 256;
    m_ = 256;
    if (wide_) {
      n_ = BE16(tag.data() + 48);
      m_ = BE16(tag.data() + 50);
      at = 52;
    }
    auto value = [&](size_t& pos) {
      double v = wide_ ? BE16(tag.data() + pos) / 65535.0 : tag[pos] / 255.0;
      pos += wide_ ? 2 : 1;
      return v;
    };
    inTables_.assign(in_, std::vector<double>(n_));
    for (auto& t : inTables_)
      for (double& v : t) v = value(at);
    size_t nodes = 1;
    for (uint32_t k = 0; k < in_; ++k) nodes *= g_;
    clut_.resize(nodes * out_);
    for (double& v : clut_) v = value(at);
    outTables_.assign(out_, std::vector<double>(m_));
    for (auto& t : outTables_)
      for (double& v : t) v = value(at);
    if (inputSpace_ == kLab) ChooseLabInput(outputSide);
  }

  // Engine encoding in, engine encoding out.
  std::vector<double> Eval(std::vector<double> v) const {
    for (uint32_t c = 0; c < 3 && inputSpace_ == kLab; ++c) v[c] *= labIn_[c];
    if (inputSpace_ == kXYZ) {
      std::vector<double> x(3);
      for (int r = 0; r < 3; ++r)
        x[r] = Clamp01(matrix_[3 * r] * v[0] + matrix_[3 * r + 1] * v[1] + matrix_[3 * r + 2] * v[2]);
      v = x;
    }
    v = Tables(v);
    for (uint32_t c = 0; c < 3 && inputSpace_ == kLab; ++c) v[c] = Clamp01(v[c] * landing_[c]);
    v = Grid(v);
    for (uint32_t c = 0; c < out_; ++c) v[c] = Curve(outTables_[c], v[c]);
    if (outputSpace_ == kLab) {
      const double l = wide_ ? 257.0 / 256.0 : 1.0, ab = wide_ ? 65535.0 / 65536.0 : 255.0 / 256.0;
      v[0] = Clamp01(v[0] * l);
      v[1] = Clamp01(v[1] * ab);
      v[2] = Clamp01(v[2] * ab);
    }
    return v;
  }

 private:
  static double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
  static double Curve(const std::vector<double>& t, double x) {
    if (t.size() < 2) return x;
    const double s = Clamp01(x) * double(t.size() - 1);
    const size_t i = std::min(size_t(s), t.size() - 2);
    return t[i] + (t[i + 1] - t[i]) * (s - double(i));
  }
  std::vector<double> Tables(std::vector<double> v) const {
    for (uint32_t c = 0; c < in_; ++c) v[c] = Curve(inTables_[c], v[c]);
    return v;
  }
  double Node(const std::vector<uint32_t>& index, uint32_t o) const {
    size_t at = 0;
    for (uint32_t k = 0; k < in_; ++k) at = at * g_ + index[k];
    return clut_[at * out_ + o];
  }
  std::vector<double> Grid(const std::vector<double>& v) const {
    std::vector<uint32_t> base(in_);
    std::vector<double> f(in_);
    for (uint32_t k = 0; k < in_; ++k) {
      const double s = Clamp01(v[k]) * (g_ - 1);
      base[k] = std::min<uint32_t>(uint32_t(s), g_ - 2);
      f[k] = s - base[k];
    }
    std::vector<double> out(std::max<uint32_t>(out_, 3), 0.0);
    const bool simplex = in_ > 4 || (in_ == 3 && g_ > 2 && (inputSpace_ == FourCC("RGB ") || inputSpace_ == kXYZ));
    if (simplex) {
      // Walk from the base node along the inputs in order of falling fraction.
      std::vector<uint32_t> order(in_);
      for (uint32_t k = 0; k < in_; ++k) order[k] = k;
      std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return f[a] > f[b]; });
      std::vector<uint32_t> at = base;
      for (uint32_t o = 0; o < out_; ++o) out[o] = Node(at, o);
      for (uint32_t step = 0; step < in_; ++step) {
        std::vector<uint32_t> next = at;
        ++next[order[step]];
        for (uint32_t o = 0; o < out_; ++o) out[o] += f[order[step]] * (Node(next, o) - Node(at, o));
        at = next;
      }
    } else {
      for (uint32_t corner = 0; corner < (1u << in_); ++corner) {
        double w = 1.0;
        std::vector<uint32_t> at = base;
        for (uint32_t k = 0; k < in_; ++k) {
          const bool up = corner >> (in_ - 1 - k) & 1;
          w *= up ? f[k] : 1.0 - f[k];
          at[k] += up;
        }
        for (uint32_t o = 0; o < out_; ++o) out[o] += w * Node(at, o);
      }
    }
    return out;
  }
  void ChooseLabInput(bool outputSide) {
    if (!outputSide) {
      labIn_[0] = wide_ ? 256.0 / 257.0 : 1.0;
      labIn_[1] = labIn_[2] = wide_ ? 65536.0 / 65535.0 : 256.0 / 255.0;
      return;
    }
    const bool neutral = g_ >= 3;
    if (wide_ && neutral && Tables({65280.0 / 65535.0, 0.5, 0.5})[0] * 65535.0 < 0xFF80 - 0.5)
      labIn_[0] = 1.0;
    else if (wide_)
      labIn_[0] = 256.0 / 257.0;
    double ab = wide_ ? 65536.0 / 65535.0 : 256.0 / 255.0;
    if (neutral) {
      const double candidates[3] = {0.5, 0.5000076, 0.5019608};
      const double factors[3] = {1.0, 65536.0 / 65535.0, 256.0 / 255.0};
      int best = -1;
      double bestDistance = 0.25;
      for (int k = 0; k < 3; ++k) {
        const double v = Tables({1.0, candidates[k], candidates[k]})[1] * (g_ - 1);
        const double d = std::fabs(v - std::round(v));
        if (d < bestDistance) {
          bestDistance = d;
          best = k;
        }
      }
      if (best >= 0) ab = factors[best];
    }
    labIn_[1] = labIn_[2] = ab;
    if (!neutral) return;
    const std::vector<double> probe = Tables({labIn_[0], 0.5 * ab, 0.5 * ab});
    for (int j = 1; j <= 2; ++j) {
      const double v = probe[j] * (g_ - 1);
      if (!(v > 0.5 && v < g_ - 1.5)) continue;
      const double r = std::round(v) / v;
      if (r >= 0.99 && r <= 1.01) landing_[j] = r;
    }
  }

  uint32_t inputSpace_, outputSpace_;
  bool wide_;
  uint32_t in_, out_, g_, n_, m_;
  double matrix_[9];
  std::vector<std::vector<double>> inTables_, outTables_;
  std::vector<double> clut_;
  double labIn_[3] = {1.0, 1.0, 1.0};
  double landing_[3] = {1.0, 1.0, 1.0};
};

// ---- the double-precision model of an 'mAB ' or 'mBA ' tag ----------------------------------
//
// Curves from their formulas or entries, the matrix, and the grid interpolated multilinearly as
// the engine's kernel does for grids of two points; values are not clamped between the stages
// (the over-range form the comparison reads these tags in), the grid's inputs are.
class ABModel {
 public:
  ABModel(const std::vector<uint8_t>& tag, uint32_t inputSpace, uint32_t outputSpace)
      : t_(tag), inputSpace_(inputSpace), outputSpace_(outputSpace) {
    ab_ = BE32(tag.data()) == FourCC("mAB ");
    in_ = tag[8];
    out_ = tag[9];
    for (int k = 0; k < 5; ++k) offsets_[k] = BE32(tag.data() + 12 + 4 * k);
  }

  std::vector<double> Eval(std::vector<double> v) const {
    const uint32_t b = offsets_[0], matrix = offsets_[1], m = offsets_[2], clut = offsets_[3],
                   a = offsets_[4];
    if (inputSpace_ == kLab) v[1] *= 256.0 / 255.0, v[2] *= 256.0 / 255.0;
    if (ab_) {
      v = Curves(a, v, in_);
      if (clut) v = Grid(clut, v);
      v = Curves(m, v, out_);
      if (matrix) v = Matrix(matrix, v);
      v = Curves(b, v, out_);
    } else {
      v = Curves(b, v, in_);
      if (matrix) v = Matrix(matrix, v);
      v = Curves(m, v, in_);
      if (clut) v = Grid(clut, v);
      v = Curves(a, v, out_);
    }
    if (outputSpace_ == kLab) v[1] *= 255.0 / 256.0, v[2] *= 255.0 / 256.0;
    return v;
  }

 private:
  double S15(size_t at) const { return int32_t(BE32(t_.data() + at)) / 65536.0; }
  // One curve at at; answers its value and moves at to the next curve.
  double Curve(size_t& at, double x) const {
    const uint32_t type = BE32(t_.data() + at);
    double y = x;
    size_t size = 12;
    if (type == FourCC("curv")) {
      const uint32_t n = BE32(t_.data() + at + 8);
      size = 12 + 2 * n;
      auto e = [&](uint32_t i) { return BE16(t_.data() + at + 12 + 2 * i) / 65535.0; };
      if (n == 1) {
        y = std::pow(std::max(x, 0.0), BE16(t_.data() + at + 12) / 256.0);
      } else if (n > 1) {
        const double s = std::clamp(x, 0.0, 1.0) * (n - 1);
        const uint32_t i = std::min<uint32_t>(uint32_t(s), n - 2);
        y = e(i) + (e(i + 1) - e(i)) * (s - i);
      }
    } else {
      const uint32_t f = BE16(t_.data() + at + 8);
      const uint32_t counts[5] = {1, 3, 4, 5, 7};
      double p[7] = {};
      for (uint32_t k = 0; k < counts[f]; ++k) p[k] = S15(at + 12 + 4 * k);
      size = 12 + 4 * counts[f];
      const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], ff = p[6];
      auto power = [&](double base, double add) { return base < 0 ? add : std::pow(base, g) + add; };
      switch (f) {
        case 0: y = std::pow(std::max(x, 0.0), g); break;
        case 1: y = x >= -b / a ? power(a * x + b, 0.0) : 0.0; break;
        case 2: y = x >= -b / a ? power(a * x + b, c) : c; break;
        case 3: y = x >= d ? power(a * x + b, 0.0) : c * x; break;
        default: y = x >= d ? power(a * x + b, e) : c * x + ff; break;
      }
    }
    at += (size + 3) & ~size_t(3);
    return y;
  }
  std::vector<double> Curves(uint32_t at, std::vector<double> v, uint32_t n) const {
    if (!at) return v;
    size_t pos = at;
    for (uint32_t c = 0; c < n; ++c) v[c] = Curve(pos, v[c]);
    return v;
  }
  std::vector<double> Matrix(uint32_t at, const std::vector<double>& v) const {
    std::vector<double> o = v;
    for (int r = 0; r < 3; ++r)
      o[r] = S15(at + 12 * r) * v[0] + S15(at + 12 * r + 4) * v[1] + S15(at + 12 * r + 8) * v[2] +
             S15(at + 36 + 4 * r);
    return o;
  }
  std::vector<double> Grid(uint32_t at, const std::vector<double>& v) const {
    const uint32_t bytes = t_[at + 16];
    std::vector<uint32_t> g(in_), base(in_);
    std::vector<double> f(in_);
    for (uint32_t k = 0; k < in_; ++k) {
      g[k] = t_[at + k];
      const double s = std::clamp(v[k], 0.0, 1.0) * (g[k] - 1);
      base[k] = std::min<uint32_t>(uint32_t(s), g[k] - 2);
      f[k] = s - base[k];
    }
    std::vector<double> out(std::max<uint32_t>(out_, 3), 0.0);
    for (uint32_t corner = 0; corner < (1u << in_); ++corner) {
      double w = 1.0;
      size_t node = 0;
      for (uint32_t k = 0; k < in_; ++k) {
        const bool up = corner >> (in_ - 1 - k) & 1;
        w *= up ? f[k] : 1.0 - f[k];
        node = node * g[k] + base[k] + up;
      }
      for (uint32_t o = 0; o < out_; ++o) {
        const size_t p = at + 20 + (node * out_ + o) * bytes;
        out[o] += w * (bytes == 1 ? t_[p] / 255.0 : BE16(t_.data() + p) / 65535.0);
      }
    }
    return out;
  }

  std::vector<uint8_t> t_;
  uint32_t inputSpace_, outputSpace_;
  bool ab_;
  uint32_t in_, out_;
  uint32_t offsets_[5];
};

// Whether the engine's kernel interpolates this tag's grid multilinearly where Little CMS
// uses tetrahedra: three inputs with a grid of two points somewhere.
bool TwoPointGrid(const std::vector<uint8_t>& tag) {
  const uint32_t clut = BE32(tag.data() + 24);
  if (!clut || tag[8] != 3) return false;
  return tag[clut] == 2 || tag[clut + 1] == 2 || tag[clut + 2] == 2;
}

// Why a tag is judged by the model instead of Little CMS; empty when it is not.
std::string ModelReason(uint32_t type, uint32_t inputSpace, uint32_t inputs, uint8_t outputSide,
                        const std::vector<uint8_t>& tag) {
  if (type == FourCC("mAB ") || type == FourCC("mBA "))
    return TwoPointGrid(tag) ? "grid of two points interpolated trilinearly (Little CMS uses tetrahedra)" : "";
  if (type != FourCC("mft1") && type != FourCC("mft2")) return "";
  if (type == FourCC("mft1")) return "8-bit tables smoothed";
  if (inputSpace == kLab && outputSide) return "Lab neutral probes and landing scales";
  if (inputs != 3 || (inputSpace != FourCC("RGB ") && inputSpace != kXYZ))
    return "grid interpolated multilinearly (Little CMS uses tetrahedra)";
  return "";
}


class ReaderLcmsComparison : public ContextTest {};

TEST_F(ReaderLcmsComparison, EveryCurveAndTransformTagAgreesWithLittleCMS) {
  if (!LcmsTagReader::Available()) GTEST_SKIP() << "built without Little CMS";
  std::vector<std::string> files = CorpusFiles("realworld");
  const size_t corpusCount = files.size();
  for (const std::string& f : PackageProfiles({"icc-profiles-free", "colord-data"}))
    files.push_back(f);
  if (files.empty()) GTEST_SKIP() << "no corpus and neither package installed";
  std::printf("comparing the tags of %zu corpus and %zu package profiles\n", corpusCount,
              files.size() - corpusCount);

  std::vector<Measured> measured;
  size_t compared = 0;
  for (const std::string& file : files) {
    const std::vector<uint8_t> bytes = ReadFileBytes(file);
    ZOLProfileRef profile;
    const uint32_t loadCode = CodeOf([&] {
      profile.Reset(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
    });
    if (loadCode) {
      std::printf("  %s: not loaded (%s)\n", file.c_str(), CodeText(loadCode).c_str());
      continue;
    }
    const auto& h = profile->Header();
    for (const TagUse& t : CurveAndTransformTags(profile.get())) {
      const std::string where =
          std::filesystem::path(file).filename().string() + " " + TagName(t.signature) + " (" +
          TagName(t.type) + ")";
      // Little CMS reads multi-process elements only under the 'D2Bx' and 'B2Dx' signatures:
      // an 'mpet' held as 'A2Bx' or 'B2Ax' is handed to it renamed.
      uint32_t outsideSignature = t.signature;
      std::vector<uint8_t> outsideBytes;
      if (t.type == FourCC("mpet") && (t.signature >> 8) != (FourCC("D2B0") >> 8) &&
          (t.signature >> 8) != (FourCC("B2D0") >> 8)) {
        outsideSignature = IsSig(t.signature, "A2B0", '0', '9') ? FourCC("D2B0") : FourCC("B2D0");
        outsideBytes = bytes;
        const uint32_t count = BE32(outsideBytes.data() + 128);
        for (uint32_t i = 0; i < count; ++i) {
          uint8_t* entry = outsideBytes.data() + 132 + 12 * i;
          if (BE32(entry) == outsideSignature) PutBE32(entry, FourCC("zzzz"));
          if (BE32(entry) == t.signature) PutBE32(entry, outsideSignature);
        }
      }
      LcmsTagReader outside(outsideBytes.empty() ? bytes : outsideBytes, outsideSignature,
                            t.type);
      if (!outside.IsCurve() && !outside.IsPipeline()) {
        std::printf("  %s: Little CMS does not read it\n", where.c_str());
        continue;
      }
      ICCStepChain chain;
      const uint32_t code = CodeOf([&] {
        uint32_t size = t.size;
        if (t.role == TagRole::Curve)
          chain.ResetOwnedObject(ReadTRCCurveStep(profile.get(), t.offset, size, 0, 0));
        else if (t.type == FourCC("mpet"))
          chain.ResetOwnedObject(ReadMpetTagSteps(profile.get(), t.offset, t.size,
                                                  t.inputSpace, t.outputSpace, 0, t.outputSide,
                                                  t.inputSide));
        else
          chain.ResetOwnedObject(ReadLutTagSteps(profile.get(), t.offset, t.size, t.inputSpace,
                                                 t.outputSpace, h.illuminant, t.outputSide,
                                                 t.inputSide, 0, Unclamped(t.type), 0));
      });
      EXPECT_EQ(CodeText(code), "0") << where << ": Little CMS reads it, our readers do not";
      if (code) continue;
      ++compared;

      Measured m;
      m.where = where;
      m.outputSpace = t.outputSpace;
      m.curve = t.role == TagRole::Curve;
      if (m.curve) {
        std::vector<PixelF> in;
        for (int i = 0; i <= 256; ++i) in.push_back({i / 256.0});
        const std::vector<PixelF> ours = RunChain(chain.Get(), in, 1);
        for (size_t i = 0; i < in.size(); ++i)
          m.worst = std::max(m.worst, std::fabs(ours[i][0] - outside.EvalCurve(in[i][0])));
      } else {
        const uint32_t inputs = RequireColorSpaceChannels(t.inputSpace);
        const uint32_t outputs = RequireColorSpaceChannels(t.outputSpace);
        const bool mpet = t.type == FourCC("mpet");
        // Our multi-process chains take the engine's PCS only on a side flagged as the PCS.
        const Encoding oursIn = mpet && !t.outputSide ? TagEncoding(t.type, t.inputSpace)
                                                      : EngineEncoding(t.inputSpace);
        const Encoding oursOut = mpet && !t.inputSide ? TagEncoding(t.type, t.outputSpace)
                                                      : EngineEncoding(t.outputSpace);
        const Encoding tagIn = TagEncoding(t.type, t.inputSpace);
        const Encoding tagOut = TagEncoding(t.type, t.outputSpace);
        const auto grid = InputGrid(t.inputSpace, inputs);
        std::vector<PixelF> in;
        for (const auto& v : grid) in.push_back(Encode(oursIn, v));
        const std::vector<PixelF> ours = RunChain(chain.Get(), in, outputs);
        const std::vector<uint8_t> tagBytes(bytes.begin() + t.offset,
                                            bytes.begin() + t.offset + t.size);
        m.reason = ModelReason(t.type, t.inputSpace, inputs, t.outputSide, tagBytes);
        std::function<std::vector<double>(const std::vector<double>&)> model;
        if (!m.reason.empty() && Unclamped(t.type)) {
          auto ab = std::make_shared<ABModel>(tagBytes, t.inputSpace, t.outputSpace);
          model = [ab](const std::vector<double>& v) { return ab->Eval(v); };
        } else if (!m.reason.empty()) {
          auto mft = std::make_shared<MftModel>(tagBytes, t.inputSpace, t.outputSpace, t.outputSide);
          model = [mft](const std::vector<double>& v) { return mft->Eval(v); };
        }
        for (size_t p = 0; p < grid.size(); ++p) {
          const std::vector<double> a = ClampToEngineRange(t.outputSpace, Decode(oursOut, ours[p]));
          const std::vector<double> b =
              model ? ClampToEngineRange(t.outputSpace, Decode(oursOut, model(in[p])))
                    : ClampToEngineRange(t.outputSpace,
                                         Decode(tagOut, outside.EvalPipeline(Encode(tagIn, grid[p]))));
          for (uint32_t c = 0; c < outputs; ++c)
            if (std::fabs(a[c] - b[c]) > m.worst) {
              m.worst = std::fabs(a[c] - b[c]);
              m.at = grid[p];
              m.at.push_back(a[c]);
              m.at.push_back(b[c]);
            }
        }
      }
      measured.push_back(m);
    }
  }
  for (const Measured& m : measured) {
    if (!m.reason.empty())
      std::printf("  judged by the model instead of Little CMS: %s: %s\n", m.where.c_str(),
                  m.reason.c_str());
    std::printf("  %-60s %.6f %s", m.where.c_str(), m.worst, Units(m.outputSpace));
    for (double v : m.at) std::printf(" %.4f", v);
    std::printf("\n");
    const bool byModel = !m.reason.empty();
    double tolerance = m.curve ? kCurveTolerance
                       : m.outputSpace == kLab ? (byModel ? kModelLabTolerance : kLabTolerance)
                       : m.outputSpace == kXYZ ? kXYZTolerance
                       : (byModel ? kModelDeviceTolerance : kDeviceTolerance);
    EXPECT_LE(m.worst, tolerance) << m.where << (byModel ? " against the model" : "");
  }
  EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace zol
