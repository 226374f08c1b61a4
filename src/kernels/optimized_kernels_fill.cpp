#include "kernels/kernel_table.h"

namespace zol {

// Records this group's kernels into the set. The group is not built yet, so it records none and
// its slots stay empty.
void FillOptimizedKernels(KernelSet&) {}

}  // namespace zol
