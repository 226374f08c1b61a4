// The database over real profile folders (the corpus and the system's free profile packages as
// user folders): every entry's class, spaces, description and ID as Little CMS reads them.
#include <algorithm>
#include <set>

#include "core/string.h"
#include "environment/database/database.h"
#include "environment/database/database_fixture.h"
#include "environment/database/database_procs.h"
#include "platform/utf.h"
#include "support/context_fixture.h"
#include "support/corpus.h"
#include "support/lcms_oracle.h"

namespace zoltest {
namespace {

#if ZOL_HAVE_LCMS2

std::vector<std::string> RealFolders() {
  std::vector<std::string> folders;
  if (!CorpusFiles("realworld").empty())
    folders.push_back(std::string(ZOL_CORPUS_DIR) + "/icc/realworld");
  for (const char* system : {"/usr/share/color/icc"})
    if (fs::is_directory(system)) folders.push_back(system);
  return folders;
}

std::string LcmsASCII(cmsHPROFILE h) {
  char text[1024] = {};
  cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
  return text;
}

std::u16string LcmsUnicode(cmsHPROFILE h) {
  wchar_t text[1024] = {};
  cmsGetProfileInfo(h, cmsInfoDescription, "en", "US", text, 1024);
  std::u16string out;
  for (const wchar_t* p = text; *p; ++p) out.push_back(char16_t(*p));
  return out;
}

bool PrintableASCII(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 32 && c < 127; });
}

uint32_t DescriptionType(const std::vector<uint8_t>& b) {
  const uint32_t n = BE32(&b[128]);
  for (uint32_t i = 0; i < n && 144 + 12 * i <= b.size(); ++i)
    if (BE32(&b[132 + 12 * i]) == Sig("desc")) {
      const uint32_t at = BE32(&b[136 + 12 * i]);
      return at + 4 <= b.size() ? BE32(&b[at]) : 0;
    }
  return 0;
}

class DatabaseOnRealFolders : public ContextTest {
 protected:
  DatabaseRoots roots;
};

TEST_F(DatabaseOnRealFolders, EveryEntryAgreesWithLittleCMS) {
  const auto folders = RealFolders();
  if (folders.empty()) GTEST_SKIP() << "no real profile folders";
  std::vector<zol::ZOLString*> strings;
  for (const auto& p : folders) strings.push_back(zol::CreateString(ctx, p.c_str(), nullptr));
  ASSERT_EQ(zol::SetBuildDatabaseUserPrefs(ctx, strings.data(), uint32_t(strings.size())), 0u);
  for (auto* s : strings) s->Release();
  ASSERT_EQ(zol::BuildDatabase(ctx, nullptr, nullptr), 0u);
  auto* db = static_cast<zol::ZOLDatabase*>(ctx->database);
  std::set<std::string> entered;
  uint32_t files = 0, unicodeChecked = 0;
  for (uint32_t i = 0; i < db->EntryCount(); ++i) {
    const zol::ZOLDatabaseEntry& e = db->Entry(i);
    if (!e.path) continue;
    ++files;
    const std::string path = zol::UTF16ToUTF8(e.path->Text());
    entered.insert(path);
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    lcms::Profile p(bytes);
    ASSERT_TRUE(p) << path << ": entered, but Little CMS refuses it";
    EXPECT_EQ(e.deviceClass, uint32_t(cmsGetDeviceClass(p.get()))) << path;
    EXPECT_EQ(e.colorSpace, uint32_t(cmsGetColorSpace(p.get()))) << path;
    EXPECT_EQ(e.pcs, uint32_t(cmsGetPCS(p.get()))) << path;
    const std::string ascii = LcmsASCII(p.get());
    if (PrintableASCII(ascii) && e.description->HasASCII()) {
      EXPECT_EQ(std::string(e.description->ASCII()), ascii) << path;
    }
    // Little CMS reads only the ASCII part of a version-2 'desc' and not the 'dscm' tag that
    // the engine prefers when it says the same: the Unicode texts are compared for 'mluc' tags.
    if (e.description->HasUnicode() && DescriptionType(bytes) == Sig("mluc") &&
        !cmsIsTag(p.get(), cmsTagSignature(0x6473636D))) {
      EXPECT_EQ(std::u16string(e.description->Unicode()), LcmsUnicode(p.get())) << path;
      ++unicodeChecked;
    }
    const std::vector<uint8_t> stored = p.HeaderID();
    // The ID field counts from version 3 on (version 2 left it reserved).
    const bool hasStored =
        stored != std::vector<uint8_t>(16, 0) && (cmsGetEncodedICCversion(p.get()) >> 24) >= 3;
    std::vector<uint8_t> expected(16, 0);
    if (hasStored)
      expected = stored;
    else if (BE32(bytes.data()) <= 8192)
      expected = lcms::MD5ProfileID(
          std::vector<uint8_t>(bytes.begin(), bytes.begin() + BE32(bytes.data())));
    EXPECT_EQ(std::vector<uint8_t>(e.profileID, e.profileID + 16), expected) << path;
  }
  EXPECT_GT(files, 40u);
  EXPECT_GT(unicodeChecked, 0u);
  // The other way round: a profile file of version 2 or 4 with a description that Little CMS
  // reads is entered (once per description; equal descriptions are duplicates).
  for (const auto& folder : folders) {
    for (const auto& f : fs::recursive_directory_iterator(folder)) {
      if (!f.is_regular_file()) continue;
      std::string ext = f.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), ::toupper);
      if (ext != ".ICC" && ext != ".ICM" && ext != ".PF") continue;
      const std::vector<uint8_t> bytes = ReadFileBytes(f.path().string());
      lcms::Profile p(bytes);
      if (!p || !cmsIsTag(p.get(), cmsSigProfileDescriptionTag)) continue;
      const int major = int(cmsGetEncodedICCversion(p.get()) >> 24);
      if (major != 2 && major != 4) continue;
      if (LcmsASCII(p.get()).empty()) continue;
      EXPECT_TRUE(entered.count(fs::canonical(f.path()).string())) << f.path();
    }
  }
}

#endif

}  // namespace
}  // namespace zoltest
