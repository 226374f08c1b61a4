// .cube files and the 1-D text LUT.
#include <cstring>

#include "profile/tag_encode.h"
#include "profile/tag_tables.h"
#include "synthesis/lut/lut_readers.h"

namespace zol {
namespace {

// size^dimensions x 3 values; 'parm' when the count overflows.
uint64_t ValueCount(int32_t size, int32_t dimensions) {
  // The product starts at 3, so it counts numbers, not nodes: size 33 in three dimensions gives 3
  // x 33 x 33 x 33 = 107811.
  uint64_t count = 3;
  for (int32_t d = 0; d < dimensions; ++d)
    if (!MultiplyChecked(count, uint64_t(size), &count)) Throw(kErrParm);
  return count;
}

bool CheckOption(uint32_t v) { return v == kLUTOptionOff || v == kLUTOptionOn; }

}  // namespace

// The first word of a line picks its handling. The first line that starts with a number ends the
// header and hands the stream to ReadTable, so the size must be set by then.
void ZOLLUTParserCube::Parse(const uint8_t* text, uint64_t length, uint32_t lpo, uint32_t lto) {
  LUTTextStream stream(text, length);
  ReadLines(stream, false, [&](LUTTextStream& s, const char* word, uint64_t start) {
    if (!*word || word[0] == '#' || !std::strcmp(word, "TITLE")) return LineResult::kDropRest;
    const bool is3D = !std::strcmp(word, "LUT_3D_SIZE");
    if (is3D || !std::strcmp(word, "LUT_1D_SIZE")) {
      int32_t n = 0;
      if (!s.ReadInt(&n)) return LineResult::kDropRest;
      if (n < 2) Throw(kErrParm);
      dimensions = is3D ? 3 : 1;
      size = n;
      // The remaining text is measured before AllocTables, so a short file that announces size 256
      // in 3-D, which is 50331648 values, fails without a large allocation.
      CheckValuesCanFollow(s, ValueCount(size, dimensions));
      AllocTables();
      return LineResult::kDropRest;
    }
    const bool isMin = !std::strcmp(word, "DOMAIN_MIN");
    if (isMin || !std::strcmp(word, "DOMAIN_MAX")) {
      // Up to three values of this line; the first that does not read ends them.
      LUTTextStream values(s.PeekLine());
      double* domain = isMin ? domainMinimum : domainMaximum;
      for (int c = 0; c < 3 && values.ReadDouble(&domain[c]); ++c) {
      }
      return LineResult::kDropRest;
    }
    if (!WordHasOnly(word, "0123456789-.") || dimensions < 0) Throw(kErrParm);
    // The word is already consumed; stepping back makes it the table's first value.
    s.Seek(start);
    ReadTable(s, lpo, lto);
    return LineResult::kTableRead;
  });
}

// Reads the same text twice: the scale depends on the smallest and largest value, so no code can
// be written before the whole table has been seen.
void ZOLLUTParserCube::ReadTable(LUTTextStream& stream, uint32_t lpo, uint32_t lto) {
  // FillLutTag divides by this width. The negated comparison refuses NaN as well as an empty or
  // reversed domain.
  for (int c = 0; c < 3; ++c)
    if (!(domainMinimum[c] < domainMaximum[c])) Throw(kErrParm);
  const uint64_t count = ValueCount(size, dimensions);
  const uint64_t start = stream.Position();
  // The range starts at 0 to 1 and can only widen, so the scale's divisor is at least 1. Values
  // from -0.5 to 1.5 give a scale of 32767.5, and 0.5 becomes code 32768.
  double minimum = 0.0, maximum = 1.0;
  for (uint64_t k = 0; k < count; ++k) {
    double v = 0.0;
    if (!stream.ReadDouble(&v)) Throw(kErrParm);
    if (v < minimum) minimum = v;
    if (v > maximum) maximum = v;
  }
  if (!CheckOption(lpo) || !CheckOption(lto)) Throw(kErrParm);
  valueMinimum = minimum;
  valueMaximum = maximum;
  stream.Clear();
  stream.Seek(start);
  const uint64_t n = uint64_t(size);
  const bool transpose = dimensions == 3 && lpo == kLUTOptionOn;
  const double scale = 65535.0 / (maximum - minimum);
  for (uint64_t k = 0; k < count / 3; ++k) {
    uint64_t node = k;
    // Swaps the fastest and slowest input. With size 2, k = 1 splits into a = 0, b = 0, c = 1 and
    // goes to node 4.
    if (transpose) {
      const uint64_t a = k / (n * n), b = (k / n) % n, c = k % n;
      node = c * n * n + b * n + a;
    }
    for (int i = 0; i < 3; ++i) {
      double v = 0.0;
      if (!stream.ReadDouble(&v)) Throw(kErrParm);
      // With lto off each triple is stored in reverse, its first number in channel 2.
      const int channel = lto == kLUTOptionOn ? 2 - i : i;
      table[3 * node + channel] = TruncatedCode((v - minimum) * scale + 0.5);
    }
  }
}

// Each A curve maps the domain onto 0 to 1. A domain of -1 to 3 has width 4, so both slope and
// offset are 0.25: -1 gives 0 and 3 gives 1.
void ZOLLUTParserCube::FillLutTag(CLutTag& tag) {
  for (uint8_t c = 0; c < 3; ++c) {
    const double width = domainMaximum[c] - domainMinimum[c];
    uint8_t* blob = NewBlob(aCurveBlobs[c], 32);
    WriteLinearParaBlob(blob, 1.0 / width, -domainMinimum[c] / width);
    tag.SetACurve(c, blob, aCurveBlobs[c].size);
  }
}

void ZOLLUTParserDefacto1dl::Parse(const uint8_t* text, uint64_t length, uint32_t, uint32_t) {
  LUTTextStream stream(text, length);
  ReadLines(stream, false, [&](LUTTextStream& s, const char* word, uint64_t start) {
    if (!*word || word[0] == '#') return LineResult::kDropRest;
    if (!std::strcmp(word, "LUT:")) {
      int32_t ch = 0, n = 0;
      if (!s.ReadInt(&ch) || !s.ReadInt(&n)) return LineResult::kDropRest;
      if ((ch != 1 && ch != 3) || n > kMaxEntries || n < 2) Throw(kErrParm);
      CheckValuesCanFollow(s, uint64_t(ch) * uint64_t(n));
      channels = ch;
      size = n;
      AllocTables();
      FillIdentityRamp();
      return LineResult::kDropRest;
    }
    if (channels == 0 || !WordHasOnly(word, "0123456789")) Throw(kErrParm);
    s.Seek(start);
    ReadTable(s);
    return LineResult::kTableRead;
  });
}

// The largest value in the file becomes 65535, whatever its bit depth. With a largest value of
// 1023, 512 becomes code 32800.
void ZOLLUTParserDefacto1dl::ReadTable(LUTTextStream& stream) {
  const uint64_t start = stream.Position();
  const uint64_t count = uint64_t(channels) * uint64_t(size);
  uint16_t largest = 0;
  for (uint64_t k = 0; k < count; ++k) {
    uint16_t v = 0;
    if (!stream.ReadU16(&v)) Throw(kErrParm);
    if (v > largest) largest = v;
  }
  // A table of zeros gives no scale.
  if (largest == 0) Throw(kErrParm);
  largestDataValue = largest;
  stream.Clear();
  stream.Seek(start);
  for (int32_t block = 0; block < channels; ++block) {
    for (int32_t i = 0; i < size; ++i) {
      int32_t v = 0;
      if (!stream.ReadInt(&v) || v < 0 || v > largest) Throw(kErrParm);
      const uint16_t code = TruncatedCode(double(v) * 65535.0 / double(largest) + 0.5);
      if (channels == 1) {
        for (int c = 0; c < 3; ++c) table[3 * i + c] = code;
      } else {
        // The file lists one whole channel after another, and block 0 lands in channel 2: its
        // entry 1 goes to table[5].
        table[3 * i + (2 - block)] = code;
      }
    }
  }
}

}  // namespace zol
