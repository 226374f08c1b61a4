// Status codes answered by every procedure of the engine: 0 is success, anything else is a
// four-character error code.
#pragma once
#include <cstdint>
#include "zol/fourcc.h"

namespace zol {

using ZOLStatus = uint32_t;

inline constexpr ZOLStatus kOK = 0;
inline constexpr ZOLStatus kErrParm = FourCC("parm");  // missing or bad argument
inline constexpr ZOLStatus kErrGen = FourCC("gen ");   // generic failure
inline constexpr ZOLStatus kErrVer = FourCC("ver ");   // callback block version
inline constexpr ZOLStatus kErrMemF = FourCC("memF");  // allocation or reservation refused
inline constexpr ZOLStatus kErrStkF = FourCC("stkF");  // not enough stack
inline constexpr ZOLStatus kErrScrF = FourCC("scrF");  // scratch storage failure
inline constexpr ZOLStatus kErrEof = FourCC("eof ");   // read or write past the end
inline constexpr ZOLStatus kErrIO = FourCC("io  ");    // file read, write or creation failed
inline constexpr ZOLStatus kErrFnf = FourCC("fnf ");   // file or folder not found
inline constexpr ZOLStatus kErrFlck = FourCC("flck");  // a file cannot be replaced
inline constexpr ZOLStatus kErrUOpt = FourCC("uOpt");  // unrecognised option code
inline constexpr ZOLStatus kErrUCMS = FourCC("uCMS");  // unrecognised engine kind or CMM
inline constexpr ZOLStatus kErrBPro = FourCC("bPro");  // bad profile data
inline constexpr ZOLStatus kErrUPro = FourCC("uPro");  // unsupported profile
inline constexpr ZOLStatus kErrMisP = FourCC("misP");  // profile missing
inline constexpr ZOLStatus kErrUPrC = FourCC("uPrC");  // no profile for a built-in code
inline constexpr ZOLStatus kErrBDes = FourCC("bDes");  // bad profile description
inline constexpr ZOLStatus kErrUPac = FourCC("uPac");  // unsupported pixel packing
inline constexpr ZOLStatus kErrUSpc = FourCC("uSpc");  // unsupported colour space
inline constexpr ZOLStatus kErrAlig = FourCC("alig");  // misaligned pixel buffer
inline constexpr ZOLStatus kErrBCat = FourCC("bCat");  // transforms cannot be concatenated
inline constexpr ZOLStatus kErrBMrg = FourCC("bMrg");  // transforms cannot be merged
inline constexpr ZOLStatus kErrUQry = FourCC("uQry");  // unrecognised query
inline constexpr ZOLStatus kErrStrO = FourCC("strO");  // output buffer too small
inline constexpr ZOLStatus kErrNoA = FourCC("noA ");   // string lacks its ASCII form
inline constexpr ZOLStatus kErrNoL = FourCC("noL ");   // string lacks its localised form
inline constexpr ZOLStatus kErrNoU = FourCC("noU ");   // string lacks its Unicode form
inline constexpr ZOLStatus kErrISet = FourCC("iSet");  // bad settings or preset data
inline constexpr ZOLStatus kErrVSet = FourCC("vSet");  // settings file of another version
inline constexpr ZOLStatus kErrMKey = FourCC("mKey");  // settings key missing
inline constexpr ZOLStatus kErrICfg = FourCC("iCfg");  // colour-workflow file unreadable
inline constexpr ZOLStatus kErrIcmE = FourCC("icmE");  // Windows ICM failure
inline constexpr ZOLStatus kErrCmmE = FourCC("cmmE");  // directly called CMM failed
inline constexpr ZOLStatus kErrAbrt = FourCC("abrt");  // the host asked to stop
inline constexpr ZOLStatus kErrNImp = FourCC("nImp");  // method not implemented

}  // namespace zol
