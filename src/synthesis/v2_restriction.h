// Version-2 equivalents of version-3 and version-4 profiles, for hosts and file formats that
// read only version 2: the profile is rebuilt from samples of its own transforms (sampled
// 'mft2' tables with a sampled gamut tag) or, for gray, from its tone curve, keeping the
// source's header fields, descriptive tags and identity. The matrix/TRC and gray builders also
// serve the JPEG 2000 restriction.
#pragma once
#include <cstdint>

#include "profile/tag_curves.h"
#include "zol/zol.h"

namespace zol {

class ZOLGlobals;
class ZOLProfile;

// Major version 2..4, class 'mntr', 'prtr', 'scnr' or 'spac', space 'CMYK', 'GRAY', 'Lab ' or
// 'RGB ', and usable as a transform's source.
bool IsRestrictableProfile(ZOLProfile* profile);

// The rebuilt version-2 profile (a new reference); 'uPro' when the profile cannot be rebuilt.
ZOLProfile* BuildV2Profile(ZOLGlobals* context, ZOLProfile* profile);
// A 'scnr' profile with one 'A2B0' sampled at the relative colorimetric intent; null when the
// sampling fails.
ZOLProfile* BuildV2InputProfile(ZOLProfile* profile);
// A 'prtr' profile with A2B0..2 and B2A0..2 sampled (equal samples share one element) and a
// sampled 'gamt'; null when a sampling fails.
ZOLProfile* BuildV2OutputProfile(ZOLProfile* profile);
// Version-2 matrix/TRC and gray TRC profiles of the given class from a model of the profile.
ZOLProfile* BuildMatrixTRCProfile(ZOLProfile* profile, const ProfileMatrixTRC& model,
                                  uint32_t deviceClass);
ZOLProfile* BuildGrayTRCProfile(ZOLProfile* profile, const ProfileGrayTRC& model,
                                uint32_t deviceClass);
// The 17-point 16-bit gamut table of the profile over its PCS: 0xFFFF where the engine's gamut
// test finds a PCS colour outside the profile's gamut, 0 inside.
void BuildV2GamutDescription(ZOLProfile* profile, ProfileLutDescription& out);

// The shared frame of the restriction methods: the profile validated, the engine lock held and
// the option list applied to a per-call copy of the context's options (no option changes the
// result). A profile that passes usableAsIs is answered itself (unchanged 1); any other must
// pass restrictable ('uPro' otherwise) and, when a result is asked for, is rebuilt by build.
// Either out pointer may be null. The handle's and the options' own codes are answered as they
// are; every other failure clears the result and answers 'uPro', resource failures their codes.
using RestrictionTest = bool (*)(ZOLProfile* profile);
using RestrictionBuilder = ZOLProfile* (*)(ZOLGlobals* context, ZOLProfile* profile);
uint32_t RunRestriction(ZOLGlobals* context, ZOLProfile* handle, ZOLProfile** out,
                        uint32_t* unchanged, const ZOLOptionList* options,
                        RestrictionTest usableAsIs, RestrictionTest restrictable,
                        RestrictionBuilder build) noexcept;

// The methods of "ZOLInterface2" (context first).
uint32_t RestrictV2Profile(ZOLGlobals* context, ZOLProfile* profile, ZOLProfile** out,
                           uint32_t* unchanged, const ZOLOptionList* options);
uint32_t RestrictJPEG2000(ZOLGlobals* context, ZOLProfile* profile, ZOLProfile** out,
                          uint32_t* unchanged, const ZOLOptionList* options);
// The JPEG 2000 form of a profile: a version-2 'scnr' matrix/TRC RGB or gray TRC profile;
// 'uPro' when the model cannot be extracted.
ZOLProfile* BuildJPEG2000Profile(ZOLGlobals* context, ZOLProfile* profile);

}  // namespace zol
