#include "transform/postscript/postscript_buffer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/exception.h"
#include "core/float_mode.h"

namespace zol {
namespace {

// Exact in double up to 10^22.
constexpr double kPowersOfTen[PostScriptBuffer::kMaxDecimals + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Half a unit of the last decimal, a little more, so that a value that should end in 5 but
// lies just below it in binary still rounds up.
constexpr double kRoundingBias = 0.5001;

// The largest finite double has 309 integer digits; the overflow path adds the decimals.
constexpr uint32_t kMaxDigits = 309 + PostScriptBuffer::kMaxDecimals;

// The decimal digits of a non-negative integral double, exactly and without any locale:
// to_chars is defined independently of the C locale.
uint32_t IntegerDigits(double integral, char* out, uint32_t room) {
  const std::to_chars_result r =
      std::to_chars(out, out + room, integral, std::chars_format::fixed, 0);
  if (r.ec != std::errc()) Throw(kErrGen);
  return uint32_t(r.ptr - out);
}

}  // namespace

void PostScriptBuffer::Write(const void* bytes, uint32_t n) {
  const uint64_t end = length_ + n;
  if (end > UINT32_MAX || (data_ && end > capacity_)) {
    length_ = end;
    Throw(kErrStrO);
  }
  if (data_ && n) std::memcpy(data_ + length_, bytes, n);
  length_ = end;
}

void PostScriptBuffer::WriteChar(char c) { Write(&c, 1); }

void PostScriptBuffer::WriteText(const char* text) {
  const size_t n = std::strlen(text);
  if (n > UINT32_MAX) Throw(kErrStrO);
  Write(text, uint32_t(n));
}

void PostScriptBuffer::WriteLine(const char* text) {
  WriteText(text);
  NewLine();
}

void PostScriptBuffer::NewLine() { WriteChar('\n'); }

void PostScriptBuffer::Space() { WriteChar(' '); }

void PostScriptBuffer::WriteInt(uint32_t v) {
  char text[16];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
  Write(text, uint32_t(r.ptr - text));
}

void PostScriptBuffer::WriteHexByte(uint8_t b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char pair[2] = {kHex[b >> 4], kHex[b & 15]};
  Write(pair, 2);
}

void PostScriptBuffer::WriteReal(double v) { WriteRealDigits(v, kRealDecimals); }

void PostScriptBuffer::WriteRealDigits(double v, uint32_t d) {
  // A NaN or an infinity would have no digits, and in the text it would be no number at all.
  if (!std::isfinite(v)) Throw(kErrBPro);
  if (d > kMaxDecimals) Throw(kErrParm);
  ZOLFloatModeGuard mode;

  // digits[0..k) are the integer part of a = |v| 10^d + bias, the last d of them decimals.
  char digits[kMaxDigits + 8];
  uint32_t k = 0;
  const double magnitude = std::fabs(v);
  const double a = magnitude * kPowersOfTen[d] + kRoundingBias;
  if (std::isfinite(a)) {
    if (a < 1.0) {
      WriteChar('0');
      return;
    }
    k = IntegerDigits(std::floor(a), digits, sizeof digits);
  } else {
    // The scaled value is beyond the double range. |v| is then an integer (every double
    // above 2^53 is), so its digits followed by d zeros are the scaled value exactly and the
    // bias cannot change them.
    k = IntegerDigits(magnitude, digits, sizeof digits);
    std::memset(digits + k, '0', d);
    k += d;
  }

  // Sign, "0.", the owed zeros and the digits: at most 3 + d + k characters.
  char text[kMaxDigits + PostScriptBuffer::kMaxDecimals + 16];
  uint32_t n = 0;
  if (v < 0.0) text[n++] = '-';
  uint32_t owed = 0;
  if (d >= k) {
    text[n++] = '0';
    owed = d - k;
  }
  const uint32_t integerDigits = k > d ? k - d : 0;
  bool point = false;
  for (uint32_t i = 0; i < k; ++i) {
    const char digit = digits[i];
    if (i < integerDigits) {
      text[n++] = digit;
    } else if (digit == '0') {
      ++owed;  // written only when a non-zero decimal follows: no trailing zeros
    } else {
      if (!point) {
        text[n++] = '.';
        point = true;
      }
      for (; owed; --owed) text[n++] = '0';
      text[n++] = digit;
    }
  }
  Write(text, n);
}

void PostScriptBuffer::WriteString(const uint8_t* bytes, uint32_t n) {
  // Balanced parentheses may stand as they are inside a literal; any other one is escaped,
  // so that a text like ") exec (" can never end the string early.
  uint64_t depth = 0;
  bool balanced = true;
  for (uint32_t i = 0; i < n && balanced; ++i) {
    if (bytes[i] == '(') {
      ++depth;
    } else if (bytes[i] == ')') {
      if (depth == 0)
        balanced = false;
      else
        --depth;
    }
  }
  balanced = balanced && depth == 0;

  WriteChar('(');
  // Escaped in chunks: at most four characters per byte.
  char chunk[256];
  uint32_t used = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    if (b == '(' || b == ')') {
      if (!balanced) chunk[used++] = '\\';
      chunk[used++] = char(b);
    } else if (b == '\\') {
      chunk[used++] = '\\';
      chunk[used++] = '\\';
    } else if (b >= 32 && b <= 126) {
      chunk[used++] = char(b);
    } else {
      chunk[used++] = '\\';
      chunk[used++] = char('0' + (b >> 6));
      chunk[used++] = char('0' + ((b >> 3) & 7));
      chunk[used++] = char('0' + (b & 7));
    }
    if (used > sizeof chunk - 4) {
      Write(chunk, used);
      used = 0;
    }
  }
  Write(chunk, used);
  WriteChar(')');
}

void PostScriptBuffer::WriteStringZ(const char* text) {
  const size_t n = std::strlen(text);
  if (n > UINT32_MAX) Throw(kErrStrO);
  WriteString(reinterpret_cast<const uint8_t*>(text), uint32_t(n));
}

void PostScriptBuffer::WriteCode(uint32_t code) {
  const uint8_t chars[4] = {uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8),
                            uint8_t(code)};
  WriteString(chars, 4);
}

}  // namespace zol
