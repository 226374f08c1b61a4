#include "core/safe_str.h"

namespace zol {

namespace {

constexpr int32_t kDone = 0;
constexpr int32_t kBad = -1;
constexpr int32_t kTruncated = -2;

// Copies at most n bytes of src into dst[0 .. room), then terminates. The room test comes
// before the count test, so a source that fills the room truncates even when n is reached.
int32_t CopyBounded(char* dst, uint64_t room, const char* src, uint64_t n) {
  uint64_t i = 0;
  for (;;) {
    const char c = src[i];
    dst[i] = c;
    if (c == 0) return kDone;
    ++i;
    if (i == room) {
      dst[room - 1] = 0;
      return kTruncated;
    }
    if (i == n) {
      dst[i] = 0;
      return kDone;
    }
  }
}

// The position of the first NUL in dst[0 .. size), or size when there is none.
uint64_t FindEnd(const char* dst, uint64_t size) {
  uint64_t i = 0;
  while (i < size && dst[i] != 0) ++i;
  return i;
}

}  // namespace

int32_t SafeStrCpy(char* dst, uint64_t size, const char* src) {
  if (!dst) return kBad;
  if (!src || size == 0) {
    if (size) dst[0] = 0;
    return kBad;
  }
  return CopyBounded(dst, size, src, UINT64_MAX);
}

int32_t SafeStrCat(char* dst, uint64_t size, const char* src) {
  if (!dst) return size == 0 ? kDone : kBad;
  if (!src || size == 0) {
    if (size) dst[0] = 0;
    return kBad;
  }
  const uint64_t end = FindEnd(dst, size);
  if (end == size) {
    dst[0] = 0;
    return kBad;
  }
  return CopyBounded(dst + end, size - end, src, UINT64_MAX);
}

int32_t SafeStrNCpy(char* dst, uint64_t size, const char* src, uint64_t n) {
  if (!dst) return size == 0 && n == 0 ? kDone : kBad;
  if (!src || size == 0) {
    if (size) dst[0] = 0;
    return kBad;
  }
  if (n == 0) {
    dst[0] = 0;
    return kDone;
  }
  return CopyBounded(dst, size, src, n);
}

int32_t SafeStrNCat(char* dst, uint64_t size, const char* src, uint64_t n) {
  if (!dst) return size == 0 && n == 0 ? kDone : kBad;
  if (!src || size == 0) {
    if (size) dst[0] = 0;
    return kBad;
  }
  const uint64_t end = FindEnd(dst, size);
  if (end == size) {
    dst[0] = 0;
    return kBad;
  }
  if (n == 0) return kDone;
  return CopyBounded(dst + end, size - end, src, n);
}

}  // namespace zol
