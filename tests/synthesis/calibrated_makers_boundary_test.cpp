// The seven calibrated makers of "ZOLInterface2", called by name through the stand-in host:
// each makes a profile that the host saves with ProfileData and that zolhost prints; their
// refusals, allocation failures injected by the host with nothing left held, and a callback
// that calls back into the engine through the host's procedure table.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "support/refusing_allocator.h"
#include "support/zolhost_run.h"
#include "zol/zol_profile.h"
#include "zol/zol_strings.h"
#include "zol/zol_synthesis.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLProfile;

zol::ZOLProfile* const kSentinel = reinterpret_cast<ZOLProfile*>(0x1234);

void Forward(const double cmyk[4], double lab[3]) {
  lab[0] = 95 * (1 - cmyk[3]) * (1 - 0.4 * cmyk[0]) * (1 - 0.4 * cmyk[1]);
  lab[1] = 50 * (cmyk[1] - cmyk[0]);
  lab[2] = 60 * (cmyk[2] - 0.5 * cmyk[0]);
}
void Reverse(const double lab[3], double cmyk[4], uint32_t* inGamut) {
  cmyk[0] = cmyk[1] = cmyk[2] = 0.2;
  cmyk[3] = 1 - lab[0] / 100;
  if (lab[1] > 100) *inGamut = 0;
}

struct Records {
  uint16_t ink[2] = {0, 65535};
  ZOLCalGray gray{2.2, {0.9505, 1.0, 1.089}, {0, 0.005, 0}};
  ZOLCalBlack black{{2, 2, ink}, {0.9505, 1.0, 1.089}, {0, 0, 0}};
  ZOLCalRGB rgb{{1.8, 2.2, 2.2},
                {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505},
                {0.9505, 1.0, 1.089},
                {0, 0, 0}};
  ZOLSimpleRGB simple{2.2, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
  ZOLCalLab lab{{0.9642, 1.0, 0.8249}, {0, 0, 0}, -100, 100, -90, 110};
  ZOLCalCMYK cmyk{};
  ZOLCallbackCMYK callback{};
  Records() {
    for (int p = 0; p < 16; ++p)
      for (int k = 0; k < 3; ++k) cmyk.primaries[p][k] = 0.9 / (1 + p);
    cmyk.outputGamma = 1.0;
    cmyk.white[1] = 1.0;
    callback.forward = Forward;
    callback.forwardGrid = 5;
    callback.reverse = Reverse;
    callback.reverseGrid = 5;
    callback.white[1] = 1.0;
  }
};

class CalibratedMakerProcs : public StartedEngineTest {
 protected:
  struct Maker {
    const char* method;
    const char* description;  // the default
    uint32_t deviceClass;
    std::function<uint32_t(ZOLProfile**, bool record)> make;
  };
  // Each maker by name, over a usable record or none.
  std::vector<Maker> Makers(const Records& r) {
    auto gray = Proc2<ZOL_MakeCalGrayProc2>("MakeCalGray");
    auto black = Proc2<ZOL_MakeCalBlackProc2>("MakeCalBlack");
    auto rgb = Proc2<ZOL_MakeCalRGBProc2>("MakeCalRGB");
    auto simple = Proc2<ZOL_MakeSimpleRGBProc2>("MakeSimpleRGB");
    auto lab = Proc2<ZOL_MakeCalLabProc2>("MakeCalLab");
    auto cmyk = Proc2<ZOL_MakeCalCMYKProc2>("MakeCalCMYK");
    auto callback = Proc2<ZOL_MakeCallbackCMYKProc2>("MakeCallbackCMYK");
    for (void* p : {(void*)gray, (void*)black, (void*)rgb, (void*)simple, (void*)lab, (void*)cmyk, (void*)callback})
      EXPECT_NE(p, nullptr);
    return {
        {"MakeCalGray", "Gray Display Profile", FourCC("mntr"), [=, &r](ZOLProfile** o, bool k) { return gray(o, k ? &r.gray : nullptr, 4, nullptr); }},
        {"MakeCalBlack", "Black Output Profile", FourCC("prtr"), [=, &r](ZOLProfile** o, bool k) { return black(o, k ? &r.black : nullptr, 4, nullptr); }},
        {"MakeCalRGB", "RGB Display Profile", FourCC("mntr"), [=, &r](ZOLProfile** o, bool k) { return rgb(o, k ? &r.rgb : nullptr, 4, nullptr); }},
        {"MakeSimpleRGB", "RGB Display Profile", FourCC("mntr"), [=, &r](ZOLProfile** o, bool k) { return simple(o, k ? &r.simple : nullptr, 4, nullptr); }},
        {"MakeCalLab", "Lab Profile", FourCC("spac"), [=, &r](ZOLProfile** o, bool k) { return lab(o, k ? &r.lab : nullptr, 4, nullptr); }},
        {"MakeCalCMYK", "CMYK Input Profile", FourCC("scnr"), [=, &r](ZOLProfile** o, bool k) { return cmyk(o, k ? &r.cmyk : nullptr, 4, nullptr, 0); }},
        {"MakeCallbackCMYK", "CMYK Output Profile", FourCC("prtr"), [=, &r](ZOLProfile** o, bool k) { return callback(o, k ? &r.callback : nullptr, 4, nullptr); }},
    };
  }
  void Unref(ZOLProfile* p) { EXPECT_EQ(Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile")(p), 0u); }
};

TEST_F(CalibratedMakerProcs, EachMakerGivesAProfileThatTheHostSavesAndZolhostPrints) {
  Records r;
  char folder[] = "/tmp/zol-makers-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  for (const Maker& m : Makers(r)) {
    ZOLProfile* p = kSentinel;
    ASSERT_EQ(CodeText(m.make(&p, true)), "0") << m.method;
    ASSERT_NE(p, nullptr) << m.method;
    ZOLProfileHeader h;
    ASSERT_EQ(Proc2<ZOL_ProfileHeaderProc2>("ProfileHeader")(p, &h), 0u);
    EXPECT_EQ(h.deviceClass, m.deviceClass) << m.method;
    EXPECT_EQ(h.intent, 1u) << m.method;  // 4 asks for 1
    std::vector<uint8_t> bytes(h.size);
    ASSERT_EQ(Proc2<ZOL_ProfileDataProc2>("ProfileData")(p, bytes.data()), 0u);
    Unref(p);
    const std::string path = std::string(folder) + "/" + m.method + ".icc";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const Outcome shown = RunZolhost("profile " + path);
    const std::string& out = shown.out;
    EXPECT_EQ(shown.status, 0) << m.method << ": " << out;
    EXPECT_NE(out.find(std::string("description: \"") + m.description + "\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("size: " + std::to_string(bytes.size()) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("'cprt'"), std::string::npos) << out;
  }
  std::filesystem::remove_all(folder);
}

TEST_F(CalibratedMakerProcs, RefusalsAndFailingFrameworkMemoryLeaveNothingHeld) {
  Records r;
  const std::vector<Maker> makers = Makers(r);
  const uint64_t baseline = TheHost().LiveAllocations();
  for (const Maker& m : makers) {
    EXPECT_EQ(m.make(nullptr, true), zol::kErrParm) << m.method;
    ZOLProfile* p = kSentinel;
    EXPECT_EQ(m.make(&p, false), zol::kErrParm) << m.method;
    EXPECT_EQ(p, nullptr) << m.method;
  }
  ZOLProfile* p = kSentinel;
  EXPECT_EQ(Proc2<ZOL_MakeCalCMYKProc2>("MakeCalCMYK")(&p, &r.cmyk, 0, nullptr, 2), zol::kErrParm);
  EXPECT_EQ(p, nullptr);

  // The framework's memory interface fails as a standard allocation failure: 'gen ', the out
  // pointer left alone.
  for (const auto how : {yuxhost::AllocFailure::ReturnNull, yuxhost::AllocFailure::Throw}) {
    for (const Maker& m : makers) {
      uint32_t failures = 0;
      for (uint64_t after = 0;; ++after) {
        ASSERT_LT(after, 1000u) << m.method;
        TheHost().FailAllocations(how, after);
        ZOLProfile* out = kSentinel;
        const uint32_t status = m.make(&out, true);
        TheHost().FailAllocations(yuxhost::AllocFailure::None);
        if (status == 0) {
          ASSERT_NE(out, nullptr);
          Unref(out);
          break;
        }
        ++failures;
        EXPECT_EQ(CodeText(status), CodeText(zol::kErrGen)) << m.method << " after " << after;
        EXPECT_EQ(out, kSentinel) << m.method;
        EXPECT_EQ(TheHost().LiveAllocations(), baseline) << m.method << " after " << after;
      }
      EXPECT_GT(failures, 0u) << m.method;
    }
  }
}

class CalibratedMakerMemory : public CalibratedMakerProcs {
 protected:
  void SetUp() override { EngineBoundaryTest::SetUp(); }
};

TEST_F(CalibratedMakerMemory, RefusedCallbackMemoryAnswersMemFAtEveryStepWithNothingLeft) {
  RefusingAllocator refusing;
  ASSERT_NO_FATAL_FAILURE(StartWithCallbacks([&](ZOLCallbacks& block) { refusing.Install(block); }));
  Records r;
  const int64_t live = refusing.live;
  for (const Maker& m : Makers(r)) {
    uint32_t refusals = 0;
    for (int64_t allowed = 0;; ++allowed) {
      ASSERT_LT(allowed, 1000) << m.method;
      refusing.allowed = allowed;
      ZOLProfile* out = kSentinel;
      const uint32_t status = m.make(&out, true);
      refusing.allowed = -1;
      if (status == 0) {
        ASSERT_NE(out, nullptr);
        Unref(out);
        break;
      }
      ++refusals;
      EXPECT_EQ(CodeText(status), CodeText(zol::kErrMemF)) << m.method << " allowed " << allowed;
      EXPECT_EQ(out, nullptr) << m.method;
      EXPECT_EQ(refusing.live, live) << m.method << " allowed " << allowed;
    }
    EXPECT_GT(refusals, 0u) << m.method;
    EXPECT_EQ(refusing.live, live) << m.method;
  }
  EXPECT_EQ(Proc2<ZOL_TerminateProc2>("Terminate")(), 0u);
  EXPECT_EQ(refusing.live, 0);
}

// A callback that calls the engine back through the host's table, as a host's colour model
// might: the engine lock is taken again on the same thread.
ZOL_GetOptionProc2 gGetOption = nullptr;
ZOL_MakeCalGrayProc2 gMakeGray = nullptr;
ZOL_UnReferenceProfileProc2 gUnref = nullptr;
uint32_t gOptionStatus = 1, gNestedStatus = 1, gCalls = 0;

void ReentrantForward(const double cmyk[4], double lab[3]) {
  if (gCalls++ == 0) {
    uint32_t value = 0;
    gOptionStatus = gGetOption(FourCC("RLE "), &value);
    const ZOLCalGray gray{2.0, {0.9642, 1.0, 0.8249}, {0, 0, 0}};
    ZOLProfile* nested = nullptr;
    gNestedStatus = gMakeGray(&nested, &gray, 0, nullptr);
    if (nested) gUnref(nested);
  }
  Forward(cmyk, lab);
}

TEST_F(CalibratedMakerProcs, ACallbackMayCallTheEngineAgain) {
  gGetOption = Proc2<ZOL_GetOptionProc2>("GetOption");
  gMakeGray = Proc2<ZOL_MakeCalGrayProc2>("MakeCalGray");
  gUnref = Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile");
  ASSERT_TRUE(gGetOption && gMakeGray && gUnref);
  gCalls = 0;
  Records r;
  r.callback.forward = ReentrantForward;
  r.callback.reverse = nullptr;
  ZOLProfile* p = nullptr;
  ASSERT_EQ(Proc2<ZOL_MakeCallbackCMYKProc2>("MakeCallbackCMYK")(&p, &r.callback, 0, nullptr), 0u);
  Unref(p);
  EXPECT_EQ(gCalls, 5u * 5 * 5 * 5);
  EXPECT_EQ(gOptionStatus, 0u);
  EXPECT_EQ(gNestedStatus, 0u);
}

}  // namespace
}  // namespace zoltest
