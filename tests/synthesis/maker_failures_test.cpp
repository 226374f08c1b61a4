// What the calibrated makers refuse, and that a refusal leaves nothing behind: the calling
// pattern's checks, the records the makers cannot use (white Y, black ink curves, curve tables
// without entries, callback grids), refused allocations at every step, and callbacks that call
// back into the engine while it holds its lock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/options.h"
#include "core/root.h"
#include "core/string.h"
#include "profile/profile.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "synthesis/maker_procs.h"
#include "zol/fourcc.h"

namespace zoltest {
namespace {

using zol::ZOLProfile;

// Turns a status into printable text so that a failed comparison shows a readable code; 0 stays a
// bare "0" and other codes get quotes, so success cannot be mistaken for a code. The buffer holds
// four characters and the terminator.
std::string CodeText(uint32_t code) {
  char t[5];
  zol::FourCCToText(code, t);
  return code ? std::string("'") + t + "'" : std::string("0");
}

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// The callbacks are plain functions with no state of their own, so they count into globals; the
// case loop zeroes these before each maker runs.
uint32_t gForwardCalls = 0, gReverseCalls = 0;
void CountingForward(const double[4], double lab[3]) {
  ++gForwardCalls;
  lab[0] = 50;
  lab[1] = lab[2] = 0;
}
void CountingReverse(const double[3], double cmyk[4], uint32_t*) {
  ++gReverseCalls;
  cmyk[0] = cmyk[1] = cmyk[2] = cmyk[3] = 0.5;
}

// Usable records of every maker, which the cases below spoil one field at a time.
struct Records {
  // The curve in the black record below points at this array and is described as 3 entries of 2
  // bytes, so its type and length must change together with that initializer.
  uint16_t ink[3] = {0, 30000, 65535};
  ZOLCalGray gray{2.2, {0.9505, 1.0, 1.089}, {0, 0, 0}};
  ZOLCalBlack black{{2, 3, ink}, {0.9505, 1.0, 1.089}, {0, 0.01, 0}};
  ZOLCalRGB rgb{{2.2, 2.2, 2.2},
                {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505},
                {0.9505, 1.0, 1.089},
                {0, 0, 0}};
  ZOLSimpleRGB simple{2.2, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
  ZOLCalLab lab{{0.9642, 1.0, 0.8249}, {0, 0, 0}, -128, 127, -128, 127};
  ZOLCalCMYK cmyk{};
  ZOLCallbackCMYK callback{};
  Records() {
    // Entry 0 is the paper and gets the brightest value, 0.9; the others fall steadily to 0.9 / 16
    // = 0.05625 at entry 15, so no primary is zero.
    for (int p = 0; p < 16; ++p)
      for (int k = 0; k < 3; ++k) cmyk.primaries[p][k] = 0.9 / (1 + p);
    cmyk.outputGamma = 1.0;
    cmyk.white[1] = 1.0;
    callback.forward = CountingForward;
    callback.forwardGrid = 3;
    callback.reverse = CountingReverse;
    callback.reverseGrid = 3;
    callback.white[1] = 1.0;
  }
};

class MakerFailures : public ContextTest {
 protected:
  using Make = std::function<uint32_t(ZOLProfile**)>;
  // Each wrapper captures its record by value and leaves only the output pointer open, so one loop
  // can drive makers whose record types differ.
  Make Gray(const ZOLCalGray& r) { return [this, r](ZOLProfile** o) { return zol::MakeCalGray(ctx, o, &r, 0, nullptr); }; }
  Make Black(const ZOLCalBlack& r) { return [this, r](ZOLProfile** o) { return zol::MakeCalBlack(ctx, o, &r, 0, nullptr); }; }
  Make RGB(const ZOLCalRGB& r) { return [this, r](ZOLProfile** o) { return zol::MakeCalRGB(ctx, o, &r, 0, nullptr); }; }
  Make Simple(const ZOLSimpleRGB& r) { return [this, r](ZOLProfile** o) { return zol::MakeSimpleRGB(ctx, o, &r, 0, nullptr); }; }
  Make Lab(const ZOLCalLab& r) { return [this, r](ZOLProfile** o) { return zol::MakeCalLab(ctx, o, &r, 0, nullptr); }; }
  // The flags are a parameter here because this maker takes them as an extra argument; the default
  // 0 is the value used for calls that should succeed.
  Make CMYK(const ZOLCalCMYK& r, uint32_t flags = 0) {
    return [this, r, flags](ZOLProfile** o) { return zol::MakeCalCMYK(ctx, o, &r, 0, nullptr, flags); };
  }
  Make Callback(const ZOLCallbackCMYK& r) {
    return [this, r](ZOLProfile** o) { return zol::MakeCallbackCMYK(ctx, o, &r, 0, nullptr); };
  }
  // The black record still points at the ink array inside the argument, so the caller's Records
  // must outlive the returned makers.
  std::vector<std::pair<const char*, Make>> AllMakers(const Records& r) {
    return {{"CalGray", Gray(r.gray)},  {"CalBlack", Black(r.black)},     {"CalRGB", RGB(r.rgb)},
            {"SimpleRGB", Simple(r.simple)}, {"CalLab", Lab(r.lab)}, {"CalCMYK", CMYK(r.cmyk)},
            {"CallbackCMYK", Callback(r.callback)}};
  }
};

// Builds a table of named makers, each bound to one bad input, then runs them all through the same
// four checks. A new case needs only a row, provided its expected code is the parameter error.
TEST_F(MakerFailures, UnusableRecordsAreRefusedBeforeAnyWork) {
  const Records good;
  // Starts from fresh usable records for every case, so a refusal can come only from the fields
  // that the change touched.
  auto with = [&](auto change) {
    Records r;
    change(r);
    return r;
  };
  struct Case {
    std::string name;
    Make make;
  };
  std::vector<Case> cases;
  // White Y not positive or not finite: the gray makers divide by it.
  // With a negative black as well, a negative white would give a usable-looking ratio.
  for (double y : {0.0, -1.0, kInf, kNaN}) {
    // With y = -1 the black to white ratio is -0.5 / -1 = 0.5, which looks like an ordinary value;
    // only a check on the white itself catches it.
    cases.push_back({"CalGray white Y " + std::to_string(y), Gray(with([&](Records& r) {
                       r.gray.white[1] = y;
                       r.gray.black[1] = -0.5;
                     }).gray)});
    cases.push_back({"CalBlack white Y " + std::to_string(y), Black(with([&](Records& r) {
                       r.black.white[1] = y;
                       r.black.black[1] = -0.5;
                     }).black)});
  }
  // Black ink curves whose ends cannot be read.
  cases.push_back({"CalBlack no entries", Black(with([](Records& r) { r.black.curve.count = 0; }).black)});
  cases.push_back({"CalBlack null entries", Black(with([](Records& r) { r.black.curve.entries = nullptr; }).black)});
  // The ink entries are 2 bytes wide; these sizes are refused although the count and the pointer
  // stay usable.
  for (uint32_t bytes : {0u, 3u, 4u})
    cases.push_back({"CalBlack " + std::to_string(bytes) + " bytes per entry",
                     Black(with([&](Records& r) { r.black.curve.bytesPerEntry = bytes; }).black)});
  // Models the arithmetic cannot use.
  cases.push_back({"CalRGB singular primaries", RGB(with([](Records& r) {
                     // Copies the first three numbers over the other six, so all three primaries
                     // are the same colour and the matrix has no inverse.
                     for (int i = 3; i < 9; ++i) r.rgb.matrix[i] = r.rgb.matrix[i % 3];
                   }).rgb)});
  cases.push_back({"CalRGB white not adaptable", RGB(with([](Records& r) { r.rgb.white[2] = -1; }).rgb)});
  // Green moves to the midpoint between red and blue: (0.64 + 0.15) / 2 = 0.395 and (0.33 + 0.06)
  // / 2 = 0.195. The triangle collapses to a line, and no mix of the three can reach the white.
  cases.push_back({"SimpleRGB collinear", Simple(with([](Records& r) {
                     r.simple.greenX = 0.395;
                     r.simple.greenY = 0.195;
                   }).simple)});
  // Turning a chromaticity into XYZ divides by y, so a y of 0 has no usable result.
  cases.push_back({"SimpleRGB blue y 0", Simple(with([](Records& r) { r.simple.blueY = 0; }).simple)});
  cases.push_back({"CalCMYK black paper", CMYK(with([](Records& r) {
                     for (double& v : r.cmyk.primaries[0]) v = 0;
                   }).cmyk)});
  // The record is untouched here; the nonzero flags alone must cause the refusal.
  cases.push_back({"CalCMYK flags", CMYK(good.cmyk, 1)});
  for (int i = 0; i < 4; ++i)
    cases.push_back({"CalCMYK curve " + std::to_string(i) + " counted without entries",
                     CMYK(with([&](Records& r) { r.cmyk.inputCurves[i].count = 3; }).cmyk)});
  // The callback maker: nothing sampled, nothing allocated.
  cases.push_back({"callback without forward", Callback(with([](Records& r) { r.callback.forward = nullptr; }).callback)});
  // The grid counts points per axis over four inks, so sizes below 256 can still be too large: 150
  // already means 150^4 = 506,250,000 samples. 0 and 1 leave no interval to interpolate in.
  for (uint32_t g : {0u, 1u, 256u, 1000u, 164u, 150u})
    cases.push_back({"callback forward grid " + std::to_string(g),
                     Callback(with([&](Records& r) { r.callback.forwardGrid = g; }).callback)});
  // The reverse grid is tested with a reverse callback present, since it is ignored without one,
  // as the end of this test shows.
  for (uint32_t g : {0u, 1u, 256u})
    cases.push_back({"callback reverse grid " + std::to_string(g),
                     Callback(with([&](Records& r) { r.callback.reverseGrid = g; }).callback)});
  // The curves start zeroed, so setting only a count gives one that claims five entries behind a
  // null pointer. One curve from each of the four sets is spoiled, at differing indexes.
  cases.push_back({"callback input curve", Callback(with([](Records& r) { r.callback.inputCurves[3].count = 5; }).callback)});
  cases.push_back({"callback output curve", Callback(with([](Records& r) { r.callback.outputCurves[1].count = 5; }).callback)});
  cases.push_back({"callback reverse input curve", Callback(with([](Records& r) { r.callback.reverseInputCurves[0].count = 5; }).callback)});
  cases.push_back({"callback reverse output curve", Callback(with([](Records& r) { r.callback.reverseOutputCurves[2].count = 5; }).callback)});

  for (const Case& c : cases) {
    gForwardCalls = gReverseCalls = 0;
    // The allocator's counter is compared with this snapshot rather than with live memory, so that
    // even a block allocated and freed again before the refusal is noticed.
    const uint64_t allocations = alloc.calls;
    // A non-null marker that is never dereferenced; it shows that the maker itself clears the
    // output on failure.
    ZOLProfile* out = reinterpret_cast<ZOLProfile*>(0x10);
    EXPECT_EQ(CodeText(c.make(&out)), CodeText(zol::kErrParm)) << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
    EXPECT_EQ(gForwardCalls + gReverseCalls, 0u) << c.name;
    EXPECT_EQ(alloc.calls, allocations) << c.name << ": allocated before refusing";
  }
  // The spoiled fields matter only where they are used: an input profile has no reverse grid.
  Records input;
  // Grid 0 was refused above while a reverse callback was set; without the callback the same value
  // must be accepted.
  input.callback.reverse = nullptr;
  input.callback.reverseGrid = 0;
  ZOLProfile* out = nullptr;
  EXPECT_EQ(Callback(input.callback)(&out), 0u);
  zol::ZOLProfileRef made(out);
  EXPECT_NE(out, nullptr);
}

TEST_F(MakerFailures, TheCallingPatternChecksOutputContextRecordAndDescription) {
  ZOLProfile* const sentinel = reinterpret_cast<ZOLProfile*>(0x10);
  const uint8_t notAnObject[64] = {};
  auto* garbage = reinterpret_cast<zol::ZOLString*>(const_cast<uint8_t*>(notAnObject));
  // Asks the engine which code it gives for a bad handle instead of fixing one here. It must be
  // nonzero, or the bad description rows below would expect success.
  const uint32_t garbageCode = CodeOf([&] { zol::ValidateHandle(garbage, ctx); });
  ASSERT_NE(garbageCode, 0u);
  zol::ZOLStringRef name(zol::CreateString(ctx, "Name", nullptr));
  struct Call {
    const char* name;
    // The bool selects between the usable record and null, which hides the differing record types
    // and lets one table serve all the makers.
    std::function<uint32_t(zol::ZOLGlobals*, ZOLProfile**, bool record, zol::ZOLString*)> call;
  };
  Records r;
  const Call calls[] = {
      {"MakeCalGray", [&](auto c, auto o, bool k, auto d) { return zol::MakeCalGray(c, o, k ? &r.gray : nullptr, 0, d); }},
      {"MakeCalBlack", [&](auto c, auto o, bool k, auto d) { return zol::MakeCalBlack(c, o, k ? &r.black : nullptr, 0, d); }},
      {"MakeCalRGB", [&](auto c, auto o, bool k, auto d) { return zol::MakeCalRGB(c, o, k ? &r.rgb : nullptr, 0, d); }},
      {"MakeSimpleRGB", [&](auto c, auto o, bool k, auto d) { return zol::MakeSimpleRGB(c, o, k ? &r.simple : nullptr, 0, d); }},
      {"MakeCalLab", [&](auto c, auto o, bool k, auto d) { return zol::MakeCalLab(c, o, k ? &r.lab : nullptr, 0, d); }},
      {"MakeCalCMYK", [&](auto c, auto o, bool k, auto d) { return zol::MakeCalCMYK(c, o, k ? &r.cmyk : nullptr, 0, d, 0); }},
      {"MakeCallbackCMYK", [&](auto c, auto o, bool k, auto d) { return zol::MakeCallbackCMYK(c, o, k ? &r.callback : nullptr, 0, d); }},
  };
  for (const Call& c : calls) {
    // Everything except the output pointer is valid, so the error can come only from that.
    EXPECT_EQ(c.call(ctx, nullptr, true, nullptr), zol::kErrParm) << c.name;
    // The row with two faults pins the order of the checks: it expects the description's code, so
    // the description has to be validated before the missing record is reported.
    const struct {
      const char* what;
      zol::ZOLGlobals* context;
      bool record;
      zol::ZOLString* description;
      uint32_t code;
    } failures[] = {{"no context", nullptr, true, nullptr, zol::kErrParm},
                    {"no record", ctx, false, nullptr, zol::kErrParm},
                    {"no record, bad description", ctx, false, garbage, garbageCode},
                    {"bad description", ctx, true, garbage, garbageCode}};
    for (const auto& f : failures) {
      ZOLProfile* out = sentinel;
      EXPECT_EQ(CodeText(c.call(f.context, &out, f.record, f.description)), CodeText(f.code))
          << c.name << ": " << f.what;
      EXPECT_EQ(out, nullptr) << c.name << ": " << f.what;
    }
    ZOLProfile* out = nullptr;
    EXPECT_EQ(c.call(ctx, &out, true, name.get()), 0u) << c.name;
    zol::ZOLProfileRef made(out);
    EXPECT_NE(out, nullptr) << c.name;
  }
}

TEST_F(MakerFailures, RefusedAllocationsAtEveryStepLeaveNothingAllocated) {
  Records r;
  for (const auto& [name, make] : AllMakers(r)) {
    const int64_t live = alloc.live;
    uint32_t refusals = 0;
    // Moves the refusal one allocation later on each pass until the maker succeeds, so each
    // failing step is visited without knowing how many there are.
    for (int64_t n = 0;; ++n) {
      // Bounds the loop in case a maker never succeeds.
      ASSERT_LT(n, 1000) << name;
      alloc.refuseAfter = n;
      ZOLProfile* out = reinterpret_cast<ZOLProfile*>(0x10);
      const uint32_t status = make(&out);
      // Refusals are switched off before the checks, so that the test's own later work is not
      // affected.
      alloc.refuseAfter = -1;
      if (status == 0) {
        ASSERT_NE(out, nullptr) << name;
        out->Release();
        // Releasing the finished profile must also return to the starting level, so a successful
        // run may not keep memory behind either.
        EXPECT_EQ(alloc.live, live) << name;
        break;
      }
      ++refusals;
      EXPECT_EQ(CodeText(status), CodeText(zol::kErrMemF)) << name << " refusing allocation " << n;
      EXPECT_EQ(out, nullptr) << name;
      EXPECT_EQ(alloc.live, live) << name << " refusing allocation " << n;
    }
    // Without this, a maker that succeeded at once would pass with no refusal tested.
    EXPECT_GT(refusals, 0u) << name;
  }
}

// ---- callbacks that call back into the engine -------------------------------------------------

zol::ZOLGlobals* gEngine = nullptr;
// These start at the opposite of what the test expects from the callback, so a callback that never
// ran cannot pass.
bool gOtherThreadEntered = true;
uint32_t gNestedStatus = 1, gOptionStatus = 1;
uint32_t gReentrantCalls = 0;

void ReentrantForward(const double cmyk[4], double lab[3]) {
  // Only the first sample does the nested work; the count still rises on every call, and the test
  // checks the total.
  if (gReentrantCalls++ == 0) {
    // Another thread cannot enter the lock the maker holds...
    std::thread other([] {
      // The attempt must come from a second thread, since the owner may enter again. It must be
      // try_lock, because a blocking lock would wait for the maker while the maker's thread waits
      // in join.
      gOtherThreadEntered = gEngine->EngineLock().try_lock();
      if (gOtherThreadEntered) gEngine->EngineLock().unlock();
    });
    other.join();
    // ...while this thread enters it again, for an option and for a whole profile.
    uint32_t value = 0;
    gOptionStatus = zol::GetOption(gEngine, zol::FourCC("RLE "), &value);
    const ZOLCalGray gray{1.8, {0.9642, 1.0, 0.8249}, {0, 0, 0}};
    ZOLProfile* nested = nullptr;
    gNestedStatus = zol::MakeCalGray(gEngine, &nested, &gray, 0, nullptr);
    // The nested profile belongs to this callback, so it is released before sampling goes on.
    if (nested) nested->Release();
  }
  // Lightness follows the black ink alone: 0 gives 100 and 1 gives 0.
  lab[0] = 100 * (1 - cmyk[3]);
  lab[1] = lab[2] = 0;
}

TEST_F(MakerFailures, CallbacksRunUnderTheEngineLockAndMayEnterItAgain) {
  gEngine = ctx;
  gReentrantCalls = 0;
  ZOLCallbackCMYK r{};
  r.forward = ReentrantForward;
  r.forwardGrid = 2;
  ZOLProfile* out = nullptr;
  EXPECT_EQ(zol::MakeCallbackCMYK(ctx, &out, &r, 0, nullptr), 0u);
  zol::ZOLProfileRef made(out);
  // Two points on each of four ink axes make 2^4 = 16 samples, with one forward call for each.
  EXPECT_EQ(gReentrantCalls, 16u);
  EXPECT_FALSE(gOtherThreadEntered);
  EXPECT_EQ(gOptionStatus, 0u);
  EXPECT_EQ(gNestedStatus, 0u);
  // The lock is free again afterwards.
  std::thread after([] { gOtherThreadEntered = gEngine->EngineLock().try_lock(); if (gOtherThreadEntered) gEngine->EngineLock().unlock(); });
  // Joining first makes the thread's write to the shared flag visible to the check that follows.
  after.join();
  EXPECT_TRUE(gOtherThreadEntered);
}

}  // namespace
}  // namespace zoltest
