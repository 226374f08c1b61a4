// What the image commands of zolhost (convert, bitdepth) share: status texts, the refusal
// message, reading a profile file, the profile procedures of "ZOLInterface2" found by name, a
// holder that gives a profile back on every path, opening a profile argument (a built-in code
// or a file), and the output image's header with the destination profile's bytes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "engine_library.h"
#include "tiff_image.h"
#include "yux_host.h"
#include "zol/zol_profile.h"

namespace zolhost {

constexpr int kExitOK = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// A four-character code as text.
std::string CodeText(uint32_t c);

// "'parm' (a missing or bad argument)": a status with the engine's own text for it.
std::string Explained(uint32_t status);

// Prints "zolhost: what" to the error stream; answers kExitRefused.
int Refuse(const std::string& what);

// The bytes of a regular file; false with the reason.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* why);

// A profile argument names a built-in profile when it is four characters without a '/'.
inline bool IsProfileCode(const std::string& arg) {
  return arg.size() == 4 && arg.find('/') == std::string::npos;
}

// The profile procedures of "ZOLInterface2"; `missing` names the first one the host could not
// find. A command's own table derives from it and finds its further procedures through Get.
struct ProfileProcs {
  explicit ProfileProcs(yuxhost::Host& host);

  template <class Fn>
  void Get(yuxhost::Host& host, Fn& fn, const char* method) {
    fn = host.Proc<std::remove_reference_t<Fn>>("ZOLInterface2", method,
                                               std::string("ZOL_") + method + "Proc2");
    if (!fn && !missing) missing = method;
  }

  ZOL_ProfileFromCodeProc2 fromCode = nullptr;
  ZOL_MakeBufferProfileProc2 makeBuffer = nullptr;
  ZOL_UnReferenceProfileProc2 unrefProfile = nullptr;
  ZOL_ProfileColorSpaceProc2 colorSpace = nullptr;
  ZOL_ProfileSizeProc2 size = nullptr;
  ZOL_ProfileDataProc2 data = nullptr;
  const char* missing = nullptr;
};

// Gives its profile back when it goes.
struct ProfileHold {
  const ProfileProcs& p;
  zol::ZOLProfile* profile = nullptr;
  ~ProfileHold() {
    if (profile) p.unrefProfile(profile);
  }
};

// Opens a profile argument through the engine (role: "source" or "destination"); false after
// the message.
bool OpenProfile(const ProfileProcs& p, const std::string& arg, const char* role,
                 ProfileHold* hold);

// The header of the output image of a conversion to `space` with `channels` colour samples of
// `bits` bits: the input's size, extra samples, compression and resolution, and Lab as
// `labModel`; no planes yet.
TiffImage OutputImageLike(const TiffImage& in, uint32_t space, uint32_t channels, uint32_t bits,
                          bool planar, Model labModel);

// The profile's bytes into `bytes`; the engine's status.
uint32_t ProfileBytes(const ProfileProcs& p, zol::ZOLProfile* profile,
                      std::vector<uint8_t>* bytes);

// Loads and starts the engine, finds the command's procedures (a Procs made from the host) and
// answers run(procs); then stops the engine and refuses when the host still holds memory of it.
template <class Procs, class Run>
int WithEngine(const std::string& library, Run&& run) {
  yuxhost::EngineLibrary lib;
  if (!lib.Open(library)) return Refuse("cannot load the engine: " + lib.error());
  auto& host = yuxhost::Host::Instance();
  zol::ZOLGlobals* engine = nullptr;
  if (lib.Initialize(host.Lookup(), &engine) == 0) return Refuse("the engine did not start");
  int result = kExitRefused;
  {
    const Procs p(host);
    if (p.missing)
      Refuse(std::string("the engine registers no procedure ") + p.missing);
    else
      result = run(p);
  }
  lib.Terminate();
  if (host.LiveAllocations()) {
    std::fprintf(stderr, "zolhost: host memory still allocated: %llu blocks\n",
                 (unsigned long long)host.LiveAllocations());
    return kExitRefused;
  }
  return result;
}

}  // namespace zolhost
