/*
 * Checks the table interpolation kernels by running CallRunProcessingOp on float pixels and
 * comparing the result with slow formulas in double. A Table owns a grid of random nodes together
 * with the operation that points into it, so the kernel and the reference read the same nodes.
 * Inputs makes the sample points, and CheckAgainstReference runs them through the operation in
 * place and compares the outputs with Multilinear or Simplex. Further tests cover exact nodes,
 * clamping, ties between fractions, and the slot that gKernelTable is asked for, which they
 * observe by storing spies in that shared table.
 */
#include <algorithm>
#include <cmath>
#include <numeric>
#include "kernel_test_util.h"
#include "zol/fourcc.h"

namespace zol::test {
namespace {

using ClutInterpolation = PortableKernels;

// Owns the grid that op points to through raw pointers, so a Table must outlive every run of op or
// of a copy of op. A copied Table would still point to the grid of its source.
struct Table {
  std::vector<uint32_t> points;
  uint32_t outputs;
  std::vector<uint16_t> grid;
  std::vector<float> floatGrid;
  ZOLPixelOp op = MakeOp(opcode::CLUT);

  // The seed fixes the node values, so a failure repeats with the same grid. A gridPoints entry
  // below 2 would leave CellOf without a cell to choose.
  Table(std::vector<uint32_t> g, uint32_t m, uint32_t space, bool useFloat, uint32_t seed)
      : points(std::move(g)), outputs(m) {
    size_t nodes = 1;
    for (uint32_t p : points) nodes *= p;
    std::mt19937 rng(seed);
    grid.resize(nodes * m);
    for (auto& v : grid) v = uint16_t(rng());
    // Maps 0..65535 to -0.25..1.25, so float grids also hold nodes below 0 and above 1.
    if (useFloat)
      for (uint16_t v : grid) floatGrid.push_back(float(v) / 65535.0f * 1.5f - 0.25f);
    auto& b = op.params.clut;
    b.inputSpace = space;
    b.outputSpace = FourCC("RGB ");
    b.inputs = uint32_t(points.size());
    b.outputs = m;
    for (size_t k = 0; k < points.size(); ++k) b.gridPoints[k] = points[k];
    // Exactly one of the two pointers is set; isFloat and the choice of kernel depend on which
    // one.
    b.grid = useFloat ? nullptr : grid.data();
    b.floatGrid = useFloat ? floatGrid.data() : nullptr;
  }
  bool isFloat() const { return op.params.clut.grid == nullptr; }

  // Node value in working units, indexed by the node's coordinates (last input fastest).
  double Node(const std::vector<int>& idx, uint32_t o) const {
    // For points 5x7x9 and idx 1, 2, 3 the index grows 1, then 1 * 7 + 2 = 9, then 9 * 9 + 3 = 84;
    // with 4 outputs the node starts at element 336.
    size_t lin = 0;
    for (size_t k = 0; k < points.size(); ++k) lin = lin * points[k] + size_t(idx[k]);
    return isFloat() ? double(floatGrid[lin * outputs + o]) : grid[lin * outputs + o] / 65535.0;
  }

  // Splits x into the lower node i and the fraction f for the reference formulas.
  void CellOf(const std::vector<double>& x, std::vector<int>& i, std::vector<double>& f) const {
    for (size_t k = 0; k < points.size(); ++k) {
      const double u = x[k] * (points[k] - 1);
      // The limit of points - 2 keeps node i + 1 inside the grid, so x = 1 falls in the last cell
      // with fraction 1. Outside 0..1 the cell stays at the edge and the fraction leaves 0..1,
      // which extrapolates: with 9 points, x = 1.2 gives u = 9.6, cell 7 and fraction 2.6.
      i[k] = std::clamp(int(std::floor(u)), 0, int(points[k]) - 2);
      f[k] = u - i[k];
    }
  }

  // Multilinear interpolation: the weighted sum over the cell's corners.
  double Multilinear(const std::vector<double>& x, uint32_t o) const {
    const size_t n = points.size();
    std::vector<int> i(n), idx(n);
    std::vector<double> f(n);
    CellOf(x, i, f);
    double sum = 0;
    for (uint32_t corner = 0; corner < (1u << n); ++corner) {
      double w = 1;
      for (size_t k = 0; k < n; ++k) {
        // Bit k of corner selects the upper node in dimension k, so the loop visits all 2^n
        // corners. The weights sum to 1 even for fractions outside 0..1, because f and 1 - f do so
        // in every dimension.
        const bool up = corner & (1u << k);
        idx[k] = i[k] + up;
        w *= up ? f[k] : 1 - f[k];
      }
      sum += w * Node(idx, o);
    }
    return sum;
  }

  // Interpolation in the simplex of the cell that holds the point: walk from the base node
  // along the dimensions by decreasing fraction.
  double Simplex(std::vector<double> x, uint32_t o) const {
    const size_t n = points.size();
    // Only float grids clamp their inputs; 16-bit grids extrapolate from the edge cell.
    if (isFloat())
      for (double& v : x) v = std::clamp(v, 0.0, 1.0);
    std::vector<int> i(n);
    std::vector<double> f(n);
    CellOf(x, i, f);
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // The largest fraction comes first. With fractions 0.2 and 0.7 the walk goes 00, 01, 11 and
    // yields 0.3 * N00 + 0.5 * N01 + 0.2 * N11.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return f[a] > f[b]; });
    std::vector<int> idx = i;
    double v = Node(idx, o);
    for (size_t j = 0; j < n; ++j) {
      // Read before idx moves on, since the step adds the difference between two neighbouring
      // nodes of the walk.
      const double before = Node(idx, o);
      idx[order[j]] += 1;
      v += f[order[j]] * (Node(idx, o) - before);
    }
    return v;
  }
};

// Gives 344 points: 300 random ones, 4 with the same edge value in all inputs, and 40 that mix the
// edge values. With outside set, the random ones range over -0.2..1.2.
std::vector<std::vector<double>> Inputs(const Table& t, uint32_t seed, bool outside) {
  const size_t n = t.points.size();
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1), wide(-0.2, 1.2);
  std::vector<std::vector<double>> xs;
  for (int i = 0; i < 300; ++i) {
    std::vector<double> x(n);
    for (auto& v : x) v = outside ? wide(rng) : u(rng);
    xs.push_back(x);
  }
  // The largest float below 1 tests the top of the last cell without reaching its upper node.
  const double edges[] = {0.0, 1.0, double(std::nextafter(1.0f, 0.0f)), 0.5};
  for (double e : edges) xs.push_back(std::vector<double>(n, e));
  for (int i = 0; i < 40; ++i) {  // mixed edges
    std::vector<double> x(n);
    for (auto& v : x) v = edges[rng() % 4];
    xs.push_back(x);
  }
  return xs;
}

enum class Kind { Multilinear, Simplex };

void CheckAgainstReference(const Table& t, Kind kind, bool outside, const char* name) {
  const size_t n = t.points.size();
  const auto xs = Inputs(t, 17, outside);
  // The operation writes its outputs over its inputs, so a pixel needs room for the larger of the
  // two counts, rounded up to a multiple of 4: 3 gives 4, and 6 gives 8.
  const uint32_t stride = (std::max<uint32_t>(uint32_t(n), t.outputs) + 3) & ~3u;
  std::vector<float> px(xs.size() * stride, 0.0f);
  for (size_t p = 0; p < xs.size(); ++p)
    for (size_t k = 0; k < n; ++k) px[p * stride + k] = float(xs[p][k]);
  CallRunProcessingOp(px.data(), uint32_t(xs.size()), stride, &t.op);
  for (size_t p = 0; p < xs.size(); ++p) {
    std::vector<double> x(n);
    // The reference takes the input after rounding to float, as the kernel does; otherwise the
    // rounding of the input would count as a kernel error.
    for (size_t k = 0; k < n; ++k) x[k] = float(xs[p][k]);
    for (uint32_t o = 0; o < t.outputs; ++o) {
      const double want = kind == Kind::Multilinear ? t.Multilinear(x, o) : t.Simplex(x, o);
      ASSERT_NEAR(px[p * stride + o], want, 3e-6) << name << " pixel " << p << " x0 " << x[0] << " out " << o;
    }
  }
}

TEST_F(ClutInterpolation, EachKernelMatchesItsDoubleReference) {
  struct Case {
    const char* name;
    std::vector<uint32_t> points;
    uint32_t outputs;
    uint32_t space;
    bool floatGrid;
    Kind kind;
  };
  // With 16-bit grids and three inputs, RGB and XYZ expect the simplex form, while Lab, or a
  // dimension with only two points, expects the multilinear one. Four inputs are multilinear on a
  // 16-bit grid but simplex on a float grid.
  const Case cases[] = {
      {"tetrahedral RGB 17^3 to 3", {17, 17, 17}, 3, FourCC("RGB "), false, Kind::Simplex},
      {"tetrahedral XYZ 5x7x9 to 4", {5, 7, 9}, 4, FourCC("XYZ "), false, Kind::Simplex},
      {"tetrahedral RGB 33^3 to 6", {33, 33, 33}, 6, FourCC("RGB "), false, Kind::Simplex},
      {"trilinear Lab 17^3 to 3", {17, 17, 17}, 3, FourCC("Lab "), false, Kind::Multilinear},
      {"trilinear Lab 9x5x6 to 4", {9, 5, 6}, 4, FourCC("Lab "), false, Kind::Multilinear},
      {"trilinear RGB 2^3 to 5", {2, 2, 2}, 5, FourCC("RGB "), false, Kind::Multilinear},
      {"trilinear RGB 2x17x17 to 4", {2, 17, 17}, 4, FourCC("RGB "), false, Kind::Multilinear},
      {"quadrilinear 9^4 to 3", {9, 9, 9, 9}, 3, FourCC("CMYK"), false, Kind::Multilinear},
      {"quadrilinear 5x6x7x8 to 4", {5, 6, 7, 8}, 4, FourCC("CMYK"), false, Kind::Multilinear},
      {"simplex 1 input", {11}, 3, FourCC("GRAY"), false, Kind::Simplex},
      {"simplex 2 inputs", {6, 9}, 2, FourCC("2CLR"), false, Kind::Simplex},
      {"simplex 5 inputs", {3, 4, 3, 5, 3}, 4, FourCC("5CLR"), false, Kind::Simplex},
      {"simplex float 3 inputs", {9, 9, 9}, 3, FourCC("RGB "), true, Kind::Simplex},
      {"simplex float 4 inputs", {5, 5, 5, 5}, 4, FourCC("CMYK"), true, Kind::Simplex},
  };
  for (const Case& c : cases) {
    Table t(c.points, c.outputs, c.space, c.floatGrid, 99);
    CheckAgainstReference(t, c.kind, false, c.name);
  }
}

// The samples reach 0.2 beyond both ends. The 16-bit kernels must continue the slope of the edge
// cell, whereas the float kernel must match a reference that clamps first.
TEST_F(ClutInterpolation, InputsOutsideTheGridExtrapolateFromTheEdgeCells) {
  Table tri({9, 9, 9}, 3, FourCC("Lab "), false, 5);
  CheckAgainstReference(tri, Kind::Multilinear, true, "trilinear");
  Table quad({5, 5, 5, 5}, 4, FourCC("CMYK"), false, 6);
  CheckAgainstReference(quad, Kind::Multilinear, true, "quadrilinear");
  Table tet({9, 9, 9}, 3, FourCC("RGB "), false, 7);
  CheckAgainstReference(tet, Kind::Simplex, true, "tetrahedral");
  Table flt({5, 5, 5}, 3, FourCC("RGB "), true, 8);
  CheckAgainstReference(flt, Kind::Simplex, true, "float simplex clamps");
}

TEST_F(ClutInterpolation, NodesComeBackExactly) {
  struct Case {
    std::vector<uint32_t> points;
    uint32_t outputs;
    uint32_t space;
  };
  // All point counts are a power of 2 plus 1, so idx / (points - 1) has no rounding error and the
  // input falls exactly on a node.
  const Case cases[] = {{{17, 17, 17}, 3, FourCC("RGB ")}, {{9, 5, 3}, 4, FourCC("Lab ")},
                        {{5, 9, 5, 3}, 3, FourCC("CMYK")}, {{3, 5, 3, 3, 3}, 2, FourCC("5CLR")},
                        {{9, 9, 9}, 5, FourCC("RGB ")}};
  for (const Case& c : cases) {
    Table t(c.points, c.outputs, c.space, false, 3);
    const size_t n = c.points.size();
    std::mt19937 rng(1);
    for (int trial = 0; trial < 200; ++trial) {
      std::vector<int> idx(n);
      float px[8] = {};
      for (size_t k = 0; k < n; ++k) {
        idx[k] = int(rng() % c.points[k]);
        px[k] = float(idx[k]) / float(c.points[k] - 1);  // exact: the spacings are powers of 2
      }
      CallRunProcessingOp(px, 1, 8, &t.op);
      for (uint32_t o = 0; o < c.outputs; ++o) {
        // Node divides by 65535 in double; multiplying back and rounding to float recovers the
        // stored integer, as float holds 16-bit integers exactly. The expected value is then one
        // product with kInv65535, which allows a test for equality.
        const float node = float(t.Node(idx, o) * 65535.0 + 0.5 - 0.5);
        ASSERT_EQ(px[o], node * kInv65535) << n << " inputs, trial " << trial << " out " << o;
      }
    }
  }
}

TEST_F(ClutInterpolation, ClampingFormReturnsTheValueAtTheEdge) {
  Table t({9, 9, 9}, 3, FourCC("RGB "), false, 12);
  // Shares the grid of t; only the code differs, so the clamping form on a can be compared bit for
  // bit with the plain form on the edge values in b.
  ZOLPixelOp clamped = t.op;
  clamped.code = opcode::ClampCLUT;
  const float nan = std::nanf("");
  // NaN must act as 0, 2.0 as 1.0 and -0.3 as 0.0, while values within the range stay as they are.
  const float cases[][3] = {{1.2f, 0.5f, -0.3f}, {nan, 2.0f, 0.25f}};
  const float edges[][3] = {{1.0f, 0.5f, 0.0f}, {0.0f, 1.0f, 0.25f}};
  for (int i = 0; i < 2; ++i) {
    float a[4] = {cases[i][0], cases[i][1], cases[i][2], 0};
    float b[4] = {edges[i][0], edges[i][1], edges[i][2], 0};
    CallRunProcessingOp(a, 1, 4, &clamped);
    CallRunProcessingOp(b, 1, 4, &t.op);
    for (int o = 0; o < 3; ++o) EXPECT_EQ(a[o], b[o]) << "case " << i << " out " << o;
  }
  float raw[4] = {1.2f, 0.5f, 0.5f, 0};
  float edge[4] = {1.0f, 0.5f, 0.5f, 0};
  CallRunProcessingOp(raw, 1, 4, &t.op);
  CallRunProcessingOp(edge, 1, 4, &t.op);
  EXPECT_NE(raw[0], edge[0]) << "the plain form extrapolates";
}

TEST_F(ClutInterpolation, TwoPointTableIsTheIdentity) {
  Table t({2}, 1, FourCC("GRAY"), false, 0);
  t.grid = {0, 65535};
  // Assigning to a vector may move its storage, so the pointer is taken again.
  t.op.params.clut.grid = t.grid.data();
  for (float x : {0.0f, 0.1f, 0.5f, 0.75f, 1.0f}) {
    float px[4] = {x, 0, 0, 0};
    CallRunProcessingOp(px, 1, 4, &t.op);
    EXPECT_NEAR(px[0], x, 1e-7) << x;
  }
}

TEST_F(ClutInterpolation, SimplexTiesGiveTheSameValueWhicheverEdgeIsWalked) {
  Table t({5, 5, 5, 5, 5}, 2, FourCC("5CLR"), false, 21);
  std::mt19937 rng(4);
  for (int i = 0; i < 100; ++i) {
    const float f = float(rng() % 1000) / 1000.0f;
    const float base = float(rng() % 4) / 4.0f;
    // Five points make four cells of width 0.25, so base picks the cell and f is the fraction: 0.5
    // + 0.3 / 4 = 0.575 gives u = 2.3. With five equal fractions the intermediate nodes cancel
    // out, leaving base node + f * (far corner - base node) for any order of steps.
    const float x = base + f / 4.0f;
    float px[8] = {x, x, x, x, x, 0, 0, 0};
    CallRunProcessingOp(px, 1, 8, &t.op);
    const std::vector<double> xd(5, double(x));
    for (int o = 0; o < 2; ++o) ASSERT_NEAR(px[o], t.Simplex(xd, o), 3e-6) << i;
  }
}

// Records which slot the table operation chose.
int gChosenSlot = -1;
// The slot number is a template argument because a plain function pointer carries no data; every
// slot thus gets its own function.
template <int S>
void Spy(float*, uint32_t, uint32_t, const void*) {
  gChosenSlot = S;
}

TEST_F(ClutInterpolation, TableOperationChoosesTheKernelSlot) {
  // Spies stay in the shared table until something stores over them. The cast hides the type, so
  // Spy must keep the signature through which the slot is called.
  gKernelTable.slots[19].store(reinterpret_cast<KernelPtr>(&Spy<19>));
  gKernelTable.slots[20].store(reinterpret_cast<KernelPtr>(&Spy<20>));
  gKernelTable.slots[21].store(reinterpret_cast<KernelPtr>(&Spy<21>));
  gKernelTable.slots[22].store(reinterpret_cast<KernelPtr>(&Spy<22>));
  gKernelTable.slots[23].store(reinterpret_cast<KernelPtr>(&Spy<23>));
  gKernelTable.slots[24].store(reinterpret_cast<KernelPtr>(&Spy<24>));
  gKernelTable.slots[25].store(reinterpret_cast<KernelPtr>(&Spy<25>));
  gKernelTable.slots[26].store(reinterpret_cast<KernelPtr>(&Spy<26>));
  struct Case {
    std::vector<uint32_t> points;
    uint32_t outputs;
    uint32_t space;
    int slot;
  };
  // Three inputs use 23 or 22 for RGB and XYZ, and 20 or 21 for Lab or a two-point dimension, by 3
  // or 4 outputs; five outputs go to 19. Four inputs use 25 or 24, and other input counts 26.
  const Case cases[] = {
      {{17, 17, 17}, 3, FourCC("RGB "), 23}, {{17, 17, 17}, 4, FourCC("RGB "), 22},
      {{17, 17, 17}, 3, FourCC("XYZ "), 23}, {{17, 17, 17}, 3, FourCC("Lab "), 20},
      {{17, 17, 17}, 4, FourCC("Lab "), 21}, {{17, 17, 17}, 5, FourCC("Lab "), 19},
      {{2, 2, 2}, 3, FourCC("RGB "), 20},    {{17, 2, 17}, 4, FourCC("RGB "), 21},
      {{9, 9, 9, 9}, 3, FourCC("CMYK"), 25}, {{9, 9, 9, 9}, 4, FourCC("CMYK"), 24},
      {{5, 5, 5, 5, 5}, 3, FourCC("5CLR"), 26}, {{5}, 3, FourCC("GRAY"), 26},
  };
  for (const Case& c : cases) {
    Table t(c.points, c.outputs, c.space, false, 1);
    // Reset so that a run which calls no spy fails instead of passing on the slot of the case
    // before.
    gChosenSlot = -1;
    float px[8] = {};
    CallRunProcessingOp(px, 1, 8, &t.op);
    EXPECT_EQ(gChosenSlot, c.slot) << c.points.size() << " inputs, " << c.outputs << " outputs";
  }
  Table f({5, 5, 5, 5, 5}, 3, FourCC("5CLR"), true, 1);
  gChosenSlot = -1;
  float px[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  CallRunProcessingOp(px, 1, 8, &f.op);
  EXPECT_EQ(gChosenSlot, -1) << "float grids use the float simplex kernel directly";
  // Shows that a kernel did run although no spy was called: 0.5 with five points is u = 2, so the
  // result must be the middle node.
  EXPECT_NEAR(px[0], f.Simplex(std::vector<double>(5, 0.5), 0), 3e-6);
}

}  // namespace
}  // namespace zol::test
