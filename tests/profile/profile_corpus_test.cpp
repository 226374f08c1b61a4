// Every profile of the corpus: real-world profiles open and decode as an independent reading
// of their bytes says; malformed ones open or are refused with a code, and never crash or read
// out of bounds (run under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/utf.h"
#include "profile/profile.h"
#include "profile/tag_stream.h"
#include "support/context_fixture.h"
#include "support/corpus.h"
#include "support/profile_bytes.h"

namespace zol {
namespace {

using namespace zoltest;

struct Entry {
  uint32_t signature, offset, size;
};

// Reads every tag through a tag stream, in pieces of varying size, and computes the answers
// that identity asks of the profile.
void WalkTags(ZOLProfile* p) {
  for (uint32_t i = 0; i < p->TagCount(); ++i) {
    const ZOLProfileTagEntry e = p->TagTable()[i];
    ZOLProfileTagStream s(p, e.offset, e.size);
    std::vector<uint8_t> buf(e.size);
    // Pieces grow as 1, 4, 13, 40 and so on, each capped by what is left, so a 100-byte tag is
    // read as 1, 4, 13, 40 and 42 bytes. A tag of size 0 skips the loop.
    uint64_t piece = 1;
    while (s.Remaining() > 0) {
      const uint64_t n = std::min<uint64_t>(piece, s.Remaining());
      // The destination is worked out from the position before the call runs. The loop ends only
      // because Read moves the position forward.
      s.Read(n, buf.data() + s.position);
      piece = piece * 3 + 1;
    }
    // With the whole tag consumed, one more byte must be refused with kErrBPro, even where the
    // profile itself has bytes after the tag.
    EXPECT_EQ(GuardStatus([&] { s.ReadU8(); }), kErrBPro);
    // The answers from here on are dropped, as the calls matter only for the code they run. An
    // error escapes to the caller, where the malformed test turns it into a code.
    p->GetTagType(e.signature);
  }
  p->GetFingerprint();
  p->GetProfileID();
}

class CorpusTest : public ContextTest {};

TEST_F(CorpusTest, RealWorldProfilesMatchAnIndependentReading) {
  const auto files = CorpusFiles("realworld");
  if (files.empty()) GTEST_SKIP() << "corpus folder absent: " << ZOL_CORPUS_DIR "/icc/realworld";
  int withStoredID = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const auto bytes = ReadFileBytes(path);
    // 132 bytes are the 128-byte header plus the tag count, the least that the direct reads below
    // need before they reach the table.
    ASSERT_GE(bytes.size(), 132u);
    const uint8_t* b = bytes.data();
    ZOLProfile* opened = nullptr;
    ASSERT_EQ(GuardStatus([&] { opened = MakeFileProfile(ctx, ZOLFilePath(UTF8ToUTF16(path))); }), kOK);
    ZOLProfileRef file(opened);
    ZOLProfileRef memory(MakeMemoryProfileCopy(ctx, b, uint32_t(bytes.size())));
    for (ZOLProfile* p : {file.get(), memory.get()}) {
      const ZOLProfileHeader& h = p->Header();
      EXPECT_EQ(h.size, BE32(b));
      EXPECT_EQ(h.cmm, BE32(b + 4));
      EXPECT_EQ(h.version, BE32(b + 8));
      EXPECT_EQ(h.deviceClass, BE32(b + 12));
      EXPECT_EQ(h.colorSpace, BE32(b + 16));
      EXPECT_EQ(h.pcs, BE32(b + 20));
      for (int i = 0; i < 6; ++i) EXPECT_EQ(h.dateTime[i], BE16(b + 24 + 2 * i));
      EXPECT_EQ(h.platform, BE32(b + 40));
      EXPECT_EQ(h.flags, BE32(b + 44));
      EXPECT_EQ(h.manufacturer, BE32(b + 48));
      EXPECT_EQ(h.model, BE32(b + 52));
      EXPECT_EQ(h.attributes[0], BE32(b + 56));
      EXPECT_EQ(h.attributes[1], BE32(b + 60));
      EXPECT_EQ(h.intent, BE32(b + 64));
      for (int i = 0; i < 3; ++i) EXPECT_EQ(uint32_t(h.illuminant[i]), BE32(b + 68 + 4 * i));
      EXPECT_EQ(h.creator, BE32(b + 80));
      // The 44 bytes run from 84 to the end of the header at 128: 16 of profile ID, then 28
      // reserved. The comparison therefore relies on the reserved bytes directly following
      // profileID in the struct.
      EXPECT_EQ(std::memcmp(h.profileID, b + 84, 44), 0);

      std::vector<Entry> table;
      for (uint32_t i = 0; i < BE32(b + 128); ++i)
        table.push_back({BE32(b + 132 + 12 * i), BE32(b + 136 + 12 * i), BE32(b + 140 + 12 * i)});
      // Signatures compare as signed numbers, so one with its top bit set sorts before the ASCII
      // ones. The sort must be stable, because entries with equal signatures keep their file
      // order.
      std::stable_sort(table.begin(), table.end(), [](const Entry& x, const Entry& y) {
        return int32_t(x.signature) < int32_t(y.signature);
      });
      ASSERT_EQ(p->TagCount(), table.size());
      for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(p->TagTable()[i].signature, table[i].signature) << "entry " << i;
        EXPECT_EQ(p->TagTable()[i].offset, table[i].offset) << "entry " << i;
        EXPECT_EQ(p->TagTable()[i].size, table[i].size) << "entry " << i;
      }
      WalkTags(p);
    }
    EXPECT_TRUE(file->Equals(memory.get()));
    EXPECT_EQ(file->GetFingerprint(), memory->GetFingerprint());
    // Profiles that store an ID were digested by their makers: an independent oracle.
    if (memory->HasStoredProfileID()) {
      ++withStoredID;
      memory->ComputeOwnProfileID();
      uint8_t computed[16];
      uint8_t header[128];
      memory->Read(0, 128, header);
      memory->ComputeProfileID(header, computed);
      EXPECT_EQ(std::vector<uint8_t>(computed, computed + 16),
                std::vector<uint8_t>(b + 84, b + 100));
    }
    // A stored ID must be handed back as it stands in the file; otherwise the answer must equal
    // the digest computed by the test support code.
    EXPECT_EQ(std::vector<uint8_t>(memory->GetProfileID(), memory->GetProfileID() + 16),
              memory->HasStoredProfileID() ? std::vector<uint8_t>(b + 84, b + 100)
                                           : ExpectedProfileID(bytes));
  }
  // Without this check, a corpus with no stored IDs would pass without the digest comparison ever
  // having run.
  EXPECT_GT(withStoredID, 0) << "no profile of the corpus stores an ID";
}

TEST_F(CorpusTest, MalformedProfilesOpenOrAreRefusedWithACode) {
  const auto files = CorpusFiles("malformed");
  if (files.empty()) GTEST_SKIP() << "corpus folder absent: " << ZOL_CORPUS_DIR "/icc/malformed";
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const auto bytes = ReadFileBytes(path);
    for (int kind = 0; kind < 2; ++kind) {
      const uint32_t code = GuardStatus([&] {
        // The reference lives inside the guarded lambda, so the profile is released even when the
        // walk ends in an error.
        ZOLProfileRef p(kind ? MakeFileProfile(ctx, ZOLFilePath(UTF8ToUTF16(path)))
                             : MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
        WalkTags(p.get());
      });
      EXPECT_TRUE(code == kOK || code == kErrBPro) << "kind " << kind << " code " << std::hex << code;
    }
  }
}

}  // namespace
}  // namespace zol
