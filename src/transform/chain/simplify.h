// Simplification of a step chain before it is compiled or sorted into stages: steps that change
// nothing are removed and neighbours merged until nothing changes, and the chain of a gray source
// is replaced by one sampled curve per output channel.
#pragma once
#include <cstdint>

#include "transform/steps/engine_step.h"

namespace zol {

// context samples the gray curves of a chain that simplified to nothing; null takes the
// chain's own.
void SimplifyStepChain(ICCStepChain& chain, uint32_t sourceSpace, uint32_t destinationSpace,
                       uint8_t overRange, uint8_t grayToK, ZOLGlobals* context = nullptr);

// Deletes every identity step; answers the new first step (null when nothing is left). Works
// in one pass without recursion, since a hostile profile can describe a very long chain.
ICCEngineStep* RemoveIdentitySteps(ICCEngineStep* first);

// Asks every step that is not an identity to merge with its successors; true when one did.
bool MergeStepChain(ICCEngineStep* first);

// One curve per channel of the destination space, sampled from the chain at 2049 gray values:
// a single curve and a copy step when the channels agree, else a copy step and a curve each.
// An empty chain is sampled as the identity; context is then needed.
void SimplifyGrayChain(ICCStepChain& chain, uint32_t destinationSpace,
                       ZOLGlobals* context = nullptr);

}  // namespace zol
