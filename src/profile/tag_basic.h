// The simple and text tag classes of the profile writer: 'XYZ ', 'sf32', 'data', 'sig ',
// 'text', 'mluc', 'desc' and 'pseq'.
#pragma once
#include <cstdint>

#include "profile/writer.h"

namespace zol {

class ZOLGlobals;
class ZOLString;

// The owner named in the copyright lines the engine writes.
inline constexpr char kCopyrightOwner[] = "The ZOL Project";

class CXYZTag : public CProfileTag {
 public:
  static constexpr uint32_t kSize = 20;
  // With quantize each value is first rounded to a multiple of 1/32768.
  CXYZTag(uint32_t signature, const double xyz[3], bool quantize);
  CXYZTag(uint32_t signature, double x, double y, double z);
  uint32_t GetSize() override;
  void Write(ZOLStream& stream) override;

  double xyz[3];
};

// 'chad' as 'sf32': nine s15Fixed16 values, row-major. The matrix is kept by pointer.
class CChromaticAdaptationTag : public CProfileTag {
 public:
  static constexpr uint32_t kSize = 44;
  explicit CChromaticAdaptationTag(const double matrix[9]);
  uint32_t GetSize() override;
  void Write(ZOLStream& stream) override;

  const double* matrix;
};

// 16 bytes as 'data', directly behind the type header (no data-flag word).
class CIDTag : public CProfileTag {
 public:
  static constexpr uint32_t kSize = 24;
  CIDTag(uint32_t signature, const uint8_t id[16]);
  uint32_t GetSize() override { return kSize; }
  void Write(ZOLStream& stream) override;

  uint8_t id[16];
};

class CSignatureTag : public CProfileTag {
 public:
  static constexpr uint32_t kSize = 12;
  CSignatureTag(uint32_t signature, uint32_t value);
  uint32_t GetSize() override { return kSize; }
  void Write(ZOLStream& stream) override;

  uint32_t value;
};

class CTechnologyTag : public CSignatureTag {
 public:
  explicit CTechnologyTag(uint32_t value) : CSignatureTag(FourCC("tech"), value) {}
};

class CImageStateTag : public CSignatureTag {
 public:
  explicit CImageStateTag(uint32_t value) : CSignatureTag(FourCC("ciis"), value) {}
};

// 'text': the text, an optional suffix and one 0 byte. Both texts are kept by pointer.
class CTextTag : public CProfileTag {
 public:
  CTextTag(uint32_t signature, const char* text);
  // Stores the suffix unless the text already ends with it.
  void SetSuffix(const char* suffix);
  uint32_t GetSize() override;
  void Write(ZOLStream& stream) override;

  const char* text;
  const char* suffix = nullptr;
};

class CCopyrightTag : public CTextTag {
 public:
  static constexpr uint32_t kBufferSize = 256;
  // "Copyright <year> " followed by the owner's name.
  explicit CCopyrightTag(uint16_t year);
  // A copy of the text, cut to 255 characters.
  explicit CCopyrightTag(const char* text);

 private:
  char buffer_[kBufferSize] = {};
};

// 'mluc' with exactly one record.
class CMLUCTag : public CProfileTag {
 public:
  static constexpr uint32_t kHeaderSize = 28;
  explicit CMLUCTag(uint32_t signature);
  void SetText(const char16_t* text, uint32_t count, uint16_t language, uint16_t country);
  uint32_t GetSize() override;
  void Write(ZOLStream& stream) override;

  const char16_t* text = nullptr;
  uint32_t count = 0;
  uint16_t language;
  uint16_t country;
};

// An 'mluc' over a UTF-16 buffer of its own, taken from the context.
class COwnedMLUCTag : public CMLUCTag {
 public:
  ~COwnedMLUCTag() override;

 protected:
  COwnedMLUCTag(ZOLGlobals* context, uint32_t signature);
  // Widens each byte of an 8-bit text to one unit; count = its length; "en", "US".
  void AdoptBytes(const char* bytes, uint64_t length);
  // Copies n units (the record's count, a terminator included when the caller counts one).
  void AdoptUnits(const char16_t* units, uint64_t n, uint16_t language, uint16_t country);

  ZOLGlobals* context_;
  char16_t* buffer_ = nullptr;
};

class CDescriptionMLUCTag : public COwnedMLUCTag {
 public:
  CDescriptionMLUCTag(ZOLGlobals* context, const char* text);
  // The string's Unicode form with its terminator under the context's language and country,
  // else its ASCII form widened, with its terminator, as "en" "US"; 'parm' with neither.
  CDescriptionMLUCTag(ZOLGlobals* context, const ZOLString* string);
  // A UTF-16 text with its terminator counted, under the given language and country.
  CDescriptionMLUCTag(ZOLGlobals* context, const char16_t* unicode, uint16_t language,
                      uint16_t country);
};

class CCopyrightMLUCTag : public COwnedMLUCTag {
 public:
  static constexpr uint32_t kLineSize = 64;
  CCopyrightMLUCTag(ZOLGlobals* context, uint16_t year);
  CCopyrightMLUCTag(ZOLGlobals* context, const char* text);
};

// The version-2 textDescriptionType. The texts are kept by pointer.
class CDescriptionTag : public CProfileTag {
 public:
  static constexpr uint32_t kFixedSize = 90;
  static constexpr uint32_t kScriptCodeSize = 70;
  // The ASCII text, and a Unicode text that is kept only when it says something the ASCII text
  // does not: 'bDes' without a non-empty ASCII text.
  CDescriptionTag(const char* ascii, const char16_t* unicode);
  // The string's forms when a string is given (it must have an ASCII form), else the 8-bit
  // text alone.
  CDescriptionTag(const ZOLString* string, const char* text);
  // Stores the prefix unless the ASCII text is longer than it and starts with it.
  void SetPrefix(const char* prefix);
  uint32_t GetSize() override;
  void Write(ZOLStream& stream) override;

  const char* ascii = nullptr;
  const char16_t* unicode = nullptr;
  const char* prefix = nullptr;
  uint32_t asciiCount = 0;    // with the terminator
  uint32_t unicodeCount = 0;  // with the terminator; 0 when no Unicode text is kept
  uint32_t prefixLength = 0;
};

// 'pseq' of two empty descriptions, as device links carry it.
class CProfileSequenceDescriptionTag : public CProfileTag {
 public:
  static constexpr uint32_t kSize = 116;
  CProfileSequenceDescriptionTag();
  uint32_t GetSize() override { return kSize; }
  void Write(ZOLStream& stream) override;
};

// "Copyright <year> <owner>" into out (at most size - 1 characters).
void FormatCopyrightLine(char* out, uint32_t size, uint16_t year);

}  // namespace zol

namespace zol {

class ZOLProfile;

// A tag of an existing profile carried over byte for byte. The caller adds it only when it is
// usable: the source has the tag and its data is of the wanted type.
class CCloneTag : public CProfileTag {
 public:
  CCloneTag(ZOLProfile* source, uint32_t signature, uint32_t wantedType);
  ~CCloneTag() override;
  uint32_t GetSize() override { return size; }
  void Write(ZOLStream& stream) override;

  uint8_t usable = 0;
  ZOLGlobals* context;
  ZOLProfile* source;
  uint32_t size = 0;
  uint32_t offset = 0;
  uint8_t* rebuilt = nullptr;  // from the context
};

}  // namespace zol
