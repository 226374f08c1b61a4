#include "synthesis/lut/lut_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "core/exception.h"

namespace zol {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool StartsWithWord(const char* p, uint64_t available, const char* word) {
  for (uint64_t i = 0; word[i]; ++i)
    if (i >= available || Lower(p[i]) != word[i]) return false;
  return true;
}

}  // namespace

void LUTTextStream::SkipWhiteSpace() {
  while (position_ < length_ && IsSpace(text_[position_])) ++position_;
}

bool LUTTextStream::ScanInteger(bool allowMinus, bool* negative, uint64_t* magnitude) {
  if (failed_) return false;
  SkipWhiteSpace();
  uint64_t p = position_;
  *negative = false;
  if (p < length_ && (text_[p] == '+' || text_[p] == '-')) {
    if (text_[p] == '-') {
      if (!allowMinus) {
        failed_ = true;
        return false;
      }
      *negative = true;
    }
    ++p;
  }
  if (p >= length_ || !IsDigit(text_[p])) {
    failed_ = true;
    return false;
  }
  uint64_t v = 0;
  bool saturated = false;
  for (; p < length_ && IsDigit(text_[p]); ++p) {
    const uint64_t d = uint64_t(text_[p] - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) saturated = true;
    if (!saturated) v = v * 10 + d;
  }
  position_ = p;
  *magnitude = saturated ? std::numeric_limits<uint64_t>::max() : v;
  return true;
}

bool LUTTextStream::ReadInt(int32_t* out) {
  bool negative = false;
  uint64_t m = 0;
  if (!ScanInteger(true, &negative, &m)) return false;
  const uint64_t limit = negative ? uint64_t(1) << 31 : (uint64_t(1) << 31) - 1;
  if (m > limit) Throw(kErrParm);
  *out = negative ? int32_t(-int64_t(m)) : int32_t(m);
  return true;
}

bool LUTTextStream::ReadU16(uint16_t* out) {
  bool negative = false;
  uint64_t m = 0;
  if (!ScanInteger(false, &negative, &m)) return false;
  if (m > 0xFFFF) Throw(kErrParm);
  *out = uint16_t(m);
  return true;
}

bool LUTTextStream::ReadU32(uint32_t* out) {
  bool negative = false;
  uint64_t m = 0;
  if (!ScanInteger(false, &negative, &m)) return false;
  if (m > 0xFFFFFFFFu) Throw(kErrParm);
  *out = uint32_t(m);
  return true;
}

// [sign] (digits [. digits] | . digits) [(e|E) [sign] digits], converted without the locale.
bool LUTTextStream::ScanReal(double* out) {
  if (failed_) return false;
  SkipWhiteSpace();
  const uint64_t start = position_;
  uint64_t p = start;
  bool negative = false;
  if (p < length_ && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
  if (StartsWithWord(text_ + p, length_ - p, "nan") ||
      StartsWithWord(text_ + p, length_ - p, "inf"))
    Throw(kErrParm);
  const uint64_t mantissa = p;
  // Roughly the decimal exponent of the value, only to tell an overflow from an underflow.
  int64_t magnitude = 0;
  bool significant = false;
  uint64_t digits = 0;
  for (; p < length_ && IsDigit(text_[p]); ++p, ++digits) {
    if (text_[p] != '0') significant = true;
    if (significant) ++magnitude;
  }
  if (p < length_ && text_[p] == '.') {
    ++p;
    for (; p < length_ && IsDigit(text_[p]); ++p, ++digits) {
      if (significant) continue;
      if (text_[p] != '0')
        significant = true;
      else
        --magnitude;
    }
  }
  if (digits == 0) {
    failed_ = true;
    return false;
  }
  if (p < length_ && (text_[p] == 'e' || text_[p] == 'E')) {
    uint64_t q = p + 1;
    bool expNegative = false;
    if (q < length_ && (text_[q] == '+' || text_[q] == '-')) expNegative = text_[q++] == '-';
    if (q < length_ && IsDigit(text_[q])) {
      int64_t e = 0;
      for (; q < length_ && IsDigit(text_[q]); ++q)
        if (e < 100000) e = e * 10 + (text_[q] - '0');
      magnitude += expNegative ? -e : e;
      p = q;
    }
  }
  position_ = p;
  double value = 0.0;
  const auto result = std::from_chars(text_ + mantissa, text_ + p, value);
  if (result.ec == std::errc::result_out_of_range) {
    if (significant && magnitude > 0) Throw(kErrParm);  // too large for a double
    value = 0.0;                                               // too small: it is zero
  } else if (result.ec != std::errc() || result.ptr != text_ + p) {
    failed_ = true;
    return false;
  }
  if (!std::isfinite(value)) Throw(kErrParm);
  *out = negative ? -value : value;
  return true;
}

bool LUTTextStream::ReadDouble(double* out) { return ScanReal(out); }

bool LUTTextStream::ReadFloat(float* out) {
  double v = 0.0;
  if (!ScanReal(&v)) return false;
  if (std::fabs(v) > double(FLT_MAX)) Throw(kErrParm);
  *out = float(v);
  return true;
}

void LUTTextStream::ReadLUTToken(char word[kWordSize]) {
  uint32_t n = 0;
  word[0] = 0;
  if (AtEnd()) {
    failed_ = true;
    return;
  }
  while (position_ < length_ && (text_[position_] == ' ' || text_[position_] == '\t')) ++position_;
  while (position_ < length_) {
    const char c = text_[position_];
    if (c == ' ' || c == '\t') {
      ++position_;
      break;
    }
    if (c == '\r' || c == '\n') break;
    if (n < kWordSize - 1) word[n++] = c;
    ++position_;
  }
  word[n] = 0;
}

std::string_view LUTTextStream::LineFrom(uint64_t position) const {
  const uint64_t start = position < length_ ? position : length_;
  uint64_t p = start;
  while (p < length_ && text_[p] != '\r' && text_[p] != '\n') ++p;
  return std::string_view(text_ + start, p - start);
}

std::string_view LUTTextStream::ReadRestOfLine() {
  const std::string_view line = PeekLine();
  position_ += line.size();
  if (position_ < length_ && text_[position_] == '\r') ++position_;
  if (position_ < length_ && text_[position_] == '\n') ++position_;
  return line;
}

}  // namespace zol
