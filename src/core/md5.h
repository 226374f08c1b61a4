// MD5 (RFC 1321), used for ICC profile IDs, and the two helpers over 16-byte profile IDs.
#pragma once
#include <cstdint>

namespace zol {

class ZOLMD5 {
 public:
  ZOLMD5() { Init(); }

  void Init();
  // Throws ZOLException 'parm' when the bounded copy into the block buffer is refused (a null
  // data pointer with a non-zero length).
  void Update(const uint8_t* data, uint32_t length);
  // Pads, appends the bit count and encodes the digest; a second call does nothing.
  void Final();

  static void Transform(uint32_t state[4], const uint8_t block[64]);
  static void Decode(uint32_t* out, const uint8_t* in, uint32_t length);
  static void Encode(uint8_t* out, const uint32_t* in, uint32_t length);

  // Valid after Final.
  uint8_t digest[16] = {};
  uint32_t state[4] = {};
  uint32_t count[2] = {};  // bit count, low word first
  uint8_t buffer[64] = {};
  uint8_t finished = 0;
};

// A profile ID of all zeros means that the profile has no ID.
bool IsNullProfileID(const uint8_t id[16]);
bool ProfileIDsEqual(const uint8_t a[16], const uint8_t b[16]);

}  // namespace zol
