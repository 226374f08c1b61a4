// Ordering and equality of engine strings (the members of ZOLString are declared with it).
#pragma once
#include <cstdint>

namespace zol {

// Exact comparison of two strings' forms: each side reads its UTF-16 text when it has one, else
// the bytes of its 8-bit text (unsigned, through no table). When exactly one side reads UTF-16
// and both units are 0x80 or above, the UTF-16 side is greater. Answers -1, 0 or 1.
int32_t CompareTextForms(const char* asciiA, const char* asciiB, const char16_t* unicodeA,
                         const char16_t* unicodeB);

}  // namespace zol
