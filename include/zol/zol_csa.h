// The record in which a host hands the engine a parsed PostScript CIE-based colour space
// (CIEBasedA, CIEBasedABC, CIEBasedDEF, CIEBasedDEFG), and the procedure type of "MakeCalCSA",
// which turns it into an ICC profile. Host byte order; the host keeps every table and sample
// array the record points to alive during the call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zol/zol.h"

namespace zol {
class ZOLProfile;
class ZOLString;
}  // namespace zol

extern "C" {

// A decode procedure: kind 0 is the identity; kind 5 is a procedure sampled at 256 points
// taken evenly over its component's range (first at the minimum, last at the maximum).
struct ZOLCSADecode {
  uint32_t kind;
  const double* samples;
};

struct ZOLCSADescriptor {
  uint32_t kind;           // 1 CIEBasedA, 2 CIEBasedABC, 3 CIEBasedDEF, 4 CIEBasedDEFG
  double rangeABC[6];      // min, max of A, B, C (CIEBasedA: the first pair only)
  double rangeDEFG[8];     // min, max of D, E, F, G
  double rangeHIJK[8];     // min, max of the table index ranges H, I, J, K
  double rangeLMN[6];      // min, max of L, M, N
  ZOLCSADecode decodeABC[3];   // CIEBasedA: decodeABC[0] is its DecodeA
  ZOLCSADecode decodeDEFG[4];
  ZOLCSADecode decodeLMN[3];
  double matrixABC[9];  // LA MA NA LB MB NB LC MC NC (CIEBasedA: the first three, MatrixA)
  double matrixLMN[9];  // XL YL ZL XM YM ZM XN YN ZN
  // CIEBasedDEF: m1 pointers, each to 3 m2 m3 bytes. CIEBasedDEFG: m1 pointers, each to m2
  // pointers, each to 3 m3 m4 bytes. Three bytes (A, B, C outputs) a grid point, the last index
  // running fastest.
  const uint8_t* const* tableDEF;
  const uint8_t* const* const* tableDEFG;
  uint32_t gridPoints[4];  // m1, m2, m3, m4
  double whitePoint[3];    // XYZ
  double reserved[3];      // not read
  uint32_t precision;      // 2 asks for 16-bit tables; any other value 8-bit
  uint32_t gridOverride;   // grid points of a sampled table when 3..64
};

// Stores a new profile reference (released with UnReferenceProfile) or, on a failure, null.
// The description string, when it has an ASCII form, names the profile; intent 4 becomes 1.
typedef uint32_t (*ZOL_MakeCalCSAProc2)(zol::ZOLProfile** out, const ZOLCSADescriptor* record,
                                        uint32_t intent, zol::ZOLString* description);

}  // extern "C"

static_assert(sizeof(ZOLCSADecode) == 16);
static_assert(offsetof(ZOLCSADescriptor, rangeABC) == 8);
static_assert(offsetof(ZOLCSADescriptor, decodeABC) == 232);
static_assert(offsetof(ZOLCSADescriptor, matrixABC) == 392);
static_assert(offsetof(ZOLCSADescriptor, tableDEF) == 536);
static_assert(offsetof(ZOLCSADescriptor, gridPoints) == 552);
static_assert(offsetof(ZOLCSADescriptor, whitePoint) == 568);
static_assert(offsetof(ZOLCSADescriptor, precision) == 616);
static_assert(sizeof(ZOLCSADescriptor) == 624);
