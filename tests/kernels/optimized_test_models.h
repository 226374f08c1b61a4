// Test support for the optimized-transform kernels: memory that ends at an inaccessible page (so
// any read past a slice or a table block faults), grids sampled from simple models, and reference
// interpolation written from the rules (nested rounded linear steps, one-rounding simplex sums)
// and in double precision.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace zol::test {

// `size` bytes that end exactly where a PROT_NONE page begins.
class GuardedBlock {
 public:
  explicit GuardedBlock(size_t size) : size_(size) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t body = (size + page - 1) / page * page;
    mapped_ = body + page;
    void* m = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<uint8_t*>(m);
    mprotect(base_ + body, page, PROT_NONE);
    data_ = base_ + body - size;
  }
  ~GuardedBlock() { munmap(base_, mapped_); }
  GuardedBlock(const GuardedBlock&) = delete;
  GuardedBlock& operator=(const GuardedBlock&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_, mapped_;
  uint8_t* base_;
  uint8_t* data_;
};

// A grid of 8-bit nodes: `nodes` per axis over `dims` axes, `nodeBytes` per node; each slice
// (all nodes of one first-axis index) lives in its own guarded block.
class GuardedGrid {
 public:
  // value(c, idx) gives node byte c of the node at indices idx[0..dims-1].
  GuardedGrid(int dims, int nodes, int nodeBytes, const std::function<int(int, const int*)>& value)
      : dims_(dims), n_(nodes), s_(nodeBytes) {
    size_t sliceNodes = 1;
    for (int d = 1; d < dims; ++d) sliceNodes *= size_t(nodes);
    sliceBytes_ = sliceNodes * size_t(nodeBytes);
    for (int i = 0; i < nodes; ++i) {
      slices_.push_back(std::make_unique<GuardedBlock>(sliceBytes_));
      uint8_t* p = slices_.back()->data();
      for (size_t k = 0; k < sliceNodes; ++k) {
        int idx[4] = {i, 0, 0, 0};
        size_t r = k;
        for (int d = dims - 1; d >= 1; --d) {
          idx[d] = int(r % size_t(nodes));
          r /= size_t(nodes);
        }
        for (int c = 0; c < nodeBytes; ++c) p[k * size_t(nodeBytes) + c] = uint8_t(value(c, idx));
      }
      flat_.insert(flat_.end(), p, p + sliceBytes_);
    }
  }

  // Node byte c at indices idx, from a private copy of the nodes (no bounds check: the callers
  // check their indices when they build their axis tables).
  int node(const int* idx, int c) const {
    size_t off = size_t(idx[0]);
    for (int d = 1; d < dims_; ++d) off = off * size_t(n_) + size_t(idx[d]);
    return flat_[off * size_t(s_) + size_t(c)];
  }

  const uint8_t* slice(int i) const { return slices_[size_t(i)]->data(); }
  int nodes() const { return n_; }

  // Node byte c at indices idx; refuses indices outside the grid (a reference never reads there).
  int at(const int* idx, int c) const {
    size_t off = 0;
    for (int d = 1; d < dims_; ++d) {
      if (idx[d] < 0 || idx[d] >= n_) throw std::out_of_range("node index");
      off = off * size_t(n_) + size_t(idx[d]);
    }
    if (idx[0] < 0 || idx[0] >= n_) throw std::out_of_range("slice index");
    return slice(idx[0])[off * size_t(s_) + size_t(c)];
  }

  template <size_t K>
  void FillSlices(const uint8_t* (&out)[K]) const {
    for (size_t i = 0; i < K; ++i) out[i] = slice(int(i));
  }

 private:
  int dims_, n_, s_;
  size_t sliceBytes_;
  std::vector<std::unique_ptr<GuardedBlock>> slices_;
  std::vector<uint8_t> flat_;
};

// A table block of type T placed so that it ends at a guard page.
template <class T>
class GuardedTables {
 public:
  GuardedTables() : block_(sizeof(T)) {
    // The block must be aligned for its pointers: move it back to the alignment below the guard.
    static_assert(std::is_trivially_copyable_v<T>);
  }
  T& get() { return *ptr(); }
  const T* ptr() const {
    uintptr_t p = reinterpret_cast<uintptr_t>(block_.data());
    return reinterpret_cast<T*>(p & ~uintptr_t(alignof(T) - 1));
  }
  T* ptr() { return const_cast<T*>(static_cast<const GuardedTables*>(this)->ptr()); }

 private:
  GuardedBlock block_;
};

// One rounded linear step, written from the rule: a + floor(((b - a) f + 16384) / 32768).
inline int RefLerp(int a, int b, int f) {
  return a + int(std::floor(((b - a) * double(f) + 16384.0) / 32768.0));
}

// Nested multilinear interpolation over `dims` axes at grid coordinates s (15 fraction bits):
// the last axis first, every step rounded, steps with fraction 0 taken without reading the
// upper nodes.
inline int RefMultilinear(const GuardedGrid& g, int dims, const int* s, int c) {
  std::function<int(int, int*)> rec = [&](int d, int* idx) -> int {
    if (d == dims) return g.at(idx, c);
    const int i = s[d] >> 15, f = s[d] & 32767;
    idx[d] = i;
    const int a = rec(d + 1, idx);
    if (f == 0) return a;
    idx[d] = i + 1;
    const int b = rec(d + 1, idx);
    idx[d] = i;
    return RefLerp(a, b, f);
  };
  int idx[4] = {0, 0, 0, 0};
  return rec(0, idx);
}

// floor(x / 32768) written without relying on the shift of a negative number.
inline int FloorDiv32768(int x) { return x >= 0 ? x / 32768 : -((-x + 32767) / 32768); }

// The same nested rule over precomputed indices and fractions, for exhaustive sweeps: the corner
// values are reduced pairwise along the last axis first, then the one before it, and so on.
inline int RefMultilinearFast(const GuardedGrid& g, int dims, const int* index, const int* frac,
                              int c) {
  int vals[16];
  const int corners = 1 << dims;
  for (int k = 0; k < corners; ++k) {
    int idx[4];
    bool needed = true;
    for (int d = 0; d < dims; ++d) {
      const int bit = (k >> (dims - 1 - d)) & 1;
      if (bit && frac[d] == 0) needed = false;
      idx[d] = index[d] + bit;
    }
    vals[k] = needed ? g.node(idx, c) : 0;
  }
  int n = corners;
  for (int d = dims - 1; d >= 0; --d) {
    n /= 2;
    for (int k = 0; k < n; ++k) {
      const int a = vals[2 * k], b = vals[2 * k + 1];
      vals[k] = frac[d] ? a + FloorDiv32768((b - a) * frac[d] + 16384) : a;
    }
  }
  return vals[0];
}

// Simplex interpolation rounded once. Ties are broken the other way round from the kernels
// (the earlier channel steps first): the vertex between tied channels has weight 0, so the
// result must not depend on it.
inline int RefSimplex(const GuardedGrid& g, int dims, const int* s, int c) {
  int order[4] = {0, 1, 2, 3};
  std::stable_sort(order, order + dims, [&](int a, int b) { return (s[a] & 32767) > (s[b] & 32767); });
  int idx[4];
  for (int d = 0; d < dims; ++d) idx[d] = s[d] >> 15;
  int64_t sum = 0;
  int prevF = 32768;
  for (int k = 0; k <= dims; ++k) {
    const int f = k < dims ? (s[order[k]] & 32767) : 0;
    sum += int64_t(g.at(idx, c)) * (prevF - f);
    prevF = f;
    if (k < dims) idx[order[k]] += 1;
  }
  return int((sum + 16384) >> 15);
}

// The once-rounded simplex sum over `outs` node bytes for precomputed indices (which the caller
// has checked leave room for the upper corner). Ties step the earlier channel first, the
// opposite of the kernels, for the reason given above.
inline void RefSimplexFast(const GuardedGrid& g, int dims, const int* index, const int* frac,
                           int outs, int* o) {
  int order[4] = {0, 1, 2, 3};
  for (int a = 1; a < dims; ++a)  // insertion sort, stable, largest fraction first
    for (int b = a; b > 0 && frac[order[b]] > frac[order[b - 1]]; --b) std::swap(order[b], order[b - 1]);
  int idx[4];
  for (int d = 0; d < dims; ++d) idx[d] = index[d];
  int64_t sum[4] = {0, 0, 0, 0};
  int prevF = 32768;
  for (int k = 0; k <= dims; ++k) {
    const int f = k < dims ? frac[order[k]] : 0;
    for (int c = 0; c < outs; ++c) sum[c] += int64_t(g.node(idx, c)) * (prevF - f);
    prevF = f;
    if (k < dims) idx[order[k]] += 1;
  }
  for (int c = 0; c < outs; ++c) o[c] = int((sum[c] + 16384) / 32768);
}

// Double-precision multilinear interpolation at continuous node coordinates u.
inline double RefMultilinearDouble(const GuardedGrid& g, int dims, const double* u, int c) {
  int base[4];
  double f[4];
  for (int d = 0; d < dims; ++d) {
    base[d] = std::min(int(std::floor(u[d])), g.nodes() - 2);
    f[d] = u[d] - base[d];
  }
  double sum = 0;
  for (int corner = 0; corner < (1 << dims); ++corner) {
    double w = 1;
    int idx[4];
    for (int d = 0; d < dims; ++d) {
      const int bit = (corner >> (dims - 1 - d)) & 1;
      idx[d] = base[d] + bit;
      w *= bit ? f[d] : 1 - f[d];
    }
    if (w != 0) sum += w * g.at(idx, c);
  }
  return sum;
}

// Double-precision simplex interpolation at continuous node coordinates u.
inline double RefSimplexDouble(const GuardedGrid& g, int dims, const double* u, int c) {
  int idx[4], order[4] = {0, 1, 2, 3};
  double f[4];
  for (int d = 0; d < dims; ++d) {
    idx[d] = std::min(int(std::floor(u[d])), g.nodes() - 2);
    f[d] = u[d] - idx[d];
  }
  std::sort(order, order + dims, [&](int a, int b) { return f[a] > f[b]; });
  double sum = 0, prev = 1;
  for (int k = 0; k <= dims; ++k) {
    const double fk = k < dims ? f[order[k]] : 0;
    sum += (prev - fk) * g.at(idx, c);
    prev = fk;
    if (k < dims) idx[order[k]] += 1;
  }
  return sum;
}

// A smooth model of node values, 0..255, different for every output channel.
inline int SmoothNode(int c, const int* idx, int dims, int nodes) {
  double x[4] = {0, 0, 0, 0};
  for (int d = 0; d < dims; ++d) x[d] = double(idx[d]) / (nodes - 1);
  const double v = 0.5 + 0.3 * std::sin(2.1 * x[0] + 1.3 * c) * std::cos(1.7 * x[1] - 0.4 * c) +
                   0.12 * std::pow(x[2], 1.0 + 0.5 * c) - 0.08 * x[3] * x[0];
  return int(std::lround(255.0 * std::clamp(v, 0.0, 1.0)));
}

// CIE Lab to white-relative XYZ (32768 at the white), with the engine's constants.
inline double RefYOfLightness(double l) {
  return l > 8.0 ? std::pow((l + 16.0) / 116.0, 3.0) : l / 903.2963;
}
inline double RefLightnessOfY(double y) {
  return y > 0.008856 ? 116.0 * std::cbrt(y) - 16.0 : 903.2963 * y;
}
inline void RefLabToXYZ(double l, double a, double b, double xyz[3]) {
  const double lx = l + 116.0 * a / 500.0;
  const double lz = l - 116.0 * b / 200.0;
  xyz[0] = std::clamp(32768.0 * RefYOfLightness(lx), 0.0, 65535.0);
  xyz[1] = std::clamp(32768.0 * RefYOfLightness(l), 0.0, 65535.0);
  xyz[2] = std::clamp(32768.0 * RefYOfLightness(lz), 0.0, 65535.0);
}

inline uint32_t PackBytes(int b0, int b1, int b2, int b3) {
  uint8_t p[4] = {uint8_t(b0), uint8_t(b1), uint8_t(b2), uint8_t(b3)};
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace zol::test
