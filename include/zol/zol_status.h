// Status codes answered by every procedure of the engine: 0 is success, anything else is a
// four-character error code. The codes and the words a host shows for them are one table, so a
// code cannot be added without its text.
#pragma once
#include <cstdint>
#include "zol/fourcc.h"

namespace zol {

using ZOLStatus = uint32_t;

inline constexpr ZOLStatus kOK = 0;

// (constant, code, what it means to whoever reads a host's error line)
#define ZOL_STATUS_CODES(X)                                                        \
  X(kErrParm, "parm", "a missing or bad argument")                                 \
  X(kErrGen, "gen ", "an unexpected failure inside the engine")                    \
  X(kErrVer, "ver ", "an unsupported callback block version")                      \
  X(kErrMemF, "memF", "out of memory")                                             \
  X(kErrStkF, "stkF", "out of stack space")                                        \
  X(kErrScrF, "scrF", "scratch storage failed")                                    \
  X(kErrEof, "eof ", "read or write past the end of the data")                     \
  X(kErrIO, "io  ", "a file or folder cannot be read or written")                \
  X(kErrFnf, "fnf ", "no such file or folder")                                     \
  X(kErrFlck, "flck", "the file is in use and cannot be replaced")                 \
  X(kErrUOpt, "uOpt", "an unknown option code")                                    \
  X(kErrUCMS, "uCMS", "an unknown colour engine")                                  \
  X(kErrBPro, "bPro", "not a valid ICC profile")                                   \
  X(kErrUPro, "uPro", "a profile of a kind the engine does not support")           \
  X(kErrMisP, "misP", "the profile is missing")                                    \
  X(kErrUPrC, "uPrC", "no built-in profile has this code")                         \
  X(kErrBDes, "bDes", "a bad profile description")                                 \
  X(kErrUPac, "uPac", "an unsupported pixel packing")                              \
  X(kErrUSpc, "uSpc", "an unsupported colour space")                               \
  X(kErrAlig, "alig", "a misaligned pixel buffer")                                 \
  X(kErrBCat, "bCat", "the transforms cannot be concatenated")                     \
  X(kErrBMrg, "bMrg", "the transforms cannot be merged")                           \
  X(kErrUQry, "uQry", "an unknown query")                                          \
  X(kErrStrO, "strO", "the output buffer is too small")                            \
  X(kErrNoA, "noA ", "the string has no ASCII form")                               \
  X(kErrNoL, "noL ", "the string has no localized form")                           \
  X(kErrNoU, "noU ", "the string has no Unicode form")                             \
  X(kErrISet, "iSet", "bad settings or preset data")                               \
  X(kErrVSet, "vSet", "a settings file of another version")                        \
  X(kErrMKey, "mKey", "a settings key is missing")                                 \
  X(kErrICfg, "iCfg", "the colour-workflow file is unreadable")                    \
  X(kErrIcmE, "icmE", "the system colour service failed")                          \
  X(kErrCmmE, "cmmE", "the directly called colour module failed")                  \
  X(kErrAbrt, "abrt", "stopped at the host's request")                             \
  X(kErrNImp, "nImp", "not built yet")

#define ZOL_STATUS_CONSTANT(name, code, text) inline constexpr ZOLStatus name = FourCC(code);
ZOL_STATUS_CODES(ZOL_STATUS_CONSTANT)
#undef ZOL_STATUS_CONSTANT

struct ZOLStatusText {
  ZOLStatus code;
  const char* text;
};

#define ZOL_STATUS_ENTRY(name, code, text) {name, text},
inline constexpr ZOLStatusText kStatusTexts[] = {ZOL_STATUS_CODES(ZOL_STATUS_ENTRY)};
#undef ZOL_STATUS_ENTRY

// The words for a code, or null for a code outside the table.
constexpr const char* StatusText(ZOLStatus code) {
  for (const ZOLStatusText& s : kStatusTexts)
    if (s.code == code) return s.text;
  return nullptr;
}

}  // namespace zol
