// .csp files: three per-channel pre-LUTs before a 1-D or 3-D table.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/globals.h"
#include "profile/tag_encode.h"
#include "profile/tag_tables.h"
#include "synthesis/lut/lut_readers.h"

namespace zol {
namespace {

constexpr int32_t kLargestResampleStep = 32768;
constexpr int32_t kFullResampleSize = 65536;
// Resampling gets finer while channel 0's first step falls beyond this interval.
constexpr int32_t kResampleInterval = 100;

bool IsNondecreasing(const ZOLLUTParserCsp::PreLutEntry* entries, int32_t count) {
  for (int32_t i = 1; i < count; ++i)
    if (entries[i].normalised < entries[i - 1].normalised) return false;
  return true;
}

}  // namespace

ZOLLUTParserCsp::~ZOLLUTParserCsp() {
  for (PreLutEntry* p : preLut) context->FreeBuffer(p);
  context->FreeBuffer(resampled);
  context->FreeBuffer(table3D);
}

void ZOLLUTParserCsp::Parse(const uint8_t* text, uint64_t length, uint32_t, uint32_t) {
  LUTTextStream stream(text, length);
  bool header = false, block = false;
  ReadLines(stream, true, [&](LUTTextStream& s, const char* word, uint64_t start) {
    if (!*word) return LineResult::kDropRest;
    if (!std::strcmp(word, "BEGIN")) {
      block = true;
      return LineResult::kDropRest;
    }
    if (!std::strcmp(word, "END")) {
      if (!block) Throw(kErrParm);
      block = false;
      return LineResult::kDropRest;
    }
    if (block) return LineResult::kDropRest;
    if (!std::strcmp(word, "CSPLUTV100")) {
      header = true;
      return LineResult::kDropRest;
    }
    const bool is3D = !std::strcmp(word, "3D");
    if (is3D || !std::strcmp(word, "1D")) {
      if (!header) Throw(kErrParm);
      dimensions = is3D ? 3 : 1;
      return LineResult::kDropRest;
    }
    if (!WordHasOnly(word, "0123456789") || dimensions < 0) Throw(kErrParm);
    s.Seek(start);
    ReadPreLUTs(s);
    ReadTable(s);
    return LineResult::kTableRead;
  });
  ResamplePreLUT();
}

void ZOLLUTParserCsp::ReadPreLUTs(LUTTextStream& stream) {
  for (int c = 0; c < 3; ++c) {
    int32_t n = 0;
    if (!stream.ReadInt(&n)) Throw(kErrParm);
    // A pre-LUT needs an interval; its inputs and outputs must be in the text.
    if (n < 2) Throw(kErrParm);
    CheckValuesCanFollow(stream, 2 * uint64_t(n));
    preLut[c] = static_cast<PreLutEntry*>(AllocArray(uint64_t(n), sizeof(PreLutEntry)));
    preLutCount[c] = n;
    PreLutEntry* entries = preLut[c];
    for (int32_t i = 0; i < n; ++i) {
      if (!stream.ReadFloat(&entries[i].input)) Throw(kErrParm);
      inputMinimum[c] = std::min(inputMinimum[c], entries[i].input);
      inputMaximum[c] = std::max(inputMaximum[c], entries[i].input);
    }
    for (int32_t i = 0; i < n; ++i)
      if (!stream.ReadFloat(&entries[i].output)) Throw(kErrParm);
    // Equal extremes leave nothing to normalise by.
    if (!(inputMaximum[c] > inputMinimum[c])) Throw(kErrParm);
    const float width = inputMaximum[c] - inputMinimum[c];
    if (!std::isfinite(width)) Throw(kErrParm);  // extremes too far apart for a float
    for (int32_t i = 0; i < n; ++i)
      entries[i].normalised = (entries[i].input - inputMinimum[c]) / width;
    preLutSorted[c] = IsNondecreasing(entries, n);
  }
}

void ZOLLUTParserCsp::ReadTable(LUTTextStream& stream) {
  uint64_t count = 3;
  if (dimensions == 3) {
    for (int i = 0; i < 3; ++i) {
      if (!stream.ReadInt(&cspGridPoints[i])) Throw(kErrParm);
      if (cspGridPoints[i] < 2) Throw(kErrParm);
      count *= uint64_t(cspGridPoints[i]);
      if (count > 0xFFFFFFFFu) Throw(kErrParm);
    }
  } else {
    int32_t n = 0;
    if (!stream.ReadInt(&n)) Throw(kErrParm);
    if (n < 2) Throw(kErrParm);
    count *= uint64_t(n);
    if (count > 0xFFFFFFFFu) Throw(kErrParm);
    size = n;
  }
  CheckValuesCanFollow(stream, count);
  uint16_t* values = nullptr;
  if (dimensions == 3) {
    table3D = static_cast<uint16_t*>(AllocArray(count, sizeof(uint16_t)));
    values = table3D;
  } else {
    AllocTables();
    FillIdentityRamp();
    values = table;
  }
  const uint64_t start = stream.Position();
  double minimum = 1.0, maximum = 0.0;
  for (uint64_t k = 0; k < count; ++k) {
    double v = 0.0;
    if (!stream.ReadDouble(&v)) Throw(kErrParm);
    minimum = std::min(minimum, v);
    maximum = std::max(maximum, v);
  }
  // A table of one value has no range to scale by.
  if (!(maximum > minimum)) Throw(kErrParm);
  valueMinimum = minimum;
  valueMaximum = maximum;
  stream.Clear();
  stream.Seek(start);
  const uint64_t g0 = uint64_t(cspGridPoints[0]), g1 = uint64_t(cspGridPoints[1]),
                 g2 = uint64_t(cspGridPoints[2]);
  for (uint64_t k = 0; k < count / 3; ++k) {
    uint64_t node = k;
    if (dimensions == 3) {
      // The file lists input 0 fastest; the table keeps it slowest.
      const uint64_t c = k % g0, b = (k / g0) % g1, a = k / (g0 * g1);
      node = (c * g1 + b) * g2 + a;
    }
    for (int i = 0; i < 3; ++i) {
      float v = 0.0f;
      if (!stream.ReadFloat(&v)) Throw(kErrParm);
      values[3 * node + i] = TruncatedCode((double(v) - minimum) / (maximum - minimum) * 65535.0 + 0.5);
    }
  }
}

void ZOLLUTParserCsp::ResamplePreLUT() {
  const PreLutEntry* z = preLut[0];
  const int32_t last = preLutCount[0] - 1;
  int32_t n = resampleSize;
  for (;;) {
    n *= 2;
    if (n > kLargestResampleStep) {
      n = kFullResampleSize;
      break;
    }
    const double step = 1.0 / double(n - 1);
    if (z[0].normalised > step || step > z[last].normalised) Throw(kErrParm);
    if (preLutCount[0] < 2) break;
    int32_t interval = -1;
    for (int32_t i = 0; i < last; ++i) {
      if (z[i].normalised <= step && step <= z[i + 1].normalised) {
        interval = i;
        break;
      }
    }
    if (interval <= kResampleInterval) break;
  }
  resampleSize = n;
  resampled = static_cast<uint16_t*>(AllocArray(uint64_t(n) * 3, sizeof(uint16_t)));
  for (int32_t k = 0; k < n; ++k) {
    const double x = double(k) / double(n - 1);
    for (uint32_t c = 0; c < 3; ++c)
      resampled[3 * k + c] = TruncatedCode(double(InterpolateCspPreLut(c, x)) * 65535.0 + 0.5);
  }
}

float ZOLLUTParserCsp::InterpolateCspPreLut(uint32_t channel, double x) const {
  const PreLutEntry* z = preLut[channel];
  const int32_t count = preLutCount[channel];
  if (!z || count < 1) Throw(kErrParm);
  if (x < z[0].normalised || x > z[count - 1].normalised) Throw(kErrParm);
  if (count < 2) return 0.0f;
  int32_t interval = -1;
  if (preLutSorted[channel]) {
    // The first interval whose upper end reaches x; its lower end lies below x.
    const PreLutEntry* upper = std::lower_bound(
        z + 1, z + count, x,
        [](const PreLutEntry& e, double v) { return double(e.normalised) < v; });
    if (upper != z + count) interval = int32_t(upper - z) - 1;
  } else {
    for (int32_t i = 0; i + 1 < count; ++i) {
      if (z[i].normalised <= x && x <= z[i + 1].normalised) {
        interval = i;
        break;
      }
    }
  }
  if (interval < 0) return 0.0f;
  const PreLutEntry& lo = z[interval];
  const PreLutEntry& hi = z[interval + 1];
  // Two entries of one input make a step: the lower entry holds at the step itself.
  const float width = hi.normalised - lo.normalised;
  const float t = width > 0.0f ? float((x - lo.normalised) / width) : 0.0f;
  return (1.0f - t) * lo.output + t * hi.output;
}

void ZOLLUTParserCsp::FillLutTag(CLutTag& tag) {
  for (uint8_t c = 0; c < 3; ++c) {
    const double width = double(inputMaximum[c]) - double(inputMinimum[c]);
    uint8_t* blob = NewBlob(bCurveBlobs[c], 32);
    WriteLinearParaBlob(blob, 1.0 / width, -double(inputMinimum[c]) / width);
    tag.SetBCurve(c, blob, bCurveBlobs[c].size);
  }
}

}  // namespace zol
