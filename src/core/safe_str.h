// Bounded copying and appending of NUL-terminated strings into fixed buffers. They never write
// past the buffer, always leave a terminated string when they succeed or truncate, and report
// 0 (done), -1 (bad arguments, or a destination with no NUL in it) or -2 (truncated).
#pragma once
#include <cstdint>

namespace zol {

int32_t SafeStrCpy(char* dst, uint64_t size, const char* src);
int32_t SafeStrCat(char* dst, uint64_t size, const char* src);
int32_t SafeStrNCpy(char* dst, uint64_t size, const char* src, uint64_t n);
int32_t SafeStrNCat(char* dst, uint64_t size, const char* src, uint64_t n);

}  // namespace zol
