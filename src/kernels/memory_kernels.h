// Byte fill, bounded copy, inverted copy, and the run-length form of a float strip. Callers
// reach them through their kernel-table slots (the Call... helpers below); the portable
// kernels are declared for the table fill and for tests that compare variants.
#pragma once
#include <cstdint>
#include "kernels/kernel_table.h"

namespace zol {

using FillBytesFn = void(uint8_t* destination, uint64_t count, uint8_t value);
// Answers 0, 22 (a null pointer) or 34 (destination too small); callers raise 'parm'.
using CopyCheckedFn = uint32_t(const void* source, void* destination, uint64_t destinationSize,
                               uint64_t count);
using CopyInvertedFn = void(const uint8_t* source, uint8_t* destination, uint64_t count);
using CompressRunsFn = uint32_t(float* samples, uint8_t* runs, uint32_t count, uint32_t stride);
using ExpandRunsFn = void(float* samples, const uint8_t* runs, uint32_t kept, uint32_t count,
                          uint32_t stride);

inline constexpr uint32_t kCopyNullPointer = 22;
inline constexpr uint32_t kCopyTooSmall = 34;

namespace portable {
void FillBytes(uint8_t* destination, uint64_t count, uint8_t value);
uint32_t CopyChecked(const void* source, void* destination, uint64_t destinationSize,
                     uint64_t count);
void CopyInverted(const uint8_t* source, uint8_t* destination, uint64_t count);
uint32_t CompressRuns(float* samples, uint8_t* runs, uint32_t count, uint32_t stride);
void ExpandRuns(float* samples, const uint8_t* runs, uint32_t kept, uint32_t count,
                uint32_t stride);
}  // namespace portable

inline void CallFillBytes(void* destination, uint64_t count, uint8_t value) {
  gKernelTable.Get<FillBytesFn>(slot::FillBytes)(static_cast<uint8_t*>(destination), count, value);
}
inline uint32_t CallCopyChecked(const void* source, void* destination, uint64_t destinationSize,
                                uint64_t count) {
  return gKernelTable.Get<CopyCheckedFn>(slot::CopyChecked)(source, destination, destinationSize,
                                                            count);
}
inline void CallCopyInverted(const uint8_t* source, uint8_t* destination, uint64_t count) {
  gKernelTable.Get<CopyInvertedFn>(slot::CopyInverted)(source, destination, count);
}
inline uint32_t CallCompressRuns(float* samples, uint8_t* runs, uint32_t count, uint32_t stride) {
  return gKernelTable.Get<CompressRunsFn>(slot::CompressRuns)(samples, runs, count, stride);
}
inline void CallExpandRuns(float* samples, const uint8_t* runs, uint32_t kept, uint32_t count,
                           uint32_t stride) {
  gKernelTable.Get<ExpandRunsFn>(slot::ExpandRuns)(samples, runs, kept, count, stride);
}

}  // namespace zol
