// The ICC profile header as the engine hands it to the host: the 128 header bytes of a profile
// with every number in host byte order, and the profile ID and reserved bytes exactly as they
// are stored in the profile.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zol/zol.h"

namespace zol {
class ZOLProfile;
}  // namespace zol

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

// The colorants of a profile: count entries of a NUL-terminated name and an 8-bit Lab colour in
// the 'plab' layout (a pad byte, then L 0..255 for 0..100, a + 128, b + 128).
struct ZOLProfileColorant {
  char name[32];
  uint8_t lab[4];
};
struct ZOLProfileColorants {
  uint32_t count;
  ZOLProfileColorant entries[15];
};

// Procedure types of the profile methods of "ZOLInterface2". Profiles are handles that the
// host releases with UnReferenceProfile; strings handed out are released with
// UnReferenceString.
typedef uint32_t (*ZOL_MakeBufferProfileProc2)(zol::ZOLProfile** out, const uint8_t* data,
                                               uint32_t size);
typedef uint32_t (*ZOL_MakeRAMProfileProc2)(zol::ZOLProfile** out, const uint8_t* data);
typedef uint32_t (*ZOL_ValidateProfileHeaderProc2)(uint32_t* outSize, const uint8_t* bytes);
typedef uint32_t (*ZOL_MakeROMProfileProc2)(zol::ZOLProfile** out, const uint8_t* data);
typedef uint32_t (*ZOL_ReferenceProfileProc2)(zol::ZOLProfile* profile);
typedef uint32_t (*ZOL_UnReferenceProfileProc2)(zol::ZOLProfile* profile);
typedef uint32_t (*ZOL_ProfileSizeProc2)(zol::ZOLProfile* profile, uint32_t* out);
typedef uint32_t (*ZOL_ProfileDataProc2)(zol::ZOLProfile* profile, uint8_t* dst);
typedef uint32_t (*ZOL_ProfileInputCapableProc2)(zol::ZOLProfile* profile, uint32_t* out);
typedef uint32_t (*ZOL_ProfileOutputCapableProc2)(zol::ZOLProfile* profile, uint32_t* out);
typedef uint32_t (*ZOL_ProfileColorSpaceProc2)(zol::ZOLProfile* profile, uint32_t* out);
typedef uint32_t (*ZOL_ProfileIntentProc2)(zol::ZOLProfile* profile, uint32_t* out);
typedef uint32_t (*ZOL_SetProfileIntentProc2)(zol::ZOLProfile** out, zol::ZOLProfile* profile,
                                              uint32_t intent);
typedef uint32_t (*ZOL_ProfileDescriptionProc2)(zol::ZOLProfile* profile, zol::ZOLString** out);
typedef uint32_t (*ZOL_ProfilesEqualProc2)(zol::ZOLProfile* a, zol::ZOLProfile* b,
                                           uint32_t* out);
typedef uint32_t (*ZOL_ProfileFileNameProc2)(zol::ZOLProfile* profile, zol::ZOLString** out);
typedef uint32_t (*ZOL_ProfileCopyrightProc2)(zol::ZOLProfile* profile, zol::ZOLString** out);
typedef uint32_t (*ZOL_ProfileHeaderProc2)(zol::ZOLProfile* profile, ZOLProfileHeader* out);
typedef uint32_t (*ZOL_ProfileTagInfoProc2)(zol::ZOLProfile* profile, uint32_t signature,
                                            uint32_t* outOffset, uint32_t* outSize);
typedef uint32_t (*ZOL_ProfileCopyDataProc2)(zol::ZOLProfile* profile, uint32_t offset,
                                             uint32_t size, uint8_t* dst);
typedef uint32_t (*ZOL_SetProfileTagProc2)(zol::ZOLProfile** out, zol::ZOLProfile* profile,
                                           uint32_t signature, uint32_t size,
                                           const uint8_t* data);
typedef uint32_t (*ZOL_SetProfileHeaderProc2)(zol::ZOLProfile** out, zol::ZOLProfile* profile,
                                              const ZOLProfileHeader* header);
typedef uint32_t (*ZOL_ProfileIDProc2)(zol::ZOLProfile* profile, uint8_t out[16]);
typedef uint32_t (*ZOL_ProfileColorantsProc2)(zol::ZOLProfile* profile,
                                              ZOLProfileColorants* out);
typedef uint32_t (*ZOL_ProfileOverRangeProc2)(zol::ZOLProfile* profile, uint32_t* out);
// The profile for a four-character code: the built-in profiles of the engine's catalogue.
typedef uint32_t (*ZOL_ProfileFromCodeProc2)(zol::ZOLProfile** out, uint32_t code);

}  // extern "C"

static_assert(sizeof(ZOLProfileColorant) == 36);
static_assert(sizeof(ZOLProfileColorants) == 544);
static_assert(offsetof(ZOLProfileColorants, entries) == 4);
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
