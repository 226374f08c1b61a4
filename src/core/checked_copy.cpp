#include "core/checked_copy.h"

#include <cstring>

#include "core/exception.h"
#include "kernels/kernel_table.h"

namespace zol {
namespace {

using CopyCheckedFn = uint32_t(const void* source, void* destination, uint64_t destinationSize,
                               uint64_t count);

// The same contract as the table's kernel, for the time before the table is filled.
uint32_t FallbackCopyChecked(const void* source, void* destination, uint64_t destinationSize,
                             uint64_t count) {
  if (count == 0) return 0;
  if (destination == nullptr) return 22;
  if (source == nullptr) {
    std::memset(destination, 0, destinationSize);
    return 22;
  }
  if (destinationSize < count) {
    std::memset(destination, 0, destinationSize);
    return 34;
  }
  std::memcpy(destination, source, count);
  return 0;
}

}  // namespace

void CheckedCopy(const void* source, void* destination, uint64_t room, uint64_t count) {
  CopyCheckedFn* copy = gKernelTable.Get<CopyCheckedFn>(slot::CopyChecked);
  if (copy == nullptr) copy = &FallbackCopyChecked;
  if (copy(source, destination, room, count) != 0) Throw(kErrParm);
}

}  // namespace zol
