// The character stream through which the line-oriented LUT readers read their text. Numbers are
// scanned by the engine itself, in the C locale, so that a file reads the same under every
// runtime and every process locale. Each formatted read skips white space (line ends included)
// and behaves like a stream extraction: a read that finds no number of its type puts the stream
// into its failed state, and every later read fails until the state is cleared.
//
// Two things are never a soft failure: a number too large for its type, and a text that spells
// a value that is not finite ("nan", "inf"). Both throw 'parm' at once, so no reader stores a
// clamped or infinite value that the file did not mean.
#pragma once
#include <cstdint>
#include <string_view>

namespace zol {

class LUTTextStream {
 public:
  LUTTextStream(const uint8_t* text, uint64_t length)
      : text_(reinterpret_cast<const char*>(text)), length_(length) {}
  explicit LUTTextStream(std::string_view text)
      : text_(text.data()), length_(text.size()) {}

  uint64_t Position() const { return position_; }
  void Seek(uint64_t position) { position_ = position < length_ ? position : length_; }
  uint64_t Remaining() const { return length_ - position_; }
  bool AtEnd() const { return position_ >= length_; }
  bool Failed() const { return failed_; }
  void SetFailed() { failed_ = true; }
  void Clear() { failed_ = false; }
  // The next character, or -1 at the end of the text.
  int Peek() const { return AtEnd() ? -1 : static_cast<unsigned char>(text_[position_]); }

  bool ReadInt(int32_t* out);
  bool ReadU16(uint16_t* out);
  bool ReadU32(uint32_t* out);
  bool ReadFloat(float* out);
  bool ReadDouble(double* out);

  // The first word of a line into word[256]: blanks and tabs are skipped, then characters are
  // copied until a blank or tab (consumed), a line end (left in the stream) or the end of the
  // text. A longer word keeps its first 255 characters; the rest of it is passed over. At the
  // end of the text the word is empty and the stream fails.
  static constexpr uint32_t kWordSize = 256;
  void ReadLUTToken(char word[kWordSize]);
  // The text up to the next line end, which is consumed with it (CR, LF or CR LF).
  std::string_view ReadRestOfLine();
  // The text from the position up to the next line end; nothing is consumed.
  std::string_view PeekLine() const { return LineFrom(position_); }
  // The text from an earlier position up to the line end that follows it.
  std::string_view LineFrom(uint64_t position) const;

 private:
  void SkipWhiteSpace();
  // Scans [sign] digits; the magnitude saturates at 2^64 - 1 (which no caller accepts).
  bool ScanInteger(bool allowMinus, bool* negative, uint64_t* magnitude);
  bool ScanReal(double* out);

  const char* text_;
  uint64_t length_;
  uint64_t position_ = 0;
  bool failed_ = false;
};

}  // namespace zol
