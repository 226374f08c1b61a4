#include "platform/file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "core/exception.h"
#include "platform/temp_tree.h"
#include "support/codes.h"

namespace zol {
namespace {

using testing::TempTree;

using zoltest::CodeOf;

TEST(FileRead, ShortReadKeepsWhatWasThereZeroFillsTheRestAndThrowsEof) {
  TempTree tree;
  tree.WriteText("four", "\x01\x02\x03\x04");
  ZOLFile file;
  file.OpenForRead(tree.Path("four"));
  uint8_t buffer[10];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(CodeOf([&] { file.Read(buffer, 10); }), kErrEof);
  const uint8_t expected[10] = {1, 2, 3, 4, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(buffer, expected, 10), 0);
  EXPECT_EQ(file.GetPosition(), 4);
}

TEST(FileOpen, FailuresGiveTheirCodes) {
  TempTree tree;
  tree.MakeFolder("folder");
  struct Case {
    const char* name;
    std::function<void()> open;
    uint32_t code;
  };
  ZOLFile file;
  const Case cases[] = {
      {"read missing", [&] { file.OpenForRead(tree.Path("missing")); }, kErrFnf},
      {"read folder", [&] { file.OpenForRead(tree.Path("folder")); }, kErrFnf},
      {"read empty path", [&] { file.OpenForRead(ZOLFilePath()); }, kErrFnf},
      {"write into missing folder", [&] { file.CreateForWrite(tree.Path("no/x"), 0, 0); }, kErrIO},
      {"write over a folder", [&] { file.CreateForWrite(tree.Path("folder"), 0, 0); }, kErrIO},
      {"write empty path", [&] { file.CreateForWrite(ZOLFilePath(), 0, 0); }, kErrIO},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeOf(c.open), c.code) << c.name;
    EXPECT_FALSE(file.IsOpen()) << c.name;
  }
  EXPECT_EQ(tree.Listing(), std::vector<std::string>{"folder"}) << "no file was left behind";
}

TEST(FileWrite, BigEndianWritersAndReadersRoundTrip) {
  TempTree tree;
  std::u16string units;
  for (int i = 0; i < 600; ++i) units.push_back(char16_t(0x0100 * (i % 200) + i % 7 + 0xA0));
  {
    ZOLFile out;
    out.CreateForWrite(tree.Path("be.bin"), FourCC("????"), FourCC("ZOL "));
    out.WriteBigEndianU16(0x1234);
    out.WriteBigEndianU32(0x89ABCDEF);
    out.WriteUTF16BE(units.data(), units.size());  // more than two 256-unit pieces
    EXPECT_EQ(out.GetPosition(), int64_t(6 + 2 * units.size()));
    out.Close();
  }
  const std::string raw = tree.ReadText("be.bin");
  ASSERT_EQ(raw.size(), 6 + 2 * units.size());
  EXPECT_EQ(raw.substr(0, 6), std::string("\x12\x34\x89\xAB\xCD\xEF", 6));
  EXPECT_EQ(uint8_t(raw[6 + 2 * 599]), units[599] >> 8);
  EXPECT_EQ(uint8_t(raw[7 + 2 * 599]), units[599] & 0xFF);

  ZOLFile in;
  in.OpenForRead(tree.Path("be.bin"));
  EXPECT_EQ(in.ReadBigEndianU16(), 0x1234);
  EXPECT_EQ(in.ReadBigEndianU32(), 0x89ABCDEFu);
  std::u16string back(units.size(), u'\0');
  in.ReadUTF16BE(back.data(), back.size());
  EXPECT_EQ(back, units);
  EXPECT_EQ(CodeOf([&] { in.ReadBigEndianU16(); }), kErrEof);

  in.Seek(2);
  EXPECT_EQ(in.GetPosition(), 2);
  EXPECT_EQ(in.ReadBigEndianU32(), 0x89ABCDEFu);
  char16_t tail[3] = {1, 1, 1};
  in.Seek(6 + 2 * 599);
  EXPECT_EQ(CodeOf([&] { in.ReadUTF16BE(tail, 3); }), kErrEof);
  EXPECT_EQ(tail[0], units[599]) << "the units read before the end are in host order";
  EXPECT_EQ(tail[1], 0);
  EXPECT_EQ(CodeOf([&] { in.ReadUTF16BE(tail, (uint64_t(1) << 63) + 1); }), kErrEof);
  EXPECT_EQ(CodeOf([&] { in.Seek(uint64_t(1) << 63); }), kErrEof);
}

TEST(FileWrite, ReadingAWriteFileAndWritingAReadFileFail) {
  TempTree tree;
  tree.WriteText("r", "data");
  ZOLFile in;
  in.OpenForRead(tree.Path("r"));
  EXPECT_EQ(CodeOf([&] { in.WriteBigEndianU32(1); }), kErrIO);
  ZOLFile out;
  out.CreateForWrite(tree.Path("w"), 0, 0);
  uint8_t b[4];
  EXPECT_EQ(CodeOf([&] { out.Read(b, 4); }), kErrIO);
}

// The replacement of an existing file must never leave it missing or half written.
class FileReplace : public ::testing::Test {
 protected:
  void SetUp() override { tree.WriteText("settings", "old content"); }
  TempTree tree;
  ZOLFilePath target = tree.Path("settings");
};

TEST_F(FileReplace, OldFileStaysWholeUntilTheNewOneIsClosed) {
  ZOLFile out;
  out.CreateForWrite(target, 0, 0);
  const std::string text = "new content, longer than the old";
  out.Write(text.data(), text.size());
  EXPECT_EQ(tree.ReadText("settings"), "old content");
  EXPECT_EQ(tree.Listing().size(), 2u) << "the new data lives beside the target";
  out.Close();
  EXPECT_EQ(tree.ReadText("settings"), text);
  EXPECT_EQ(tree.Listing(), std::vector<std::string>{"settings"});
}

TEST_F(FileReplace, FailureWhileWritingKeepsTheOldFile) {
  struct Case {
    const char* name;
    std::function<void(ZOLFile&)> end;
  };
  const Case cases[] = {
      {"exception unwinds", [](ZOLFile& f) {
         f.Write("half", 4);
         throw std::runtime_error("writer failed");
       }},
      {"discarded", [](ZOLFile& f) {
         f.Write("half", 4);
         f.Discard();
       }},
      {"engine error unwinds", [](ZOLFile& f) {
         f.Write("half", 4);
         Throw(kErrMemF);
       }},
  };
  for (const Case& c : cases) {
    try {
      ZOLFile out;
      out.CreateForWrite(target, 0, 0);
      c.end(out);
    } catch (...) {
    }
    EXPECT_EQ(tree.ReadText("settings"), "old content") << c.name;
    EXPECT_EQ(tree.Listing(), std::vector<std::string>{"settings"}) << c.name;
  }
}

TEST_F(FileReplace, DestructionWithoutErrorReplaces) {
  {
    ZOLFile out;
    out.CreateForWrite(target, 0, 0);
    out.Write("fresh", 5);
  }
  EXPECT_EQ(tree.ReadText("settings"), "fresh");
  EXPECT_EQ(tree.Listing(), std::vector<std::string>{"settings"});
}

TEST_F(FileReplace, ReaderOfTheOldFileKeepsReadingItsData) {
  ZOLFile in;
  in.OpenForRead(target);
  {
    ZOLFile out;
    out.CreateForWrite(target, 0, 0);
    out.Write("xxxxxxxxxxx", 11);
    out.Close();
  }
  char buffer[11];
  in.Read(buffer, 11);
  EXPECT_EQ(std::string(buffer, 11), "old content");
}

TEST_F(FileReplace, ReplaceFileWithMovesTheSourceOntoTheTarget) {
  tree.WriteText("###Temp###", "replacement");
  ReplaceFileWith(target, tree.Path("###Temp###"), FourCC("QzCs"));
  EXPECT_EQ(tree.ReadText("settings"), "replacement");
  EXPECT_EQ(tree.Listing(), std::vector<std::string>{"settings"});

  tree.WriteText("fresh", "to a new name");
  ReplaceFileWith(tree.Path("created"), tree.Path("fresh"));
  EXPECT_EQ(tree.ReadText("created"), "to a new name");
}

TEST_F(FileReplace, FailedReplacementDeletesTheSourceAndKeepsTheTarget) {
  tree.MakeFolder("folder");
  tree.WriteText("folder/inside", "kept");
  struct Case {
    const char* name;
    std::string target;
    std::string source;  // written before the call unless empty
  };
  const Case cases[] = {
      {"target is a folder", "folder", "src1"},
      {"target folder missing", "nowhere/settings", "src2"},
      {"source missing", "settings", ""},
  };
  for (const Case& c : cases) {
    if (!c.source.empty()) tree.WriteText(c.source, "replacement");
    const std::string source = c.source.empty() ? "absent" : c.source;
    EXPECT_EQ(CodeOf([&] { ReplaceFileWith(tree.Path(c.target), tree.Path(source)); }), kErrFlck)
        << c.name;
    EXPECT_EQ(tree.ReadText("settings"), "old content") << c.name;
    EXPECT_EQ(tree.ReadText("folder/inside"), "kept") << c.name;
    EXPECT_EQ(tree.Listing(), (std::vector<std::string>{"folder", "settings"})) << c.name;
  }
}

// Transfers of 4 GiB and more must move every byte, in pieces the system accepts.
TEST(FileTransfer, LargeCountsLoopInBoundedPiecesUntilEveryByteMoved) {
  struct Case {
    const char* name;
    uint64_t n;
    uint64_t chunk;
    uint64_t perCallLimit;  // what the fake system call moves at most per call
  };
  const Case cases[] = {
      {"4 GiB + 5", (uint64_t(1) << 32) + 5, detail::kMaxTransferChunk, ~0ull},
      {"exactly 4 GiB", uint64_t(1) << 32, detail::kMaxTransferChunk, ~0ull},
      {"6 GiB, system moves less than asked", 6ull << 30, detail::kMaxTransferChunk, 0x7FFFF000},
      {"small", 10, 3, ~0ull},
  };
  for (const Case& c : cases) {
    uint64_t expectedOffset = 0, calls = 0;
    bool failed = true;
    const uint64_t moved = detail::TransferAll(
        c.n, c.chunk,
        [&](uint64_t at, uint64_t count) -> int64_t {
          EXPECT_EQ(at, expectedOffset) << c.name;
          EXPECT_LE(count, c.chunk) << c.name;
          EXPECT_GT(count, 0u) << c.name;
          const uint64_t done = count < c.perCallLimit ? count : c.perCallLimit;
          expectedOffset += done;
          ++calls;
          return int64_t(done);
        },
        &failed);
    EXPECT_EQ(moved, c.n) << c.name;
    EXPECT_FALSE(failed) << c.name;
    EXPECT_GE(calls, (c.n + c.chunk - 1) / c.chunk) << c.name;
  }
}

TEST(FileTransfer, EndAndFailureStopTheLoop) {
  bool failed = false;
  int calls = 0;
  EXPECT_EQ(detail::TransferAll(100, 30, [&](uint64_t, uint64_t n) -> int64_t {
              return ++calls == 1 ? int64_t(n) : 0;
            }, &failed),
            30u);
  EXPECT_FALSE(failed);
  calls = 0;
  EXPECT_EQ(detail::TransferAll(100, 30, [&](uint64_t, uint64_t n) -> int64_t {
              return ++calls == 1 ? int64_t(n) : -1;
            }, &failed),
            30u);
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace zol
