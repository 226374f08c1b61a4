// Test support for the bit-depth converter: the engine started in this process through
// ZOLInitialize and the stand-in host, and the three procedures of
// "ZOLBitDepthConverterInterface" called as a host calls them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/hosted_object.h"
#include "core/startup.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "synthesis/bit_depth_converter.h"
#include "yux_host.h"
#include "zol/zol.h"
#include "zol/zol_bitdepth.h"

namespace zoltest {

// What a procedure answered: 0, or the host error's message, component and id.
struct HostAnswer {
  YUXErrorHandle handle = 0;
  std::string message, component;
  uint32_t id = 0;
  explicit operator bool() const { return handle != 0; }
};

class BitDepthHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host().Reset();
    zol::ZOLGlobals* engine = nullptr;
    ASSERT_EQ(ZOLInitialize(host().Lookup(), &engine), 1u);
    ctx = zol::GlobalEngine();
    ASSERT_NE(ctx, nullptr);
    newFromCode = host().Proc<ZOLNewBitDepthConverterColorSpaceProc>(
        "ZOLBitDepthConverterInterface", "NewColorSpaceConverter",
        "ZOLNewBitDepthConverterColorSpaceProc");
    newFromProfile = host().Proc<ZOLNewBitDepthConverterProfileProc>(
        "ZOLBitDepthConverterInterface", "NewProfileConverter",
        "ZOLNewBitDepthConverterProfileProc");
    convert = host().Proc<ZOLBitDepthConverterConvertProc>("ZOLBitDepthConverterInterface",
                                                           "Convert",
                                                           "ZOLBitDepthConverterConvertProc");
    ASSERT_TRUE(newFromCode && newFromProfile && convert);
  }
  void TearDown() override {
    for (void* c : converters_) host().DestroyContainer(c);
    converters_.clear();
    profiles_.clear();
    ZOLTerminate();
    EXPECT_EQ(host().LiveAllocations(), 0u) << "host memory still held after the engine stopped";
    EXPECT_EQ(host().LiveContainers(), 0u);
    host().Reset();
  }

  static yuxhost::Host& host() { return yuxhost::Host::Instance(); }

  // A built-in profile, held for the test.
  zol::ZOLProfile* BuiltIn(uint32_t code) {
    zol::ZOLProfile* p = zol::MakeBuiltInProfile(ctx, code);
    EXPECT_NE(p, nullptr) << code;
    return Hold(p);
  }
  zol::ZOLProfile* Hold(zol::ZOLProfile* p) {
    if (p) profiles_.emplace_back(p);
    return p;
  }

  HostAnswer Answer(YUXErrorHandle e) {
    HostAnswer a;
    a.handle = e;
    if (e) {
      a.message = host().ErrorMessage(e);
      a.component = host().ErrorComponent(e);
      a.id = host().ErrorId(e);
      host().ReleaseError(e);
    }
    return a;
  }

  // A converter from a colour-space code, released with the test; null when refused (answer
  // says why).
  void* FromCode(uint32_t code, zol::ZOLProfile* destination, std::vector<uint8_t> bits,
                 uint32_t intent = 1, const ZOLOptionList* options = nullptr,
                 HostAnswer* answer = nullptr) {
    void* instance = reinterpret_cast<void*>(1);
    HostAnswer a = Answer(newFromCode(code, destination, bits.empty() ? nullptr : bits.data(),
                                      intent, options, &instance));
    return Keep(a, instance, answer);
  }
  void* FromProfile(zol::ZOLProfile* source, zol::ZOLProfile* destination,
                    std::vector<uint8_t> bits, uint32_t intent = 1,
                    const ZOLOptionList* options = nullptr, HostAnswer* answer = nullptr) {
    void* instance = reinterpret_cast<void*>(1);
    HostAnswer a = Answer(newFromProfile(source, destination,
                                         bits.empty() ? nullptr : bits.data(), intent, options,
                                         &instance));
    return Keep(a, instance, answer);
  }

  HostAnswer Convert(void* converter, const uint16_t* source, uint8_t* destination,
                     uint32_t count) {
    return Answer(convert(converter, source, destination, count));
  }

  // The engine object behind a container, for what only the object tells (its chosen path).
  static zol::ZOLBitDepthConv* Object(void* instance) {
    return static_cast<zol::ZOLBitDepthConv*>(static_cast<zol::ZOLHostedObject*>(
        zol::FindHostedObject(instance, zol::kBitDepthConverterImplName)));
  }

  // Releases a converter before the test ends.
  void Release(void* instance) {
    for (auto it = converters_.begin(); it != converters_.end(); ++it)
      if (*it == instance) {
        converters_.erase(it);
        break;
      }
    host().DestroyContainer(instance);
  }

  zol::ZOLGlobals* ctx = nullptr;
  ZOLNewBitDepthConverterColorSpaceProc newFromCode = nullptr;
  ZOLNewBitDepthConverterProfileProc newFromProfile = nullptr;
  ZOLBitDepthConverterConvertProc convert = nullptr;

 private:
  void* Keep(const HostAnswer& a, void* instance, HostAnswer* answer) {
    if (answer) *answer = a;
    if (a) {
      EXPECT_EQ(instance, nullptr) << "a refused construction leaves no handle";
      return nullptr;
    }
    if (instance) converters_.push_back(instance);
    return instance;
  }

  std::vector<void*> converters_;
  std::vector<zol::ZOLProfileRef> profiles_;
};

inline std::string Text(uint32_t code) {
  char t[5];
  zol::FourCCToText(code, t);
  return t;
}

}  // namespace zoltest
