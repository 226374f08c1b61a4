// The XML .look format, read with expat.
#include <cmath>
#include <cstring>
#include <expat.h>
#include <new>

#include "core/globals.h"
#include "synthesis/lut/lut_readers.h"

namespace zol {
namespace {

// expat takes int lengths.
constexpr uint64_t kLargestXMLPiece = uint64_t(1) << 30;

constexpr uint32_t k3DSizes[] = {2, 4, 8, 16, 32, 64};

// Returns -1 for a character that is not a hex digit, which AppendDigits uses to skip the white
// space between digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

ZOLLUTParserLook* ReaderOf(void* userData) { return static_cast<ZOLLUTParserLook*>(userData); }

// No exception may pass through the C library: each handler records its fault instead.
template <class Work>
void Guarded(ZOLLUTParserLook* reader, Work&& work) noexcept {
  try {
    work();
  } catch (const ZOLException& e) {
    // The first fault is kept, because expat may still call a handler after it has been told to
    // stop.
    reader->fault = reader->fault ? reader->fault : e.code;
  } catch (const std::bad_alloc&) {
    reader->fault = reader->fault ? reader->fault : kErrMemF;
  } catch (...) {
    reader->fault = reader->fault ? reader->fault : kErrGen;
  }
  // XML_FALSE makes the stop final: XML_Parse returns an error, and Parse then throws the recorded
  // fault.
  if (reader->fault) XML_StopParser(static_cast<XML_Parser>(reader->xmlParser), XML_FALSE);
}

void XMLCALL OnStart(void* userData, const XML_Char* name, const XML_Char**) {
  ZOLLUTParserLook* reader = ReaderOf(userData);
  Guarded(reader, [&] { reader->StartElement(name); });
}

void XMLCALL OnEnd(void* userData, const XML_Char* name) {
  ZOLLUTParserLook* reader = ReaderOf(userData);
  Guarded(reader, [&] { reader->EndElement(name); });
}

// Expat may deliver the text of one element in several calls, so digits are appended from call to
// call.
void XMLCALL OnCharacters(void* userData, const XML_Char* text, int length) {
  ZOLLUTParserLook* reader = ReaderOf(userData);
  Guarded(reader, [&] { reader->CharacterData(text, length); });
}

struct XMLParserHolder {
  XML_Parser parser = XML_ParserCreate(nullptr);
  ~XMLParserHolder() {
    if (parser) XML_ParserFree(parser);
  }
};

// Widens [*minimum, *maximum] to take in each of count values: the table's codes span it.
template <class Value>
void WidenRange(uint64_t count, Value&& value, double* minimum, double* maximum) {
  // The caller's starting values take part: with 0 and 1 the range can grow but not shrink below
  // that interval.
  for (uint64_t k = 0; k < count; ++k) {
    const double v = value(k);
    if (v < *minimum) *minimum = v;
    if (v > *maximum) *maximum = v;
  }
}

}  // namespace

void ZOLLUTParserLook::Fail(uint32_t code) { Throw(code); }

// elementState holds one bit for each open element of interest. A size or data element counts for
// LUT when that is open, else for LUT1D, and is ignored outside both. Opening either block again
// inside itself is a fault.
void ZOLLUTParserLook::StartElement(const char* name) {
  if (!std::strcmp(name, "LUT")) {
    if (elementState & kInLUT) Fail(kErrParm);
    elementState |= kInLUT;
  } else if (!std::strcmp(name, "LUT1D")) {
    if (elementState & kInLUT1D) Fail(kErrParm);
    elementState |= kInLUT1D;
  } else if (!std::strcmp(name, "size")) {
    if (elementState & kInLUT)
      elementState |= kInLUTSize;
    else if (elementState & kInLUT1D)
      elementState |= kInLUT1DSize;
  } else if (!std::strcmp(name, "data")) {
    if (elementState & kInLUT)
      elementState |= kInLUTData;
    else if (elementState & kInLUT1D)
      elementState |= kInLUT1DData;
  }
}

void ZOLLUTParserLook::EndElement(const char* name) {
  if (!std::strcmp(name, "LUT")) {
    elementState &= ~kInLUT;
  } else if (!std::strcmp(name, "LUT1D")) {
    elementState &= ~kInLUT1D;
  } else if (!std::strcmp(name, "size")) {
    elementState &= (elementState & kInLUTSize) ? ~kInLUTSize : ~kInLUT1DSize;
  } else if (!std::strcmp(name, "data")) {
    elementState &= (elementState & kInLUTData) ? ~kInLUTData : ~kInLUT1DData;
  }
}

// The size has to come before the data: it allocates the digit buffer, and until then the pointer
// passed on here is null, which AppendDigits refuses at the first digit.
void ZOLLUTParserLook::CharacterData(const char* text, int length) {
  if (elementState & kInLUTSize) {
    ReadSize(text, length, kMax3DSize, true);
  } else if (elementState & kInLUT1DSize) {
    ReadSize(text, length, kMax1DSize, false);
  } else if (elementState & kInLUTData) {
    AppendDigits(text, length, digits3D.get(), &count3D);
  } else if (elementState & kInLUT1DData) {
    AppendDigits(text, length, digits1D.get(), &count1D);
  }
}

void ZOLLUTParserLook::ReadSize(const char* text, int length, uint32_t largest, bool threeD) {
  int i = 0;
  while (i < length && !(text[i] >= '0' && text[i] <= '9')) ++i;
  if (i == length) return;  // a run without a digit: the size may follow in the next one
  uint64_t n = 0;
  // The number stops growing once it passes the largest, so a long run of digits cannot overflow.
  // With a largest of 64, 99999 stops at 99 and is refused.
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
    if (n <= largest) n = n * 10 + uint64_t(text[i] - '0');
  if (n > largest) Fail(kErrParm);
  if (threeD) {
    bool listed = false;
    for (uint32_t s : k3DSizes) listed = listed || n == s;
    if (!listed) Fail(kErrParm);
  } else if (n < 2) {
    Fail(kErrParm);  // a one-entry table has no interval
  }
  std::unique_ptr<ZOLTempBuffer>& buffer = threeD ? digits3D : digits1D;
  // A block sized twice would leave its digits counted against the wrong capacity.
  if (buffer) Fail(kErrParm);
  // The listed 3-D sizes end at 64, which gives 64 x 64 x 64 x 3 = 786432 values, so this product
  // cannot overflow.
  const uint64_t values = threeD ? n * n * n * 3 : n * 3;
  const uint64_t digits = values * kDigitsPerValue;
  // The digits must still be in the text.
  const XML_Index at = XML_GetCurrentByteIndex(static_cast<XML_Parser>(xmlParser));
  // Expat gives a negative index when it has no position; the whole text then counts as still to
  // come.
  const uint64_t consumed = at < 0 ? 0 : uint64_t(at);
  // The first test keeps the subtraction in the second from wrapping. Together they refuse a size
  // that the rest of the text cannot fill before memory is requested for it.
  if (consumed > textLength || digits > textLength - consumed) Fail(kErrParm);
  buffer = std::make_unique<ZOLTempBuffer>(context, digits);
  // The size is complete, so more text in the same element must not be read as a second size,
  // which would fail on the existing buffer.
  elementState &= threeD ? ~kInLUTSize : ~kInLUT1DSize;
}

void ZOLLUTParserLook::AppendDigits(const char* text, int length, ZOLTempBuffer* buffer,
                                    uint64_t* count) {
  for (int i = 0; i < length; ++i) {
    if (HexValue(text[i]) < 0) continue;
    // Digits before the block's size, or beyond what it announced, have no place.
    if (!buffer || *count >= buffer->size()) Fail(kErrParm);
    buffer->data()[(*count)++] = uint8_t(text[i]);
  }
}

// The digits 0000803F make the number 0x0000803F, which swapped is 0x3F800000, the float 1.0.
float ZOLLUTParserLook::ValueAt(const ZOLTempBuffer& buffer, uint64_t index) const {
  const uint8_t* digits = buffer.data() + index * kDigitsPerValue;
  uint32_t number = 0;
  for (uint32_t i = 0; i < kDigitsPerValue; ++i)
    number = (number << 4) | uint32_t(HexValue(char(digits[i])));
  // The digits spell the float's bytes in little-endian order.
  const uint32_t bits = __builtin_bswap32(number);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  // An infinity or NaN would leave the table without a usable range or scale.
  if (!std::isfinite(v)) Throw(kErrParm);
  return v;
}

// Expat first collects the raw digits through the handlers. The table's shape is then taken from
// how many digits arrived, and a decoder turns them into codes.
void ZOLLUTParserLook::Parse(const uint8_t* text, uint64_t length, uint32_t lpo, uint32_t lto) {
  {
    XMLParserHolder holder;
    if (!holder.parser) Throw(kErrMemF);
    xmlParser = holder.parser;
    textLength = length;
    XML_SetUserData(holder.parser, this);
    XML_SetElementHandler(holder.parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(holder.parser, OnCharacters);
    const char* p = reinterpret_cast<const char*>(text);
    uint64_t done = 0;
    XML_Status status = XML_STATUS_OK;
    // The body runs at least once, so an empty text also reaches expat as a final piece and is
    // reported as an error.
    do {
      const uint64_t piece = length - done < kLargestXMLPiece ? length - done : kLargestXMLPiece;
      status = XML_Parse(holder.parser, p + done, int(piece), done + piece == length);
      done += piece;
    } while (status == XML_STATUS_OK && done < length);
    // The holder frees the parser at the end of this block, so the reader must not keep the
    // pointer.
    xmlParser = nullptr;
    // A handler's fault also makes the status an error; testing it first keeps the more exact
    // code.
    if (fault) Throw(fault);
    if (status != XML_STATUS_OK) Throw(kErrParm);
  }
  const uint64_t entries = count1D / (3 * kDigitsPerValue);
  // One whole 1-D entry is enough to choose the 1-D table, even if 3-D digits were read as well.
  if (entries >= 1) {
    dimensions = 1;
    size = int32_t(entries);
  } else {
    dimensions = 3;
    // Adding 0.5 rounds the cube root, so 32768 nodes give 32 even if the root comes out just
    // below it.
    size = int32_t(std::cbrt(double(count3D / (3 * kDigitsPerValue))) + 0.5);
  }
  if (size < 2) Throw(kErrParm);
  AllocTables();
  FillIdentityRamp();
  if (dimensions == 1)
    Decode1D(lto);
  else
    Decode3D(lpo, lto);
}

void ZOLLUTParserLook::Decode1D(uint32_t lto) {
  // The 1-D table is decoded in the file's own channel order, and an lto other than on is refused.
  if (lto != kLUTOptionOn) Throw(kErrParm);
  const uint64_t count = uint64_t(size) * 3;
  if (count * kDigitsPerValue > count1D) Throw(kErrParm);
  double minimum = 0.0, maximum = 1.0;
  WidenRange(count, [&](uint64_t k) { return ValueAt(*digits1D, k); }, &minimum, &maximum);
  valueMinimum = minimum;
  valueMaximum = maximum;
  for (uint64_t k = 0; k < count; ++k)
    table[k] = TruncatedCode((double(ValueAt(*digits1D, k)) - minimum) / (maximum - minimum) * 65535.0 + 0.5);
}

void ZOLLUTParserLook::Decode3D(uint32_t lpo, uint32_t lto) {
  if (lpo != kLUTOptionOn || lto != kLUTOptionOn) Throw(kErrParm);
  const uint64_t n = uint64_t(size);
  const uint64_t count = n * n * n * 3;
  // The rounded root can ask for more than was read: 50 nodes round to size 4, which needs 64, and
  // are refused here.
  if (!digits3D || count * kDigitsPerValue > count3D) Throw(kErrParm);
  double minimum = 0.0, maximum = 1.0;
  WidenRange(count, [&](uint64_t k) { return ValueAt(*digits3D, k); }, &minimum, &maximum);
  valueMinimum = minimum;
  valueMaximum = maximum;
  for (uint64_t k = 0; k < count / 3; ++k) {
    // The file lists the first input fastest.
    const uint64_t a = k / (n * n), b = (k / n) % n, c = k % n;
    // With size 4, k = 6 splits into a = 0, b = 1, c = 2 and goes to node 2 x 16 + 1 x 4 + 0 = 36.
    const uint64_t node = c * n * n + b * n + a;
    for (uint32_t i = 0; i < 3; ++i) {
      const double v = ValueAt(*digits3D, 3 * k + i);
      table[3 * node + i] = TruncatedCode((v - minimum) / (maximum - minimum) * 65535.0 + 0.5);
    }
  }
}

}  // namespace zol
