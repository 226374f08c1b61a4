// Every step kind, every operation code a step writes and every curve type, run through the
// kernel table on a float block and compared with a double-precision model of what the step
// means. The models are written from the meaning of each step (its matrix, its curve formula,
// its sampled nodes, its grid), not from the kernels, so a record the kernels read differently
// from what the step intended fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kernels/float_sample_block.h"
#include "kernels/kernel_table.h"
#include "support/context_fixture.h"
#include "transform/colour_math.h"
#include "transform/steps/matrix_steps.h"
#include "transform/steps/md_table.h"
#include "transform/steps/mpe_curve.h"
#include "transform/steps/table_1d.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

using Pixel = std::array<double, 4>;
using Model = std::function<Pixel(const Pixel&)>;

// std::max returns its first argument when the comparison fails, so a NaN comes out as 0.
double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

// A sampled curve: linear between the nodes f(i/N); below 0 the first segment continues,
// above the last node the curve stays at its end value.
struct Sampled {
  // Holds n + 1 entries for the positions 0/n to n/n. They are rounded to float and widened again,
  // so that the model interpolates between single-precision nodes and not between exact function
  // values. The divisor is last, so it must not be 0.
  std::vector<double> node;
  uint32_t n;
  Sampled(uint32_t last, const std::function<double(double)>& f) : node(last + 1), n(last) {
    for (uint32_t i = 0; i <= last; ++i) node[i] = double(float(f(double(i) / last)));
  }
  double operator()(double x) const {
    const double s = x * n;
    // Returning here keeps i at n - 1 or below, so node[i + 1] exists. Below s = 1 the index is
    // fixed at 0, which also avoids converting a negative double to unsigned. With n = 2048 and x
    // = -0.25, s is -512 and the result is node[0] - 512 * (node[1] - node[0]).
    if (s >= n) return node[n];
    const uint32_t i = s >= 1.0 ? uint32_t(s) : 0;
    return node[i] + (node[i + 1] - node[i]) * (s - i);
  }
};

// Writes LastIndex() + 1 entries, so f is evaluated at both ends, 0 and 1. A case must pass the
// same f and last index to Sampled, or the model and the step describe different curves.
template <class T>
void FillCurve(T* step, const std::function<double(double)>& f) {
  const uint32_t n = step->LastIndex();
  for (uint32_t i = 0; i <= n; ++i) step->SetValue(i, f(double(i) / n));
}

// One channel through a curve, the others untouched.
Model OnChannel(uint32_t c, std::function<double(double)> curve) {
  // The channel and the curve are captured by value because the model runs after the function that
  // built it has returned.
  return [c, curve](const Pixel& in) {
    Pixel out = in;
    out[c] = curve(in[c]);
    return out;
  };
}

// Column 3 of each row is the constant term. The fourth channel is copied from the input, so a
// matrix step is expected to leave it alone.
Pixel Affine(const double m[3][4], const Pixel& in, bool offsets) {
  Pixel out = in;
  for (int r = 0; r < 3; ++r)
    out[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2] + (offsets ? m[r][3] : 0.0);
  return out;
}

// ---- grids ----------------------------------------------------------------------------------

struct Grid {
  uint32_t inputs, outputs;
  std::vector<uint32_t> points;
  // Fill() writes these together with the step's own entries, so both hold the same nodes in the
  // same order.
  std::vector<double> value;  // node values as the kernel sees them (u16 / 65535, or floats)
  std::vector<uint32_t> stride;

  // Strides count values, not nodes, and the last input varies fastest. For points {3, 4, 5} and 3
  // outputs the loop gives strides 60, 15 and 3 and ends with s = 180, the total number of values.
  Grid(std::vector<uint32_t> p, uint32_t outs)
      : inputs(uint32_t(p.size())), outputs(outs), points(std::move(p)), stride(inputs) {
    uint32_t s = outputs;
    for (uint32_t k = inputs; k-- > 0;) {
      stride[k] = s;
      s *= points[k];
    }
    value.resize(s);
  }
  // A smooth, clearly non-linear function of the node position, in 0..1 per output.
  double Function(const std::vector<double>& x, uint32_t o) const {
    // Each term also depends on the next input, so the function does not split into one curve per
    // input, and the weights and the start value differ, so swapped inputs or outputs change the
    // result. For three inputs at 1 and output 0 the sum is 0.15 + 0.84 = 0.99, divided by 2.2 to
    // give 0.45.
    double v = 0.15 + 0.1 * o;
    for (uint32_t k = 0; k < inputs; ++k) v += (0.35 + 0.05 * k) * x[k] * x[k] * (1.0 - 0.3 * x[(k + 1) % inputs]);
    return Clamp01(v / (1.0 + 0.4 * inputs));
  }
  // Needs a step whose data is already allocated with this grid's layout, because it writes
  // value.size() entries through Data() in the type that FloatEntries() reports.
  void Fill(ICCStepMDTable* step) {
    const bool floats = step->FloatEntries();
    const uint32_t nodes = uint32_t(value.size() / outputs);
    for (uint32_t node = 0; node < nodes; ++node) {
      std::vector<double> x(inputs);
      uint32_t rest = node;
      // Splits the node number into one index per input, last input first, which matches the
      // strides. For points {3, 4, 5}, node 27 gives index 2 of 5, then 1 of 4, then 1 of 3, so x
      // is (0.5, 1/3, 0.5). The division by points - 1 needs at least two points per input.
      for (uint32_t k = inputs; k-- > 0;) {
        x[k] = double(rest % points[k]) / (points[k] - 1);
        rest /= points[k];
      }
      for (uint32_t o = 0; o < outputs; ++o) {
        const double v = Function(x, o);
        const size_t at = size_t(node) * outputs + o;
        if (floats) {
          static_cast<float*>(step->Data())[at] = float(v);
          value[at] = double(float(v));
        } else {
          // The model keeps the quantized value, not v. Rounding to 16 bits can move a node by up
          // to half a step, about 7.6e-6, which is more than the 4e-6 tolerance of the grid cases.
          const uint16_t q = uint16_t(std::lround(v * 65535.0));
          static_cast<uint16_t*>(step->Data())[at] = q;
          value[at] = q / 65535.0;
        }
      }
    }
  }
  // Cell and fraction per input; outside 0..1 the first or last cell is extended.
  void Locate(const Pixel& in, std::vector<uint32_t>& cell, std::vector<double>& f) const {
    for (uint32_t k = 0; k < inputs; ++k) {
      const double u = in[k] * (points[k] - 1);
      // The cell stops at points - 2 so that its upper neighbour exists, and the fraction may
      // leave 0..1. With 4 points, an input of 1.3 gives u = 3.9, cell 2 and fraction 1.9; an
      // input of -0.3 gives u = -0.9, cell 0 and fraction -0.9.
      uint32_t i = u >= 1.0 ? std::min(uint32_t(u), points[k] - 2) : 0;
      cell[k] = i;
      f[k] = u - i;
    }
  }
  // Bit k of corner chooses the upper node along input k, so corner 0 is the cell's lowest node
  // and (1 << inputs) - 1 its highest.
  double At(const std::vector<uint32_t>& cell, uint32_t corner, uint32_t o) const {
    size_t at = o;
    for (uint32_t k = 0; k < inputs; ++k) at += size_t(cell[k] + ((corner >> k) & 1)) * stride[k];
    return value[at];
  }
  Pixel Multilinear(const Pixel& in) const {
    std::vector<uint32_t> cell(inputs);
    std::vector<double> f(inputs);
    Locate(in, cell, f);
    Pixel out = in;
    for (uint32_t o = 0; o < outputs; ++o) {
      double v = 0.0;
      // Sums over all 2^inputs corners. Each weight is a product of f or 1 - f per input, so the
      // weights add up to 1 even where a fraction lies outside 0..1, and the same sum
      // extrapolates. Channels from outputs upward keep their input value.
      for (uint32_t corner = 0; corner < (1u << inputs); ++corner) {
        double w = 1.0;
        for (uint32_t k = 0; k < inputs; ++k) w *= ((corner >> k) & 1) ? f[k] : 1.0 - f[k];
        v += w * At(cell, corner, o);
      }
      out[o] = v;
    }
    return out;
  }
  // Interpolation on the simplex of the cell that holds the point: the inputs are visited by
  // falling fraction, each step moving one corner further.
  Pixel Simplex(const Pixel& in) const {
    std::vector<uint32_t> cell(inputs);
    std::vector<double> f(inputs);
    Locate(in, cell, f);
    std::vector<uint32_t> order(inputs);
    for (uint32_t k = 0; k < inputs; ++k) order[k] = k;
    // Equal fractions may be visited in either order: the two differences then share one factor
    // and the corner between them cancels out.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return f[a] > f[b]; });
    Pixel out = in;
    for (uint32_t o = 0; o < outputs; ++o) {
      uint32_t corner = 0;
      double v = At(cell, 0, o);
      // Walks from the lowest corner to the highest, adding one difference per input. With
      // fractions 0.2 and 0.7, input 1 comes first: v = V0 + 0.7 * (V2 - V0) + 0.2 * (V3 - V2),
      // which weights corners 0, 2 and 3 by 0.3, 0.5 and 0.2. With a single input this is plain
      // linear interpolation.
      for (uint32_t k : order) {
        const double before = At(cell, corner, o);
        corner |= 1u << k;
        v += (At(cell, corner, o) - before) * f[k];
      }
      out[o] = v;
    }
    return out;
  }
};

// The clamped pixel is also what the grid models start their output from, so a channel that is an
// input but not an output is expected back clamped, not as it was.
Pixel ClampInputs(Pixel in, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) in[k] = Clamp01(in[k]);
  return in;
}

// ---- the cases ------------------------------------------------------------------------------

struct Case {
  // Shown through SCOPED_TRACE, so a failed comparison tells which case it belongs to.
  std::string name;
  // The code the step must have chosen by itself from its settings; the test checks it before
  // running the kernel.
  ZOLPixelOpCode code;
  // Absolute for expected values up to 1 in size and relative above that. 0 demands an exact
  // result.
  double tolerance;
  // Makes the step and the model of its meaning.
  std::function<ICCEngineStep*(ZOLGlobals*, Model&)> make;
  // A three-channel operation: the vector kernels store whole pixels and may write the fourth
  // word, which no step reads.
  bool threeChannel = false;
  // The vector forms of the fixed Lab steps also clamp the channel that the plain forms leave
  // open.
  int vectorClampedChannel = -1;
};

ICCEngineStep* MatrixCase(ZOLGlobals* ctx, Model& model, const double (&m)[3][4], uint8_t overRange,
                          std::function<Pixel(Pixel)> clamp) {
  auto* step = NewStep<ICCStep3by4Matrix>(ctx, overRange);
  step->SetMatrix(m);
  // The model keeps its own copy of the coefficients, since the caller's array is a local that is
  // gone when the model runs.
  double copy[3][4];
  std::memcpy(copy, m, sizeof copy);
  model = [copy, clamp](const Pixel& in) { return clamp(Affine(copy, in, true)); };
  return step;
}

Pixel ClampFirst3(Pixel p) {
  for (int k = 0; k < 3; ++k) p[k] = Clamp01(p[k]);
  return p;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto matrix = [&](std::string name, ZOLPixelOpCode code, double tol, std::array<double, 12> v,
                    uint8_t overRange, std::function<Pixel(Pixel)> clamp) {
    cases.push_back({name, code, tol, [v, overRange, clamp](ZOLGlobals* ctx, Model& model) {
                       double m[3][4];
                       // The twelve values are listed row by row, so v[7] becomes m[1][3], the
                       // offset of the second row.
                       for (int i = 0; i < 12; ++i) m[i / 4][i % 4] = v[i];
                       return MatrixCase(ctx, model, m, overRange, clamp);
                     }, true});
  };
  // These cases use the same step class and differ in coefficients and the over-range flag. The
  // pattern of zeros therefore has to lead the step to the expected code: dropping the offsets,
  // for example, turns MatrixOffsetClamp into MatrixClamp.
  matrix("general matrix with offsets", opcode::MatrixOffsetClamp, 2e-6,
         {0.4, 0.3, 0.2, 0.05, -0.1, 0.9, 0.15, 0.02, 0.05, -0.2, 1.1, -0.03}, 0, ClampFirst3);
  matrix("general matrix", opcode::MatrixClamp, 2e-6,
         {0.4, 0.3, 0.2, 0, -0.1, 0.9, 0.15, 0, 0.05, -0.2, 1.1, 0}, 0, ClampFirst3);
  matrix("diagonal", opcode::ScaleClamp, 2e-6, {0.9, 0, 0, 0, 0, 1.2, 0, 0, 0, 0, 0.7, 0}, 0,
         ClampFirst3);
  matrix("first column", opcode::GrayTo3, 2e-6, {0.9642, 0, 0, 0, 1.0, 0, 0, 0, 0.8249, 0, 0, 0},
         0, ClampFirst3);
  // Rows 1 and 2 are all zero, so channels 1 and 2 are expected to become 0 and not to keep their
  // inputs.
  matrix("first row", opcode::WeightedGray, 2e-6,
         {0.2126, 0.7152, 0.0722, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, ClampFirst3);
  matrix("over-range", opcode::MatrixOffset, 2e-6,
         {0.4, 0.3, 0.2, 0.05, -0.1, 0.9, 0.15, 0.02, 0.05, -0.2, 1.1, -0.03}, 1,
         [](Pixel p) { return p; });
  // The first two terms reach about 260 for inputs of 1.3 and nearly cancel. Floats of that size
  // are about 3e-5 apart, so the usual 2e-6 could not be met and the tolerance is wider.
  matrix("coefficient of 200", opcode::MatrixOffsetClamp, 1e-4,
         {200, -199.8, 0.5, 0.01, 0.1, 0.2, 0.3, 0, 0, 0, 1, 0}, 0, ClampFirst3);
  // The last member, 0, names the channel left open below. With the optimized table the test
  // clamps it in the expected pixel too, so a single model serves both tables.
  cases.push_back({"Lab from f", opcode::LabFromF, 3e-6, [](ZOLGlobals* ctx, Model& model) {
                     ICC3by4Matrix m;
                     m.SetLabFromF();
                     return MatrixCase(ctx, model, m.m, 0, [](Pixel p) {
                       p[0] = std::min(p[0], 1.0);  // lightness is not clamped below
                       p[1] = Clamp01(p[1]);
                       p[2] = Clamp01(p[2]);
                       return p;
                     });
                   }, true, 0});
  cases.push_back({"f from Lab", opcode::FFromLab, 3e-6, [](ZOLGlobals* ctx, Model& model) {
                     ICC3by4Matrix m;
                     m.SetFFromLab();
                     return MatrixCase(ctx, model, m.m, 0, [](Pixel p) {
                       p[0] = Clamp01(p[0]);  // the middle channel is not clamped
                       p[2] = Clamp01(p[2]);
                       return p;
                     });
                   }, true, 1});

  cases.push_back({"copy channel 0 to 4", opcode::ReplicateChannel0, 0, [](ZOLGlobals* ctx, Model& model) {
                     auto* step = NewStep<ICCStep1toNCopy>(ctx);
                     step->SetCount(4);
                     model = [](const Pixel& in) { return Pixel{in[0], in[0], in[0], in[0]}; };
                     return step;
                   }});
  // The count includes channel 0 itself: a count of 2 overwrites only channel 1, and channels 2
  // and 3 must survive.
  cases.push_back({"copy channel 0 to 2", opcode::ReplicateChannel0, 0, [](ZOLGlobals* ctx, Model& model) {
                     auto* step = NewStep<ICCStep1toNCopy>(ctx);
                     step->SetCount(2);
                     model = [](const Pixel& in) { return Pixel{in[0], in[0], in[2], in[3]}; };
                     return step;
                   }});

  // Small curves, each on another channel than 0.
  cases.push_back({"sampled curve", opcode::Curve2049, 2e-6, [](ZOLGlobals* ctx, Model& model) {
                     auto* step = NewStep<ICCStepSmall1DTable>(ctx, 1u, curvetype::Sampled);
                     auto f = [](double x) { return 0.05 + 0.9 * std::pow(x, 0.8); };
                     FillCurve(step, f);
                     Sampled s(2048, f);
                     // The clamp matters for negative inputs. At x = -0.25 the first segment,
                     // continued 512 nodes back, falls from 0.05 to about -0.98, so the expected
                     // result is 0. Above 1 the end value 0.95 holds.
                     model = OnChannel(1, [s](double x) { return Clamp01(s(x)); });
                     return step;
                   }});
  for (double g : {2.2, 0.45, 3.0}) {
    cases.push_back({"gamma " + std::to_string(g), opcode::GammaCurve, 3e-6, [g](ZOLGlobals* ctx, Model& model) {
                       auto* step = NewStep<ICCStepSmall1DTable>(ctx, 2u, curvetype::Gamma);
                       auto f = [g](double x) { return std::pow(x, g); };
                       FillCurve(step, f);
                       step->Parameters()[0] = float(g);
                       Sampled s(2048, f);
                       // Ordinary gammas are read from the samples on 0..1, the others computed.
                       const bool sampled = g >= 0.4 && g <= 2.5;
                       // Negative inputs mirror through the origin, so only the size of x is
                       // looked up. With gamma 2.2, x = 0.5 and -0.5 use the samples while 1.25
                       // uses the power. Gamma 3.0 is outside the sampled range and uses the power
                       // everywhere.
                       model = OnChannel(2, [s, g, sampled](double x) {
                         const double ax = std::fabs(x);
                         const double v = sampled && ax <= 1.0 ? s(ax) : std::pow(ax, g);
                         return x < 0 ? -v : v;
                       });
                       return step;
                     }});
  }
  cases.push_back({"signed square root", opcode::SignedSqrt, 2e-6, [](ZOLGlobals* ctx, Model& model) {
                     auto* step = NewStep<ICCStepSmall1DTable>(ctx, 3u, curvetype::SignedSqrt);
                     FillCurve(step, [](double x) { return std::sqrt(x); });
                     // The exponent goes into parameter 0, the same slot as in the gamma cases.
                     step->Parameters()[0] = 0.5f;
                     model = OnChannel(3, [](double x) {
                       const double v = std::sqrt(std::fabs(x));
                       return x < 0 ? -v : v;
                     });
                     return step;
                   }});
  cases.push_back({"parametric", opcode::ParametricCurve, 3e-6, [](ZOLGlobals* ctx, Model& model) {
                     auto* step = NewStep<ICCStepSmall1DTable>(ctx, 1u, curvetype::Parametric);
                     const double g = 2.4, a = 0.9, b = -0.05, c = 0.03;
                     // Where a * x + b is negative the power is replaced by 0, so this curve stays
                     // at c = 0.03 up to about x = 0.056.
                     auto y = [=](double x) {
                       const double base = a * x + b;
                       return base < 0 ? c : std::pow(base, g) + c;
                     };
                     const float p[8] = {float(g), float(a), float(b), float(c), 0, 0, 0, float(2 * y(0))};
                     std::copy(p, p + 8, step->Parameters());
                     FillCurve(step, y);
                     // Negative inputs are reflected through the point (0, y(0)), which keeps the
                     // curve continuous at 0. The step gets 2 * y(0) = 0.06 as its eighth
                     // parameter for this. At x = -0.25, y(0.25) is about 0.0453 and the result
                     // about 0.0147.
                     model = OnChannel(1, [=](double x) { return x < 0 ? 2 * y(0) - y(-x) : y(x); });
                     return step;
                   }});
  cases.push_back({"parametric with linear part", opcode::ParametricCurveLinear, 3e-6,
                   [](ZOLGlobals* ctx, Model& model) {
                     auto* step = NewStep<ICCStepSmall1DTable>(ctx, 0u, curvetype::ParametricLinear);
                     const double g = 2.4, a = 1 / 1.055, b = 0.055 / 1.055, c = 1 / 12.92, d = 0.04045,
                                  e = 0.01, f = 0.02;
                     // The linear part applies strictly below d, and x = d already takes the
                     // power. Here y(0) is f = 0.02, so the eighth parameter is 0.04.
                     auto y = [=](double x) {
                       if (x < d) return c * x + f;
                       const double base = a * x + b;
                       return base < 0 ? e : std::pow(base, g) + e;
                     };
                     const float p[8] = {float(g), float(a), float(b), float(c),
                                         float(d), float(e), float(f), float(2 * y(0))};
                     std::copy(p, p + 8, step->Parameters());
                     FillCurve(step, y);
                     model = OnChannel(0, [=](double x) { return x < 0 ? 2 * y(0) - y(-x) : y(x); });
                     return step;
                   }});
  // Sampled up to entry 1800, where the entries go flat; the continuation joins the last
  // sampled value.
  auto powerCase = [](Model& model, ICCStep1DTable* step, uint32_t channel) {
    const uint32_t n = step->LastIndex();
    // Scales the end of the samples to the table size: entry 1800 for a last index of 2048, 3600
    // for 4096.
    const uint32_t end = n * 1800 / 2048;
    const double xEnd = double(end) / n;
    auto f = [=](double x) { return 0.02 + 0.8 * std::pow(std::min(x, xEnd), 1.8); };
    for (uint32_t i = 0; i <= n; ++i) step->SetValue(i, f(double(i) / n));
    const double g = 1.8, a = 0.95, b = 0.02;
    // Solves for the offset that makes the power formula equal the stored last sample at xEnd. It
    // uses the value rounded to float, as the table holds it, so that the two parts meet without a
    // jump.
    const double c = double(float(f(xEnd))) - std::pow(a * xEnd + b, g);
    step->SetEndExtrapolation(float(g), float(a), float(b), float(c));
    // The end is not passed to any call on the step, so the step has to find it from where the
    // entries become flat.
    EXPECT_EQ(step->EndIndex(), end);
    Sampled s(n, f);
    model = OnChannel(channel, [=](double x) {
      const double ax = std::fabs(x);
      // Position end itself still reads the samples. Negative inputs then reflect through the
      // value at 0, as in the parametric cases, with the continuation mirrored as well.
      const double v = ax * n <= end ? s(ax) : std::pow(a * ax + b, g) + c;
      return x < 0 ? 2 * s(0) - v : v;
    });
    return step;
  };
  cases.push_back({"sampled with power continuation", opcode::Curve2049Power, 4e-6,
                   [powerCase](ZOLGlobals* ctx, Model& model) {
                     return powerCase(model, NewStep<ICCStepSmall1DTable>(ctx, 2u, curvetype::SampledPower), 2);
                   }});
  cases.push_back({"large sampled curve", opcode::CurveTable, 2e-6, [](ZOLGlobals* ctx, Model& model) {
                     // A last index of 3000 is not a power of two, so a kernel that assumed the
                     // small table's size or a power-of-two scale would miss the expected values.
                     auto* step = NewStep<ICCStepLarge1DTable>(ctx, 3u, 3000u, curvetype::Sampled);
                     auto f = [](double x) { return 1.0 - std::pow(1.0 - x, 1.7); };
                     FillCurve(step, f);
                     Sampled s(3000, f);
                     model = OnChannel(3, [s](double x) { return Clamp01(s(x)); });
                     return step;
                   }});
  cases.push_back({"large with power continuation", opcode::CurveTablePower, 4e-6,
                   [powerCase](ZOLGlobals* ctx, Model& model) {
                     return powerCase(model, NewStep<ICCStepLarge1DTable>(ctx, 1u, 4096u, curvetype::SampledPower), 1);
                   }});

  // Grids.
  auto grid = [&](std::string name, ZOLPixelOpCode code, uint32_t space, std::vector<uint32_t> points,
                  uint32_t outputs, uint8_t floats, std::function<Pixel(const Grid&, const Pixel&)> meaning) {
    cases.push_back({name, code, 4e-6, [=](ZOLGlobals* ctx, Model& model) {
                       auto* step = NewStep<ICCStepMDTable>(ctx, floats);
                       // The layout has to come before AllocateData(), which takes no size of its
                       // own, and Fill() has to come last because it writes into the allocated
                       // data.
                       step->SetLayout(code, space, FourCC("Lab "), uint32_t(points.size()), outputs, points.data());
                       step->AllocateData();
                       // Shared ownership lets copies of the model use one grid, which lives as
                       // long as the last of them.
                       auto g = std::make_shared<Grid>(points, outputs);
                       g->Fill(step);
                       model = [g, meaning](const Pixel& in) { return meaning(*g, in); };
                       return step;
                     }, outputs == 3 && points.size() <= 4});
  };
  auto multilinear = [](const Grid& g, const Pixel& in) { return g.Multilinear(in); };
  auto simplex = [](const Grid& g, const Pixel& in) { return g.Simplex(in); };
  // Most grids have different point counts per input, so a kernel that mixed up strides or scales
  // would read other nodes. The input colour space, the point counts and the entry type decide
  // which interpolation the model expects.
  grid("grid 3 in 3 out, multilinear", opcode::CLUT, FourCC("Lab "), {3, 4, 5}, 3, 0, multilinear);
  grid("grid 3 in 4 out, multilinear", opcode::CLUT, FourCC("Lab "), {5, 3, 2}, 4, 0, multilinear);
  grid("grid 3 in 2 out, multilinear", opcode::CLUT, FourCC("Lab "), {2, 3, 4}, 2, 0, multilinear);
  // Same input space and code as the next case, but with two points per input the expected
  // interpolation is multilinear instead of tetrahedral.
  grid("RGB grid of two points, multilinear", opcode::CLUT, FourCC("RGB "), {2, 2, 2}, 3, 0, multilinear);
  grid("RGB grid 3 out, tetrahedral", opcode::CLUT, FourCC("RGB "), {3, 5, 4}, 3, 0, simplex);
  grid("XYZ grid 4 out, tetrahedral", opcode::CLUT, FourCC("XYZ "), {4, 3, 3}, 4, 0, simplex);
  grid("grid 4 in 3 out, multilinear", opcode::CLUT, FourCC("CMYK"), {3, 4, 3, 2}, 3, 0, multilinear);
  grid("grid 4 in 4 out, multilinear", opcode::CLUT, FourCC("CMYK"), {2, 3, 3, 3}, 4, 0, multilinear);
  grid("grid 2 in, simplex", opcode::CLUT, FourCC("2CLR"), {5, 4}, 3, 0, simplex);
  grid("grid 1 in, linear", opcode::CLUT, FourCC("GRAY"), {7}, 3, 0, simplex);
  grid("float grid, simplex on clamped inputs", opcode::CLUT, FourCC("RGB "), {3, 4, 3}, 3, 1,
       [](const Grid& g, const Pixel& in) { return g.Simplex(ClampInputs(in, 3)); });
  grid("clamping grid", opcode::ClampCLUT, FourCC("Lab "), {3, 3, 4}, 3, 0,
       [](const Grid& g, const Pixel& in) { return g.Multilinear(ClampInputs(in, 3)); });
  // Four inputs but two outputs: channels 2 and 3 must come back as clamped inputs.
  grid("clamping float grid", opcode::ClampCLUT, FourCC("CMYK"), {3, 2, 3, 2}, 2, 1,
       [](const Grid& g, const Pixel& in) { return g.Simplex(ClampInputs(in, 4)); });

  // General matrices.
  auto qxp = [&](uint32_t outputs, uint32_t inputs) {
    cases.push_back({"matrix " + std::to_string(outputs) + " from " + std::to_string(inputs),
                     opcode::MPEMatrix, 3e-6, [=](ZOLGlobals* ctx, Model& model) {
                       ICCQxPMatrix m(ctx, outputs, inputs);
                       std::vector<double> coef(outputs * inputs), offset(outputs);
                       for (uint32_t r = 0; r < outputs; ++r) {
                         for (uint32_t k = 0; k < inputs; ++k) {
                           // Rounded to float first, so that model and matrix hold identical
                           // coefficients. Row 1, column 2 is 0.3 + 0.2 - 0.3 + 0.1 = 0.3.
                           coef[r * inputs + k] = double(float(0.3 + 0.2 * r - 0.15 * k + 0.05 * r * k));
                           m.Coefficient(r, k) = float(coef[r * inputs + k]);
                         }
                         offset[r] = double(float(0.01 * (r + 1) - 0.02));
                         m.Offset(r) = float(offset[r]);
                       }
                       auto* step = NewStep<ICCStepQxPMatrix>(ctx);
                       step->SetMatrix(m);
                       // Rows read from in, never from out, so a result already written cannot
                       // feed a later row. Nothing is clamped, and channels from outputs upward
                       // pass through.
                       model = [=](const Pixel& in) {
                         Pixel out = in;
                         for (uint32_t r = 0; r < outputs; ++r) {
                           double v = offset[r];
                           for (uint32_t k = 0; k < inputs; ++k) v += coef[r * inputs + k] * in[k];
                           out[r] = v;
                         }
                         return out;
                       };
                       return step;
                     }});
  };
  qxp(3, 4);
  qxp(4, 2);
  qxp(1, 3);
  qxp(4, 4);

  // A segmented curve: formula, sampled, and the other two formula types, on channel 2.
  cases.push_back({"segmented curve", opcode::MPESegmentedCurve, 4e-6, [](ZOLGlobals* ctx, Model& model) {
                     // Three breaks separate four segments, and the add() calls below must supply
                     // exactly those four, in rising order of x.
                     const float breaks[3] = {0.0f, 0.5f, 0.9f};
                     auto* step = NewStep<ICCStepMPECurve>(ctx, 2u, 4u, breaks);
                     const float p0[4] = {2.0f, 0.5f, 0.3f, -0.05f};
                     const float p1[5] = {1.3f, 0.4f, 1.5f, 0.6f, 0.1f};
                     const float p2[5] = {0.3f, 2.5f, 0.8f, -0.2f, 0.05f};
                     std::vector<float> samples = {0.04f, 0.1f, 0.22f, 0.3f, 0.41f, 0.45f};
                     auto add = [&](uint32_t type, uint32_t function, uint32_t count, const float* v) {
                       // The segment is created with the context's memory procedures and then
                       // handed to the step by AddSegment().
                       auto* segment = new (&ctx->MemoryProcs()) ICCMPECurveSegment(ctx, type);
                       if (type == FourCC("parf"))
                         segment->SetParameters(function, count, v);
                       else
                         segment->SetSamples(count, v);
                       step->AddSegment(segment);
                     };
                     add(FourCC("parf"), 0, 4, p0);
                     add(FourCC("samf"), 0, uint32_t(samples.size()), samples.data());
                     add(FourCC("parf"), 1, 5, p1);
                     add(FourCC("parf"), 2, 5, p2);
                     auto d = [](float v) { return double(v); };
                     model = OnChannel(2, [=](double x) {
                       // A break belongs to the segment below it. The base 0.5 * x + 0.3 stays
                       // positive down to the lowest input, -0.3, so the power is defined there.
                       if (x <= 0.0) return std::pow(d(p0[1]) * x + d(p0[2]), d(p0[0])) + d(p0[3]);
                       if (x <= 0.5) {
                         // Six samples span 0 to 0.5 in five intervals. At x = 0.25, u is 2.5, j
                         // is 2 and the result is halfway between 0.22 and 0.3, or 0.26. At x =
                         // 0.5 the limit on j keeps j + 1 inside the array and the fraction
                         // becomes 1.
                         const double u = x / 0.5 * double(samples.size() - 1);
                         const size_t j = std::min(size_t(u), samples.size() - 2);
                         return d(samples[j]) + (d(samples[j + 1]) - d(samples[j])) * (u - double(j));
                       }
                       // The inputs include exactly 0.9f, and the curve jumps there: this segment
                       // gives about 0.212 and the next one about 0.533, so taking the wrong side
                       // of the break fails.
                       if (x <= double(0.9f))
                         return std::log10(std::pow(x, d(p1[0])) * d(p1[2]) + d(p1[3])) * d(p1[1]) + d(p1[4]);
                       return std::pow(d(p2[1]), d(p2[2]) * x + d(p2[3])) * d(p2[0]) + d(p2[4]);
                     });
                     return step;
                   }});
  return cases;
}

// Inputs over -0.3 .. 1.3 with the exact ends and grid nodes among them, four per pixel.
void FillInputs(ZOLFloatSampleBlock& block) {
  // A fixed start value makes each run use the same inputs, so a reported pixel can be reproduced.
  uint32_t state = 12345;
  const float special[] = {0.0f, 1.0f, 0.5f, 0.25f, 0.75f, -0.25f, 1.25f, 0.2f, 0.9f};
  for (int32_t p = 0; p < block.capacity(); ++p)
    for (uint32_t c = 0; c < 4; ++c) {
      state = state * 1664525u + 1013904223u;
      // The upper 24 bits fit a float exactly, so r lies in 0..1 with 1 excluded.
      const float r = float(state >> 8) / float(1u << 24);
      // In the first nine pixels the list is shifted by one per channel, so each channel meets
      // each special value once while the channels differ. Pixel 0 is (0, 1, 0.5, 0.25).
      block.At(uint32_t(p), c) = p < 9 ? special[(uint32_t(p) + c) % 9] : -0.3f + 1.6f * r;
    }
}

// The parameter selects the kernel table: false for the portable kernels, true for the optimized
// ones.
class StepDifferential : public zoltest::ContextTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(GetParam());
  }
  void TearDown() override {
    // The table is not part of the fixture and stays in place after the test, so the portable one
    // is put back for whatever runs next.
    BuildKernelTable(false);
    ContextTest::TearDown();
  }
};

TEST_P(StepDifferential, EveryStepMatchesItsDoublePrecisionMeaning) {
  std::set<ZOLPixelOpCode> covered;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Model model;
    // The holder owns the step and deletes it at the end of each round, while the context still
    // exists.
    ICCStepChain holder(c.make(ctx, model));
    ASSERT_EQ(holder->Op().code, c.code);
    covered.insert(holder->Op().code);
    auto block = std::make_unique<ZOLFloatSampleBlock>(4, 256);
    FillInputs(*block);
    // The kernel works in place, so the inputs are saved first; the model and the failure message
    // both need them.
    std::vector<Pixel> inputs(size_t(block->capacity()));
    for (int32_t p = 0; p < block->capacity(); ++p)
      for (uint32_t k = 0; k < 4; ++k) inputs[size_t(p)][k] = block->At(uint32_t(p), k);
    ICCEngineStep::RunKernel(holder.Get(), *block);
    for (int32_t p = 0; p < block->capacity(); ++p) {
      Pixel want = model(inputs[size_t(p)]);
      if (GetParam() && c.vectorClampedChannel >= 0)
        want[size_t(c.vectorClampedChannel)] = Clamp01(want[size_t(c.vectorClampedChannel)]);
      for (uint32_t k = 0; k < 4; ++k) {
        if (k == 3 && c.threeChannel && GetParam()) continue;
        const double got = block->At(uint32_t(p), k);
        const double tol = c.tolerance * std::max(1.0, std::fabs(want[k]));
        ASSERT_NEAR(got, want[k], tol) << "pixel " << p << " channel " << k << " input ("
                                       << inputs[size_t(p)][0] << ", " << inputs[size_t(p)][1]
                                       << ", " << inputs[size_t(p)][2] << ", "
                                       << inputs[size_t(p)][3] << ")";
      }
    }
  }
  // Every processing code that a step writes; 21 is never written.
  for (ZOLPixelOpCode code = 1; code <= 22; ++code) {
    // An ASSERT failure above leaves the test, so this point is reached only when all cases have
    // matched. A code without a case is then reported here.
    if (code != opcode::Reserved21) {
      EXPECT_TRUE(covered.count(code)) << "code " << code << " not run";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(KernelTables, StepDifferential, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Optimized" : "Portable"; });

}  // namespace
}  // namespace zol
