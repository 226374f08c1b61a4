// The ICC profile header as the engine hands it to the host: the 128 header bytes of a profile
// with every number in host byte order, and the profile ID and reserved bytes exactly as they
// are stored in the profile.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct ZOLProfileHeader {
  uint32_t size;           // bytes of the whole profile
  uint32_t cmm;            // preferred CMM
  uint32_t version;        // major version in the top byte, minor and revision in the next
  uint32_t deviceClass;    // 'scnr', 'mntr', 'prtr', 'link', 'spac', 'abst', 'nmcl'
  uint32_t colorSpace;
  uint32_t pcs;            // 'XYZ ' or 'Lab '
  uint16_t dateTime[6];    // year, month, day, hour, minute, second
  uint32_t magic;          // 'acsp'
  uint32_t platform;
  uint32_t flags;
  uint32_t manufacturer;
  uint32_t model;
  uint32_t attributes[2];  // high word first
  uint32_t intent;         // 0 perceptual, 1 relative, 2 saturation, 3 absolute colorimetric
  int32_t illuminant[3];   // X, Y, Z as s15.16
  uint32_t creator;
  uint8_t profileID[16];   // MD5 profile ID, as stored
  uint8_t reserved[28];    // as stored
};

}  // extern "C"

static_assert(sizeof(ZOLProfileHeader) == 128);
static_assert(offsetof(ZOLProfileHeader, size) == 0);
static_assert(offsetof(ZOLProfileHeader, cmm) == 4);
static_assert(offsetof(ZOLProfileHeader, version) == 8);
static_assert(offsetof(ZOLProfileHeader, deviceClass) == 12);
static_assert(offsetof(ZOLProfileHeader, colorSpace) == 16);
static_assert(offsetof(ZOLProfileHeader, pcs) == 20);
static_assert(offsetof(ZOLProfileHeader, dateTime) == 24);
static_assert(offsetof(ZOLProfileHeader, magic) == 36);
static_assert(offsetof(ZOLProfileHeader, platform) == 40);
static_assert(offsetof(ZOLProfileHeader, flags) == 44);
static_assert(offsetof(ZOLProfileHeader, manufacturer) == 48);
static_assert(offsetof(ZOLProfileHeader, model) == 52);
static_assert(offsetof(ZOLProfileHeader, attributes) == 56);
static_assert(offsetof(ZOLProfileHeader, intent) == 64);
static_assert(offsetof(ZOLProfileHeader, illuminant) == 68);
static_assert(offsetof(ZOLProfileHeader, creator) == 80);
static_assert(offsetof(ZOLProfileHeader, profileID) == 84);
static_assert(offsetof(ZOLProfileHeader, reserved) == 100);
