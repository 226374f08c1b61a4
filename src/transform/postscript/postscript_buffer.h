// The bounded output of the PostScript writers: the colour space arrays and colour rendering
// dictionaries are program text that the host embeds in its own output, so every byte is
// fixed here, 7-bit ASCII with lines ended by a single line feed.
//
// Without a data pointer only the length is counted, so a caller can ask for the size of a
// text before it writes it. The text is never terminated.
#pragma once
#include <cstdint>

namespace zol {

class PostScriptBuffer {
 public:
  // The decimals that WriteReal writes.
  static constexpr uint32_t kRealDecimals = 10;
  // The most decimals WriteRealDigits accepts: up to 10^22 the scaling power is exact.
  static constexpr uint32_t kMaxDecimals = 22;

  // data may be null: then only the length is counted and the capacity is not used.
  PostScriptBuffer(uint8_t* data, uint32_t capacity) : data_(data), capacity_(capacity) {}

  // Bytes written (or counted) so far. Kept in 64 bits so that a huge text cannot wrap into a
  // small size; it only exceeds 32 bits after Write has refused the text.
  uint64_t Length() const { return length_; }
  uint32_t Capacity() const { return capacity_; }
  const uint8_t* Data() const { return data_; }

  // Appends n bytes. 'strO' when the text outgrows the caller's buffer or the 32-bit length a
  // host can be told; the length then stays increased and nothing of these bytes is stored,
  // so no byte ever lands beyond the capacity. What was written before stays in the buffer.
  void Write(const void* bytes, uint32_t n);
  void WriteChar(char c);
  void WriteText(const char* text);
  // The text, then a line feed.
  void WriteLine(const char* text);
  void NewLine();
  void Space();

  // Plain unsigned decimal.
  void WriteInt(uint32_t v);
  // Two upper-case hexadecimal digits.
  void WriteHexByte(uint8_t b);

  // WriteRealDigits with 10 decimals.
  void WriteReal(double v);
  // Decimal text with at most d decimals: no exponent, no trailing zeros, no decimal point
  // for an integer, "0" (without sign) for a magnitude that rounds below the last decimal.
  // A NaN or an infinity has no PostScript form: 'bPro', nothing written. 'parm' for d above
  // kMaxDecimals.
  void WriteRealDigits(double v, uint32_t d);

  // A PostScript string literal of the bytes: parentheses escaped unless they balance, '\'
  // doubled, bytes outside 32..126 as three octal digits.
  void WriteString(const uint8_t* bytes, uint32_t n);
  void WriteStringZ(const char* text);
  // The four characters of a four-character code, first character first, as a string.
  void WriteCode(uint32_t code);

 private:
  uint8_t* data_;
  uint32_t capacity_;
  uint64_t length_ = 0;
};

}  // namespace zol
