// libFuzzer target: PostScript CIE-based colour space records built from the fuzz bytes, made
// into profiles for the intent they name and evaluated directly. The bytes choose the kind, the
// decode procedures (identity, sampled, sampled without samples, unknown kinds), the ranges and
// matrices (NaN and infinities included), the grid and the table, null tables and rows, the
// precision and the grid wish; the table strings the record points to always exist in full.
// Every failure must be a code; the sanitizers catch the rest.
//
// Layout: kind, flags, intent, grid wish, m1..m4, ten decode bytes, then (flag 8) 28 range
// bytes, (flag 16) 18 matrix bytes, three white bytes, and table bytes for the rest.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/exception.h"
#include "core/globals.h"
#include "core/startup.h"
#include "profile/profile.h"
#include "synthesis/csa_procs.h"
#include "synthesis/csa_profiles.h"

namespace {

zol::ZOLGlobals* gContext = nullptr;

constexpr uint8_t kTableNull = 1, kRowNull = 2, kBigGrid = 4, kRawRanges = 8, kRawMatrices = 16,
                  kSixteenBit = 32;

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Next(uint8_t fallback = 0) { return at_ < size_ ? data_[at_++] : fallback; }
  bool Left() const { return at_ < size_; }
  const uint8_t* Rest() const { return data_ + at_; }
  size_t RestSize() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_, at_ = 0;
};

// A signed byte over 16, with NaN and the infinities at the ends.
double Value(uint8_t b, double scale) {
  if (b == 0x80) return std::numeric_limits<double>::quiet_NaN();
  if (b == 0x7F) return std::numeric_limits<double>::infinity();
  if (b == 0x81) return -std::numeric_limits<double>::infinity();
  return int8_t(b) / scale;
}

// The record and everything it points to.
struct Built {
  ZOLCSADescriptor record{};
  std::vector<std::vector<double>> samples;
  std::vector<uint8_t> string;  // one string that every row shares
  std::vector<const uint8_t*> rows;
  std::vector<const uint8_t* const*> planes;
};

void Decode(Built& b, uint8_t byte, ZOLCSADecode* out) {
  switch (byte % 8) {
    case 4:
    case 5: {
      const double gamma = 0.25 + (byte >> 3) / 8.0;
      b.samples.emplace_back(256);
      for (int k = 0; k < 256; ++k) b.samples.back()[k] = std::pow(k / 255.0, gamma) * (byte % 8 == 5 ? -1 : 1);
      *out = {5, b.samples.back().data()};
      return;
    }
    case 6:
      *out = {5, nullptr};
      return;
    case 7:
      *out = {uint32_t(byte >> 3), nullptr};
      return;
    default:
      *out = {0, nullptr};
  }
}

void Build(Bytes& in, Built& b, uint32_t* intent) {
  ZOLCSADescriptor& r = b.record;
  r.kind = in.Next() % 6;
  const uint8_t flags = in.Next();
  *intent = in.Next() % 5;
  // Mostly small sampled tables, so that the fuzzer makes many profiles a second; the other
  // wishes (the defaults of 33 and 11 points among them) one in five.
  const uint8_t wish = in.Next();
  r.gridOverride = wish < 204 ? 3 + wish % 6 : wish;
  r.precision = (flags & kSixteenBit) ? 2 : 1;
  for (uint32_t& m : r.gridPoints) m = in.Next() % 7 + 1;
  if (flags & kBigGrid) {
    // The sizes at the lut grid field's limits: a four-input table of 255 points overflows
    // 32 bits, a three-input one of 256 points must be sampled.
    for (uint32_t& m : r.gridPoints) m = r.kind == 4 ? 255 : 256;
  }
  for (auto* d : {&r.decodeABC[0], &r.decodeABC[1], &r.decodeABC[2], &r.decodeDEFG[0], &r.decodeDEFG[1],
                  &r.decodeDEFG[2], &r.decodeDEFG[3], &r.decodeLMN[0], &r.decodeLMN[1], &r.decodeLMN[2]})
    Decode(b, in.Next(), d);
  double* ranges[4] = {r.rangeABC, r.rangeDEFG, r.rangeHIJK, r.rangeLMN};
  const int counts[4] = {6, 8, 8, 6};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < counts[i]; ++k) ranges[i][k] = (flags & kRawRanges) ? Value(in.Next(), 16) : k % 2;
  static const double kPrimaries[9] = {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505};
  for (int k = 0; k < 9; ++k) {
    r.matrixABC[k] = (flags & kRawMatrices) ? Value(in.Next(), 32) : (k % 4 == 0 ? 1 : 0);
  }
  for (int k = 0; k < 9; ++k) r.matrixLMN[k] = (flags & kRawMatrices) ? Value(in.Next(), 32) : kPrimaries[k];
  const uint8_t white[3] = {in.Next(122), in.Next(128), in.Next(139)};
  for (int k = 0; k < 3; ++k) r.whitePoint[k] = white[k] == 0xFF ? std::nan("") : white[k] / 128.0;

  // One string of the size of the last two indices, filled from the rest of the bytes.
  const uint32_t n = r.kind == 4 ? 4 : 3;
  const size_t length = size_t(3) * r.gridPoints[n - 2] * r.gridPoints[n - 1];
  b.string.resize(length);
  for (size_t k = 0; k < length; ++k)
    b.string[k] = in.RestSize() ? in.Rest()[k % in.RestSize()] : uint8_t(k * 37);
  if (r.kind == 3) {
    b.rows.assign(r.gridPoints[0], b.string.data());
    if ((flags & kRowNull) && !b.rows.empty()) b.rows[b.rows.size() / 2] = nullptr;
    r.tableDEF = (flags & kTableNull) ? nullptr : b.rows.data();
  } else if (r.kind == 4) {
    b.rows.assign(r.gridPoints[1], b.string.data());
    if ((flags & kRowNull) && !b.rows.empty()) b.rows[b.rows.size() / 2] = nullptr;
    b.planes.assign(r.gridPoints[0], b.rows.data());
    if ((flags & kRowNull) && (flags & kTableNull)) b.planes.back() = nullptr;
    r.tableDEFG = ((flags & kTableNull) && !(flags & kRowNull)) ? nullptr : b.planes.data();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return zol::CreateEngineContext(&gContext, nullptr, nullptr) == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 4096) return 0;
  Bytes in(data, size);
  Built built;
  uint32_t intent = 0;
  Build(in, built, &intent);
  zol::ZOLProfile* p = nullptr;
  if (zol::MakeCalCSA(gContext, &p, &built.record, intent, nullptr) == 0) {
    zol::ZOLProfileRef held(p);
    (void)p->ProfileSize();
  }
  // The evaluator alone, at fractions and at component values far outside the ranges.
  const double inputs[4][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {0.3, 0.6, 0.9, 0.1}, {-1e300, 1e300, 7, -3}};
  for (const auto& v : inputs)
    for (uint8_t fractional : {uint8_t(0), uint8_t(1)}) {
      zol::GuardStatus([&] {
        double xyz[3];
        zol::EvaluateCSA(built.record, xyz, fractional, v[0], v[1], v[2], v[3]);
        double lab[3];
        zol::EvaluateCSAToLab(built.record, lab, v[0], v[1], v[2], v[3]);
      });
    }
  return 0;
}
