#include "core/checked_copy.h"

#include <cstring>

#include "core/exception.h"
#include "kernels/kernel_table.h"
#include "kernels/memory_kernels.h"

namespace zol {

void CheckedCopy(const void* source, void* destination, uint64_t room, uint64_t count) {
  CopyCheckedFn* copy = gKernelTable.Get<CopyCheckedFn>(slot::CopyChecked);
  // Before the table is filled (unit tests, digests at start-up) the portable kernel serves.
  if (copy == nullptr) copy = &portable::CopyChecked;
  if (copy(source, destination, room, count) != 0) Throw(kErrParm);
}

}  // namespace zol
