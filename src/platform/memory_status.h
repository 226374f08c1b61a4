// Committed memory of the machine (total page file less available page file on the original
// platform; the committed address space here), behind a hook that tests can script.
#pragma once
#include <cstdint>

namespace zol {

uint64_t CommittedMemoryBytes();
// Replaces the reading; null restores the real one.
void SetCommittedMemoryHook(uint64_t (*hook)());

}  // namespace zol
