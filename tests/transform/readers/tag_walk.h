// The curve and transform tags of a profile, with the spaces and sides a chain builder would
// read them with, and the profile files the reader tests walk.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "support/corpus.h"
#include "zol/fourcc.h"

namespace zoltest {

// Selects the curve and transform tags of an open profile and works out from its header how each
// would be read. The walk goes through the tag table in order, matches signatures, and gives each
// transform its colour spaces and side flags, which depend on direction and device class. Separate
// helpers find installed profile files to walk and turn signatures into text.
enum class TagRole { Curve, Transform };

struct TagUse {
  uint32_t signature;
  uint32_t type;
  uint32_t offset;
  uint32_t size;
  TagRole role;
  // Spaces and sides stay 0 for curve tags, which have no direction.
  uint32_t inputSpace = 0, outputSpace = 0;
  uint8_t outputSide = 0, inputSide = 0;
};

// Compares the first three characters and takes the fourth as a range, so the prefix's own fourth
// character does not count: "A2B0" with '0' to '2' accepts A2B2 but not A2B3.
inline bool IsSig(uint32_t s, const char* prefix, char lo, char hi) {
  return (s >> 8) == (zol::FourCCFromText(prefix) >> 8) && char(s) >= lo && char(s) <= hi;
}

inline std::vector<TagUse> CurveAndTransformTags(zol::ZOLProfile* p) {
  std::vector<TagUse> out;
  const auto& h = p->Header();
  const bool link = h.deviceClass == zol::FourCC("link");
  const bool abstract = h.deviceClass == zol::FourCC("abst");
  for (uint32_t i = 0; i < p->TagCount(); ++i) {
    const zol::ZOLProfileTagEntry& e = p->TagTable()[i];
    TagUse u{e.signature, 0, e.offset, e.size, TagRole::Curve};
    const uint32_t s = e.signature;
    if (s == zol::FourCC("rTRC") || s == zol::FourCC("gTRC") || s == zol::FourCC("bTRC") ||
        s == zol::FourCC("kTRC")) {
      u.role = TagRole::Curve;
    } else if (IsSig(s, "A2B0", '0', '2') || IsSig(s, "D2B0", '0', '3')) {
      u.role = TagRole::Transform;
      u.inputSpace = h.colorSpace;
      u.outputSpace = h.pcs;
      // The PCS side gets 0 and the device side 1 in an ordinary profile. A link clears both
      // flags; an abstract profile sets both.
      u.inputSide = !link;
      u.outputSide = abstract;
    } else if (IsSig(s, "B2A0", '0', '2') || IsSig(s, "B2D0", '0', '3')) {
      u.role = TagRole::Transform;
      u.inputSpace = h.pcs;
      u.outputSpace = h.colorSpace;
      // The mirror of the case above: here the device side is the output.
      u.outputSide = !link;
      u.inputSide = abstract;
    } else {
      continue;
    }
    u.type = p->GetTagType(s);
    out.push_back(u);
  }
  return out;
}

// The ICC profiles that the named Debian packages install, from their file lists; none when a
// package is absent.
inline std::vector<std::string> PackageProfiles(const std::vector<std::string>& packages) {
  std::vector<std::string> out;
  for (const std::string& package : packages) {
    const std::string command = "dpkg -L " + package + " 2>/dev/null";
    FILE* list = popen(command.c_str(), "r");
    if (!list) continue;
    char line[4096];
    while (std::fgets(line, sizeof line, list)) {
      // fgets keeps the line end, which has to go before the extension is compared.
      std::string path(line);
      while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
      // Only the comparison uses lower case; the path returned keeps its spelling, since file
      // names may be case-sensitive.
      std::string lower = path;
      for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      const bool icc = lower.size() > 4 && (lower.ends_with(".icc") || lower.ends_with(".icm"));
      // With an error code, a listed path that is missing or unreadable gives false instead of
      // throwing.
      std::error_code ec;
      if (icc && std::filesystem::is_regular_file(path, ec)) out.push_back(path);
    }
    pclose(list);
  }
  return out;
}

inline std::string TagName(uint32_t s) {
  // Four characters and the terminator that the conversion to a string relies on.
  char t[5];
  zol::FourCCToText(s, t);
  return t;
}

}  // namespace zoltest
