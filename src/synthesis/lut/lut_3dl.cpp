// The two .3dl dialects.
#include <cmath>
#include <cstring>
#include <string_view>

#include "synthesis/lut/lut_readers.h"

namespace zol {
namespace {

constexpr const char* kShaperCharacters = "0123456789-.";
constexpr const char* kDigits = "0123456789";

bool Contains(std::string_view line, const char* what) {
  return line.find(what) != std::string_view::npos;
}

uint64_t NodeValueCount(int32_t size) {
  return uint64_t(size) * uint64_t(size) * uint64_t(size) * 3;
}

// A value of a file in fractions: a number from 0 to 1, as a 16-bit code.
uint16_t ReadFractionCode(LUTTextStream& stream) {
  float v = 0.0f;
  if (!stream.ReadFloat(&v)) Throw(kErrParm);
  if (!(v >= 0.0f && v <= 1.0f)) Throw(kErrParm);
  return TruncatedCode(v * 65535.0f + 0.5f);
}

}  // namespace

void ZOLLUTParserAutodesk3dl::Parse(const uint8_t* text, uint64_t length, uint32_t lpo,
                                    uint32_t lto) {
  LUTTextStream stream(text, length);
  bool shaperRead = false;
  ReadLines(stream, false, [&](LUTTextStream& s, const char* word, uint64_t start) {
    if (!*word) return LineResult::kDropRest;
    if (word[0] == '#') {
      const std::string_view line = s.LineFrom(start);
      // Files of the second dialect announce themselves in a comment.
      if (Contains(line, "SCRATCH")) Throw(kErrParm);
      if (Contains(line, "Foundry")) foundry = true;
      return LineResult::kDropRest;
    }
    if (!std::strcmp(word, "3DMESH")) return LineResult::kDropRest;
    if (!std::strcmp(word, "Mesh")) {
      // The tables are sized by the shaper line; a mesh announced after it cannot resize them.
      if (shaperRead) Throw(kErrParm);
      int32_t a = 0, b = 0;
      if (!s.ReadInt(&a) || !s.ReadInt(&b)) return LineResult::kDropRest;
      if (a < 1 || a > 6 || b < 1 || b > 16) Throw(kErrParm);
      meshSize = (1 << a) + 1;
      size = meshSize;
      largestOutputCode = uint16_t((1u << b) - 1);
      mesh = true;
      return LineResult::kDropRest;
    }
    if (!WordHasOnly(word, kShaperCharacters)) Throw(kErrParm);
    s.Seek(start);
    if (!shaperRead) {
      double lineLargest = 0.0;
      MeasureShaperLine(s.LineFrom(start), &lineLargest);
      ReadShaper(s, lineLargest);
      shaperRead = true;
      return LineResult::kDropRest;
    }
    ReadTable(s, lpo, lto);
    return LineResult::kTableRead;
  });
}

void ZOLLUTParserAutodesk3dl::MeasureShaperLine(std::string_view line, double* largest) {
  LUTTextStream values(line);
  uint32_t count = 0;
  float v = 0.0f;
  *largest = 0.0;
  while (values.ReadFloat(&v)) {
    if (count == 0 || v > *largest) *largest = v;
    if (v > std::trunc(v)) fraction = true;
    ++count;
  }
  if (count > largestShaperCount) Throw(kErrParm);
  if (mesh && int32_t(count) != meshSize) Throw(kErrParm);
  size = int32_t(count);
}

void ZOLLUTParserAutodesk3dl::ReadShaper(LUTTextStream& stream, double lineLargest) {
  if (size < 2) Throw(kErrParm);
  CheckValuesCanFollow(stream, uint64_t(size) + NodeValueCount(size));
  AllocTables();
  const double largestInput = foundry ? lineLargest : double(kDefaultLargestInput);
  if (foundry) {
    // The largest shaper value also bounds the node codes of such files.
    if (!(lineLargest >= 0.0 && lineLargest <= 65535.0)) Throw(kErrParm);
    largestOutputCode = uint16_t(lineLargest);
  }
  for (int32_t i = 0; i < size; ++i) {
    if (fraction) {
      curveTable[i] = ReadFractionCode(stream);
    } else {
      uint32_t v = 0;
      if (!stream.ReadU32(&v)) Throw(kErrParm);
      // A shaper whose largest code is 0 gives no scale.
      if (!(largestInput > 0.0) || double(v) > largestInput) Throw(kErrParm);
      curveTable[i] = TruncatedCode(float(v) * 65535.0f / float(largestInput) + 0.5f);
    }
  }
}

void ZOLLUTParserAutodesk3dl::ReadTable(LUTTextStream& stream, uint32_t lpo, uint32_t lto) {
  if (lpo != kLUTOptionOff || lto != kLUTOptionOff) Throw(kErrParm);
  if (!fraction && largestOutputCode == 0) Throw(kErrParm);
  const uint64_t count = NodeValueCount(size);
  for (uint64_t k = 0; k < count; ++k) {
    if (fraction) {
      table[k] = ReadFractionCode(stream);
    } else {
      uint16_t v = 0;
      if (!stream.ReadU16(&v)) Throw(kErrParm);
      if (v > largestOutputCode) Throw(kErrParm);
      table[k] = TruncatedCode(double(v) * 65535.0 / double(largestOutputCode) + 0.5);
    }
  }
}

void ZOLLUTParserAssimilate3dl::Parse(const uint8_t* text, uint64_t length, uint32_t lpo,
                                      uint32_t lto) {
  LUTTextStream stream(text, length);
  bool shaperRead = false;
  ReadLines(stream, false, [&](LUTTextStream& s, const char* word, uint64_t start) {
    if (!*word) return LineResult::kDropRest;
    if (word[0] == '#') {
      if (Contains(s.LineFrom(start), "SCRATCH")) scratch = true;
      return LineResult::kDropRest;
    }
    if (!WordHasOnly(word, kDigits) || !scratch) Throw(kErrParm);
    s.Seek(start);
    if (!shaperRead) {
      ReadShaper(s);
      shaperRead = true;
      return LineResult::kDropRest;
    }
    ReadTable(s, lpo, lto);
    return LineResult::kTableRead;
  });
}

void ZOLLUTParserAssimilate3dl::ReadShaper(LUTTextStream& stream) {
  LUTTextStream values(stream.LineFrom(stream.Position()));
  uint32_t count = 0;
  int32_t v = 0, last = 0;
  while (values.ReadInt(&v)) {
    last = v;
    ++count;
  }
  // The last value is the largest output code; 0 or less gives no scale.
  if (last >= 65536 || last <= 0) Throw(kErrParm);
  if (count > largestShaperCount || count < 2) Throw(kErrParm);
  largestOutputCode = uint16_t(last);
  size = int32_t(count);
  CheckValuesCanFollow(stream, uint64_t(size) + NodeValueCount(size));
  AllocTables();
  for (int32_t i = 0; i < size; ++i) {
    uint32_t code = 0;
    if (!stream.ReadU32(&code) || code > largestOutputCode) Throw(kErrParm);
    curveTable[i] = TruncatedCode(float(code) * 65535.0f / float(largestOutputCode) + 0.5f);
  }
}

void ZOLLUTParserAssimilate3dl::ReadTable(LUTTextStream& stream, uint32_t lpo, uint32_t lto) {
  if (lpo != kLUTOptionOff || lto != kLUTOptionOff) Throw(kErrParm);
  const uint64_t count = NodeValueCount(size);
  for (uint64_t k = 0; k < count; ++k) {
    uint16_t v = 0;
    if (!stream.ReadU16(&v) || v > largestOutputCode) Throw(kErrParm);
    table[k] = TruncatedCode(double(v) * 65535.0 / double(largestOutputCode) + 0.5);
  }
}

}  // namespace zol
