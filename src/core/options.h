// The engine's option block, addressed by four-character option codes. The context holds one;
// methods with an option list apply it to a per-call copy.
#pragma once
#include <cstdint>
#include "zol/zol.h"

namespace zol {

class ZOLGlobals;

struct ZOLOptions {
  uint16_t language = 0x656E;  // "en"
  uint16_t country = 0x5553;   // "US"
  uint8_t kptc = 0, kprs = 0, ppok = 0, pall = 0, gr2k = 0, ovrn = 0, fppf = 0, rndr = 0;
  uint8_t dither = 0;       // 'dth8'
  uint8_t resetDither = 0;  // 'RstD'
  uint8_t runLength = 1;    // 'RLE '
  uint8_t handToEngine = 0;  // 'SetE'
  uint32_t optimisationLevel = 0;  // 'optL'
  uint32_t engineKind = 0;         // 'CMS '
  uint32_t cmmId = 0;              // 'CMM '
  uint32_t purgeBudget = 0x80000;  // 'LCL '
  uint32_t fileCreator = FourCC("ZOL ");  // 'StFC'
  uint8_t minVersion = 2;  // 'minV'
  uint8_t maxVersion = 4;  // 'maxV'
  uint8_t impp = 0;
  uint8_t validateMonitor = 1;  // 'vMon'
  uint8_t xCMM = 0, ghqo = 0, gftf = 0;
  uint32_t lpo = 0;  // 'lpo '
  uint32_t lto = 0;  // 'lto '

  // Writes the option's value (booleans as 0 or 1). Unknown codes, 'pOpt' and 'aLev' throw 'uOpt'.
  void Get(uint32_t code, uint32_t* out) const;
  // Validates and stores one option; side effects act on the context also when this block is a
  // per-call copy.
  void Set(ZOLGlobals* context, uint32_t code, uint32_t value);
  // Applies a list in order; pairs with unrecognised codes are skipped, any other failure stops
  // the list (earlier pairs stay applied).
  void Apply(ZOLGlobals* context, const ZOLOptionList* list);
};

uint32_t GetOption(ZOLGlobals* context, uint32_t code, uint32_t* out);
uint32_t SetOption(ZOLGlobals* context, uint32_t code, uint32_t value);

}  // namespace zol
