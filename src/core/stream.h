// Byte streams with typed readers and writers. ICC data is big-endian and the engine runs on
// little-endian machines, so users of profile data set swap to 1. Streams are small objects that
// their users build in place, usually on the stack.
#pragma once
#include <cstdint>

namespace zol {

class ZOLStream {
 public:
  virtual ~ZOLStream() = default;

  // Copies count bytes to destination and advances the position; each kind of stream throws its
  // own code when the bytes are not there.
  virtual void Read(uint64_t count, uint8_t* destination) = 0;
  // Streams that cannot be written throw ZOLException 'gen '.
  virtual void Write(uint64_t count, const uint8_t* source);

  uint8_t ReadU8();
  uint16_t ReadU16();
  uint32_t ReadU32();
  float ReadF32();
  // Reads 2 x count bytes in one read, then swaps each value. Throws 'eof ' without reading
  // when 2 x count does not fit 32 bits.
  void ReadU16Array(uint32_t count, uint16_t* destination);

  void WriteU8(uint8_t value);
  void WriteU16(uint16_t value);
  void WriteU32(uint32_t value);
  void WriteF32(float value);
  void WriteZeros(uint64_t count);

  uint64_t position = 0;
  // 1 when multi-byte values are stored in the opposite byte order from the machine's.
  uint8_t swap = 0;
};

// Reads or writes a memory block that it does not own. Reads and writes past the end throw
// 'eof ' and leave the position as it was.
class ZOLPtrStream : public ZOLStream {
 public:
  ZOLPtrStream() = default;
  // A writable stream over a block, big-endian by default.
  ZOLPtrStream(uint8_t* block, uint64_t blockSize, bool canWrite, bool swapBytes = true)
      : writable(canWrite ? 1 : 0), data(block), size(blockSize) {
    swap = swapBytes ? 1 : 0;
  }
  // A read-only stream over a constant block; the write flag guards the bytes.
  ZOLPtrStream(const uint8_t* block, uint64_t blockSize, bool swapBytes = true)
      : writable(0), data(const_cast<uint8_t*>(block)), size(blockSize) {
    swap = swapBytes ? 1 : 0;
  }

  void Read(uint64_t count, uint8_t* destination) override;
  void Write(uint64_t count, const uint8_t* source) override;

  uint8_t writable = 0;
  uint8_t* data = nullptr;
  uint64_t size = 0;

 private:
  // True when count bytes from the position lie inside the block, without 64-bit wrap-around.
  bool Fits(uint64_t count) const { return count <= size && position <= size - count; }
};

}  // namespace zol
