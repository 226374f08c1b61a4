// Conversion of device-model profiles through the stand-in colour service: the renamed ICC
// profile over corpus profiles of versions 2 and 4 (read back by Little CMS), the notice's cut,
// the description rule, and every failure giving false with no handle open and no host memory
// held.
#include "environment/device_model.h"

#include <dlfcn.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "core/string.h"
#include "platform/utf.h"
#include "profile/profile.h"
#include "support/context_fixture.h"
#include "support/corpus.h"
#include "support/device_models.h"
#include "support/lcms_oracle.h"
#include "support/standins.h"
#include "transform/external/external_abi.h"

namespace zoltest {
namespace {

namespace fs = std::filesystem;
using zol::FourCC;

TEST(DeviceModelDescription, IsTheFileNameWithoutItsExtension) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/color/My Display.cdmp", "* My Display"},
      {"My Display.cdmp", "* My Display"},
      {"/color/MyDisplay", "* MyDisplay"},
      // A dot in a folder name starts no extension.
      {"/color/dir.v2/Display", "* Display"},
      {"C:\\Windows\\dir.v2\\Display", "* Display"},
      {"C:\\Color\\My Display.cdmp", "* My Display"},
      {"/a\\b/c.d.cdmp", "* c.d"},
      {"/color/.cdmp", "* "},
  };
  for (const Case& c : cases) EXPECT_EQ(zol::DeviceModelDescription(c.path), c.expected) << c.path;
}

TEST(DeviceModelNotice, KeepsAtMost223CharactersBeforeTheSuffix) {
  EXPECT_EQ(std::strlen(zol::kDeviceModelNoticeSuffix), 32u);
  EXPECT_EQ(zol::DeviceModelNotice("Copyright X"),
            "Copyright X (Modified by Quenz Color Group)");
  const std::string long300(300, 'n');
  const std::string cut = zol::DeviceModelNotice(long300.c_str());
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_EQ(cut, std::string(223, 'n') + zol::kDeviceModelNoticeSuffix);
}

#ifdef ZOL_HAVE_STANDINS

class DeviceModelConversion : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    folder = fs::path(env.Root()) / "models";
    fs::create_directories(folder);
  }
  void TearDown() override {
    unsetenv("ZOL_MSCMS_FAIL");
    ContextTest::TearDown();
  }
  // The converted bytes; empty when the conversion answers false (then no profile either).
  std::vector<uint8_t> Convert(const fs::path& path) {
    zol::ZOLProfile* out = reinterpret_cast<zol::ZOLProfile*>(&out);  // must be cleared
    const bool ok =
        zol::ConvertWcsProfileToIcc(ctx, zol::ZOLFilePath(zol::UTF8ToUTF16(path.string())), &out);
    if (!ok) {
      EXPECT_EQ(out, nullptr);
      return {};
    }
    EXPECT_NE(out, nullptr);
    if (!out) return {};
    std::vector<uint8_t> bytes(out->ProfileSize());
    out->Read(0, bytes.size(), bytes.data());
    out->Release();
    return bytes;
  }
  std::string Ascii(zol::ZOLString* s) {
    std::string text = s && s->HasASCII() ? s->ASCII() : "";
    if (s) s->Release();
    return text;
  }

  ExternalEnvironment env;
  std::string mscms = env.InstallMscms("full");
  // Holding the loaded service keeps its counters; a test that installs another variant lets
  // it go first, or the engine would be handed the loaded one again.
  std::unique_ptr<StandInCounters> held = std::make_unique<StandInCounters>(mscms);
  StandInCounters& counters = *held;
  fs::path folder;
};

bool IsPlainASCII(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

TEST_F(DeviceModelConversion, CorpusProfilesComeBackRenamedWithTheServiceDescriptionKept) {
  const auto files = CorpusFiles("realworld");
  if (files.empty()) GTEST_SKIP() << "no corpus at " << ZOL_CORPUS_DIR;
  std::set<uint32_t> versionsSeen;
  for (const std::string& file : files) {
    const std::vector<uint8_t> source = ReadFileBytes(file);
    // Only profiles the service could have made: readable, with a description and a notice.
    std::string notice;
    uint32_t major = 0;
    try {
      zol::ZOLProfileRef p(zol::MakeMemoryProfileCopy(ctx, source.data(), uint32_t(source.size())));
      if (!p->FindTagEntry(FourCC("desc"))) continue;
      notice = Ascii(p->GetCopyright());
      major = p->Header().version >> 24;
    } catch (const zol::ZOLException&) {
      continue;
    }
    if (notice.empty()) continue;
    const std::string stem = fs::path(file).stem().string();
    const fs::path model = folder / (stem + ".cdmp");
    WriteDeviceModel(model, source);
    const std::vector<uint8_t> out = Convert(model);
    ASSERT_FALSE(out.empty()) << file;
    SCOPED_TRACE(file);
    versionsSeen.insert(major);

    // The service's tags but 'desc' and 'cprt', their data in the service's order, then the
    // data of 'desx', 'desc' and 'cprt' appended in that order, each at a multiple of 4 (the
    // service's own tags keep their places, aligned or not).
    auto byData = [](std::vector<TagEntry> table) {
      std::stable_sort(table.begin(), table.end(), [](const TagEntry& a, const TagEntry& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.signature < b.signature;
      });
      std::vector<uint32_t> order;
      for (const TagEntry& e : table) order.push_back(e.signature);
      return order;
    };
    std::vector<TagEntry> kept;
    bool descSkipped = false, cprtSkipped = false;
    for (const TagEntry& e : TagTableOf(source)) {
      if (e.signature == Sig("desc") && !descSkipped) {
        descSkipped = true;
        continue;
      }
      if (e.signature == Sig("cprt") && !cprtSkipped) {
        cprtSkipped = true;
        continue;
      }
      kept.push_back(e);
    }
    std::vector<uint32_t> expected = byData(kept);
    expected.insert(expected.end(), {Sig("desx"), Sig("desc"), Sig("cprt")});
    EXPECT_EQ(byData(TagTableOf(out)), expected);
    for (const TagEntry& e : TagTableOf(out)) {
      if (e.signature == Sig("desx") || e.signature == Sig("desc") || e.signature == Sig("cprt")) {
        EXPECT_EQ(e.offset % 4, 0u);
      }
    }
    EXPECT_EQ(TagDataOf(out, Sig("desx")), TagDataOf(source, Sig("desc")));
    EXPECT_EQ(TagTypeOf(out, Sig("desc")), major > 2 ? Sig("mluc") : Sig("desc"));
    EXPECT_EQ(TagTypeOf(out, Sig("cprt")), major > 2 ? Sig("mluc") : Sig("text"));

    const std::string wantedNotice = zol::DeviceModelNotice(notice.c_str());
    zol::ZOLProfileRef back(zol::MakeMemoryProfileCopy(ctx, out.data(), uint32_t(out.size())));
    EXPECT_EQ(Ascii(back->GetDescription()), "* " + stem);
    if (IsPlainASCII(notice)) {
      EXPECT_EQ(Ascii(back->GetCopyright()), wantedNotice);
    }
    const std::vector<uint8_t> id(out.begin() + 84, out.begin() + 100);
#if ZOL_HAVE_LCMS2
    lcms::Profile outside(out);
    ASSERT_TRUE(outside) << "Little CMS refuses the converted profile";
    char text[512] = {};
    cmsGetProfileInfoASCII(outside.get(), cmsInfoDescription, "en", "US", text, sizeof text);
    EXPECT_EQ(std::string(text), "* " + stem);
    if (IsPlainASCII(notice)) {
      cmsGetProfileInfoASCII(outside.get(), cmsInfoCopyright, "en", "US", text, sizeof text);
      EXPECT_EQ(std::string(text), wantedNotice);
    }
    // Version 4 carries its ID, and any ID stored must be the profile's own.
    if (major > 2) {
      EXPECT_NE(id, std::vector<uint8_t>(16, 0));
    }
    if (id != std::vector<uint8_t>(16, 0)) {
      EXPECT_EQ(id, lcms::MD5ProfileID(out));
    }
#endif
  }
  EXPECT_TRUE(versionsSeen.count(2)) << "no version-2 profile converted";
  EXPECT_TRUE(versionsSeen.count(4)) << "no version-4 profile converted";
  EXPECT_EQ(counters.Read().liveHandles, 0u);
}

TEST_F(DeviceModelConversion, ANoticeOf300CharactersBecomes255InBothVersions) {
  const std::string notice(300, 'c');
  for (uint32_t version : {0x02100000u, 0x04200000u}) {
    const fs::path model = folder / "Wide.cdmp";
    WriteDeviceModel(model, DisplayProfileBytes("Service text", notice, version));
    const std::vector<uint8_t> out = Convert(model);
    ASSERT_FALSE(out.empty()) << std::hex << version;
    zol::ZOLProfileRef back(zol::MakeMemoryProfileCopy(ctx, out.data(), uint32_t(out.size())));
    const std::string got = Ascii(back->GetCopyright());
    EXPECT_EQ(got.size(), 255u);
    EXPECT_EQ(got, std::string(223, 'c') + zol::kDeviceModelNoticeSuffix);
    EXPECT_EQ(Ascii(back->GetDescription()), "* Wide");
#if ZOL_HAVE_LCMS2
    lcms::Profile outside(out);
    ASSERT_TRUE(outside);
    char text[512] = {};
    cmsGetProfileInfoASCII(outside.get(), cmsInfoCopyright, "en", "US", text, sizeof text);
    EXPECT_EQ(std::string(text), got);
    if (version >> 24 > 2) {
      EXPECT_EQ(std::vector<uint8_t>(out.begin() + 84, out.begin() + 100), lcms::MD5ProfileID(out));
    }
#endif
  }
}

TEST_F(DeviceModelConversion, AVersion4DescriptionHoldsTheCharactersOfANonASCIIName) {
  const fs::path model = folder / "\xC3\x89" "cran Caf\xC3\xA9.cdmp";  // "Écran Café"
  WriteDeviceModel(model, DisplayProfileBytes("Service text", "Copyright Service", 0x04200000));
  const std::vector<uint8_t> out = Convert(model);
  ASSERT_FALSE(out.empty());
  zol::ZOLProfileRef back(zol::MakeMemoryProfileCopy(ctx, out.data(), uint32_t(out.size())));
  zol::ZOLString* s = back->GetDescription();
  ASSERT_TRUE(s && s->HasUnicode());
  EXPECT_EQ(std::u16string(s->Unicode()), u"* \u00C9cran Caf\u00E9");
  s->Release();
#if ZOL_HAVE_LCMS2
  lcms::Profile outside(out);
  ASSERT_TRUE(outside);
  wchar_t wide[64] = {};
  cmsGetProfileInfo(outside.get(), cmsInfoDescription, "en", "US", wide, sizeof wide);
  EXPECT_EQ(std::wstring(wide), L"* \u00C9cran Caf\u00E9");
#endif
}

TEST_F(DeviceModelConversion, EveryFailureAnswersFalseWithNothingHeld) {
  const fs::path good = folder / "Good.cdmp";
  WriteDeviceModel(good, DisplayProfileBytes("Service text", "Copyright Service"));
  const fs::path noNotice = folder / "NoNotice.cdmp";
  WriteDeviceModel(noNotice, DisplayProfileBytes("Service text", ""));
  const fs::path plainICC = folder / "Plain.cdmp";
  WriteBytes(plainICC, DisplayProfileBytes("Service text", "Copyright Service"));
  const fs::path noProfile = folder / "Garbage.cdmp";
  WriteDeviceModel(noProfile, std::vector<uint8_t>(300, 0x41));
  struct Case {
    const char* what;
    fs::path path;
    const char* failing;  // ZOL_MSCMS_FAIL
  } cases[] = {
      {"the file cannot be opened", folder / "Missing.cdmp", nullptr},
      {"OpenColorProfileW fails", good, "OpenColorProfileW"},
      {"WcsCreateIccProfile fails", good, "WcsCreateIccProfile"},
      {"the size query reports success", good, "GetColorProfileFromHandle:size"},
      {"the copy fails", good, "GetColorProfileFromHandle:data"},
      {"the copy claims more bytes than the buffer holds", good,
       "GetColorProfileFromHandle:oversize"},
      {"not a device-model file", plainICC, nullptr},
      {"the bytes are no profile", noProfile, nullptr},
      {"no 'cprt'", noNotice, nullptr},
  };
  ASSERT_FALSE(Convert(good).empty());
  const int64_t held = alloc.live;
  for (const Case& c : cases) {
    if (c.failing)
      setenv("ZOL_MSCMS_FAIL", c.failing, 1);
    else
      unsetenv("ZOL_MSCMS_FAIL");
    EXPECT_TRUE(Convert(c.path).empty()) << c.what;
    EXPECT_EQ(counters.Read().liveHandles, 0u) << c.what;
    EXPECT_EQ(alloc.live, held) << c.what;
  }
  unsetenv("ZOL_MSCMS_FAIL");
  EXPECT_FALSE(Convert(good).empty()) << "the switches are off again";
}

TEST_F(DeviceModelConversion, EachRefusedAllocationAnswersFalseWithNothingHeld) {
  const fs::path good = folder / "Good.cdmp";
  WriteDeviceModel(good, DisplayProfileBytes("Service text", "Copyright Service", 0x04200000));
  const int64_t held = alloc.live;
  bool converted = false;
  for (int64_t granted = 0; granted < 200 && !converted; ++granted) {
    alloc.refuseAfter = granted;
    converted = !Convert(good).empty();
    alloc.refuseAfter = -1;
    EXPECT_EQ(counters.Read().liveHandles, 0u) << granted;
    EXPECT_EQ(alloc.live, held) << granted;
  }
  EXPECT_TRUE(converted);
}

TEST_F(DeviceModelConversion, WithoutTheServiceOrItsEntryPointsThereIsNoConversion) {
  const fs::path good = folder / "Good.cdmp";
  WriteDeviceModel(good, DisplayProfileBytes("Service text", "Copyright Service"));
  ASSERT_FALSE(Convert(good).empty());
  EXPECT_EQ(counters.Read().liveHandles, 0u);
  held.reset();
  env.InstallMscms("no_wcs");
  EXPECT_TRUE(Convert(good).empty()) << "a service without the conversion's entry points";
  fs::remove(fs::path(env.SystemDir()) / "mscms.dll");
  EXPECT_TRUE(Convert(good).empty()) << "no colour service";
}

// The service stand-in opens a file only for the record the conversion must pass, so that
// every successful conversion above shows the engine passes exactly that record.
TEST_F(DeviceModelConversion, TheServiceOpensAFileOnlyForTheExpectedRecord) {
  const fs::path model = folder / "Good.cdmp";
  WriteDeviceModel(model, DisplayProfileBytes("Service text", "Copyright Service"));
  void* module = ::dlopen(mscms.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  auto open = reinterpret_cast<ZOLOpenColorProfileWFn>(::dlsym(module, "OpenColorProfileW"));
  auto close = reinterpret_cast<ZOLCloseColorProfileFn>(::dlsym(module, "CloseColorProfile"));
  ASSERT_TRUE(open && close);
  const std::u16string path = zol::UTF8ToUTF16(model.string());
  const uint32_t bytes = uint32_t((path.size() + 1) * 2);
  struct Case {
    const char* what;
    uint32_t type, size, access, sharing, creation;
    bool opens;
  } cases[] = {
      {"the expected record", 1, bytes, 1, 1, 3, true},
      {"a size without the terminator", 1, bytes - 2, 1, 1, 3, false},
      {"a size in characters", 1, bytes / 2, 1, 1, 3, false},
      {"write access", 1, bytes, 2, 1, 3, false},
      {"no sharing", 1, bytes, 1, 0, 3, false},
      {"another creation mode", 1, bytes, 1, 1, 4, false},
  };
  for (const Case& c : cases) {
    const ZOLExternalProfile record{c.type, 0, path.c_str(), c.size, 0};
    void* handle = open(&record, c.access, c.sharing, c.creation);
    EXPECT_EQ(handle != nullptr, c.opens) << c.what;
    if (handle) close(handle);
  }
  EXPECT_EQ(counters.Read().liveHandles, 0u);
  ::dlclose(module);
}

#endif  // ZOL_HAVE_STANDINS

}  // namespace
}  // namespace zoltest
