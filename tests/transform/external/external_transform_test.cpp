// External transforms through the stand-in colour service and the stand-in direct module:
// sharing, Lab identity substitution, colorant limits, reservations, whole-buffer calls and
// tiles, the failing variants, and the module's reload. Pixels are compared with Little CMS
// directly (the stand-ins compute with it); the comparison with the built-in engine waits for
// the built-in transform builder.
#include <dlfcn.h>

#include <filesystem>

#include "kernels/packing_table.h"
#include "optimized/optimized_transforms.h"
#include "platform/memory_status.h"
#include "transform/engine_list.h"
#include "transform/external/external_codes.h"
#include "transform/external/external_fixture.h"

#ifdef ZOL_HAVE_STANDINS

namespace zol {
namespace {

using zoltest::StandInCounters;
using zoltest::StandInPath;

// Adds nothing to the shared fixture except a suite name; the tests reach env, ctx and alloc
// through the base class.
class ExternalTransformTest : public zoltest::ExternalTest {};

const std::string kDirect = StandInPath("dcmm/direct.cmm");

// 4 x 4 RGB 'prgb' pixels with a pad byte.
std::vector<uint8_t> RGBRamp(uint32_t count) {
  std::vector<uint8_t> px(count * 4);
  // The casts wrap modulo 256, so any count is accepted: at i = 7 the first colour byte is 270 -
  // 256 = 14, and at i = 5 the last one is 255 - 265 + 256 = 246. The factors are odd, so no
  // channel repeats a value within 256 pixels.
  for (uint32_t i = 0; i < count; ++i) {
    px[4 * i] = 0;
    px[4 * i + 1] = uint8_t(i * 37 + 11);
    px[4 * i + 2] = uint8_t(i * 91 + 3);
    px[4 * i + 3] = uint8_t(255 - i * 53);
  }
  return px;
}

// Drops the leading pad byte of every four so that Little CMS gets the same colours as three bytes
// a pixel. The size must be a multiple of four; with a partial last pixel the inserted range would
// run past the end.
std::vector<uint8_t> Unpadded(const std::vector<uint8_t>& prgb) {
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < prgb.size(); i += 4) rgb.insert(rgb.end(), prgb.begin() + i + 1, prgb.begin() + i + 4);
  return rgb;
}

TEST_F(ExternalTransformTest, EqualRequestsShareOneTransformAndOtherIdsOrIntentWordsDoNot) {
  const std::string mscms = env.InstallMscms("full");
  StandInCounters counters(mscms);
  UseDirectModule(kDirect);
  StandInCounters direct(kDirect);
  ZOLProfileRef rgb(BuiltIn("sRGB")), cmyk(BuiltIn("mbt5"));
  struct Case {
    uint32_t kind, cmm, intent;
    bool sameAsFirst;
  } cases[] = {
      {kICMKind, 0, 0, true},
      {kICMKind, FourCC("ALFA"), 0, false},
      {kICMKind, 0, 1, false},
      // Bit 15 with a second intent: creation reads it, so the key must too.
      {kICMKind, 0, 0x8000 | (2u << 8), false},
      {kDirectCMMKind, 0, 0, false},
      {kDirectCMMKind, 0, 0x8000 | (2u << 8), false},
  };
  // This transform is made before the table is walked, so case 0 must return the very same
  // pointer. It is then held twice, by firstRef and by made, and both have to let go before the
  // live counts can reach 0.
  ZOLTransform* first = nullptr;
  ASSERT_EQ(Make(rgb.get(), cmyk.get(), 0, kICMKind, 0, &first), 0u);
  ZOLTransformRef firstRef(first);
  std::vector<ZOLTransformRef> made;
  for (const Case& c : cases) {
    ZOLTransform* t = nullptr;
    ASSERT_EQ(Make(rgb.get(), cmyk.get(), c.intent, c.kind, c.cmm, &t), 0u)
        << std::hex << c.kind << " " << c.intent;
    made.emplace_back(t);
    EXPECT_EQ(t == first, c.sameAsFirst) << std::hex << c.kind << " " << c.cmm << " " << c.intent;
  }
  // The repeated requests of each later case share too.
  for (size_t i = 1; i < std::size(cases); ++i) {
    // A shared answer still carries a reference of its own. Without the Release below, the live
    // counts at the end of the test would stay above 0.
    ZOLTransform* again = nullptr;
    ASSERT_EQ(Make(rgb.get(), cmyk.get(), cases[i].intent, cases[i].kind, cases[i].cmm, &again), 0u);
    EXPECT_EQ(again, made[i].get());
    again->Release();
  }
  // The service creates once for first and once for each of the three later kICMKind cases, and
  // the direct module once for each of its two cases. Case 0 and the repeated requests add
  // nothing, which is what proves the sharing.
  EXPECT_EQ(counters.Read().creates, 4u);
  EXPECT_EQ(direct.Read().creates, 2u);
  // The service got the decoded intents, the direct module the whole word for both profiles.
  EXPECT_EQ(counters.Read().lastIntents[0], 0u);
  // The word 0x8000 | (2 << 8) is 0x8200: its low byte gives intent 0 for the first profile and
  // the next byte gives 2 for the second. These values still come from the fourth case, because
  // the repeats created nothing.
  EXPECT_EQ(counters.Read().lastIntents[1], 2u);
  EXPECT_EQ(direct.Read().lastIntents[0], 0x8200u);
  EXPECT_EQ(direct.Read().lastIntents[1], 0x8200u);
  // The fourth case asks for CMM 0, and the service ends up with 'Win ' selected, although the
  // earlier 'ALFA' request had named another one.
  EXPECT_EQ(counters.Read().lastSelectedCMM, FourCC("Win "));
  made.clear();
  firstRef.Reset(nullptr);
  EXPECT_EQ(counters.Read().liveTransforms, 0u);
  EXPECT_EQ(direct.Read().liveTransforms, 0u);
  // Every transform gave back its reference to the service.
  EXPECT_EQ(ctx->mscmsRefCount, 0u);
}

// An external transform offers itself to the optimization choice like the built-in one: RGB to
// CMYK gets the sampled grid, which answers within a few codes of the other engine.
TEST_F(ExternalTransformTest, AnExternalTransformIsOptimizedLikeABuiltInOne) {
  env.InstallMscms("full");
  ZOLProfileRef rgb(BuiltIn("sRGB")), cmyk(BuiltIn("mbt5"));
  ZOLTransform* t = nullptr;
  ASSERT_EQ(Make(rgb.get(), cmyk.get(), 1, kICMKind, 0, &t), 0u);
  ZOLTransformRef external(t);
  EXPECT_TRUE(t->CanOptimize());
  // Optimize hands back a reference of its own, so external and fast are released separately. The
  // original has to stay alive as well, because both convert the same pixels below.
  ZOLTransformRef fast(t->Optimize(0));
  ASSERT_NE(dynamic_cast<ZOLOptimizedRGBtoCMYK*>(fast.get()), nullptr);
  const std::vector<uint8_t> in = RGBRamp(64);
  std::vector<uint8_t> want(4 * 64), got(4 * 64);
  t->ConvertPacked(in.data(), want.data(), 64, packing::kPrgb, packing::kCmyk8, 0);
  fast->ConvertPacked(in.data(), got.data(), 64, packing::kPrgb, packing::kCmyk8, 0);
  int worst = 0, sum = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    worst = std::max(worst, std::abs(want[i] - got[i]));
    sum += std::abs(want[i] - got[i]);
  }
  std::printf("  external RGB to CMYK against its grid: mean %.2f, max %d codes\n",
              sum / double(want.size()), worst);
  // There are 64 pixels of 4 inks, so a sum of at most 256 means an average difference of at most
  // one code. The limit on the largest difference is separate, because a good average could hide a
  // single bad node.
  EXPECT_LE(sum, int(want.size()));
  EXPECT_LE(worst, 8) << "a 25-node grid of a separation with black generation";
}

TEST_F(ExternalTransformTest, LabIdentityProfileIsReplacedByTheBuiltInLabProfile) {
  StandInCounters counters(env.InstallMscms("full"));
  ZOLProfileRef rgb(BuiltIn("sRGB"));
  ZOLProfileRef builtInLab(MakeBuiltInLabD50Profile(ctx, 1));
  const uint32_t labSize = builtInLab->ProfileSize();
  // The table separates the two conditions for replacement: the profile must be an exact identity,
  // since one changed node keeps it as it is, and the request must not name 'QUNZ', since with
  // that CMM even the exact identity goes through unchanged.
  struct Case {
    const char* what;
    std::vector<uint8_t> profile;
    uint32_t cmm;
    bool replaced;
    bool keepsQZ01;
  } cases[] = {
      {"identity", zoltest::LabIdentityProfile(), 0, true, false},
      {"identity with QZ01", zoltest::LabIdentityProfile(false, true), 0, true, true},
      {"one node off", zoltest::LabIdentityProfile(true), 0, false, false},
      {"the engine's own CMM", zoltest::LabIdentityProfile(), FourCC("QUNZ"), false, false},
  };
  for (const Case& c : cases) {
    ZOLProfileRef lab(FromBytes(c.profile));
    ZOLTransform* t = nullptr;
    ASSERT_EQ(Make(lab.get(), rgb.get(), 0, kICMKind, c.cmm, &t), 0u) << c.what;
    ZOLTransformRef hold(t);
    // The statistics describe the latest creation, so they are copied right after Make and before
    // the next case overwrites them. Index 0 is the source profile and index 1 the destination.
    const ZOLStandInStats s = counters.Read();
    EXPECT_EQ(s.lastProfileSpaces[0], FourCC("Lab ")) << c.what;
    if (c.replaced) {
      // A carried-over private tag makes the built-in profile 36 bytes longer: 12 for its entry in
      // the ICC tag table and 24 for its data. The native packing also changes with the
      // replacement, so a caller must ask the transform for it rather than derive it from the
      // profile it passed in.
      EXPECT_EQ(s.lastProfileSizes[0], c.keepsQZ01 ? labSize + 12 + 24 : labSize) << c.what;
      EXPECT_EQ(t->NativeSourcePacking(0), packing::kCS05) << c.what;
    } else {
      EXPECT_EQ(s.lastProfileSizes[0], c.profile.size()) << c.what;
      EXPECT_EQ(t->NativeSourcePacking(0), packing::kCS04) << c.what;
    }
    EXPECT_EQ(s.lastProfileHasQZ01[0], c.keepsQZ01 ? 1u : 0u) << c.what;
  }
  // The destination side is replaced too, without the private tag.
  ZOLProfileRef lab(FromBytes(zoltest::LabIdentityProfile(false, true)));
  // The same profile with the private tag is now the destination. The size must be exactly
  // labSize, without the 36 bytes that the source side gained for the tag.
  ZOLTransform* t = nullptr;
  ASSERT_EQ(Make(rgb.get(), lab.get(), 0, kICMKind, 0, &t), 0u);
  ZOLTransformRef hold(t);
  EXPECT_EQ(counters.Read().lastProfileSizes[1], labSize);
  EXPECT_EQ(counters.Read().lastProfileHasQZ01[1], 0u);
  EXPECT_EQ(t->NativeDestinationPacking(0), packing::kCS05);
}

TEST_F(ExternalTransformTest, ElevenColorantsNeedTheOptionForTheColourServiceOnly) {
  StandInCounters counters(env.InstallMscms("full"));
  UseDirectModule(kDirect);
  StandInCounters direct(kDirect);
  // The tests below pass no destination, so the transform runs from this single profile to Lab and
  // the service sees a profile count of 1.
  ZOLProfileRef eleven(FromBytes(zoltest::NColorantProfile(11)));
  ASSERT_EQ(eleven->Header().colorSpace, FourCC("BCLR"));
  ZOLTransform* t = nullptr;
  // The refusal has to come before any profile is opened and must leave no reference to the
  // service behind; the three checks after it hold the creation to that order.
  EXPECT_EQ(Make(eleven.get(), nullptr, 0, kICMKind, 0, &t), kErrIcmE);
  EXPECT_EQ(counters.Read().lastProfileCount, 0u);  // never reached the service's creation
  EXPECT_EQ(counters.Read().opens, 0u);
  EXPECT_EQ(ctx->mscmsRefCount, 0u);
  ctx->options.xCMM = 1;
  ASSERT_EQ(Make(eleven.get(), nullptr, 0, kICMKind, 0, &t), 0u);
  ZOLTransformRef hold(t);
  EXPECT_EQ(counters.Read().lastProfileCount, 1u);
  EXPECT_EQ(counters.Read().lastProfileSpaces[0], FourCC("BCLR"));
  EXPECT_EQ(t->NativeSourcePacking(0), packing::ExternalNClr(11));
  // Eleven inks of 255 and of 0 through the records: Lab L falls with the ink count.
  std::vector<uint8_t> in(2 * 16, 0), out(2 * 16, 0);
  // Each pixel takes a 16-byte record. Filling the first 11 bytes sets every ink of the first
  // record to 255, and the second record, starting at byte 16, stays at 0.
  std::memset(in.data(), 255, 11);
  Convert(t, in.data(), out.data(), 2, packing::ExternalNClr(11), packing::kCS04);
  uint16_t lFull, lNone;
  std::memcpy(&lFull, out.data(), 2);
  std::memcpy(&lNone, out.data() + 16, 2);
  // The two uint16_t values are promoted to int before the addition, so adding 20000 cannot wrap.
  EXPECT_GT(lNone, lFull + 20000);
  // The direct module takes them whatever the option.
  ctx->options.xCMM = 0;
  ZOLTransform* d = nullptr;
  ASSERT_EQ(Make(eleven.get(), nullptr, 0, kDirectCMMKind, 0, &d), 0u);
  ZOLTransformRef holdDirect(d);
  EXPECT_EQ(direct.Read().lastProfileSpaces[0], FourCC("BCLR"));
}

uint64_t gCommitted = 0;
// Returns the current figure and then raises it, so two successive readings differ by exactly
// 123456: 2^30 before a creation and 2^30 + 123456 after it. The hook is installed as a plain
// function pointer, which is why the figure lives in a global.
uint64_t ScriptedCommit() {
  const uint64_t now = gCommitted;
  gCommitted += 123456;  // each reading after the first sees this much more committed
  return now;
}

TEST_F(ExternalTransformTest, CreationReservesItsBudgetAndSettlesToTheCommittedGrowth) {
  env.InstallMscms("full");
  UseDirectModule(kDirect);
  ZOLProfileRef rgb(BuiltIn("sRGB")), cmyk(BuiltIn("mbt5"));
  // The budget depends on the colour space: the cases with a CMYK profile on either side reserve
  // 700000 and the others 300000. The expectations would mean nothing if this profile were not
  // CMYK, so that is asserted first.
  ASSERT_EQ(cmyk->Header().colorSpace, FourCC("CMYK"));
  ZOLProfileRef lab(MakeBuiltInLabD50Profile(ctx, 0));
  struct Case {
    ZOLProfile* source;
    ZOLProfile* destination;
    uint32_t kind;
    int32_t budget;
  } cases[] = {
      {rgb.get(), lab.get(), kICMKind, 300000},
      {cmyk.get(), rgb.get(), kICMKind, 700000},
      {rgb.get(), cmyk.get(), kDirectCMMKind, 700000},
      {rgb.get(), nullptr, kDirectCMMKind, 300000},
  };
  SetCommittedMemoryHook(&ScriptedCommit);
  for (const Case& c : cases) {
    // Each case starts from the same committed figure and an empty log. Otherwise the release of
    // the previous transform would still be in the log and the count of two entries would fail.
    gCommitted = 1u << 30;
    zoltest::ReserveLog::Get().deltas.clear();
    ZOLTransform* t = nullptr;
    ASSERT_EQ(Make(c.source, c.destination, 0, c.kind, 0, &t), 0u);
    ZOLTransformRef hold(t);
    auto& deltas = zoltest::ReserveLog::Get().deltas;
    ASSERT_EQ(deltas.size(), 2u);
    EXPECT_EQ(deltas[0], c.budget);             // reserved before the creation
    // For a budget of 300000 the second entry is 123456 - 300000 = -176544, so the two add up to
    // the 123456 that the transform then reports as reserved. A budget of 700000 gives -576544 and
    // the same total.
    EXPECT_EQ(deltas[1], 123456 - c.budget);    // settled to what the creation committed
    EXPECT_EQ(static_cast<ZOLExternalTransform*>(t)->Reserved(), 123456u);
    // Released here rather than at the end of the scope so that the log can be checked. deltas
    // refers to the live log, so its last entry is now the one written by the release.
    hold.Reset(nullptr);
    EXPECT_EQ(deltas.back(), -123456);  // given back whole with the transform
  }
  // The scripted figure must not reach the creations below, so the hook is removed before the
  // refusals are tried.
  SetCommittedMemoryHook(nullptr);
  // A refused reservation fails the creation with 'memF' and leaves nothing behind.
  zoltest::ReserveLog::Get().refuse = true;
  for (uint32_t kind : {kICMKind, kDirectCMMKind}) {
    ZOLTransform* t = nullptr;
    EXPECT_EQ(Make(rgb.get(), cmyk.get(), 0, kind, 0, &t), kErrMemF);
    EXPECT_EQ(t, nullptr);
  }
  EXPECT_EQ(ctx->externalTransforms, nullptr);
  EXPECT_EQ(ctx->mscmsRefCount, 0u);
}

TEST_F(ExternalTransformTest, FailingVariantsAnswerTheirCodes) {
  ZOLProfileRef rgb(BuiltIn("sRGB")), cmyk(BuiltIn("mbt5"));
  // The status tells where a creation failed. A module that cannot be loaded, lacks a needed
  // function or has no path gives kErrUCMS, as does an unknown kind even when the service is
  // present. A module that loads but fails to create gives kErrIcmE for the service and kErrCmmE
  // for the direct module.
  struct Case {
    const char* mscms;   // colour service variant, or null for none
    const char* direct;  // direct module, or null
    uint32_t kind;
    uint32_t status;
  } cases[] = {
      {nullptr, nullptr, kICMKind, kErrUCMS},
      {"no_translate", nullptr, kICMKind, kErrUCMS},
      {"failing_create", nullptr, kICMKind, kErrIcmE},
      {nullptr, nullptr, kDirectCMMKind, kErrUCMS},  // no path given
      {nullptr, "dcmm/three_of_four.cmm", kDirectCMMKind, kErrUCMS},
      {nullptr, "dcmm/failing_create.cmm", kDirectCMMKind, kErrCmmE},
      {nullptr, "dcmm/missing.cmm", kDirectCMMKind, kErrUCMS},
      {"full", nullptr, FourCC("what"), kErrUCMS},
  };
  for (const Case& c : cases) {
    // Every case gets its own environment and context, so a module loaded or a path set by one
    // case cannot answer for the next.
    zoltest::ExternalEnvironment fresh;
    ZOLGlobals* local = zoltest::ContextTest::MakeContextForTest(&alloc);
    ASSERT_NE(local, nullptr);
    if (c.mscms) fresh.InstallMscms(c.mscms);
    if (c.direct) {
      ZOLStringRef s(CreateString(local, StandInPath(c.direct).c_str(), nullptr));
      // Setting the path succeeds even for a module that does not exist. The module is judged at
      // creation, which is where the failure has to show.
      ASSERT_EQ(SetPathToDirectCallExternalCMM(local, s.get()), 0u);
    }
    ZOLProfileRef a(MakeBuiltInProfile(local, FourCC("sRGB"))), b(MakeBuiltInProfile(local, FourCC("mbt5")));
    ZOLTransform* t = nullptr;
    uint32_t status;
    {
      ZOLLockGuard lock(local->EngineLock());
      // The creation runs under the context's engine lock, and GuardStatus turns its failure into
      // a status code. The assignment to t is then not reached, so t keeps its null.
      status = GuardStatus([&] { t = MakeExternalTransform(a.get(), b.get(), 0, c.kind, 0); });
    }
    EXPECT_EQ(status, c.status) << (c.mscms ? c.mscms : "-") << " " << (c.direct ? c.direct : "-");
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(local->externalTransforms, nullptr);
    EXPECT_EQ(local->mscmsRefCount, 0u);
    // Both profiles belong to the local context and must be released before Terminate, whose
    // result of 0 is part of the test.
    a.Reset(nullptr);
    b.Reset(nullptr);
    EXPECT_EQ(Terminate(local), 0u);
  }
}

TEST_F(ExternalTransformTest, RecordsMatchLittleCMSForBothEngines) {
  env.InstallMscms("full");
  UseDirectModule(kDirect);
  ZOLProfileRef rgb(BuiltIn("sRGB")), cmyk(BuiltIn("mbt5"));
  const std::vector<uint8_t> px = RGBRamp(64);
  const std::vector<uint16_t> ink = zoltest::LcmsReference(
      BytesOf(rgb.get()), BytesOf(cmyk.get()), TYPE_RGB_16, TYPE_CMYK_16, Unpadded(px), 3, 4);
  for (uint32_t kind : {kICMKind, kDirectCMMKind}) {
    ZOLTransform* t = nullptr;
    ASSERT_EQ(Make(rgb.get(), cmyk.get(), 0, kind, 0, &t), 0u);
    ZOLTransformRef hold(t);
    std::vector<uint8_t> out(64 * 4);
    // The packed CMYK bytes run opposite to ink, with 255 for no ink, so the comparison below uses
    // 255 - out[i] against the reference reduced to 8 bits.
    Convert(t, px.data(), out.data(), 64, packing::kPrgb, packing::kCmyk8);
    int worst = 0;
    for (size_t i = 0; i < out.size(); ++i)
      worst = std::max(worst, std::abs((255 - out[i]) - int(zoltest::To8(ink[i]))));
    // 8-bit to 15-bit to 16-bit and back on the engine's side.
    EXPECT_LE(worst, 1) << std::hex << kind;
  }
}

TEST_F(ExternalTransformTest, BitmapFormatCodesOnlyForExactlyInterleavedLayouts) {
  uint8_t pixels[64 * 64];
  // Describes four-pixel rows of interleaved channels, where stride is the pixel size in bytes.
  // For 16-bit RGB (3, 2, 6) the channels start at bytes 0, 2 and 4, the pixel step is 6 and the
  // row step 24. The cases below start from such a layout and change one property.
  auto planar = [&](uint32_t space, uint32_t channels, uint32_t bytes, int32_t stride) {
    ZOLBufferDescriptor d{};
    d.colorSpace = space;
    d.channelCount = channels;
    d.bytesPerChannel = bytes;
    for (uint32_t c = 0; c < channels; ++c)
      d.channel[c] = {reinterpret_cast<uint64_t>(pixels) + c * bytes, stride * 4, stride, 0, 0};
    return d;
  };
  struct Case {
    const char* what;
    ZOLBufferDescriptor d;
    uint32_t code;
  };
  std::vector<Case> cases;
  cases.push_back({"RGB 8", planar(FourCC("RGB "), 3, 1, 3), 4});
  cases.push_back({"gray 8", planar(FourCC("GRAY"), 1, 1, 1), 1297});
  // One-byte gray in four-byte pixels has a code of its own, unlike RGB in four-byte pixels
  // further down, which has none. A pixel step larger than the channels need is therefore not
  // refused in general.
  cases.push_back({"gray 8 in 4", planar(FourCC("GRAY"), 1, 1, 4), 521});
  cases.push_back({"gray float", planar(FourCC("GRAY"), 1, 4, 4), 1553});
  cases.push_back({"RGB float", planar(FourCC("RGB "), 3, 4, 12), 1554});
  cases.push_back({"Lab 8", planar(FourCC("Lab "), 3, 1, 3), 515});
  cases.push_back({"XYZ 8", planar(FourCC("XYZ "), 3, 1, 3), 513});
  cases.push_back({"XYZ 16", planar(FourCC("XYZ "), 3, 2, 6), 1281});
  cases.push_back({"6 channels", planar(FourCC("6CLR"), 6, 1, 6), 518});
  cases.push_back({"6 channels 16", planar(FourCC("6CLR"), 6, 2, 12), 2054});
  cases.push_back({"11 channels", planar(FourCC("BCLR"), 11, 1, 11), 1803});
  cases.push_back({"2 channels", planar(FourCC("2CLR"), 2, 1, 2), 1794});
  cases.push_back({"YCbr has none", planar(FourCC("YCbr"), 3, 1, 3), 0});
  {
    Case c{"RGB 16 full range", planar(FourCC("RGB "), 3, 2, 6), 10};
    c.d.flags = 0x001;
    cases.push_back(c);
  }
  cases.push_back({"RGB 16 of 15 bits", planar(FourCC("RGB "), 3, 2, 6), 0});
  {
    // The same layout and full-range flag gave code 10 above; adding the byte-swap flag alone
    // takes the code away.
    Case c{"RGB 16 byte-swapped", planar(FourCC("RGB "), 3, 2, 6), 0};
    c.d.flags = 0x001 | 0x008;
    cases.push_back(c);
  }
  {
    Case c{"gray 16 full range", planar(FourCC("GRAY"), 1, 2, 2), 1285};
    c.d.flags = 0x001;
    cases.push_back(c);
  }
  {
    Case c{"Lab 16 ICC", planar(FourCC("Lab "), 3, 2, 6), 1283};
    c.d.flags = 0x100;
    cases.push_back(c);
  }
  cases.push_back({"Lab 16 plain", planar(FourCC("Lab "), 3, 2, 6), 0});
  {
    // CMYK gets a code when all four channels are marked inverted, so that the bytes hold ink
    // amounts. The cases below with one inverted channel or none give 0, and for RGB the rule is
    // reversed: inverted channels have no code.
    Case c{"CMYK inks", planar(FourCC("CMYK"), 4, 1, 4), 773};
    for (int k = 0; k < 4; ++k) c.d.channel[k].invert = 1;
    cases.push_back(c);
    Case w{"CMYK 16 inks", planar(FourCC("CMYK"), 4, 2, 8), 1313};
    for (int k = 0; k < 4; ++k) w.d.channel[k].invert = 1;
    cases.push_back(w);
  }
  {
    Case c{"CMYK first channel inverted only", planar(FourCC("CMYK"), 4, 1, 4), 0};
    c.d.channel[0].invert = 1;
    cases.push_back(c);
  }
  cases.push_back({"CMYK not inverted", planar(FourCC("CMYK"), 4, 1, 4), 0});
  {
    Case c{"RGB inverted", planar(FourCC("RGB "), 3, 1, 3), 0};
    for (int k = 0; k < 3; ++k) c.d.channel[k].invert = 1;
    cases.push_back(c);
  }
  {
    // Non-decreasing but not interleaved: a gap between green and blue.
    Case c{"RGB with a gap", planar(FourCC("RGB "), 3, 1, 3), 0};
    // The channels now start at bytes 0, 1 and 3 with a pixel step of 3, so blue falls on the red
    // byte of the next pixel. Checking for rising addresses alone would accept this layout.
    c.d.channel[2].address += 1;
    cases.push_back(c);
  }
  {
    Case c{"RGB as BGR", planar(FourCC("RGB "), 3, 1, 3), 0};
    std::swap(c.d.channel[0].address, c.d.channel[2].address);
    cases.push_back(c);
  }
  {
    Case c{"RGB two channels at one address", planar(FourCC("RGB "), 3, 1, 3), 0};
    c.d.channel[2].address = c.d.channel[1].address;
    cases.push_back(c);
  }
  {
    Case c{"RGB with unequal row steps", planar(FourCC("RGB "), 3, 1, 3), 0};
    // Green now steps 15 bytes a row while red and blue step 12. The first row is still
    // interleaved, so every channel's row step has to be compared, not just the start addresses.
    c.d.channel[1].rowStep += 3;
    cases.push_back(c);
  }
  {
    Case c{"RGB rows upwards", planar(FourCC("RGB "), 3, 1, 3), 0};
    for (int k = 0; k < 3; ++k) c.d.channel[k].rowStep = -12;
    cases.push_back(c);
  }
  {
    Case c{"RGB of 4-byte pixels", planar(FourCC("RGB "), 3, 1, 4), 0};
    cases.push_back(c);
  }
  {
    Case c{"channel count unlike the space", planar(FourCC("RGB "), 3, 1, 3), 0};
    // The space still says RGB and the fourth channel is all zero. The count has to agree with the
    // space before the channel addresses can be relied on.
    c.d.channelCount = 4;
    cases.push_back(c);
  }
  {
    Case c{"packed", planar(FourCC("RGB "), 3, 1, 3), 0};
    // The channel layout alone would give code 4; a packing in the descriptor is enough to rule
    // the code out.
    c.d.packing = packing::kPrgb;
    cases.push_back(c);
  }
  for (const Case& c : cases) EXPECT_EQ(GetBitmapFormat(c.d), c.code) << c.what;
}

// A planar descriptor over interleaved 8-bit RGB (or BGR when reversed) of w x h pixels.
ZOLBufferDescriptor RGBLayout(uint8_t* base, uint32_t w, bool reversed) {
  ZOLBufferDescriptor d{};
  d.colorSpace = FourCC("RGB ");
  d.channelCount = 3;
  d.bytesPerChannel = 1;
  for (uint32_t c = 0; c < 3; ++c) {
    // When reversed, red sits at byte 2 and blue at byte 0, with green unchanged. The addresses
    // then fall from channel to channel, the order that has no bitmap format code.
    const uint32_t at = reversed ? 2 - c : c;
    d.channel[c] = {reinterpret_cast<uint64_t>(base) + at, int32_t(3 * w), 3, 0, 0};
  }
  return d;
}

// Describes interleaved 8-bit CMYK with every channel inverted, the layout that has format code
// 773. The bytes therefore hold ink amounts and can be compared with the Little CMS inks directly,
// without taking them from 255.
ZOLBufferDescriptor CMYKLayout(uint8_t* base, uint32_t w) {
  ZOLBufferDescriptor d{};
  d.colorSpace = FourCC("CMYK");
  d.channelCount = 4;
  d.bytesPerChannel = 1;
  for (uint32_t c = 0; c < 4; ++c) d.channel[c] = {reinterpret_cast<uint64_t>(base) + c, int32_t(4 * w), 4, 1, 0};
  return d;
}

TEST_F(ExternalTransformTest, WholeBufferCallsForTheExactLayoutTilesForAnyOther) {
  ZOLProfileRef rgb(BuiltIn("sRGB")), cmyk(BuiltIn("mbt5"));
  constexpr uint32_t w = 40, h = 30;
  // Both buffers hold the same colours in opposite byte orders, so one Little CMS reference serves
  // both conversions and any difference between them comes from the route taken.
  std::vector<uint8_t> rgbPixels(w * h * 3), bgrPixels(w * h * 3);
  for (uint32_t i = 0; i < w * h; ++i)
    for (uint32_t c = 0; c < 3; ++c) {
      rgbPixels[3 * i + c] = uint8_t(i * (c + 3) + 7 * c);
      bgrPixels[3 * i + 2 - c] = rgbPixels[3 * i + c];
    }
  const std::vector<uint16_t> ink = zoltest::LcmsReference(
      BytesOf(rgb.get()), BytesOf(cmyk.get()), TYPE_RGB_16, TYPE_CMYK_16, rgbPixels, 3, 4);
  struct Case {
    const char* mscms;
    const char* direct;
    uint32_t kind;
    bool refuses;  // the variant refuses whole-buffer calls
  } cases[] = {
      {"full", nullptr, kICMKind, false},
      {"no_bitmap", nullptr, kICMKind, true},
      {nullptr, "dcmm/direct.cmm", kDirectCMMKind, false},
      {nullptr, "dcmm/no_general.cmm", kDirectCMMKind, true},
  };
  for (const Case& c : cases) {
    // The counters must read the very module that the creation loads, so its path is taken from
    // the installation for the service and from the table for the direct module, which must also
    // be set on the context before Make.
    const std::string module = c.mscms ? env.InstallMscms(c.mscms) : StandInPath(c.direct);
    if (c.direct) UseDirectModule(module);
    StandInCounters counters(module);
    ZOLTransform* t = nullptr;
    ASSERT_EQ(Make(rgb.get(), cmyk.get(), 0, c.kind, 0, &t), 0u) << module;
    ZOLTransformRef hold(t);
    std::vector<uint8_t> exact(w * h * 4), tiled(w * h * 4);
    ZOLBufferDescriptor in = RGBLayout(rgbPixels.data(), w, false);
    ZOLBufferDescriptor out = CMYKLayout(exact.data(), w);
    t->ConvertDescriptors(in, out, h, w, 0);
    ZOLStandInStats s = counters.Read();
    // Exactly one whole-buffer attempt is made, whether accepted or refused. A refusing variant
    // records formats 0 and 0, and the tiles then do the work; an accepting one must not translate
    // any tile besides.
    EXPECT_EQ(s.bitmapCalls + s.bitmapRefusals, 1u) << module;
    EXPECT_EQ(s.lastBitmapFormats[0], c.refuses ? 0u : 4u) << module;
    EXPECT_EQ(s.lastBitmapFormats[1], c.refuses ? 0u : 773u) << module;
    EXPECT_EQ(s.translateCalls > 0, c.refuses) << module;  // a refusal falls back to tiles
    // Reversed channel order: the same colours, never a whole-buffer call.
    counters.Reset();
    in = RGBLayout(bgrPixels.data(), w, true);
    out = CMYKLayout(tiled.data(), w);
    t->ConvertDescriptors(in, out, h, w, 0);
    s = counters.Read();
    EXPECT_EQ(s.bitmapCalls + s.bitmapRefusals, 0u) << module;
    EXPECT_GT(s.translateCalls, 0u) << module;
    int worstExact = 0, worstTiled = 0;
    for (size_t i = 0; i < exact.size(); ++i) {
      const int want = zoltest::To8(ink[i]);
      worstExact = std::max(worstExact, std::abs(int(exact[i]) - want));
      worstTiled = std::max(worstTiled, std::abs(int(tiled[i]) - want));
    }
    EXPECT_LE(worstExact, 1) << module;
    EXPECT_LE(worstTiled, 1) << module;
    hold.Reset(nullptr);
  }
}

TEST_F(ExternalTransformTest, RecordsTranslateInPlaceWithoutACopy) {
  StandInCounters counters(env.InstallMscms("full"));
  ZOLProfileRef rgb(BuiltIn("sRGB")), cmyk(BuiltIn("mbt5"));
  ZOLTransform* t = nullptr;
  ASSERT_EQ(Make(rgb.get(), cmyk.get(), 0, kICMKind, 0, &t), 0u);
  ZOLTransformRef hold(t);
  std::vector<uint8_t> records(8 * 16, 0);
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < 3; ++c) {
      // The largest value is 7 * 8000 + 2 * 3000 = 62000, so no channel wraps in 16 bits. Each
      // record is 16 bytes, of which the input uses the first six.
      const uint16_t v = uint16_t(i * 8000 + c * 3000);
      std::memcpy(records.data() + 16 * i + 2 * c, &v, 2);
    }
  std::vector<uint8_t> copied(records.size());
  // The separate output must come first, because the in-place call overwrites the input. Each call
  // hands its eight records to the service at once, hence two translations in total.
  t->ApplyPacked(records.data(), copied.data(), 8, packing::kCS02, packing::kCS03);
  t->ApplyPacked(records.data(), records.data(), 8, packing::kCS02, packing::kCS03);
  EXPECT_EQ(records, copied);
  EXPECT_EQ(counters.Read().translateCalls, 2u);
  EXPECT_EQ(counters.Read().lastColorTypes[0], 2u);
  EXPECT_EQ(counters.Read().lastColorTypes[1], 7u);
}

bool ModuleIsLoaded(const std::string& path) {
  // RTLD_NOLOAD returns a handle only when the module is already resident, but that handle still
  // counts as a reference. Without the dlclose the probe itself would keep the module loaded and
  // the later check that it is gone would fail.
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) ::dlclose(h);
  return h != nullptr;
}

TEST_F(ExternalTransformTest, NewModulePathLoadsTheNewModuleWhileOldTransformsKeepWorking) {
  namespace fs = std::filesystem;
  // Two copies of the module at paths of their own, so that each is a load of its own.
  const std::string first = env.Root() + "/first.cmm", second = env.Root() + "/second.cmm";
  fs::copy_file(kDirect, first);
  fs::copy_file(kDirect, second);
  ZOLProfileRef rgb(BuiltIn("sRGB")), cmyk(BuiltIn("mbt5"));
  const std::vector<uint8_t> px = RGBRamp(16);
  std::vector<uint8_t> before(16 * 4), after(16 * 4);
  UseDirectModule(first);
  ZOLTransform* old = nullptr;
  ASSERT_EQ(Make(rgb.get(), cmyk.get(), 0, kDirectCMMKind, 0, &old), 0u);
  ZOLTransformRef holdOld(old);
  Convert(old, px.data(), before.data(), 16, packing::kPrgb, packing::kCmyk8);
  UseDirectModule(second);
  ZOLTransform* fresh = nullptr;
  ASSERT_EQ(Make(rgb.get(), cmyk.get(), 0, kDirectCMMKind, 0, &fresh), 0u);
  ZOLTransformRef holdFresh(fresh);
  EXPECT_NE(fresh, old);  // the load is part of the key
  EXPECT_TRUE(ModuleIsLoaded(second));
  EXPECT_TRUE(ModuleIsLoaded(first));  // held by the old transform
  Convert(old, px.data(), after.data(), 16, packing::kPrgb, packing::kCmyk8);
  EXPECT_EQ(after, before);
  // The context moved on to the second module, so the old transform holds the last reference to
  // the first. Releasing it must unload that module, while the second survives the release of its
  // own transform below.
  holdOld.Reset(nullptr);
  EXPECT_FALSE(ModuleIsLoaded(first));  // freed with its last transform
  EXPECT_TRUE(ModuleIsLoaded(second));
  holdFresh.Reset(nullptr);
  EXPECT_TRUE(ModuleIsLoaded(second));  // still the context's current load
}

TEST_F(ExternalTransformTest, DirectModulePathMustBeAbsoluteAndFitTheLoader) {
  namespace fs = std::filesystem;
  ZOLProfileRef rgb(BuiltIn("sRGB")), cmyk(BuiltIn("mbt5"));
  const std::string folder = StandInPath("dcmm");
  auto padded = [&](size_t length) {
    // Pads with an optional extra slash and repeated "/." to reach exactly the length asked for
    // while still naming the same file. A gap of 5 becomes one slash and two "/.". The length must
    // be at least that of the unpadded path, or the unsigned subtraction wraps.
    const size_t gap = length - folder.size() - std::string("/direct.cmm").size();
    std::string p = folder + (gap % 2 ? "/" : "");
    for (size_t i = 0; i < gap / 2; ++i) p += "/.";
    return p + "/direct.cmm";
  };
  // Relative and bare paths would be found from the working folder if they were searched.
  const fs::path cwd = fs::current_path();
  // With the module's own folder as working folder, the relative paths below do name an existing
  // file, so their refusal comes from the path rule and not from a failed search. The old folder
  // is restored after the loop because it is shared by the whole process.
  fs::current_path(folder);
  struct Case {
    std::string path;
    uint32_t status;
  } cases[] = {
      {"direct.cmm", kErrUCMS},
      {"./direct.cmm", kErrUCMS},
      {"../dcmm/direct.cmm", kErrUCMS},
      {padded(260), kErrUCMS},  // the UTF-8 form does not fit 260 bytes with its terminator
      {padded(259), 0},
  };
  for (const Case& c : cases) {
    zoltest::ExternalEnvironment fresh;
    ZOLGlobals* local = zoltest::ContextTest::MakeContextForTest(&alloc);
    ASSERT_NE(local, nullptr);
    {
      ZOLStringRef s(CreateString(local, c.path.c_str(), nullptr));
      ASSERT_EQ(SetPathToDirectCallExternalCMM(local, s.get()), 0u);
    }
    ZOLProfileRef a(MakeBuiltInProfile(local, FourCC("sRGB"))), b(MakeBuiltInProfile(local, FourCC("mbt5")));
    ZOLTransform* t = nullptr;
    uint32_t status;
    {
      ZOLLockGuard lock(local->EngineLock());
      status = GuardStatus([&] { t = MakeExternalTransform(a.get(), b.get(), 0, kDirectCMMKind, 0); });
    }
    EXPECT_EQ(status, c.status) << c.path.size() << " " << c.path;
    // Only the 259-byte path yields a transform, and it has to be released before its context is
    // terminated.
    if (t) t->Release();
    a.Reset(nullptr);
    b.Reset(nullptr);
    EXPECT_EQ(Terminate(local), 0u);
  }
  fs::current_path(cwd);
  // A path that no longer fits after one that loaded: the next creation loads nothing, rather
  // than the module whose path an earlier conversion left behind.
  UseDirectModule(padded(259));
  ZOLProfileRef rgb2(BuiltIn("sRGB"));
  ZOLTransform* t = nullptr;
  ASSERT_EQ(Make(rgb2.get(), cmyk.get(), 0, kDirectCMMKind, 0, &t), 0u);
  ZOLTransformRef hold(t);
  // The transform made through the 259-byte path is still held, so its module is still loaded. The
  // next creation must fail all the same, without falling back on that module or answering with
  // the held transform.
  UseDirectModule(padded(261));
  ZOLTransform* again = nullptr;
  EXPECT_EQ(Make(rgb.get(), cmyk.get(), 0, kDirectCMMKind, 0, &again), kErrUCMS);
  EXPECT_EQ(again, nullptr);
}

}  // namespace
}  // namespace zol

#endif  // ZOL_HAVE_STANDINS
