#include "kernels/memory_kernels.h"
#include <cstring>
#include "core/exception.h"

namespace zol::portable {

namespace {

inline bool SamePixel4(const float* a, const float* b) {
  // Pixels compare as four 32-bit patterns: 0.0 and -0.0 differ, equal NaNs match.
  uint32_t wa[4], wb[4];
  std::memcpy(wa, a, 16);
  std::memcpy(wb, b, 16);
  return wa[0] == wb[0] && wa[1] == wb[1] && wa[2] == wb[2] && wa[3] == wb[3];
}

}  // namespace

void FillBytes(uint8_t* destination, uint64_t count, uint8_t value) {
  uint8_t* p = destination;
  while (count > 0 && (reinterpret_cast<uintptr_t>(p) & 3) != 0) {
    *p++ = value;
    --count;
  }
  const uint32_t word = 0x01010101u * value;
  for (; count >= 4; count -= 4, p += 4) std::memcpy(p, &word, 4);
  while (count > 0) {
    *p++ = value;
    --count;
  }
}

uint32_t CopyChecked(const void* source, void* destination, uint64_t destinationSize,
                     uint64_t count) {
  if (count == 0) return 0;
  if (destination == nullptr) return kCopyNullPointer;
  if (source == nullptr) {
    std::memset(destination, 0, destinationSize);
    return kCopyNullPointer;
  }
  if (destinationSize < count) {
    std::memset(destination, 0, destinationSize);
    return kCopyTooSmall;
  }
  std::memmove(destination, source, count);
  return 0;
}

void CopyInverted(const uint8_t* source, uint8_t* destination, uint64_t count) {
  const uintptr_t s = reinterpret_cast<uintptr_t>(source);
  const uintptr_t d = reinterpret_cast<uintptr_t>(destination);
  if ((s & 3) != (d & 3)) {
    // Word access cannot be aligned on both sides: copy first, then invert in place.
    if (CallCopyChecked(source, destination, count, count) != 0) Throw(kErrParm);
    source = destination;
  }
  while (count > 0 && (reinterpret_cast<uintptr_t>(destination) & 3) != 0) {
    *destination++ = static_cast<uint8_t>(~*source++);
    --count;
  }
  for (; count >= 4; count -= 4, source += 4, destination += 4) {
    uint32_t w;
    std::memcpy(&w, source, 4);
    w = ~w;
    std::memcpy(destination, &w, 4);
  }
  while (count > 0) {
    *destination++ = static_cast<uint8_t>(~*source++);
    --count;
  }
}

uint32_t CompressRuns(float* samples, uint8_t* runs, uint32_t count, uint32_t stride) {
  if (count < 2 || stride != 4) return count;
  float current[4];
  std::memcpy(current, samples, 16);
  uint32_t run = 0;
  uint32_t kept = 0;
  for (uint32_t j = 1; j < count; ++j) {
    const float* pixel = samples + size_t(j) * 4;
    if (run < 255 && SamePixel4(pixel, current)) {
      ++run;
      continue;
    }
    // The kept position never passes j, so pixels not yet read stay intact.
    std::memcpy(samples + size_t(kept) * 4, current, 16);
    runs[kept++] = static_cast<uint8_t>(run);
    std::memcpy(current, pixel, 16);
    run = 0;
  }
  std::memcpy(samples + size_t(kept) * 4, current, 16);
  runs[kept++] = static_cast<uint8_t>(run);
  return kept;
}

void ExpandRuns(float* samples, const uint8_t* runs, uint32_t kept, uint32_t count,
                uint32_t stride) {
  if (kept == count || kept == 0) return;
  // Backwards, so that every write lands at or after the kept pixel still to be read.
  size_t write = count;
  for (uint32_t i = kept; i-- > 0;) {
    const float* source = samples + size_t(i) * stride;
    const uint32_t copies = uint32_t(runs[i]) + 1;
    if (stride == 4) {
      float pixel[4];
      std::memcpy(pixel, source, 16);
      for (uint32_t r = 0; r < copies; ++r) std::memcpy(samples + --write * 4, pixel, 16);
    } else {
      for (uint32_t r = 0; r < copies; ++r)
        std::memmove(samples + --write * stride, source, size_t(stride) * 4);
    }
  }
}

}  // namespace zol::portable
