// The motion-picture film profiles of MakeDPX: found by description in the profile database,
// the printing-density profile falling back to one the engine carries.
#pragma once
#include <cstdint>

namespace zol {

class ZOLGlobals;
class ZOLProfile;

inline constexpr char kPrintingDensityDescription[] = "Kodak 5218/7218 Printing Density (by Quenz)";
inline constexpr char kTheaterPreviewDescription[] = "Kodak 2383 Theater Preview 2 (by Quenz)";
inline constexpr char kTheaterPreviewOldDescription[] = "Kodak 2383 Theater Preview (by Quenz)";

// 'ginp': the database's printing-density profile, else the embedded one. 'gtht': the
// database's theater preview profile under either description, else 'misP'. Any other code:
// 'parm'. A new profile reference; runs under the engine lock.
ZOLProfile* FindDPXProfile(ZOLGlobals* context, uint32_t code);

// The embedded printing-density profile: version 4.2 'scnr' RGB to XYZ, made once per process
// and used in place. A new profile reference.
ZOLProfile* MakeEmbeddedPrintingDensityProfile(ZOLGlobals* context);

}  // namespace zol
