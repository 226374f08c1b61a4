// Every profile of the corpus, whole and truncated, through the host's procedures: each call
// answers 0 or a four-character code, nothing crashes, and nothing of the host's stays held.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "support/corpus.h"
#include "support/engine_fixture.h"
#include "zol/zol_profile.h"
#include "zol/zol_strings.h"

namespace zoltest {
namespace {

namespace fs = std::filesystem;
using zol::FourCC;

std::vector<std::vector<uint8_t>> CorpusProfiles() {
  std::vector<std::vector<uint8_t>> out;
  for (const char* folder : {"realworld", "malformed"})
    for (const std::string& path : CorpusFiles(folder)) out.push_back(ReadFileBytes(path));
  return out;
}

bool IsCode(uint32_t status) {
  if (status == 0) return true;
  for (int i = 0; i < 4; ++i) {
    const uint8_t c = uint8_t(status >> (8 * i));
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

class CorpusThroughTheHost : public EngineBoundaryTest {};

TEST_F(CorpusThroughTheHost, EveryProfileWholeAndTruncatedAnswersCodes) {
  const auto profiles = CorpusProfiles();
  if (profiles.empty()) GTEST_SKIP() << "corpus folder absent: " << ZOL_CORPUS_DIR;
  Start();
  auto make = Proc2<ZOL_MakeBufferProfileProc2>("MakeBufferProfile");
  auto unref = Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile");
  auto header = Proc2<ZOL_ProfileHeaderProc2>("ProfileHeader");
  auto description = Proc2<ZOL_ProfileDescriptionProc2>("ProfileDescription");
  auto copyright = Proc2<ZOL_ProfileCopyrightProc2>("ProfileCopyright");
  auto tagInfo = Proc2<ZOL_ProfileTagInfoProc2>("ProfileTagInfo");
  auto id = Proc2<ZOL_ProfileIDProc2>("ProfileID");
  auto space = Proc2<ZOL_ProfileColorSpaceProc2>("ProfileColorSpace");
  auto input = Proc2<ZOL_ProfileInputCapableProc2>("ProfileInputCapable");
  auto output = Proc2<ZOL_ProfileOutputCapableProc2>("ProfileOutputCapable");
  auto colorants = Proc2<ZOL_ProfileColorantsProc2>("ProfileColorants");
  auto unrefString = Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString");
  size_t opened = 0, refused = 0;
  for (const auto& bytes : profiles) {
    const uint32_t size = uint32_t(bytes.size());
    for (uint32_t length : {size, size / 2, 131u, 128u, 127u}) {
      if (length > size) continue;
      const std::vector<uint8_t> data(bytes.begin(), bytes.begin() + length);
      zol::ZOLProfile* p = nullptr;
      const uint32_t status = make(&p, data.data(), length);
      ASSERT_TRUE(IsCode(status)) << std::hex << status;
      if (status) {
        ++refused;
        continue;
      }
      ++opened;
      ZOLProfileHeader h;
      EXPECT_TRUE(IsCode(header(p, &h)));
      for (auto text : {description, copyright}) {
        zol::ZOLString* s = nullptr;
        const uint32_t st = text(p, &s);
        EXPECT_TRUE(IsCode(st)) << std::hex << st;
        if (st == 0 && s) {
          EXPECT_EQ(unrefString(s), 0u);
        }
      }
      uint32_t offset = 0, tagSize = 0, v = 0;
      for (uint32_t sig : {FourCC("desc"), FourCC("A2B0"), FourCC("rTRC"), FourCC("zzzz")})
        EXPECT_TRUE(IsCode(tagInfo(p, sig, &offset, &tagSize)));
      uint8_t digest[16];
      EXPECT_TRUE(IsCode(id(p, digest)));
      EXPECT_TRUE(IsCode(space(p, &v)));
      EXPECT_TRUE(IsCode(input(p, &v)));
      EXPECT_TRUE(IsCode(output(p, &v)));
      ZOLProfileColorants c;
      EXPECT_TRUE(IsCode(colorants(p, &c)));
      EXPECT_EQ(unref(p), 0u);
    }
  }
  EXPECT_GT(opened, 0u);
  EXPECT_GT(refused, 0u);
  lib.Terminate();
  ExpectNothingHeld("after the corpus");
}

}  // namespace
}  // namespace zoltest
