// The string methods of "ZOLInterface2": the implementation functions, and the procedures that
// the registration table hands to the host.
#pragma once
#include <cstdint>
#include "zol/zol_strings.h"

namespace zol {

class ZOLGlobals;
class ZOLString;

uint32_t MakeString(ZOLGlobals* context, ZOLString** out, const char* ascii,
                    const char16_t* unicode);
uint32_t MakeStringUTF16(ZOLGlobals* context, ZOLString** out, const char16_t* text);
uint32_t MakeStringUTF8(ZOLGlobals* context, ZOLString** out, const char* text);
uint32_t ReferenceString(ZOLGlobals* context, ZOLString* string);
uint32_t UnReferenceString(ZOLGlobals* context, ZOLString* string);
uint32_t StringASCII(ZOLGlobals* context, ZOLString* string, char* buffer, uint32_t* needed,
                     uint32_t size);
uint32_t StringLocalized(ZOLGlobals* context, ZOLString* string, char16_t* buffer,
                         uint32_t* needed, uint32_t size);
uint32_t StringUnicode(ZOLGlobals* context, ZOLString* string, char16_t* buffer,
                       uint32_t* needed, uint32_t size);
uint32_t StringUTF8(ZOLGlobals* context, ZOLString* string, char* buffer, uint32_t* needed,
                    uint32_t size);

}  // namespace zol

extern "C" {
uint32_t ZOL_MakeString(zol::ZOLString** out, const char* ascii, const char16_t* unicode);
uint32_t ZOL_MakeStringUTF16(zol::ZOLString** out, const char16_t* text);
uint32_t ZOL_MakeStringUTF8(zol::ZOLString** out, const char* text);
uint32_t ZOL_ReferenceString(zol::ZOLString* string);
uint32_t ZOL_UnReferenceString(zol::ZOLString* string);
uint32_t ZOL_StringASCII(zol::ZOLString* string, char* buffer, uint32_t* needed, uint32_t size);
uint32_t ZOL_StringLocalized(zol::ZOLString* string, char16_t* buffer, uint32_t* needed,
                             uint32_t size);
uint32_t ZOL_StringUnicode(zol::ZOLString* string, char16_t* buffer, uint32_t* needed,
                           uint32_t size);
uint32_t ZOL_StringUTF16(zol::ZOLString* string, char16_t* buffer, uint32_t* needed,
                         uint32_t size);
uint32_t ZOL_StringUTF8(zol::ZOLString* string, char* buffer, uint32_t* needed, uint32_t size);
}  // extern "C"
