// The profile methods of "ZOLInterface2": the implementation functions, each of which checks
// its arguments, validates its handles, works under the engine lock and turns every failure
// into a status code, storing what the method promises into its outputs when it fails.
#pragma once
#include <cstdint>

#include "zol/zol_profile.h"

namespace zol {

// Forward declarations are enough here, because these classes appear only behind pointers; a
// caller needs no class definition to pass a handle on.
class ZOLGlobals;
class ZOLProfile;
class ZOLString;

// On kOK, *out may be an installed profile equal to the data instead of a new one, when the
// profile is larger than 8192 bytes.
uint32_t MakeBufferProfile(ZOLGlobals* context, ZOLProfile** out, const uint8_t* data,
                           uint32_t size);
// Takes no length, so the profile's whole extent must be readable during the call.
uint32_t MakeRAMProfile(ZOLGlobals* context, ZOLProfile** out, const uint8_t* data);
// Does no database lookup, so an installed equal profile never takes the place of the one made
// here.
uint32_t MakeROMProfile(ZOLGlobals* context, ZOLProfile** out, const uint8_t* data);
// Needs no engine: reads the size and checks the magic of a header in file order.
uint32_t ValidateProfileHeader(uint32_t* outSize, const uint8_t* bytes);
uint32_t ReferenceProfile(ZOLGlobals* context, ZOLProfile* profile);
// Afterwards the handle must not be used unless another reference is held.
uint32_t UnReferenceProfile(ZOLGlobals* context, ZOLProfile* profile);
uint32_t ProfileSize(ZOLGlobals* context, ZOLProfile* profile, uint32_t* out);
// dst needs room for the full ProfileSize; a failure does not clear it.
uint32_t ProfileData(ZOLGlobals* context, ZOLProfile* profile, uint8_t* dst);
// A size of 0 answers kErrParm and is not taken as an empty copy.
uint32_t ProfileCopyData(ZOLGlobals* context, ZOLProfile* profile, uint32_t offset,
                         uint32_t size, uint8_t* dst);
// Multi-byte fields are in the order Load swapped them to, while ProfileData gives the profile's
// bytes in file order.
uint32_t ProfileHeader(ZOLGlobals* context, ZOLProfile* profile, ZOLProfileHeader* out);
uint32_t ProfileColorSpace(ZOLGlobals* context, ZOLProfile* profile, uint32_t* out);
uint32_t ProfileIntent(ZOLGlobals* context, ZOLProfile* profile, uint32_t* out);
// Stores 1 or 0; 0 is also the failure value, so read the status first.
uint32_t ProfileInputCapable(ZOLGlobals* context, ZOLProfile* profile, uint32_t* out);
uint32_t ProfileOutputCapable(ZOLGlobals* context, ZOLProfile* profile, uint32_t* out);
uint32_t ProfileOverRange(ZOLGlobals* context, ZOLProfile* profile, uint32_t* out);
uint32_t ProfileID(ZOLGlobals* context, ZOLProfile* profile, uint8_t out[16]);
uint32_t ProfilesEqual(ZOLGlobals* context, ZOLProfile* a, ZOLProfile* b, uint32_t* out);
uint32_t ProfileDescription(ZOLGlobals* context, ZOLProfile* profile, ZOLString** out);
uint32_t ProfileCopyright(ZOLGlobals* context, ZOLProfile* profile, ZOLString** out);
// A profile without a file answers kErrFnf and keeps *out, so callers that read it regardless must
// set it beforehand.
uint32_t ProfileFileName(ZOLGlobals* context, ZOLProfile* profile, ZOLString** out);
// Either output may be null, but not both.
uint32_t ProfileTagInfo(ZOLGlobals* context, ZOLProfile* profile, uint32_t signature,
                        uint32_t* outOffset, uint32_t* outSize);
// *out is not reset on failure, unlike the output of ProfileHeader.
uint32_t ProfileColorants(ZOLGlobals* context, ZOLProfile* profile, ZOLProfileColorants* out);
uint32_t SetProfileIntent(ZOLGlobals* context, ZOLProfile** out, ZOLProfile* profile,
                          uint32_t intent);
// Start from the header that ProfileHeader gives, since size, magic and reserved must match the
// current ones.
uint32_t SetProfileHeader(ZOLGlobals* context, ZOLProfile** out, ZOLProfile* profile,
                          const ZOLProfileHeader* header);
uint32_t SetProfileTag(ZOLGlobals* context, ZOLProfile** out, ZOLProfile* profile,
                       uint32_t signature, uint32_t size, const uint8_t* data);

}  // namespace zol

extern "C" {
// The handle classes need the zol:: prefix out here, while ZOLProfileHeader and
// ZOLProfileColorants are used unqualified below.
uint32_t ZOL_MakeBufferProfile(zol::ZOLProfile** out, const uint8_t* data, uint32_t size);
uint32_t ZOL_MakeRAMProfile(zol::ZOLProfile** out, const uint8_t* data);
uint32_t ZOL_ValidateProfileHeader(uint32_t* outSize, const uint8_t* bytes);
uint32_t ZOL_MakeROMProfile(zol::ZOLProfile** out, const uint8_t* data);
uint32_t ZOL_ReferenceProfile(zol::ZOLProfile* profile);
uint32_t ZOL_UnReferenceProfile(zol::ZOLProfile* profile);
uint32_t ZOL_ProfileSize(zol::ZOLProfile* profile, uint32_t* out);
uint32_t ZOL_ProfileData(zol::ZOLProfile* profile, uint8_t* dst);
uint32_t ZOL_ProfileInputCapable(zol::ZOLProfile* profile, uint32_t* out);
uint32_t ZOL_ProfileOutputCapable(zol::ZOLProfile* profile, uint32_t* out);
uint32_t ZOL_ProfileColorSpace(zol::ZOLProfile* profile, uint32_t* out);
uint32_t ZOL_ProfileIntent(zol::ZOLProfile* profile, uint32_t* out);
uint32_t ZOL_SetProfileIntent(zol::ZOLProfile** out, zol::ZOLProfile* profile, uint32_t intent);
uint32_t ZOL_ProfileDescription(zol::ZOLProfile* profile, zol::ZOLString** out);
uint32_t ZOL_ProfilesEqual(zol::ZOLProfile* a, zol::ZOLProfile* b, uint32_t* out);
uint32_t ZOL_ProfileFileName(zol::ZOLProfile* profile, zol::ZOLString** out);
uint32_t ZOL_ProfileCopyright(zol::ZOLProfile* profile, zol::ZOLString** out);
uint32_t ZOL_ProfileHeader(zol::ZOLProfile* profile, ZOLProfileHeader* out);
uint32_t ZOL_ProfileTagInfo(zol::ZOLProfile* profile, uint32_t signature, uint32_t* outOffset,
                            uint32_t* outSize);
uint32_t ZOL_ProfileCopyData(zol::ZOLProfile* profile, uint32_t offset, uint32_t size,
                             uint8_t* dst);
uint32_t ZOL_SetProfileTag(zol::ZOLProfile** out, zol::ZOLProfile* profile, uint32_t signature,
                           uint32_t size, const uint8_t* data);
uint32_t ZOL_SetProfileHeader(zol::ZOLProfile** out, zol::ZOLProfile* profile,
                              const ZOLProfileHeader* header);
// An array parameter is a plain pointer, so the 16 is a demand on the caller that the language
// does not enforce.
uint32_t ZOL_ProfileID(zol::ZOLProfile* profile, uint8_t out[16]);
uint32_t ZOL_ProfileColorants(zol::ZOLProfile* profile, ZOLProfileColorants* out);
uint32_t ZOL_ProfileOverRange(zol::ZOLProfile* profile, uint32_t* out);
}  // extern "C"
