/*
 * Builds in-memory tag elements for a profile being written and serialises them to a stream. A tag
 * takes its signature and values at construction, is adjusted by its setters if it has them, then
 * is asked for GetSize and finally for Write. GetSize must return exactly the bytes Write emits,
 * and for fields with a limited range it is also where bad values are refused before output
 * starts. Several tags keep plain pointers to the caller's texts or matrix, which must live until
 * Write is done. The owned 'mluc' family and the clone hold buffers from the context and give them
 * back in their destructors.
 */
#include "profile/tag_basic.h"

#include <cstdio>
#include <cstring>

#include "core/encodings.h"
#include "core/exception.h"
#include "core/globals.h"
#include "core/string.h"
#include "profile/profile.h"
#include "profile/tag_encode.h"

namespace zol {
namespace {

// One step is two units of s15Fixed16, so a quantized value is stored exactly: 0.9642 becomes
// 31595/32768, written as 63190.
constexpr double kXYZQuantum = 32768.0;
constexpr uint16_t kEnglish = 0x656E;  // "en"
constexpr uint16_t kUS = 0x5553;       // "US"

// 8-bit text is the engine's Mac Roman; its ASCII half maps onto itself.
char16_t WidenByte(char byte) { return MacRomanToUnicode(uint8_t(byte)); }

// Counts units before the first 0 unit, so the text must be terminated. A surrogate pair counts as
// two.
uint64_t UnitLength(const char16_t* text) {
  uint64_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

// A four-digit year gives 30 characters and a terminator, which fits both the 64 and the 256 byte
// buffers used below. Shorter years are padded with blanks to four places.
void FormatCopyrightLine(char* out, uint32_t size, uint16_t year) {
  std::snprintf(out, size, "Copyright %4d %s", int(year), kCopyrightOwner);
}

// ---- 'XYZ ' -------------------------------------------------------------------------------

CXYZTag::CXYZTag(uint32_t signature, const double values[3], bool quantize) {
  SetSignatures(signature);
  for (int i = 0; i < 3; ++i) xyz[i] = quantize ? QuantizeTo(values[i], kXYZQuantum) : values[i];
}

CXYZTag::CXYZTag(uint32_t signature, double x, double y, double z) : xyz{x, y, z} {
  SetSignatures(signature);
}

uint32_t CXYZTag::GetSize() {
  for (double v : xyz) EncodeS15Fixed16(v);  // refuses what the fields cannot hold
  return kSize;
}

void CXYZTag::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, FourCC("XYZ "));
  for (double v : xyz) stream.WriteU32(EncodeS15Fixed16(v));
}

// ---- 'sf32' -------------------------------------------------------------------------------

CChromaticAdaptationTag::CChromaticAdaptationTag(const double m[9]) : matrix(m) {
  SetSignatures(FourCC("chad"));
}

// Runs the same encoder as Write over all nine values; with a different one a matrix could pass
// here and fail halfway through the output.
uint32_t CChromaticAdaptationTag::GetSize() {
  for (int i = 0; i < 9; ++i) EncodeS15Fixed16Floor(matrix[i]);
  return kSize;
}

void CChromaticAdaptationTag::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, FourCC("sf32"));
  for (int i = 0; i < 9; ++i) stream.WriteU32(EncodeS15Fixed16Floor(matrix[i]));
}

// ---- 'data' and 'sig ' --------------------------------------------------------------------

CIDTag::CIDTag(uint32_t signature, const uint8_t bytes[16]) {
  SetSignatures(signature);
  // The bytes are copied, so unlike the matrix above the caller's array need not outlive the
  // constructor.
  std::memcpy(id, bytes, sizeof id);
}

void CIDTag::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, FourCC("data"));
  stream.Write(sizeof id, id);
}

CSignatureTag::CSignatureTag(uint32_t signature, uint32_t v) : value(v) { SetSignatures(signature); }

void CSignatureTag::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, FourCC("sig "));
  stream.WriteU32(value);
}

// ---- 'text' -------------------------------------------------------------------------------

CTextTag::CTextTag(uint32_t signature, const char* t) : text(t ? t : "") { SetSignatures(signature); }

// Compares the tail of the text with the suffix: "A B" with suffix " B" stays as it is. An empty
// suffix matches any text and is dropped. Call it before GetSize, because the suffix counts
// towards the size.
void CTextTag::SetSuffix(const char* s) {
  suffix = nullptr;
  if (!s) return;
  const size_t textLength = std::strlen(text);
  const size_t suffixLength = std::strlen(s);
  if (suffixLength <= textLength &&
      std::memcmp(text + textLength - suffixLength, s, suffixLength) == 0)
    return;
  suffix = s;
}

uint32_t CTextTag::GetSize() {
  const uint64_t textLength = std::strlen(text);
  const uint64_t suffixLength = suffix ? std::strlen(suffix) : 0;
  // The header and the terminator take 9 bytes, so the longest text is 0xFFFFFFF6 bytes, for a
  // size of exactly 0xFFFFFFFF. The second test covers the suffix.
  if (textLength >= 0xFFFFFFF7u) Throw(kErrBPro);
  const uint64_t size = kTagTypeHeaderSize + 1 + textLength + suffixLength;
  if (size > 0xFFFFFFFFu) Throw(kErrBPro);
  return uint32_t(size);
}

void CTextTag::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, FourCC("text"));
  stream.Write(std::strlen(text), reinterpret_cast<const uint8_t*>(text));
  if (suffix) stream.Write(std::strlen(suffix), reinterpret_cast<const uint8_t*>(suffix));
  stream.WriteU8(0);
}

// The base is built before buffer_, so it gets a null text first; text is aimed at the buffer once
// that is filled. It points into the object itself and lives only as long as the tag.
CCopyrightTag::CCopyrightTag(uint16_t year) : CTextTag(FourCC("cprt"), nullptr) {
  FormatCopyrightLine(buffer_, kBufferSize, year);
  text = buffer_;
}

CCopyrightTag::CCopyrightTag(const char* source) : CTextTag(FourCC("cprt"), nullptr) {
  // Copies at most 255 bytes into a zeroed buffer, so the last byte stays 0 and a cut text is
  // still terminated. A null source gives an empty text.
  if (source) std::strncpy(buffer_, source, kBufferSize - 1);
  text = buffer_;
}

// ---- 'mluc' -------------------------------------------------------------------------------

CMLUCTag::CMLUCTag(uint32_t signature) : language(kEnglish), country(kUS) {
  SetSignatures(signature);
}

// Stores the pointer without copying or taking ownership. The count is in UTF-16 units and
// includes a terminator only if the caller counted one.
void CMLUCTag::SetText(const char16_t* t, uint32_t n, uint16_t lang, uint16_t ctry) {
  text = t;
  count = n;
  language = lang;
  country = ctry;
}

// The sum is done in 64 bits: a count of 0x80000000 gives 0x100000000 bytes and is refused. Once
// this passes, the 32-bit count * 2 in Write cannot wrap.
uint32_t CMLUCTag::GetSize() {
  const uint64_t textBytes = uint64_t(count) * 2;
  if (textBytes > 0xFFFFFFFFu || kHeaderSize + textBytes > 0xFFFFFFFFu) Throw(kErrBPro);
  return uint32_t(kHeaderSize + textBytes);
}

void CMLUCTag::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, FourCC("mluc"));
  stream.WriteU32(1);   // record count
  stream.WriteU32(12);  // record size
  stream.WriteU16(language);
  stream.WriteU16(country);
  stream.WriteU32(count * 2);
  // The text offset is measured from the start of the tag. The type header, two words and the
  // single 12-byte record make 28 bytes, so the text follows at once.
  stream.WriteU32(kHeaderSize);
  for (uint32_t i = 0; i < count; ++i) stream.WriteU16(uint16_t(text[i]));
}

COwnedMLUCTag::COwnedMLUCTag(ZOLGlobals* context, uint32_t signature)
    : CMLUCTag(signature), context_(context) {}

// Also runs when a derived constructor throws, since this base is complete by then; a buffer
// already stored in buffer_ is therefore released on failure.
COwnedMLUCTag::~COwnedMLUCTag() { context_->FreeBuffer(buffer_); }

// Call at most one of the Adopt methods, once per tag: buffer_ is set without releasing an earlier
// block.
void COwnedMLUCTag::AdoptBytes(const char* bytes, uint64_t length) {
  uint64_t bufferSize = 0;
  if (!MultiplyChecked(length, 2, &bufferSize)) Throw(kErrParm);
  buffer_ = static_cast<char16_t*>(context_->AllocBuffer(bufferSize));
  for (uint64_t i = 0; i < length; ++i) buffer_[i] = WidenByte(bytes[i]);
  SetText(buffer_, uint32_t(length), kEnglish, kUS);
}

void COwnedMLUCTag::AdoptUnits(const char16_t* units, uint64_t n, uint16_t lang, uint16_t ctry) {
  // At this limit 2 * n is 0xFFFFFFFE, the largest even byte count that fits 32 bits. GetSize
  // still refuses it once the header is added.
  if (n > 0x7FFFFFFFu) Throw(kErrParm);
  buffer_ = static_cast<char16_t*>(context_->AllocBuffer(2 * n));
  std::memcpy(buffer_, units, 2 * n);
  SetText(buffer_, uint32_t(n), lang, ctry);
}

CDescriptionMLUCTag::CDescriptionMLUCTag(ZOLGlobals* context, const char* text)
    : COwnedMLUCTag(context, FourCC("desc")) {
  if (!text) Throw(kErrParm);
  // The terminator is not counted for plain 8-bit text: "abc" gives a count of 3, while the same
  // text as UTF-16 below gives 4.
  AdoptBytes(text, std::strlen(text));
}

CDescriptionMLUCTag::CDescriptionMLUCTag(ZOLGlobals* context, const char16_t* unicode,
                                         uint16_t lang, uint16_t ctry)
    : COwnedMLUCTag(context, FourCC("desc")) {
  if (!unicode) Throw(kErrParm);
  AdoptUnits(unicode, UnitLength(unicode) + 1, lang, ctry);
}

CDescriptionMLUCTag::CDescriptionMLUCTag(ZOLGlobals* context, const ZOLString* string)
    : COwnedMLUCTag(context, FourCC("desc")) {
  if (!string) Throw(kErrParm);
  uint32_t n = 0;
  if (string->HasUnicode()) {
    // The first call has no destination and only yields the count; the second fills the buffer
    // allocated from it.
    string->CopyUnicode(nullptr, &n, 0xFFFFFFFFu);
    if (n > 0x7FFFFFFFu) Throw(kErrParm);
    buffer_ = static_cast<char16_t*>(context_->AllocBuffer(2 * uint64_t(n)));
    string->CopyUnicode(buffer_, nullptr, n);
    SetText(buffer_, n, context->options.language, context->options.country);
    return;
  }
  if (!string->HasASCII()) Throw(kErrParm);
  string->CopyASCII(nullptr, &n, 0xFFFFFFFFu);
  if (n > 0x7FFFFFFFu) Throw(kErrParm);
  // The terminator is part of the record here, as it is for the Unicode form.
  AdoptBytes(string->ASCII(), n);
}

CCopyrightMLUCTag::CCopyrightMLUCTag(ZOLGlobals* context, uint16_t year)
    : COwnedMLUCTag(context, FourCC("cprt")) {
  char line[kLineSize];
  FormatCopyrightLine(line, kLineSize, year);
  // The line is on the stack, which works because AdoptBytes widens it into the tag's own buffer
  // before returning.
  AdoptBytes(line, std::strlen(line));
}

CCopyrightMLUCTag::CCopyrightMLUCTag(ZOLGlobals* context, const char* text)
    : COwnedMLUCTag(context, FourCC("cprt")) {
  if (!text) Throw(kErrParm);
  AdoptBytes(text, std::strlen(text));
}

// ---- 'desc' -------------------------------------------------------------------------------

namespace {

// The Unicode form adds something only where it differs from the ASCII text within the ASCII
// text's length; a byte of 0x80 or more is never taken as equal to a unit.
bool UnicodeDiffers(const char* ascii, uint64_t asciiLength, const char16_t* unicode) {
  // The test for a 0 unit stops the loop at the end of a shorter Unicode text: "abc" against "ab"
  // returns true at index 2 without reading further. "abc" against "abcd" returns false.
  for (uint64_t i = 0; i < asciiLength; ++i) {
    const uint8_t byte = uint8_t(ascii[i]);
    if (unicode[i] == 0 || byte >= 0x80 || unicode[i] != byte) return true;
  }
  return false;
}

}  // namespace

// An empty ASCII text is refused, so asciiCount is at least 2 and the later asciiCount - 1 cannot
// wrap.
CDescriptionTag::CDescriptionTag(const char* asciiText, const char16_t* unicodeText) {
  SetSignatures(FourCC("desc"));
  if (!asciiText) Throw(kErrBDes);
  const uint64_t asciiLength = std::strlen(asciiText);
  if (asciiLength == 0) Throw(kErrBDes);
  if (asciiLength + 1 > 0xFFFFFFFFu) Throw(kErrBPro);
  ascii = asciiText;
  asciiCount = uint32_t(asciiLength + 1);
  if (unicodeText && unicodeText[0] && UnicodeDiffers(asciiText, asciiLength, unicodeText)) {
    const uint64_t unicodeLength = UnitLength(unicodeText);
    if (unicodeLength + 1 > 0xFFFFFFFFu) Throw(kErrBPro);
    unicode = unicodeText;
    unicodeCount = uint32_t(unicodeLength + 1);
  }
}

// Delegates so that both sources pass the same checks. When a string is given, the 8-bit text is
// ignored.
CDescriptionTag::CDescriptionTag(const ZOLString* string, const char* text)
    : CDescriptionTag(string ? string->ASCII() : text, string ? string->Unicode() : nullptr) {}

// "Foo Bar" with prefix "Foo " is left alone, but "Foo" with prefix "Foo" is not longer than the
// prefix, so it is stored and "FooFoo" is written. An empty prefix is dropped.
void CDescriptionTag::SetPrefix(const char* p) {
  prefix = nullptr;
  prefixLength = 0;
  if (!p) return;
  const uint64_t length = std::strlen(p);
  if (asciiCount - 1 > length && std::strncmp(ascii, p, length) == 0) return;
  if (length > 0xFFFFFFFFu) Throw(kErrBPro);
  prefix = p;
  prefixLength = uint32_t(length);
}

// The prefix is written once in bytes and once in two-byte units, hence 3 * p. With p = 2, a = 4
// and u = 5 the size is 90 + 4 + 10 + 6 = 110.
uint32_t CDescriptionTag::GetSize() {
  const uint64_t p = prefixLength, a = asciiCount, u = unicodeCount;
  const uint64_t size = unicode ? kFixedSize + a + 2 * u + 3 * p : kFixedSize + a + p;
  if (size > 0xFFFFFFFFu) Throw(kErrBPro);
  return uint32_t(size);
}

void CDescriptionTag::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, FourCC("desc"));
  // Both length fields count the prefix, the text and one terminator, which is written separately
  // after the text.
  stream.WriteU32(prefixLength + asciiCount);
  if (prefixLength) stream.Write(prefixLength, reinterpret_cast<const uint8_t*>(prefix));
  stream.Write(asciiCount - 1, reinterpret_cast<const uint8_t*>(ascii));
  stream.WriteU8(0);
  stream.WriteU32(0);  // Unicode language code
  if (unicode) {
    stream.WriteU32(prefixLength + unicodeCount);
    for (uint32_t i = 0; i < prefixLength; ++i) stream.WriteU16(uint16_t(WidenByte(prefix[i])));
    for (uint32_t i = 0; i + 1 < unicodeCount; ++i) stream.WriteU16(uint16_t(unicode[i]));
    stream.WriteU16(0);
  } else {
    stream.WriteU32(0);
  }
  stream.WriteZeros(kScriptCodeSize);
}

// ---- 'pseq' -------------------------------------------------------------------------------

CProfileSequenceDescriptionTag::CProfileSequenceDescriptionTag() {
  SetSignatures(FourCC("pseq"));
}

// The size is fixed: 12 bytes up to the count, then two descriptions of 20 bytes plus two 16-byte
// empty 'mluc' elements, so 12 + 2 * 52 = 116.
void CProfileSequenceDescriptionTag::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, FourCC("pseq"));
  stream.WriteU32(2);
  for (int description = 0; description < 2; ++description) {
    stream.WriteZeros(20);  // manufacturer, model, attributes, technology
    for (int text = 0; text < 2; ++text) {
      WriteTypeHeader(stream, FourCC("mluc"));  // an empty 'mluc'
      stream.WriteU32(0);
      stream.WriteU32(12);
    }
  }
}

}  // namespace zol

// ---- clone --------------------------------------------------------------------------------

namespace zol {

CCloneTag::CCloneTag(ZOLProfile* from, uint32_t signature, uint32_t wantedType)
    : context(from->Owner()), source(from) {
  SetSignatures(signature);
  size = from->FindTagSize(signature);
  offset = from->FindTagOffset(signature);
  usable = size != 0 && offset != 0;
  // The type is asked for only when there is data. A mismatch rejects the byte-for-byte copy but
  // still allows the rebuild below.
  if (usable && from->GetTagType(signature) != wantedType) usable = 0;
  // A description of another type (the 'mluc' of a version-4 source) is rebuilt as a 'desc'
  // from its text; a text that cannot be read leaves the clone unusable.
  if (!usable && wantedType == FourCC("desc") && from->FindTagEntry(signature)) {
    // Declared outside the try block so that the handler can free it.
    uint8_t* block = nullptr;
    try {
      ZOLStringRef text(from->ReadTextTag(signature));
      if (!text) return;
      CDescriptionTag description(text.get(), nullptr);
      const uint32_t n = description.GetSize();
      block = static_cast<uint8_t*>(context->AllocBuffer(n));
      ZOLPtrStream out(block, n, true);
      description.Write(out);
      // Ownership passes to the tag only after Write has succeeded; until then the handler is
      // responsible for the block.
      rebuilt = block;
      size = n;
      usable = 1;
    } catch (const ZOLException& e) {
      // The destructor does not run for a constructor that throws, so the block must be freed
      // before a resource failure is passed on. Other errors just leave usable at 0.
      context->FreeBuffer(block);
      if (IsResourceFailure(e.code)) throw;
    }
  }
}

CCloneTag::~CCloneTag() { context->FreeBuffer(rebuilt); }

// A rebuilt description was serialised by the constructor. Otherwise the source bytes are locked
// only for this call, so the source profile must outlive the tag.
void CCloneTag::Write(ZOLStream& stream) {
  if (rebuilt) {
    stream.Write(size, rebuilt);
    return;
  }
  ZOLProfileDataLock lock(source, offset, size);
  stream.Write(size, lock.Data());
}

}  // namespace zol
