// Finishing services of the profile makers: the version-4 device-link profile around a ready
// lut element, and the completion of a profile rebuilt from an existing one (its description,
// notice and descriptive tags carried over, and the identity of the first source recorded).
#pragma once
#include <cstdint>

namespace zol {

class CDescriptionMLUCTag;
class CLutTag;
class CProfileTag;
class CProfileWriter;
class ZOLGlobals;
class ZOLProfile;

inline constexpr char kModifiedDescriptionPrefix[] = "Modified ";
inline constexpr char kModifiedNoticeSuffix[] = " - Modified by ZOL";

// A version-4.0 'link' profile from inputSpace to outputSpace holding the lut element (an
// 'mAB ' listed as 'A2B0', or for float data an 'mpet' listed as 'D2B0'), described by the
// given element or "ZOL Device Link", with its profile ID computed. A new profile reference.
ZOLProfile* BuildDeviceLinkProfile(ZOLGlobals* context, uint32_t inputSpace,
                                   uint32_t outputSpace, CProfileTag& lut,
                                   CDescriptionMLUCTag* description);

// A device link from the profile's colour space to itself that applies only the profile's
// three tone curves (its matrix/TRC model for the intent); a profile without such a model gives
// identity curves. A new profile reference.
ZOLProfile* MakeTRCDeviceLinkProfile(ZOLGlobals* context, ZOLProfile* profile, uint32_t intent);

// Adds to a writer that holds the rebuilt colour tags: the source's description prefixed with
// "Modified ", its notice with the suffix " - Modified by ZOL", the descriptive tags that the
// source has with their expected types, and QZ01; then finishes it. 'bPro' when the source has
// no description. A new profile reference.
ZOLProfile* FinishModifiedProfile(CProfileWriter& writer, ZOLProfile* source);

}  // namespace zol
