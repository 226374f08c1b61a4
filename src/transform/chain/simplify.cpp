/*
 * Shortens a chain of steps by deleting identities, merging neighbours and, for a gray source,
 * sampling the whole chain into curves. SimplifyStepChain repeats the first two until a pass
 * merges nothing, because a merge can leave a new identity and a removal can bring new neighbours
 * together. The gray replacement comes last, on what remains.
 */
#include "transform/chain/simplify.h"

#include <cstdlib>

#include "kernels/float_sample_block.h"
#include "transform/colour_math.h"
#include "transform/readers/step_builders.h"

namespace zol {

namespace {

// Fixed-point (12.20) units by which a channel must differ from channel 0 to count as its own.
constexpr int64_t kChannelDifference = 2;

}  // namespace

ICCEngineStep* RemoveIdentitySteps(ICCEngineStep* first) {
  // Every step is cut from its successor before it is judged, so the kept steps are relinked
  // one by one and each deleted step goes alone.
  ICCEngineStep* head = nullptr;
  // The last surviving step. The first step passed in may itself be deleted, so callers must go on
  // with the returned head.
  ICCEngineStep* kept = nullptr;
  ICCEngineStep* step = first;
  while (step) {
    ICCEngineStep* rest = step->DetachNext();
    if (step->IsIdentity()) {
      delete step;
    } else {
      if (kept)
        kept->Append(step);
      else
        head = step;
      kept = step;
    }
    step = rest;
  }
  return head;
}

bool MergeStepChain(ICCEngineStep* first) {
  bool merged = false;
  for (ICCEngineStep* step = first; step; step = step->Next())
    if (!step->IsIdentity() && step->MergeWithNext()) merged = true;
  return merged;
}

void SimplifyStepChain(ICCStepChain& chain, uint32_t sourceSpace, uint32_t destinationSpace,
                       uint8_t overRange, uint8_t grayToK, ZOLGlobals* context) {
  // Read before the loop, since an emptied chain has no owner left to ask.
  if (!context && chain.Get()) context = chain->Owner();
  for (;;) {
    // The chain gives up ownership first, because the removal may delete its head.
    chain.ResetOwnedObject(RemoveIdentitySteps(chain.ReleaseOwnedObject()));
    if (!chain.Get()) break;
    if (!MergeStepChain(chain.Get())) break;
  }
  // The sampled curves cover gray from 0 to 1, so a chain that keeps values beyond that range is
  // left as it is.
  if (sourceSpace == FourCC("GRAY") && !overRange && !grayToK)
    SimplifyGrayChain(chain, destinationSpace, context);
}

void SimplifyGrayChain(ICCStepChain& chain, uint32_t destinationSpace, ZOLGlobals* context) {
  if (chain.Get()) context = chain->Owner();
  if (!context) Throw(kErrParm);
  const uint32_t n = RequireColorSpaceChannels(destinationSpace);
  ICCStepChain fresh;
  ICCStepSmall1DTable* tables[15] = {};
  for (uint32_t c = 0; c < n; ++c) {
    tables[c] = MakeSmall1DTableStep(context, c, curvetype::Sampled);
    AppendStep(fresh, tables[c]);
  }
  ZOLFloatSampleBlock pixel(15, 1);
  bool different = false;
  for (uint32_t i = 0; i <= ICCStepSmall1DTable::kLastIndex; ++i) {
    // Kernels write their results into the same pixel, so what the previous gray value left behind
    // must be cleared.
    for (uint32_t c = 0; c < pixel.stride(); ++c) pixel.At(0, c) = 0.0f;
    pixel.At(0, 0) = float(double(i) / ICCStepSmall1DTable::kLastIndex);
    for (const ICCEngineStep* s = chain.Get(); s; s = s->Next()) ICCEngineStep::RunKernel(s, pixel);
    const int64_t first = pixel.GetFixed20(0, 0);
    for (uint32_t c = 0; c < n; ++c) {
      const int32_t v = pixel.GetFixed20(0, c);
      tables[c]->SetFixed(i, v);
      if (!different && std::llabs(int64_t(v) - first) >= kChannelDifference) different = true;
    }
  }
  if (n > 1) {
    if (different) {
      PrependStep(fresh, MakeCopyToChannelsStep(context, n));
    } else {
      // Deletes the curves after the first, so the other entries of tables dangle from here on.
      // Gray then passes one curve and is copied to n channels; with n = 1 the curve stands alone.
      ICCEngineStep::DeleteNext(tables[0]);
      AppendStep(fresh, MakeCopyToChannelsStep(context, n));
    }
  }
  chain.ResetOwnedObject(fresh.ReleaseOwnedObject());
}

}  // namespace zol
