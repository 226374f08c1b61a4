// Test support for external transforms: a context whose host records its memory reservations,
// fresh ZOL_SYSTEM_DIR and ZOL_REGISTRY_FILE folders, test profiles, and Little CMS as the
// outside reference for the stand-in engines' pixels.
#pragma once
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/startup.h"
#include "core/string.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/context_fixture.h"
#include "support/profile_bytes.h"
#include "support/standins.h"
#include "transform/external/external_transform.h"

namespace zoltest {

// The host's reserve procedure: records every change and refuses raises when asked.
struct ReserveLog {
  std::mutex lock;
  std::vector<int32_t> deltas;
  bool refuse = false;
  static ReserveLog& Get() {
    static ReserveLog log;
    return log;
  }
  static uint32_t Proc(uint32_t delta) {
    ReserveLog& log = Get();
    std::lock_guard<std::mutex> guard(log.lock);
    log.deltas.push_back(int32_t(delta));
    return log.refuse && int32_t(delta) > 0 ? 0u : 1u;
  }
};

class ExternalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReserveLog::Get().deltas.clear();
    ReserveLog::Get().refuse = false;
    ZOLCallbacks block;
    zol::DefaultCallbacks(&block, 3);
    block.alloc = &CountingAllocator::Alloc;
    block.free = &CountingAllocator::Free;
    block.clientData = &alloc;
    block.reserve = &ReserveLog::Proc;
    ASSERT_EQ(zol::CreateEngineContext(&ctx, &block, nullptr), 0u);
  }
  void TearDown() override {
    if (ctx) {
      EXPECT_EQ(zol::Terminate(ctx), 0u);
    }
    EXPECT_EQ(alloc.live, 0) << "engine memory still allocated after teardown";
  }

  zol::ZOLProfile* BuiltIn(const char (&code)[5]) {
    zol::ZOLProfile* p = zol::MakeBuiltInProfile(ctx, zol::FourCCFromText(code));
    EXPECT_NE(p, nullptr) << code;
    return p;
  }
  zol::ZOLProfile* FromBytes(const std::vector<uint8_t>& bytes) {
    return zol::MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size()));
  }
  static std::vector<uint8_t> BytesOf(zol::ZOLProfile* p) {
    std::vector<uint8_t> b(p->ProfileSize());
    p->Read(0, b.size(), b.data());
    return b;
  }
  void UseDirectModule(const std::string& path) {
    zol::ZOLStringRef s(zol::CreateString(ctx, path.c_str(), nullptr));
    ASSERT_EQ(zol::SetPathToDirectCallExternalCMM(ctx, s.get()), 0u);
  }
  // A status from a creation: 0 and the transform, or the failure's code.
  uint32_t Make(zol::ZOLProfile* source, zol::ZOLProfile* destination, uint32_t intent,
                uint32_t kind, uint32_t cmm, zol::ZOLTransform** out) {
    *out = nullptr;
    zol::ZOLLockGuard lock(ctx->EngineLock());
    return zol::GuardStatus(
        [&] { *out = zol::MakeExternalTransform(source, destination, intent, kind, cmm); });
  }
  // Packed pixels through the transform, as the engine converts them.
  void Convert(zol::ZOLTransform* t, const void* in, void* out, uint32_t count, uint32_t from,
               uint32_t to) {
    zol::ZOLLockGuard lock(ctx->EngineLock());
    t->ConvertPacked(in, out, count, from, to, 0);
  }

  CountingAllocator alloc;
  zol::ZOLGlobals* ctx = nullptr;
  ExternalEnvironment env;
};

// A version-2 Lab abstract profile whose A2B0 and B2A0 are identity 'mft1' tables of 2 grid
// points; `spoil` changes one grid node, `qz01` adds the private tag.
inline std::vector<uint8_t> LabIdentityProfile(bool spoil = false, bool qz01 = false) {
  std::vector<uint8_t> mft(48 + 3 * 256 + 8 * 3 + 3 * 256, 0);
  PutBE32(mft.data(), Sig("mft1"));
  mft[8] = 3;
  mft[9] = 3;
  mft[10] = 2;
  for (int d = 0; d < 3; ++d) PutBE32(mft.data() + 12 + 16 * d, 0x00010000);  // identity matrix
  for (int t = 0; t < 3; ++t)
    for (int i = 0; i < 256; ++i) {
      mft[48 + t * 256 + i] = uint8_t(i);
      mft[48 + 3 * 256 + 24 + t * 256 + i] = uint8_t(i);
    }
  for (int node = 0; node < 8; ++node)
    for (int c = 0; c < 3; ++c) mft[48 + 768 + node * 3 + c] = ((node >> (2 - c)) & 1) ? 255 : 0;
  if (spoil) mft[48 + 768 + 3 * 7] = 250;
  std::vector<Tag> tags = {{Sig("A2B0"), mft}, {Sig("B2A0"), mft},
                           {Sig("wtpt"), XYZData(0xF6D6, 0x10000, 0xD32D)}};
  if (qz01) {
    std::vector<uint8_t> data = Typed("data", std::vector<uint8_t>(20, 0));
    for (int i = 0; i < 16; ++i) data[8 + i] = uint8_t(0xA0 + i);
    tags.push_back({Sig("QZ01"), data});
  }
  HeaderFields h;
  h.version = 0x02100000;
  h.deviceClass = Sig("spac");
  h.colorSpace = Sig("Lab ");
  h.pcs = Sig("Lab ");
  return MakeProfile(tags, h);
}

// An input profile of n colorants to Lab: an 'mft2' of 2 grid points whose nodes fade from white
// towards gray with the number of inks.
inline std::vector<uint8_t> NColorantProfile(uint32_t n) {
  const uint32_t nodes = 1u << n;
  std::vector<uint8_t> mft(52, 0);
  PutBE32(mft.data(), Sig("mft2"));
  mft[8] = uint8_t(n);
  mft[9] = 3;
  mft[10] = 2;
  for (int d = 0; d < 3; ++d) PutBE32(mft.data() + 12 + 16 * d, 0x00010000);
  mft[48] = 0;
  mft[49] = 2;  // two input table entries
  mft[50] = 0;
  mft[51] = 2;  // two output table entries
  auto push16 = [&](uint32_t v) {
    mft.push_back(uint8_t(v >> 8));
    mft.push_back(uint8_t(v));
  };
  for (uint32_t i = 0; i < n; ++i) push16(0), push16(65535);
  for (uint32_t node = 0; node < nodes; ++node) {
    const uint32_t inks = __builtin_popcount(node);
    push16(65535 - inks * 4000);  // L
    push16(32896);
    push16(32896);
  }
  for (int i = 0; i < 3; ++i) push16(0), push16(65535);
  HeaderFields h;
  h.version = 0x02100000;
  h.deviceClass = Sig("scnr");
  const char hex[] = "0123456789ABCDEF";
  h.colorSpace = (uint32_t(uint8_t(hex[n])) << 24) | (uint32_t('C') << 16) | (uint32_t('L') << 8) | 'R';
  h.pcs = Sig("Lab ");
  return MakeProfile({{Sig("A2B0"), mft}, {Sig("wtpt"), XYZData(0xF6D6, 0x10000, 0xD32D)}}, h);
}

// Little CMS's own answer for 8-bit pixels in 16-bit precision (8-bit v read as v x 257), as
// the stand-in engines compute them.
inline std::vector<uint16_t> LcmsReference(const std::vector<uint8_t>& source,
                                           const std::vector<uint8_t>& destination,
                                           cmsUInt32Number inFormat, cmsUInt32Number outFormat,
                                           const std::vector<uint8_t>& pixels, uint32_t inChannels,
                                           uint32_t outChannels, int intent = 0) {
  cmsHPROFILE a = cmsOpenProfileFromMem(source.data(), cmsUInt32Number(source.size()));
  cmsHPROFILE b = cmsOpenProfileFromMem(destination.data(), cmsUInt32Number(destination.size()));
  cmsHTRANSFORM t = cmsCreateTransform(a, inFormat, b, outFormat, intent, cmsFLAGS_NOCACHE);
  const size_t count = pixels.size() / inChannels;
  std::vector<uint16_t> in(pixels.size()), out(count * outChannels);
  for (size_t i = 0; i < pixels.size(); ++i) in[i] = uint16_t(pixels[i] * 257u);
  if (t) cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(count));
  EXPECT_NE(t, nullptr);
  if (t) cmsDeleteTransform(t);
  cmsCloseProfile(a);
  cmsCloseProfile(b);
  return out;
}

inline uint8_t To8(uint16_t w) { return uint8_t((w * 255u + 32767u) / 65535u); }

}  // namespace zoltest
