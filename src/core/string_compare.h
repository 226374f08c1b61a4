// Ordering and equality of engine strings (the members of ZOLString are declared with it).
#pragma once
#include <cstdint>
#include <string>

namespace zol {

class ZOLString;

// Exact comparison of two strings' forms: each side reads its UTF-16 text when it has one, else
// the bytes of its 8-bit text (unsigned, through no table). When exactly one side reads UTF-16
// and both units are 0x80 or above, the UTF-16 side is greater. Answers -1, 0 or 1.
int32_t CompareTextForms(const char* asciiA, const char* asciiB, const char16_t* unicodeA,
                         const char16_t* unicodeB);

// What the engine's own collation of one string reads, taken once so that a sort of many
// strings compares prepared forms instead of decoding both sides at every comparison. Valid
// while the string and the context's language options are unchanged.
struct ZOLStringSortKey {
  std::u16string folded;             // the case-folded approximation ZOLString::Compare reads
  const char* ascii = nullptr;       // the 8-bit form
  const char16_t* unicode = nullptr;  // the UTF-16 form CompareExact reads
  const char16_t* sortText = nullptr;  // the localized text, else the UTF-16 form
};

ZOLStringSortKey MakeStringSortKey(const ZOLString& s);
// ZOLString::Compare without a host collation, and ZOLString::CompareExact, over prepared keys.
int32_t CompareStringSortKeys(const ZOLStringSortKey& a, const ZOLStringSortKey& b);
int32_t CompareStringSortKeysExact(const ZOLStringSortKey& a, const ZOLStringSortKey& b);

}  // namespace zol
