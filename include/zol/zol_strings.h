// Procedure types of the string methods of "ZOLInterface2". Strings are handles that the host
// releases with UnReferenceString. Sizes and needed counts are in characters of the form read:
// bytes for StringASCII and StringUTF8, UTF-16 units for the others.
#pragma once
#include <cstdint>
#include "zol/zol.h"

extern "C" {

typedef uint32_t (*ZOL_MakeStringProc2)(zol::ZOLString** out, const char* ascii,
                                        const char16_t* unicode);
typedef uint32_t (*ZOL_MakeStringUTF16Proc)(zol::ZOLString** out, const char16_t* text);
typedef uint32_t (*ZOL_MakeStringUTF8Proc)(zol::ZOLString** out, const char* text);
typedef uint32_t (*ZOL_ReferenceStringProc2)(zol::ZOLString* string);
typedef uint32_t (*ZOL_UnReferenceStringProc2)(zol::ZOLString* string);
typedef uint32_t (*ZOL_StringASCIIProc2)(zol::ZOLString* string, char* buffer, uint32_t* needed,
                                         uint32_t size);
typedef uint32_t (*ZOL_StringLocalizedProc2)(zol::ZOLString* string, char16_t* buffer,
                                             uint32_t* needed, uint32_t size);
typedef uint32_t (*ZOL_StringUnicodeProc2)(zol::ZOLString* string, char16_t* buffer,
                                           uint32_t* needed, uint32_t size);
typedef uint32_t (*ZOL_StringUTF16Proc)(zol::ZOLString* string, char16_t* buffer,
                                        uint32_t* needed, uint32_t size);
typedef uint32_t (*ZOL_StringUTF8Proc)(zol::ZOLString* string, char* buffer, uint32_t* needed,
                                       uint32_t size);

}  // extern "C"
