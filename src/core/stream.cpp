#include "core/stream.h"

#include <cstring>

#include "core/exception.h"

namespace zol {

void ZOLStream::Write(uint64_t, const uint8_t*) { Throw(kErrGen); }

uint8_t ZOLStream::ReadU8() {
  uint8_t v;
  Read(1, &v);
  return v;
}

uint16_t ZOLStream::ReadU16() {
  uint8_t b[2];
  Read(2, b);
  uint16_t v;
  std::memcpy(&v, b, 2);
  return swap ? __builtin_bswap16(v) : v;
}

uint32_t ZOLStream::ReadU32() {
  uint8_t b[4];
  Read(4, b);
  uint32_t v;
  std::memcpy(&v, b, 4);
  return swap ? __builtin_bswap32(v) : v;
}

float ZOLStream::ReadF32() {
  const uint32_t bits = ReadU32();
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

void ZOLStream::ReadU16Array(uint32_t count, uint16_t* destination) {
  const uint64_t bytes = uint64_t(count) * 2;
  if (bytes > 0xFFFFFFFFu) Throw(kErrEof);
  Read(bytes, reinterpret_cast<uint8_t*>(destination));
  if (swap) {
    for (uint32_t i = 0; i < count; ++i) destination[i] = __builtin_bswap16(destination[i]);
  }
}

void ZOLStream::WriteU8(uint8_t value) { Write(1, &value); }

void ZOLStream::WriteU16(uint16_t value) {
  if (swap) value = __builtin_bswap16(value);
  uint8_t b[2];
  std::memcpy(b, &value, 2);
  Write(2, b);
}

void ZOLStream::WriteU32(uint32_t value) {
  if (swap) value = __builtin_bswap32(value);
  uint8_t b[4];
  std::memcpy(b, &value, 4);
  Write(4, b);
}

void ZOLStream::WriteF32(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  WriteU32(bits);
}

void ZOLStream::WriteZeros(uint64_t count) {
  static constexpr uint8_t kZeros[256] = {};
  while (count > 0) {
    const uint64_t piece = count < sizeof kZeros ? count : sizeof kZeros;
    Write(piece, kZeros);
    count -= piece;
  }
}

void ZOLPtrStream::Read(uint64_t count, uint8_t* destination) {
  if (!Fits(count)) Throw(kErrEof);
  if (count > 0) std::memcpy(destination, data + position, count);
  position += count;
}

void ZOLPtrStream::Write(uint64_t count, const uint8_t* source) {
  if (!writable) Throw(kErrGen);
  if (!Fits(count)) Throw(kErrEof);
  if (count > 0) std::memcpy(data + position, source, count);
  position += count;
}

}  // namespace zol
