// Test support for device-model profiles: files in the stand-in colour service's test format
// (a magic first line, then the ICC profile its conversion yields) and a plain reading of the
// tag table of profile bytes, so that tests check what the engine wrote without the engine.
#pragma once
#include <sys/time.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/profile_bytes.h"

#ifdef ZOL_HAVE_STANDINS
#include "device_model_file.h"
#endif

namespace zoltest {

struct TagEntry {
  uint32_t signature, offset, size;
};

// The tag table of well-formed profile bytes, in table order.
inline std::vector<TagEntry> TagTableOf(const std::vector<uint8_t>& bytes) {
  std::vector<TagEntry> out;
  if (bytes.size() < 132) return out;
  const uint32_t n = BE32(bytes.data() + 128);
  for (uint32_t i = 0; i < n && 132 + 12 * size_t(i) + 12 <= bytes.size(); ++i) {
    const uint8_t* e = bytes.data() + 132 + 12 * size_t(i);
    out.push_back({BE32(e), BE32(e + 4), BE32(e + 8)});
  }
  return out;
}

// The data of the first tag of the signature; empty when absent or out of bounds.
inline std::vector<uint8_t> TagDataOf(const std::vector<uint8_t>& bytes, uint32_t signature) {
  for (const TagEntry& e : TagTableOf(bytes))
    if (e.signature == signature) {
      if (uint64_t(e.offset) + e.size > bytes.size()) return {};
      return std::vector<uint8_t>(bytes.begin() + e.offset, bytes.begin() + e.offset + e.size);
    }
  return {};
}

inline uint32_t TagTypeOf(const std::vector<uint8_t>& bytes, uint32_t signature) {
  const std::vector<uint8_t> data = TagDataOf(bytes, signature);
  return data.size() >= 4 ? BE32(data.data()) : 0;
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Sets the last-write time in whole seconds (the dates the engine compares have no more).
inline void SetFileTime(const std::filesystem::path& path, int64_t seconds) {
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimes(path.c_str(), times);
}

#ifdef ZOL_HAVE_STANDINS
// A device-model file that converts to the given ICC bytes.
inline void WriteDeviceModel(const std::filesystem::path& path, const std::vector<uint8_t>& icc,
                             int64_t seconds = 0) {
  std::vector<uint8_t> bytes(standin::kDeviceModelMagic,
                             standin::kDeviceModelMagic + sizeof standin::kDeviceModelMagic - 1);
  bytes.insert(bytes.end(), icc.begin(), icc.end());
  WriteBytes(path, bytes);
  if (seconds) SetFileTime(path, seconds);
}
#endif

// A small RGB display profile (matrix and identity curves) with the description and notice
// as version-2 'desc' and 'text' tags, or without a notice for an empty one.
inline std::vector<uint8_t> DisplayProfileBytes(const std::string& description,
                                                const std::string& notice,
                                                uint32_t version = 0x02100000) {
  auto desc = Typed("desc", std::vector<uint8_t>(4, 0));
  const uint32_t n = uint32_t(description.size() + 1);
  for (int i = 3; i >= 0; --i) desc.push_back(uint8_t(n >> (8 * i)));
  desc.insert(desc.end(), description.begin(), description.end());
  desc.push_back(0);
  desc.insert(desc.end(), 8 + 3 + 67, 0);
  const auto curve = Typed("curv", std::vector<uint8_t>(8, 0));
  std::vector<Tag> tags{{Sig("desc"), desc},
                        {Sig("wtpt"), XYZData(0xF6D6, 0x10000, 0xD32D)},
                        {Sig("rXYZ"), XYZData(0x6FA2, 0x38F5, 0x0390)},
                        {Sig("gXYZ"), XYZData(0x6299, 0xB785, 0x18DA)},
                        {Sig("bXYZ"), XYZData(0x24A0, 0x0F84, 0xB6CF)},
                        {Sig("rTRC"), curve},
                        {Sig("gTRC"), curve},
                        {Sig("bTRC"), curve}};
  if (!notice.empty()) {
    auto text = Typed("text", std::vector<uint8_t>(4, 0));
    text.insert(text.end(), notice.begin(), notice.end());
    text.push_back(0);
    tags.push_back({Sig("cprt"), text});
  }
  HeaderFields h;
  h.version = version;
  return MakeProfile(tags, h);
}

}  // namespace zoltest
