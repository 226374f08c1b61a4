// The descriptions and copyrights of the real-world corpus against Little CMS, which reads the
// same tags with its own code; and every malformed profile's texts answer a code or a text,
// never a crash (run under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/string.h"
#include "profile/profile.h"
#include "support/context_fixture.h"
#include "support/corpus.h"
#include "support/profile_bytes.h"

#if ZOL_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace zol {
namespace {

using namespace zoltest;

bool IsPrintableASCII(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 32 && c < 127; });
}

class TextTagsCorpusTest : public ContextTest {};

#if ZOL_HAVE_LCMS2
// The ASCII text Little CMS gives for one of its info kinds; empty when it has none.
std::string LcmsInfo(cmsHPROFILE h, cmsInfoType info) {
  char buffer[1024] = {};
  if (cmsGetProfileInfoASCII(h, info, "en", "US", buffer, sizeof buffer) == 0) return "";
  return buffer;
}

// Our text of a profile (its ASCII form), or empty when it has none.
template <class Get>
std::string Ours(Get&& get) {
  try {
    ZOLStringRef s(get());
    return s->ASCII() ? s->ASCII() : "";
  } catch (const ZOLException&) {
    return "";
  }
}
#endif

TEST_F(TextTagsCorpusTest, DescriptionsAndCopyrightsAgreeWithLittleCMS) {
#if !ZOL_HAVE_LCMS2
  GTEST_SKIP() << "Little CMS is not installed";
#else
  const std::vector<std::string> files = CorpusFiles("realworld");
  if (files.empty()) GTEST_SKIP() << "no corpus at " << ZOL_CORPUS_DIR;
  int compared = 0;
  for (const std::string& path : files) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    if (!h) continue;  // a profile Little CMS refuses is no reference
    ZOLProfileRef p;
    const uint32_t status = GuardStatus([&] {
      p.Reset(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
    });
    if (status != 0) {
      cmsCloseProfile(h);
      continue;  // refused profiles are the corpus test's concern
    }
    struct Pair {
      const char* what;
      std::string theirs, ours;
    } pairs[] = {
        {"description", LcmsInfo(h, cmsInfoDescription), Ours([&] { return p->GetDescription(); })},
        {"copyright", LcmsInfo(h, cmsInfoCopyright), Ours([&] { return p->GetCopyright(); })},
    };
    cmsCloseProfile(h);
    for (const Pair& pair : pairs) {
      // The two readers render non-ASCII text differently (Little CMS drops it or keeps one
      // byte per character; the engine approximates it): only plain ASCII texts are compared.
      if (!IsPrintableASCII(pair.theirs)) continue;
      EXPECT_EQ(pair.ours, pair.theirs) << pair.what << " of " << path;
      ++compared;
    }
  }
  EXPECT_GT(compared, 40) << "too few texts compared for the check to mean anything";
#endif
}

TEST_F(TextTagsCorpusTest, MalformedProfilesAnswerTextsOrCodes) {
  const std::vector<std::string> files = CorpusFiles("malformed");
  if (files.empty()) GTEST_SKIP() << "no corpus at " << ZOL_CORPUS_DIR;
  for (const std::string& path : files) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    ZOLProfileRef p;
    if (GuardStatus([&] {
          p.Reset(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
        }) != 0)
      continue;
    for (uint32_t i = 0; i < p->TagCount(); ++i) {
      ZOLStringRef text(p->ReadTextTag(p->TagTable()[i].signature));
      if (text) {
        EXPECT_NE(text->ASCII(), nullptr) << path;
      }
    }
    const uint32_t description = GuardStatus([&] { ZOLStringRef s(p->GetDescription()); });
    EXPECT_TRUE(description == 0 || description == kErrBPro || description == kErrBDes)
        << path << ": " << description;
  }
}

}  // namespace
}  // namespace zol
