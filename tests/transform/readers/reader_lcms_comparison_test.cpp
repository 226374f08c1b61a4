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

// Why a tag is judged by the model instead of Little CMS; empty when it is not.
std::string ModelReason(uint32_t type, uint32_t inputSpace, uint32_t inputs, uint8_t outputSide) {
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
      LcmsTagReader outside(bytes, t.signature, t.type);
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
                                                 t.inputSide, 0, 0, 0));
      });
      EXPECT_EQ(CodeText(code), "0") << where << ": Little CMS reads it, our readers do not";
      if (code) continue;
      ++compared;

      Measured m{where, 0.0, t.outputSpace};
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
        m.reason = ModelReason(t.type, t.inputSpace, inputs, t.outputSide);
        std::unique_ptr<MftModel> model;
        if (!m.reason.empty())
          model = std::make_unique<MftModel>(
              std::vector<uint8_t>(bytes.begin() + t.offset, bytes.begin() + t.offset + t.size),
              t.inputSpace, t.outputSpace, t.outputSide);
        for (size_t p = 0; p < grid.size(); ++p) {
          const std::vector<double> a = Decode(oursOut, ours[p]);
          const std::vector<double> b =
              model ? Decode(oursOut, model->Eval(in[p]))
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
