// Process-wide objects that exist from load to exit: the two process-wide locks and the table
// of language-code aliases.
#pragma once
#include <cstdint>
#include <mutex>

namespace zol {

// Serialises the first fill of the kernel table.
std::mutex& KernelTableLock();
// Serialises the runtime library's local-time conversion used for profile date stamps.
std::mutex& LocalTimeLock();

// Language codes that name the same language in every lookup of a localised text, as pairs:
// "no"/"nb" and "he"/"iw", each packed as first letter x 256 + second.
inline constexpr uint16_t kLanguageAliases[4] = {0x6E6F, 0x6E62, 0x6865, 0x6977};

}  // namespace zol
