// Test support for the profile database: every root (shared, local and per-user folders, the
// colour directory, the system folder) in a fresh temporary folder, profile fixtures made here,
// and a reading of the database's entries that tests compare.
#pragma once
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/profile_bytes.h"
#include "support/standins.h"

namespace zoltest {

namespace fs = std::filesystem;

// Saves an environment variable and restores it at the end of the test.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    had_ = v != nullptr;
    if (v) value_ = v;
  }
  ~SavedVariable() {
    if (had_)
      setenv(name_, value_.c_str(), 1);
    else
      unsetenv(name_);
  }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  const char* name_;
  std::string value_;
  bool had_ = false;
};

class DatabaseRoots {
 public:
  DatabaseRoots() {
    root_ = fs::path(external_.Root()) / "roots";
    fs::create_directories(root_);
    setenv("ZOL_COMMON_FILES_DIR", (root_ / "common").c_str(), 1);
    setenv("ZOL_LOCALAPPDATA_DIR", (root_ / "local").c_str(), 1);
    setenv("ZOL_APPDATA_DIR", (root_ / "appdata").c_str(), 1);
    setenv("ZOL_COLOR_DIR", (root_ / "color").c_str(), 1);
    setenv("ZOL_PRINTERS_FILE", (root_ / "printers.txt").c_str(), 1);
  }

  fs::path Root() const { return root_; }
  fs::path Shared() const { return root_ / "common" / "Quenz" / "Color" / "Profiles"; }
  fs::path Recommended() const { return Shared() / "Recommended"; }
  fs::path MotionPicture() const { return root_ / "common" / "Quenz" / "Color" / "MPProfiles"; }
  fs::path ColorDir() const { return root_ / "color"; }
  fs::path User(const std::string& name) const { return root_ / "user" / name; }
  fs::path CacheFile(const std::string& name = "BNZOLCache11.lst") const {
    return root_ / "local" / "Quenz" / "Color" / name;
  }
  const ExternalEnvironment& External() const { return external_; }

  // Writes bytes at path (folders made) with the given modification time (seconds).
  static void Write(const fs::path& path, const std::vector<uint8_t>& bytes, int64_t mtime = 0) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (mtime) SetTime(path, mtime);
  }
  static void SetTime(const fs::path& path, int64_t mtime) {
    struct timeval times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimes(path.c_str(), times);
  }
  void WritePrinters(const std::string& text) const {
    std::ofstream(root_ / "printers.txt", std::ios::binary) << text;
  }

 private:
  SavedVariable common_{"ZOL_COMMON_FILES_DIR"}, local_{"ZOL_LOCALAPPDATA_DIR"},
      appdata_{"ZOL_APPDATA_DIR"}, color_{"ZOL_COLOR_DIR"}, printers_{"ZOL_PRINTERS_FILE"};
  ExternalEnvironment external_;
  fs::path root_;
};

// A version-2 textDescriptionType with only its ASCII part.
inline std::vector<uint8_t> DescTag(const std::string& text) {
  std::vector<uint8_t> d = Typed("desc", std::vector<uint8_t>(4, 0));
  const uint32_t n = uint32_t(text.size() + 1);
  for (int i = 3; i >= 0; --i) d.push_back(uint8_t(n >> (8 * i)));
  d.insert(d.end(), text.begin(), text.end());
  d.push_back(0);
  d.insert(d.end(), 8, 0);   // Unicode language and count
  d.insert(d.end(), 3, 0);   // ScriptCode code and count
  d.insert(d.end(), 67, 0);  // ScriptCode text
  return d;
}

inline std::vector<uint8_t> CurveTag() { return Typed("curv", std::vector<uint8_t>(8, 0)); }
inline std::vector<uint8_t> SigTag(uint32_t value) {
  std::vector<uint8_t> d = Typed("sig ", std::vector<uint8_t>(8, 0));
  PutBE32(d.data() + 8, value);
  return d;
}

struct Fixture {
  std::string description;
  uint32_t deviceClass = Sig("mntr");
  uint32_t colorSpace = Sig("RGB ");
  uint32_t pcs = Sig("XYZ ");
  uint32_t version = 0x02100000;
  uint32_t technology = 0;     // 'tech' tag when not 0
  bool output = true;          // RGB: a matrix; others: a B2A0 tag
  bool sceneReferred = false;  // 'ciis' = 'scoe'
  uint16_t year = 2020;
  uint32_t padTo = 0;  // a private tag that makes the profile this large
  bool storedID = false;
  bool privateTag = false;  // a 'desx' tag, as converted device-model profiles carry
};

// A profile with just the tags its facts need: matrix and curves for RGB, kTRC for gray, A2B0
// (and B2A0) tables for the other spaces.
inline std::vector<uint8_t> MakeFixture(const Fixture& f) {
  std::vector<Tag> tags{{Sig("desc"), DescTag(f.description)}};
  if (f.colorSpace == Sig("RGB ") && f.pcs == Sig("XYZ ")) {
    if (f.output) {
      tags.push_back({Sig("rXYZ"), XYZData(0x6FA2, 0x38F5, 0x0390)});
      tags.push_back({Sig("gXYZ"), XYZData(0x6299, 0xB785, 0x18DA)});
      tags.push_back({Sig("bXYZ"), XYZData(0x24A0, 0x0F84, 0xB6CF)});
    } else {
      // A singular matrix: usable for input only.
      tags.push_back({Sig("rXYZ"), XYZData(0x10000, 0x10000, 0x10000)});
      tags.push_back({Sig("gXYZ"), XYZData(0x10000, 0x10000, 0x10000)});
      tags.push_back({Sig("bXYZ"), XYZData(0x10000, 0x10000, 0x10000)});
    }
    tags.push_back({Sig("rTRC"), CurveTag()});
    tags.push_back({Sig("gTRC"), CurveTag()});
    tags.push_back({Sig("bTRC"), CurveTag()});
  } else if (f.colorSpace == Sig("GRAY") && f.pcs != Sig("GRAY")) {
    tags.push_back({Sig("kTRC"), CurveTag()});
  } else {
    tags.push_back({Sig("A2B0"), Typed("mft2", std::vector<uint8_t>(48, 0))});
    if (f.output) tags.push_back({Sig("B2A0"), Typed("mft2", std::vector<uint8_t>(48, 0))});
  }
  if (f.technology) tags.push_back({Sig("tech"), SigTag(f.technology)});
  if (f.sceneReferred) tags.push_back({Sig("ciis"), SigTag(Sig("scoe"))});
  if (f.privateTag) tags.push_back({Sig("desx"), DescTag(f.description)});
  if (f.padTo) tags.push_back({Sig("zpad"), std::vector<uint8_t>(f.padTo, 0x5A)});
  HeaderFields h;
  h.version = f.version;
  h.deviceClass = f.deviceClass;
  h.colorSpace = f.colorSpace;
  h.pcs = f.pcs;
  h.date[0] = f.year;
  std::vector<uint8_t> bytes = MakeProfile(tags, h);
#ifdef ZOLTEST_HAVE_ENGINE_MD5
  if (f.storedID) {
    const std::vector<uint8_t> id = ExpectedProfileID(bytes);
    std::copy(id.begin(), id.end(), bytes.begin() + 84);
  }
#endif
  return bytes;
}

}  // namespace zoltest
