// CRC-32 fingerprints of profiles, tags, cache keys and folder contents.
//
// The polynomial is the reflected CRC-32 polynomial 0xEDB88320, but the seed and the final rule
// are the engine's own: the register starts at 0x1BADBABE, is never inverted at the end, and a
// register of 0 is reported as 1 so that a fingerprint is never 0. Stored fingerprints depend on
// these rules, so they must not change.
#pragma once
#include <cstdint>

namespace zol {

class ZOLCrc32 {
 public:
  static constexpr uint32_t kSeed = 0x1BADBABE;

  ZOLCrc32() { Reset(); }

  void Reset() { register_ = kSeed; }

  // Feeds length bytes; a length of 0 or less changes nothing.
  void Update(const void* data, int64_t length);

  // The checksum so far. The register is left as it is, so later updates continue it.
  uint32_t Value() const { return register_ == 0 ? 1u : register_; }

 private:
  uint32_t register_;
};

}  // namespace zol
