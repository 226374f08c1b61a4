// Every tag of the malformed profiles of the corpus, read with each reader and both flags:
// each reading gives a four-character code or steps whose outputs are finite for inputs in
// 0..1 (the over-range forms are run too, but may leave any range).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "transform/colour_math.h"
#include "transform/readers/reader_fixture.h"
#include "transform/readers/tag_walk.h"

namespace zol {
namespace {

using namespace zoltest;

class ReaderMalformedCorpus : public ContextTest {};

TEST_F(ReaderMalformedCorpus, EveryTagGivesACodeOrFiniteSteps) {
  const std::vector<std::string> files = CorpusFiles("malformed");
  if (files.empty()) GTEST_SKIP() << "corpus folder icc/malformed absent";
  size_t readings = 0, refused = 0, built = 0;
  for (const std::string& file : files) {
    const std::string name = std::filesystem::path(file).filename().string();
    const std::vector<uint8_t> bytes = ReadFileBytes(file);
    // The tags come from the file's own table, so that those of a profile the engine refuses
    // to open reach the readers too: each goes into a profile of its own.
    if (bytes.size() < 132) continue;
    const uint32_t count = std::min<uint32_t>(BE32(bytes.data() + 128), 4096);
    struct Header {
      uint32_t deviceClass, colorSpace, pcs;
    } h{BE32(bytes.data() + 12), BE32(bytes.data() + 16), BE32(bytes.data() + 20)};
    for (uint32_t i = 0; i < count && 132 + 12 * (i + 1) <= bytes.size(); ++i) {
      const uint8_t* entry = bytes.data() + 132 + 12 * i;
      const uint32_t signature = BE32(entry), at = BE32(entry + 4), length = BE32(entry + 8);
      if (uint64_t(at) + length > bytes.size() || length == 0) continue;
      HeaderFields fields;
      fields.deviceClass = h.deviceClass;
      fields.colorSpace = h.colorSpace;
      fields.pcs = h.pcs;
      OneTagProfile one;
      const uint32_t loadCode = CodeOf([&] {
        one = MakeOneTagProfile(
            ctx, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + length), fields);
      });
      if (loadCode) {
        std::printf("  %s %s: not opened (%s)\n", name.c_str(), TagName(signature).c_str(),
                    CodeText(loadCode).c_str());
        continue;
      }
      ZOLProfile* profile = one.profile.get();
      const ZOLProfileTagEntry e{signature, one.offset, one.size, 0, 0};
      // Each tag as a transform from the header's space to its PCS and back, whatever it is.
      struct Use {
        uint32_t in, out;
        uint8_t outputSide, inputSide;
      };
      const Use uses[2] = {{h.colorSpace, h.pcs, 0, 1}, {h.pcs, h.colorSpace, 1, 0}};
      const int32_t white[3] = {0xF6D6, 0x10000, 0xD32D};
      for (uint8_t overRange = 0; overRange <= 1; ++overRange) {
        for (int reader = 0; reader < 3; ++reader) {
          for (const Use& u : uses) {
            if (reader == 0 && u.in != h.colorSpace) continue;  // curves have no direction
            for (uint8_t flag = 0; flag <= 1; ++flag) {
              const std::string where = name + " " + TagName(e.signature) + " reader " +
                                        std::to_string(reader) + " over-range " +
                                        std::to_string(overRange) + " flag " +
                                        std::to_string(flag);
              ICCStepChain chain;
              const uint32_t code = CodeOf([&] {
                uint32_t size = e.size;
                if (reader == 0) {
                  chain.ResetOwnedObject(ReadCurveTagStep(profile, e.offset, size, 0,
                                                          overRange, flag));
                } else if (reader == 1) {
                  chain.ResetOwnedObject(ReadLutTagSteps(profile, e.offset, e.size, u.in,
                                                         u.out, white, u.outputSide,
                                                         u.inputSide, flag, overRange, 8000));
                } else {
                  chain.ResetOwnedObject(ReadMpetTagSteps(profile, e.offset, e.size, u.in,
                                                          u.out, 0, u.outputSide, u.inputSide));
                }
              });
              ++readings;
              if (code) {
                ++refused;
                continue;
              }
              ASSERT_NE(chain.Get(), nullptr) << where;
              const uint32_t channels =
                  reader == 0 ? 1 : std::max(RequireColorSpaceChannels(u.in),
                                             RequireColorSpaceChannels(u.out));
              ++built;
              std::vector<PixelF> in;
              for (int k = 0; k <= 16; ++k) in.push_back(PixelF(channels, k / 16.0));
              const std::vector<PixelF> out = RunChain(chain.Get(), in, channels);
              if (overRange) continue;  // the over-range forms may leave 0..1 without bound
              for (const PixelF& p : out)
                for (double v : p) EXPECT_TRUE(std::isfinite(v)) << where;
            }
          }
        }
      }
    }
  }
  std::printf("  %zu readings: %zu refused with a code, %zu built\n", readings, refused, built);
  EXPECT_GT(readings, 0u);
}

}  // namespace
}  // namespace zol
