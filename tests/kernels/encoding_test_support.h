// Shared set-up of the encoding tests: a portable kernel table, and the memory primitives the
// converters copy and invert through when their group has not filled its slots.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include "kernels/kernel_table.h"
#include "zol/fourcc.h"

namespace zol::testing {

inline uint32_t StandInCopyChecked(const void* source, void* destination, uint64_t size,
                                   uint64_t count) {
  if (count == 0) return 0;
  if (!destination) return 22;
  if (!source || size < count) {
    std::memset(destination, 0, size);
    return source ? 34 : 22;
  }
  std::memmove(destination, source, count);
  return 0;
}

inline void StandInCopyInverted(const uint8_t* source, uint8_t* destination, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) destination[i] = uint8_t(~source[i]);
}

inline void UsePortableKernels() {
  BuildKernelTable(false);
  if (!gKernelTable.Get<void()>(slot::CopyChecked))
    gKernelTable.slots[slot::CopyChecked].store(reinterpret_cast<KernelPtr>(&StandInCopyChecked));
  if (!gKernelTable.Get<void()>(slot::CopyInverted))
    gKernelTable.slots[slot::CopyInverted].store(reinterpret_cast<KernelPtr>(&StandInCopyInverted));
}

inline std::string Code(uint32_t code) {
  char text[5];
  FourCCToText(code, text);
  return std::string("'") + text + "'";
}

// The reference generator: x <- 16807 x mod (2^31 - 1), in 64-bit arithmetic.
inline uint32_t ReferenceNext(uint32_t x) { return uint32_t(uint64_t(x) * 16807u % 2147483647u); }

}  // namespace zol::testing
