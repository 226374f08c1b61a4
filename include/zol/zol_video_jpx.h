// Video, film and JPEG 2000 profiles: the film profiles found by code, and the profiles that
// decode the CIELAB samples of JPEG 2000 (JPX) files into the profile connection space. The
// nine video profiles ('r6nS' ... 'r7hs') come through ProfileFromCode.
#pragma once
#include <cstdint>

#include "zol/zol.h"

namespace zol {
class ZOLProfile;
}  // namespace zol

extern "C" {

// The CIELAB parameters a JPX image declares for its colours: ranges and offsets of L*, a* and
// b* and the illuminant. With bit depths n, a code value v means x = v / (2^n - 1) and
// L* = RL (xL - OL / (2^nL - 1)), a* = Ra (xa - Oa / (2^na - 1)), b* = Rb (xb - Ob / (2^nb - 1)).
// IL is a standard illuminant ('\0\0F2', '\0D50', ...) or 'CT' followed by a colour temperature
// in kelvin in the low 16 bits.
struct ZOLJPXLabParams {
  uint32_t RL;
  uint32_t OL;
  uint32_t Ra;
  uint32_t Oa;
  uint32_t Rb;
  uint32_t Ob;
  uint32_t IL;
};
static_assert(sizeof(ZOLJPXLabParams) == 28);
static_assert(offsetof(ZOLJPXLabParams, Oa) == 12 && offsetof(ZOLJPXLabParams, IL) == 24);

// A film profile by code: 'ginp' printing density, 'gtht' theater preview ('misP' when it is
// not installed); any other code is 'parm'.
typedef uint32_t (*ZOL_MakeDPXProc2)(zol::ZOLProfile** out, uint32_t code);
// The profile of JPX CIELAB samples of the three bit depths (1..38); null parameters mean the
// defaults of the JPX format.
typedef uint32_t (*ZOL_ProfileFromJPXLabParamsProc2)(zol::ZOLProfile** out,
                                                     const uint8_t bitDepths[3],
                                                     const ZOLJPXLabParams* parameters);
// The built-in Lab D50 profile whatever the record holds; the record must be given.
typedef uint32_t (*ZOL_ProfileFromJPXJabParamsProc2)(zol::ZOLProfile** out, const void* record,
                                                     const void* reserved);

}  // extern "C"
