// The calibrated model records through which a host describes the calibrated spaces of a
// document and simple printer models, and the procedure types of the profile makers of
// "ZOLInterface2" that turn such a record into a new memory profile. All numbers are in host
// byte order; XYZ values are relative to Y = 1.0.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zol/zol.h"

namespace zol {

class ZOLProfile;

// A tone curve or table handed between the host, the profile model and its users:
// {bytes per entry 1 or 2; entry count; entries in host order}. One 2-byte entry is a u8Fixed8
// gamma; 8-bit entries read as v/255 and 16-bit entries as v/65535; a count of 0 is the
// identity.
struct ProfileCurveTable {
  uint32_t bytesPerEntry = 2;
  uint32_t count = 0;
  void* entries = nullptr;

  // Entry k as a fraction of full scale.
  double Entry(uint32_t k) const;
  bool operator==(const ProfileCurveTable& other) const;
};

}  // namespace zol

extern "C" {

// The host's CMYK model. Forward: the four coordinates of one grid point (0..1, behind the
// input curves) to L* (0..100), a*, b*. Reverse: L* = 100 x0, a* = 256 x1 - 128, b* = 256 x2 - 128
// to four ink amounts 0..1; for the gamut table *inGamut is preset to 1 and cleared for a colour
// that cannot be reproduced. Both run on the calling thread with the engine lock held.
typedef void (*ZOLCMYKToLabCallback)(const double cmyk[4], double lab[3]);
typedef void (*ZOLLabToCMYKCallback)(const double lab[3], double cmyk[4], uint32_t* inGamut);

struct ZOLCalGray {
  double gamma;
  double white[3];
  double black[3];  // only Y is used
};

struct ZOLCalBlack {
  zol::ProfileCurveTable curve;  // black ink response, indexed by the gray value
  double white[3];
  double black[3];  // only Y is used
};

struct ZOLCalRGB {
  double gamma[3];
  double matrix[9];  // XYZ of the red primary, then of the green, then of the blue
  double white[3];
  double black[3];
};

struct ZOLSimpleRGB {
  double gamma;  // one for all channels
  double redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;  // chromaticities x, y
};

struct ZOLCalLab {
  double white[3];
  double black[3];  // not used by the maker
  int32_t aMin, aMax, bMin, bMax;
};

struct ZOLCalCMYK {
  // Paper, K, C, M, Y, CM, CY, CK, MY, MK, YK, CMY, CMK, CYK, MYK, CMYK.
  double primaries[16][3];
  zol::ProfileCurveTable inputCurves[4];  // C, M, Y, K
  double outputGamma;  // dot gain applied to XYZ relative to the paper; 1.0 for none
  double white[3];
  double reserved[3];
};

struct ZOLCallbackCMYK {
  zol::ProfileCurveTable inputCurves[4];  // C, M, Y, K curves of the A2B tables
  ZOLCMYKToLabCallback forward;           // required
  zol::ProfileCurveTable outputCurves[3];  // L*, a*, b* curves of the A2B tables
  uint32_t forwardGrid;                    // grid points per channel of the A2B tables
  zol::ProfileCurveTable reverseInputCurves[3];  // L*, a*, b* curves of B2A and 'gamt'
  ZOLLabToCMYKCallback reverse;                  // null makes an input profile
  zol::ProfileCurveTable reverseOutputCurves[4];  // C, M, Y, K curves of the B2A tables
  uint32_t reverseGrid;                           // grid points of the B2A and 'gamt' tables
  double white[3];
};

// Each maker stores a new profile reference (released with UnReferenceProfile) or, on a
// failure, null. The description string, when given, names the profile; intent 4 becomes 1.
typedef uint32_t (*ZOL_MakeCalGrayProc2)(zol::ZOLProfile** out, const ZOLCalGray* record,
                                         uint32_t intent, zol::ZOLString* description);
typedef uint32_t (*ZOL_MakeCalBlackProc2)(zol::ZOLProfile** out, const ZOLCalBlack* record,
                                          uint32_t intent, zol::ZOLString* description);
typedef uint32_t (*ZOL_MakeCalRGBProc2)(zol::ZOLProfile** out, const ZOLCalRGB* record,
                                        uint32_t intent, zol::ZOLString* description);
typedef uint32_t (*ZOL_MakeSimpleRGBProc2)(zol::ZOLProfile** out, const ZOLSimpleRGB* record,
                                           uint32_t intent, zol::ZOLString* description);
typedef uint32_t (*ZOL_MakeCalLabProc2)(zol::ZOLProfile** out, const ZOLCalLab* record,
                                        uint32_t intent, zol::ZOLString* description);
typedef uint32_t (*ZOL_MakeCalCMYKProc2)(zol::ZOLProfile** out, const ZOLCalCMYK* record,
                                         uint32_t intent, zol::ZOLString* description,
                                         uint32_t flags);
typedef uint32_t (*ZOL_MakeCallbackCMYKProc2)(zol::ZOLProfile** out,
                                              const ZOLCallbackCMYK* record, uint32_t intent,
                                              zol::ZOLString* description);

// Simple models read back out of a profile, each with its exactness answer (0 or 1; exact may
// be null). ExtractCalBlack fills the caller's curve table (1 or 2 bytes per entry, 3..4097
// entries). A profile the model cannot describe answers 'bPro'.
typedef uint32_t (*ZOL_ExtractCalGrayProc2)(zol::ZOLProfile* profile, ZOLCalGray* out,
                                            uint32_t* exact);
typedef uint32_t (*ZOL_ExtractCalBlackProc2)(zol::ZOLProfile* profile, ZOLCalBlack* out,
                                             uint32_t* exact);
typedef uint32_t (*ZOL_ExtractCalRGBProc2)(zol::ZOLProfile* profile, ZOLCalRGB* out,
                                           uint32_t* exact);
typedef uint32_t (*ZOL_ExtractCalLabProc2)(zol::ZOLProfile* profile, ZOLCalLab* out,
                                           uint32_t* exact);
typedef uint32_t (*ZOL_ExtractSimpleRGBProc2)(zol::ZOLProfile* profile, ZOLSimpleRGB* out,
                                              uint32_t* exact);
// fitCurve non-zero fits the green tone curve itself; 0 takes the simple model's gamma.
typedef uint32_t (*ZOL_ExtractGammaProc2)(zol::ZOLProfile* profile, double* gamma,
                                          int32_t fitCurve);
// Answers 1 when the profiles are the same data for the engine's purposes / do the same thing.
typedef uint32_t (*ZOL_ProfilesEquivalentProc2)(zol::ZOLProfile* a, zol::ZOLProfile* b,
                                                uint32_t* answer);
typedef uint32_t (*ZOL_ProfilesMatchProc2)(zol::ZOLProfile* a, zol::ZOLProfile* b,
                                           uint32_t* answer);
// Queries 'enW0' (zero is white), 'spIK' (can simulate ink black), 'spPW' (can simulate paper
// white), 'vMon' (fit to be a display profile); any other is 'uQry'.
typedef uint32_t (*ZOL_QueryProfileProc2)(zol::ZOLProfile* profile, uint32_t query,
                                          uint32_t* answer);
// The RGB source's primaries and white with linear curves; 'uPro' for any other space.
typedef uint32_t (*ZOL_MakeLinearRGBProc2)(zol::ZOLProfile* source, zol::ZOLProfile** out,
                                           zol::ZOLString* description);

}  // extern "C"

static_assert(sizeof(zol::ProfileCurveTable) == 16);
static_assert(offsetof(zol::ProfileCurveTable, count) == 4);
static_assert(offsetof(zol::ProfileCurveTable, entries) == 8);
static_assert(sizeof(ZOLCalGray) == 56);
static_assert(offsetof(ZOLCalGray, white) == 8);
static_assert(offsetof(ZOLCalGray, black) == 32);
static_assert(sizeof(ZOLCalBlack) == 64);
static_assert(offsetof(ZOLCalBlack, white) == 16);
static_assert(offsetof(ZOLCalBlack, black) == 40);
static_assert(sizeof(ZOLCalRGB) == 144);
static_assert(offsetof(ZOLCalRGB, matrix) == 24);
static_assert(offsetof(ZOLCalRGB, white) == 96);
static_assert(offsetof(ZOLCalRGB, black) == 120);
static_assert(sizeof(ZOLSimpleRGB) == 72);
static_assert(offsetof(ZOLSimpleRGB, whiteY) == 64);
static_assert(sizeof(ZOLCalLab) == 64);
static_assert(offsetof(ZOLCalLab, aMin) == 48);
static_assert(offsetof(ZOLCalLab, bMax) == 60);
static_assert(sizeof(ZOLCalCMYK) == 504);
static_assert(offsetof(ZOLCalCMYK, inputCurves) == 384);
static_assert(offsetof(ZOLCalCMYK, outputGamma) == 448);
static_assert(offsetof(ZOLCalCMYK, white) == 456);
static_assert(offsetof(ZOLCalCMYK, reserved) == 480);
static_assert(offsetof(ZOLCallbackCMYK, forward) == 64);
static_assert(offsetof(ZOLCallbackCMYK, outputCurves) == 72);
static_assert(offsetof(ZOLCallbackCMYK, forwardGrid) == 120);
static_assert(offsetof(ZOLCallbackCMYK, reverseInputCurves) == 128);
static_assert(offsetof(ZOLCallbackCMYK, reverse) == 176);
static_assert(offsetof(ZOLCallbackCMYK, reverseOutputCurves) == 184);
static_assert(offsetof(ZOLCallbackCMYK, reverseGrid) == 248);
static_assert(offsetof(ZOLCallbackCMYK, white) == 256);
static_assert(sizeof(ZOLCallbackCMYK) == 280);
