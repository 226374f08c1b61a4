// One profile as a step chain: the version and class rules, the choice of the tag by direction
// and intent, the gray and matrix/TRC models, and the tag readers for everything else.
#pragma once
#include <cstdint>

#include "transform/steps/engine_step.h"

namespace zol {

class ZOLProfile;

// Direction of a chain.
namespace chaindirection {
enum : uint32_t {
  DeviceToPCS = 0,  // a source
  PCSToDevice = 1,  // a destination
  DeviceLink = 2,
  Abstract = 3,
};
}  // namespace chaindirection

// The tag that carries the profile's transform for the direction and intent ('rXYZ' for the
// matrix/TRC model, 'kTRC' for a gray TRC); 'bPro' when none qualifies.
uint32_t ChooseProfileTag(ZOLProfile* profile, uint32_t direction, uint32_t intent,
                          uint8_t preferFloat);

// The chain of the profile (owned by the caller). pcs and white receive the header's PCS and
// illuminant. 'uPro' for major version 1 or 5 and above; 'bPro' for a class that does not fit
// the direction, an unsupported space and every reader failure.
ICCEngineStep* BuildProfileChain(ZOLProfile* profile, uint32_t direction, uint32_t intent,
                                 uint32_t* pcs, int32_t white[3], uint8_t neutralBlack,
                                 uint8_t overRange, uint8_t preferFloat, uint16_t blackL);

}  // namespace zol
