// The built-in engine's factory: a live engine transform built from equal inputs is reused,
// otherwise the source chain, the destination chain and the glue between them are built,
// simplified and compiled into a new one.
#pragma once
#include <cstdint>

#include "transform/engine/engine_transform.h"

namespace zol {

class ZOLProfile;

// Intent word: bits 0..2 the intent; with bit 15 set, bits 8..10 the destination's intent.
inline constexpr uint32_t kSplitIntentBit = 0x8000;

// What a build asks for besides the profiles and the intent word.
struct ZOLEngineRequest {
  uint16_t sourceBlackL = 0;  // 15-bit L* (32768 = 100)
  uint16_t destinationBlackL = 0;
  uint8_t neutralBlack = 0;
  uint8_t preserveBlack = 0;
  uint8_t preserveAll = 0;
  uint8_t grayToK = 0;
  uint8_t overRange = 0;
  uint8_t preferFloat = 0;
  uint8_t sceneRendering = 0;
  uint8_t runLength = 0;
};

// CRC-32 of the profile's class, spaces, illuminant and the stored CRC of the tag (or the six
// matrix/TRC tags) that the chain builder picks; 0 for no profile; 'bPro' when no tag fits.
uint32_t ComputeProfileCacheKey(ZOLProfile* profile, uint32_t direction, uint32_t intent,
                                uint8_t preferFloat);

// The media white of the absolute intent: a display profile whose stored white is not brighter
// than 1.0 gives its header illuminant (and true).
bool ReadAbsoluteMediaWhite(ZOLProfile* profile, int32_t out[3]);

// A new reference: a live equal transform or a new build.
ZOLTransform* MakeEngineTransform(ZOLProfile* source, ZOLProfile* destination, uint32_t intentWord,
                                  const ZOLEngineRequest& request);

// The destination chain that maps Lab L* to black ink only, measured through the CMYK
// profile's own black ramp; destinationBlackL receives the L* of full black ink. pcs and white
// receive the chain's Lab and the destination's illuminant.
ICCEngineStep* BuildGrayToCMYKChain(ZOLProfile* source, ZOLProfile* destination,
                                    uint32_t destinationIntent, uint32_t* pcs, int32_t white[3],
                                    uint16_t* destinationBlackL, uint8_t overRange);

// The RGB to CMYK grid that puts the neutral axis into black ink only, built around the plain
// engine transform; another reference to the plain one when the profiles do not allow it.
// Failures pass on; the factory then keeps the plain transform.
ZOLTransform* BuildRGBToCMYKByGrid(ZOLTransform* plain, ZOLProfile* source,
                                   ZOLProfile* destination, uint32_t intentWord);

// The black scaling of that grid: every X, Y and Z of the 'PXYZ' pixels becomes
// 32768 - (32768 - v) s, kept within 0..65535.
void ScaleXYZTowardWhite(uint16_t* pxyz, uint32_t count, double s);

}  // namespace zol
