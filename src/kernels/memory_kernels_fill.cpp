#include "kernels/kernel_table.h"
#include "kernels/memory_kernels.h"

namespace zol {

void FillMemoryKernels(KernelSet& set) {
  set.SetPortable(slot::FillBytes, &portable::FillBytes);
  set.SetPortable(slot::CopyChecked, &portable::CopyChecked);
  set.SetPortable(slot::CopyInverted, &portable::CopyInverted);
  set.SetPortable(slot::CompressRuns, &portable::CompressRuns);
  set.SetPortable(slot::ExpandRuns, &portable::ExpandRuns);
}

}  // namespace zol
