// Over-range float RGB kernels. The grid positions are piecewise linear in the input and every
// segment boundary is a node, so a grid sampled from an affine model reproduces that model
// inside every cell; both kernels must then give the model's value at the clamped input.
#include <gtest/gtest.h>

#include <random>

#include "core/exception.h"
#include "kernels/optimized_kernels.h"
#include "kernels/optimized_test_models.h"

namespace zol::test {
namespace {

// Grid positions (0..31) of the inputs -1, 0, ..., 6.
constexpr double kKnots[8] = {0, 3, 19, 23, 25, 27, 29, 31};

// The input value that grid node n stands for.
double InputOfNode(int n) {
  // Segment k covers inputs k - 1 to k and the nodes between its two knots. Node 11 lies in
  // segment 1, from 3 to 19, and gives 0 + 8 / 16 = 0.5. A shared knot takes the earlier segment,
  // with the same value from either: node 3 is -1 + 3 / 3 = 0.
  for (int k = 0; k < 7; ++k)
    if (n <= kKnots[k + 1]) return (k - 1) + (n - kKnots[k]) / (kKnots[k + 1] - kKnots[k]);
  return 6.0;
}

double Affine(int c, const double* x) {
  static const double kA[3][4] = {{0.1, 0.9, 0.2, -0.1}, {-0.2, 0.1, 1.1, 0.05}, {0.3, -0.05, 0.15, 0.8}};
  return kA[c][0] + kA[c][1] * x[0] + kA[c][2] * x[1] + kA[c][3] * x[2];
}

// Owns a 32 x 32 x 32 grid of float triples and the table block that points into it, so it must
// outlive any use of tables(). The constructor validates the finished tables; a test that wants a
// bad table changes it through edit() afterwards.
class OverRangeGrid {
 public:
  explicit OverRangeGrid(std::function<float(int, const int*)> node) {
    auto& t = tables_.get();
    for (int k = 0; k < 8; ++k) t.curve[k] = float(kKnots[k] / 31.0);
    // The extra entry repeats the one for input 6, so interpolating upward from entry 7 stays on
    // node 31.
    t.curve[8] = t.curve[7];
    for (int i = 0; i < 32; ++i) {
      slices_.push_back(std::make_unique<GuardedBlock>(ZOLOverRangeTables::kSliceBytes));
      float* s = reinterpret_cast<float*>(slices_.back()->data());
      for (int j = 0; j < 32; ++j)
        for (int k = 0; k < 32; ++k)
          for (int c = 0; c < 3; ++c) {
            const int idx[3] = {i, j, k};
            // The first axis chooses the slice; within it the third axis runs fastest, three
            // floats to a node.
            s[(j * 32 + k) * 3 + c] = node(c, idx);
          }
      t.slices[i] = s;
    }
    ValidateTables(t);
  }
  const ZOLOverRangeTables* tables() const { return tables_.ptr(); }
  ZOLOverRangeTables& edit() { return tables_.get(); }

 private:
  GuardedTables<ZOLOverRangeTables> tables_;
  std::vector<std::unique_ptr<GuardedBlock>> slices_;
};

// The grid cannot be copied or moved, because its guarded table block cannot, so it is returned as
// a temporary that is built directly in the caller's object.
OverRangeGrid AffineGrid() {
  return OverRangeGrid([](int c, const int* idx) {
    const double x[3] = {InputOfNode(idx[0]), InputOfNode(idx[1]), InputOfNode(idx[2])};
    return float(Affine(c, x));
  });
}

struct Kernel {
  const char* name;
  ZOLOptimizedKernelFn* fn;
};
const Kernel kKernels[] = {{"multilinear", &ApplyRGBtoRGBOverRange},
                           {"tetrahedral", &ApplyRGBtoRGBOverRangeTetrahedral}};

// The negated comparison also sends NaN to -1, since comparing with NaN is false; testing x <= -1
// instead would let NaN through.
double Clamped(float x) { return !(x > -1.0f) ? -1.0 : x > 6.0f ? 6.0 : double(x); }

TEST(OverRangeKernels, ReproduceAnAffineModel) {
  const OverRangeGrid grid = AffineGrid();
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> wide(-2.0f, 7.0f), unit(0.0f, 1.0f);
  std::vector<float> src;
  for (int i = 0; i < 100000; ++i) {
    src.push_back(123.0f);
    for (int c = 0; c < 3; ++c) src.push_back(i % 2 ? unit(rng) : wide(rng));
  }
  // All triples of these ten values add 1000 pixels, mixing NaN and infinities with ordinary
  // inputs in the other channels.
  const float specials[] = {-1.0f, 0.0f, 1.0f, 6.0f, 7.5f, -3.0f, INFINITY, -INFINITY, NAN, 0.5f};
  for (float a : specials)
    for (float b : specials)
      for (float c : specials) src.insert(src.end(), {9.0f, a, b, c});
  const uint32_t n = uint32_t(src.size() / 4);
  for (const Kernel& k : kKernels) {
    std::vector<float> out(src.size(), -42.0f);
    k.fn(src.data(), out.data(), n, grid.tables());
    for (uint32_t i = 0; i < n; ++i) {
      const double x[3] = {Clamped(src[4 * i + 1]), Clamped(src[4 * i + 2]), Clamped(src[4 * i + 3])};
      ASSERT_EQ(out[4 * i], -42.0f) << k.name << ": the first float is left as it was";
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(out[4 * i + 1 + c], Affine(c, x), 2e-5)
            << k.name << " pixel (" << src[4 * i + 1] << ", " << src[4 * i + 2] << ", "
            << src[4 * i + 3] << ") channel " << c;
    }
  }
}

// Inputs 0 and 1 sit on nodes 3 and 19; -1 (or less, or NaN) on node 0; 6 (or more) on node 31.
TEST(OverRangeKernels, LandOnTheCurveNodes) {
  // The three inputs are equal, so landing on node n gives 1000 n + 10 n + n = 1011 n; input 1
  // gives 19209 in channel 0.
  const OverRangeGrid grid([](int c, const int* idx) { return float(idx[0] * 1000 + idx[1] * 10 + idx[2] + c * 0.25); });
  struct Case {
    float in;
    int node;
  };
  const Case cases[] = {{0.0f, 3}, {1.0f, 19}, {-1.0f, 0}, {-5.0f, 0}, {NAN, 0}, {6.0f, 31}, {1e30f, 31}};
  for (const Kernel& k : kKernels)
    for (const Case& c : cases) {
      const float src[4] = {0, c.in, c.in, c.in};
      float out[4];
      k.fn(src, out, 1, grid.tables());
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(out[1 + ch], c.node * 1011 + ch * 0.25, 0.02) << k.name << " input " << c.in;
    }
}

// Grid values leave the kernels unclamped.
TEST(OverRangeKernels, WriteValuesOutsideTheUnitRange) {
  const OverRangeGrid grid = AffineGrid();
  // Input 5.5 falls on node 30 and -0.5 halfway between nodes 1 and 2. Channel 0 should be 0.1 +
  // 5.5 = 5.6 and 0.1 - 0.5 = -0.4.
  const float src[8] = {0, 5.5f, 5.5f, 5.5f, 0, -0.5f, -0.5f, -0.5f};
  for (const Kernel& k : kKernels) {
    float out[8];
    k.fn(src, out, 2, grid.tables());
    const double hi[3] = {5.5, 5.5, 5.5}, lo[3] = {-0.5, -0.5, -0.5};
    EXPECT_NEAR(out[1], Affine(0, hi), 2e-5) << k.name;
    EXPECT_GT(out[1], 1.0f) << k.name;
    EXPECT_NEAR(out[5], Affine(0, lo), 2e-5) << k.name;
    EXPECT_LT(out[5], 0.0f) << k.name;
  }
}

TEST(OverRangeTables, RefuseCurvesWithoutAGridPosition) {
  const float bad[] = {NAN, -0.01f, 1.5f, INFINITY};
  for (float v : bad) {
    OverRangeGrid grid = AffineGrid();
    // Entry 4 belongs to input 3. The change comes after construction because the constructor
    // validates too, and would throw outside the try block.
    grid.edit().curve[4] = v;
    try {
      ValidateTables(*grid.tables());
      ADD_FAILURE() << "curve value " << v << " was accepted";
    } catch (const ZOLException& e) {
      EXPECT_EQ(e.code, kErrParm) << v;
    }
  }
  OverRangeGrid grid = AffineGrid();
  grid.edit().slices[31] = nullptr;
  EXPECT_THROW(ValidateTables(*grid.tables()), ZOLException);
}

}  // namespace
}  // namespace zol::test
