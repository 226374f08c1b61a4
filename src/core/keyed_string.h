// Keyed strings: user-visible names of the engine's own, as "$$$/" path '=' default text. The
// host may translate a key through its string lookup procedure; the default text behind '='
// is the fallback.
#pragma once

namespace zol {

class ZOLGlobals;
class ZOLString;

inline constexpr char kKeyBuiltInEngine[] = "$$$/ZOL/QuenzZOL=Quenz (ZOL)";
inline constexpr char kKeyMicrosoftICM[] = "$$$/ZOL/MicrosoftICM=Microsoft ICM";
inline constexpr char kKeyDirectCMM[] = "$$$/ZOL/DirectCMM=Direct CMM";

// The bytes of a default text hold at most this many bytes; the rest is dropped.
inline constexpr unsigned kKeyDefaultMaxBytes = 255;

// The host's translation when its lookup procedure answers one, else the default text. A
// non-zero status of the host's procedure is thrown as the code.
ZOLString* CreateStringFromKey(ZOLGlobals* context, const char* key);
// The default text behind the key's first '=' (empty when there is none), Mac Roman, with
// "^." standing for the locale's decimal separator and "^^" for a caret; any other escape
// throws 'gen '.
ZOLString* CreateStringFromKeyDefault(ZOLGlobals* context, const char* key);

}  // namespace zol
