// Decoders of the three ICC text tag types into engine strings: 'text' (plain bytes), 'desc'
// (version-2 textDescriptionType: ASCII, Unicode and ScriptCode parts) and 'mluc' (version-4
// multiLocalizedUnicodeType). Profile makers write many malformed 'desc' tags, so that decoder
// falls back to the ASCII bytes when the strict layout fails.
//
// platform is the header's platform field: 'MSFT' marks 8-bit text as Windows text, anything
// else as Mac Roman. Each decoder answers a new string with one reference and throws 'bPro' for
// bytes it cannot read; resource failures pass on unchanged.
#pragma once
#include <cstdint>

namespace zol {

class ZOLGlobals;
class ZOLString;

// Decodes by the type field; a tag of another type is decoded as defaultType ('desc', 'mluc' or
// 'text'; any other default type gives 'bPro').
ZOLString* DecodeTextTag(ZOLGlobals* context, const uint8_t* tag, uint32_t size,
                         uint32_t platform, uint32_t defaultType);
ZOLString* DecodeTextType(ZOLGlobals* context, const uint8_t* tag, uint32_t size,
                          uint32_t platform);
ZOLString* DecodeMultiLocalizedUnicodeType(ZOLGlobals* context, const uint8_t* tag,
                                           uint32_t size);
ZOLString* DecodeTextDescriptionType(ZOLGlobals* context, const uint8_t* tag, uint32_t size,
                                     uint32_t platform);
// A description: DecodeTextTag with default type 'desc'; 'bDes' when that fails with 'bPro' or
// the string has an empty ASCII, Unicode or localized form.
ZOLString* DecodeProfileDescription(ZOLGlobals* context, const uint8_t* tag, uint32_t size,
                                    uint32_t platform);
// The description of a profile that may carry both a version-2 'desc' and an 'mluc' 'dscm':
// the 'dscm' text when it says the same as 'desc' (it adds the localized forms), else 'desc'.
ZOLString* DecodeProfileDescriptionPair(ZOLGlobals* context, const uint8_t* desc,
                                        const uint8_t* dscm, uint32_t descSize,
                                        uint32_t dscmSize, uint32_t platform);

}  // namespace zol
