// The curve step of any number of entries (the readers use it above 2049 entries): codes 15
// and 16, merging with a later small curve, and the fit of its continuation.
#include <algorithm>

#include "transform/steps/table_1d.h"

namespace zol {
namespace {

// A guard before and after the entries, and slack.
constexpr uint64_t kExtraFloats = 8;

}  // namespace

ICCLargeTableData::ICCLargeTableData(ZOLGlobals* ctx, uint32_t count)
    : context(ctx), n(count), values(ctx) {
  values.Allocate(uint64_t(count) + kExtraFloats);
}

ICCStepLarge1DTable::ICCStepLarge1DTable(ZOLGlobals* context, uint32_t channel,
                                         uint32_t lastIndex, uint32_t curveType)
    : ICCStep1DTable(context, stepkind::Large1DTable, channel, curveType),
      data_(context, lastIndex) {
  WriteOperation();
}

void ICCStepLarge1DTable::WriteOperation() {
  ZOLPixelOp& op = Op();
  op.code = curveType_ == curvetype::Sampled        ? opcode::CurveTable
            : curveType_ == curvetype::SampledPower ? opcode::CurveTablePower
                                                    : ZOLPixelOpCode(0);
  ZOLCurveTableParams& p = op.params.curveTable;
  p.channel = channel_;
  p.lastIndex = data_.n;
  p.table = Entries();
  p.threshold = endIndex_;
  p.extension = extrapolation_;
}

void ICCStepLarge1DTable::Invert() { InvertSampledCurve(); }

bool ICCStepLarge1DTable::MergeWithNext() {
  if (curveType_ != curvetype::Sampled) return false;
  for (ICCEngineStep* step = Next(); step; step = step->Next()) {
    if (step->Kind() == stepkind::Large1DTable) {
      if (static_cast<ICCStepLarge1DTable*>(step)->Channel() == channel_) return false;
      continue;
    }
    if (step->Kind() != stepkind::Small1DTable) return false;
    auto* later = static_cast<ICCStepSmall1DTable*>(step);
    if (later->CurveType() != curvetype::Sampled) return false;
    if (later->Channel() != channel_) continue;
    const float* e = Entries();
    for (uint32_t i = 0; i <= data_.n; ++i) SetValue(i, later->Evaluate(double(e[i])));
    later->SetIdentity();
    return true;
  }
  return false;
}

void ICCStepLarge1DTable::ComputeEndExtrapolation(uint8_t skipFlatEnd) {
  // The second slope window lies n/200 entries below the first. The end index is kept high
  // enough for that window to start at entry 1: a table whose entries go flat early would
  // otherwise have it read before the stored run.
  const uint32_t gap = std::max<uint32_t>(1, data_.n / 200);
  ComputeEndExtrapolationWith(skipFlatEnd, gap, gap + 22);
}

}  // namespace zol
