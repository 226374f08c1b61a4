// The ICC copies of the colour directory's device-model profiles, kept by the database scan in
// temporary trees with explicit file dates (the dates compared have whole seconds): made, kept
// while newer, made again after the device model changed, removed with it (only the engine's
// own copies), kept as they were when a conversion or a write fails; the cache stays valid.
#include "environment/database/device_model_copies.h"

#include <signal.h>
#include <sys/resource.h>

#include "environment/database/database.h"
#include "environment/database/database_fixture.h"
#include "environment/database/database_procs.h"
#include "core/string.h"
#include "platform/utf.h"
#include "support/context_fixture.h"
#include "support/device_models.h"

namespace zoltest {
namespace {

#ifdef ZOL_HAVE_STANDINS

constexpr int64_t kT0 = 1600000000;  // 2020-09-13

class DeviceModelCopies : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    roots.External().InstallMscms("full");
    fs::create_directories(roots.ColorDir());
  }
  void TearDown() override {
    unsetenv("ZOL_MSCMS_FAIL");
    ContextTest::TearDown();
  }
  fs::path Local() const { return roots.Root() / "local" / "Quenz" / "Color" / "Profiles"; }
  uint32_t Build() { return zol::BuildDatabase(ctx, nullptr, nullptr); }
  zol::ZOLDatabase* Db() { return static_cast<zol::ZOLDatabase*>(ctx->database); }
  std::vector<std::string> Descriptions() {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < Db()->EntryCount(); ++i) {
      const zol::ZOLDatabaseEntry& e = Db()->Entry(i);
      if (e.path) out.push_back(e.description->HasASCII() ? e.description->ASCII() : "?");
    }
    return out;
  }
  std::vector<std::string> LocalNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Local())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static int64_t ModifiedSeconds(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mtim.tv_sec;
  }
  static std::vector<uint8_t> Service(const std::string& description) {
    return DisplayProfileBytes(description, "Copyright Service");
  }

  DatabaseRoots roots;
};

TEST_F(DeviceModelCopies, AreMadeKeptWhileNewerAndMadeAgainAfterTheDeviceModelChanged) {
  WriteDeviceModel(roots.ColorDir() / "Mon.cdmp", Service("Service A"), kT0);
  DatabaseRoots::Write(roots.ColorDir() / "Other.icc", Service("Zebra"), kT0);
  ASSERT_EQ(Build(), 0u);
  const fs::path copy = Local() / "Mon.icc";
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_EQ(TagDataOf(ReadBytes(copy), Sig("desx")), TagDataOf(Service("Service A"), Sig("desc")));
  // The converted profile sorts after every profile without the private tag.
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"Zebra", "* Mon"}));

  // A copy newer than its device model stays as it is.
  SetFileTime(copy, kT0 + 100);
  const std::vector<uint8_t> kept = ReadBytes(copy);
  ASSERT_EQ(Build(), 0u);
  EXPECT_EQ(ReadBytes(copy), kept);
  EXPECT_EQ(ModifiedSeconds(copy), kT0 + 100);

  // A device model changed after its copy is converted again.
  WriteDeviceModel(roots.ColorDir() / "Mon.cdmp", Service("Service B"), kT0 + 200);
  ASSERT_EQ(Build(), 0u);
  EXPECT_EQ(TagDataOf(ReadBytes(copy), Sig("desx")), TagDataOf(Service("Service B"), Sig("desc")));
  EXPECT_EQ(LocalNames(), (std::vector<std::string>{"Mon.icc"}));
}

TEST_F(DeviceModelCopies, OnlyTheEngineCopiesOfDeletedDeviceModelsAreRemoved) {
  WriteDeviceModel(roots.ColorDir() / "Mon.cdmp", Service("Service A"), kT0);
  ASSERT_EQ(Build(), 0u);
  ASSERT_TRUE(fs::exists(Local() / "Mon.icc"));
  // A profile the user placed in the folder, which is scanned like any profile folder.
  DatabaseRoots::Write(Local() / "Foreign.icc", Service("Foreign"), kT0);
  fs::remove(roots.ColorDir() / "Mon.cdmp");
  ASSERT_EQ(Build(), 0u);
  EXPECT_EQ(LocalNames(), (std::vector<std::string>{"Foreign.icc"}));
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"Foreign"}));
}

TEST_F(DeviceModelCopies, AFailedConversionOrWriteKeepsTheOldCopy) {
  WriteDeviceModel(roots.ColorDir() / "Mon.cdmp", Service("Service A"), kT0);
  ASSERT_EQ(Build(), 0u);
  const fs::path copy = Local() / "Mon.icc";
  SetFileTime(copy, kT0 + 100);
  const std::vector<uint8_t> old = ReadBytes(copy);
  ASSERT_FALSE(old.empty());
  // The device model changes to a larger profile, newer than the copy.
  std::vector<uint8_t> larger = DisplayProfileBytes("Service B", std::string(2000, 'c'));
  WriteDeviceModel(roots.ColorDir() / "Mon.cdmp", larger, kT0 + 200);

  setenv("ZOL_MSCMS_FAIL", "WcsCreateIccProfile", 1);
  ASSERT_EQ(Build(), 0u);
  EXPECT_EQ(ReadBytes(copy), old) << "a failed conversion";
  unsetenv("ZOL_MSCMS_FAIL");

  // Writes past the old copy's size fail: the new copy cannot be written whole.
  ASSERT_LT(old.size() + 1000, larger.size());
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto savedSignal = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = old.size() + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  zol::ZOLFilePath local;
  const bool synchronised = zol::SynchroniseDeviceModelCopies(
      ctx, zol::ZOLFilePath(zol::UTF8ToUTF16(roots.ColorDir().string())), &local);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, savedSignal);
  EXPECT_TRUE(synchronised);
  EXPECT_EQ(ReadBytes(copy), old) << "a failed write";
  EXPECT_EQ(LocalNames(), (std::vector<std::string>{"Mon.icc"})) << "no temporary file left";

  // Without the limit the same step replaces the copy.
  ASSERT_TRUE(zol::SynchroniseDeviceModelCopies(
      ctx, zol::ZOLFilePath(zol::UTF8ToUTF16(roots.ColorDir().string())), &local));
  EXPECT_EQ(TagDataOf(ReadBytes(copy), Sig("desx")), TagDataOf(larger, Sig("desc")));
}

TEST_F(DeviceModelCopies, NamesMatchInAnyLetterCase) {
  WriteDeviceModel(roots.ColorDir() / "Mon.CDMP", Service("Service A"), kT0);
  ASSERT_EQ(Build(), 0u);
  ASSERT_EQ(LocalNames(), (std::vector<std::string>{"Mon.icc"}));
  // The copy under another spelling of the same name is the copy.
  fs::rename(Local() / "Mon.icc", Local() / "MON.ICC");
  SetFileTime(Local() / "MON.ICC", kT0 + 100);
  const std::vector<uint8_t> kept = ReadBytes(Local() / "MON.ICC");
  for (int scan = 0; scan < 2; ++scan) {
    ASSERT_EQ(Build(), 0u);
    EXPECT_EQ(LocalNames(), (std::vector<std::string>{"MON.ICC"})) << scan;
    EXPECT_EQ(ReadBytes(Local() / "MON.ICC"), kept) << scan;
    EXPECT_EQ(ModifiedSeconds(Local() / "MON.ICC"), kT0 + 100) << scan;
  }
}

TEST_F(DeviceModelCopies, TheCacheStaysValidAcrossBuilds) {
  WriteDeviceModel(roots.ColorDir() / "Mon.cdmp", Service("Service A"), kT0);
  ASSERT_EQ(Build(), 0u);
  const uint32_t signature = Db()->Signature();
  ctx->DropDatabase();
  const uint64_t reads = zol::DatabaseProfileReads();
  ASSERT_EQ(Build(), 0u);
  EXPECT_EQ(zol::DatabaseProfileReads(), reads) << "the second build reads the cache";
  EXPECT_EQ(Db()->Signature(), signature);
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"* Mon"}));
}

TEST_F(DeviceModelCopies, NoColourServiceLeavesTheCopiesAlone) {
  WriteDeviceModel(roots.ColorDir() / "Mon.cdmp", Service("Service A"), kT0);
  ASSERT_EQ(Build(), 0u);
  ASSERT_TRUE(fs::exists(Local() / "Mon.icc"));
  ctx->DropDatabase();
  fs::remove(roots.ColorDir() / "Mon.cdmp");
  fs::remove(fs::path(roots.External().SystemDir()) / "mscms.dll");
  ASSERT_EQ(Build(), 0u);
  EXPECT_EQ(LocalNames(), (std::vector<std::string>{"Mon.icc"}));
  EXPECT_TRUE(Descriptions().empty());
}

#endif  // ZOL_HAVE_STANDINS

}  // namespace
}  // namespace zoltest
