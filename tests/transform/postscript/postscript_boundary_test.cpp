// "ExtractCSA" and "ExtractCRD" called by name through the stand-in host, as a host sizes and
// then fetches the text: the two calls agree, a short buffer gives 'strO' and leaves the out
// length alone, and a handle that is no profile gives a code. The absolute intent is used: its
// black point is 0 by definition, so no black point detection is needed.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "zol/zol_postscript.h"
#include "zol/zol_profile.h"

namespace zoltest {
namespace {

// A matrix/TRC display profile that Debian's colord-data installs.
constexpr const char* kProfilePath = "/usr/share/color/icc/colord/sRGB.icc";

std::vector<uint8_t> ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PostScriptProcs : public EngineBoundaryTest {
 protected:
  void SetUp() override {
    EngineBoundaryTest::SetUp();
    ASSERT_NE(Start(), nullptr);
  }
  void TearDown() override {
    if (lib.IsOpen()) lib.Terminate();
    ExpectNothingHeld("after the engine stopped");
    EngineBoundaryTest::TearDown();
  }
};

TEST_F(PostScriptProcs, SizeThenTextThroughTheHost) {
  const std::vector<uint8_t> bytes = ReadAll(kProfilePath);
  if (bytes.empty()) GTEST_SKIP() << kProfilePath << " is not installed";
  zol::ZOLProfile* p = nullptr;
  ASSERT_EQ(Proc2<ZOL_MakeBufferProfileProc2>("MakeBufferProfile")(&p, bytes.data(),
                                                                   uint32_t(bytes.size())),
            0u);
  struct Method {
    const char* name;
    const char* opening;
  };
  for (const Method& m : {Method{"ExtractCSA", "[/CIEBasedABC 20 dict\n"},
                          Method{"ExtractCRD", "20 dict\ndup /ColorRenderingType 1 put\n"}}) {
    SCOPED_TRACE(m.name);
    auto extract = Proc2<ZOL_ExtractCSAProc2>(m.name);
    ASSERT_NE(extract, nullptr);
    uint32_t length = 0;
    ASSERT_EQ(extract(p, 3, nullptr, &length, 0), 0u);
    std::string text(length, '\0');
    uint32_t written = 0;
    ASSERT_EQ(extract(p, 3, text.data(), &written, length), 0u);
    EXPECT_EQ(written, length);
    EXPECT_EQ(text.rfind(m.opening, 0), 0u) << text.substr(0, 80);
    uint32_t untouched = 99;
    EXPECT_EQ(extract(p, 3, text.data(), &untouched, length - 1), zol::kErrStrO);
    EXPECT_EQ(untouched, 99u);
    EXPECT_EQ(extract(p, 5, nullptr, &length, 0), zol::kErrBPro);
    int notAProfile = 0;
    EXPECT_NE(extract(reinterpret_cast<zol::ZOLProfile*>(&notAProfile), 3, nullptr, &length, 0),
              0u);
  }
  EXPECT_EQ(Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile")(p), 0u);
}

}  // namespace
}  // namespace zoltest
