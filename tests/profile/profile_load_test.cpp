#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/globals.h"
#include "core/scratch.h"
#include "platform/temp_tree.h"
#include "profile/profile.h"
#include "support/context_fixture.h"
#include "support/host_scratch.h"
#include "support/profile_bytes.h"

namespace zol {
namespace {

using namespace zoltest;

using ProfileLoadTest = ContextTest;

uint32_t CodeOfCopy(ZOLGlobals* ctx, const std::vector<uint8_t>& bytes, uint32_t size) {
  return GuardStatus([&] {
    ZOLProfileRef p(MakeMemoryProfileCopy(ctx, bytes.data(), size));
  });
}

TEST_F(ProfileLoadTest, LoadLimitsAndCodes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t given;  // size handed to the factory; 0 means the buffer's size
    uint32_t expected;
  };
  std::vector<Case> cases;
  auto valid = [] { return MakeRawProfile(200, 1, {{Sig("desc"), 144, 56}}); };
  {
    auto b = valid();
    b.resize(127);
    cases.push_back({"buffer of 127 bytes", b, 0, kErrBPro});
  }
  {
    auto b = valid();
    PutBE32(b.data(), 100);
    cases.push_back({"header claims 100 bytes", b, 0, kErrBPro});
  }
  {
    auto b = valid();
    PutBE32(b.data(), 201);
    cases.push_back({"header claims more than given", b, 0, kErrBPro});
  }
  {
    auto b = valid();
    b[36] = 'x';
    cases.push_back({"bad magic", b, 0, kErrBPro});
  }
  cases.push_back({"valid", valid(), 0, kOK});
  cases.push_back({"unbounded size", valid(), kUnboundedProfileSize, kOK});
  cases.push_back({"0 tags", MakeRawProfile(200, 0, {}), 0, kErrBPro});
  {
    std::vector<RawEntry> many(4097, RawEntry{Sig("zero"), 132 + 12 * 4097, 0});
    cases.push_back({"4097 tags", MakeRawProfile(132 + 12 * 4097, 4097, many), 0, kErrBPro});
  }
  {
    std::vector<RawEntry> many(4096, RawEntry{Sig("zero"), 132 + 12 * 4096, 0});
    cases.push_back({"4096 tags", MakeRawProfile(132 + 12 * 4096, 4096, many), 0, kOK});
  }
  cases.push_back({"tag at the end of the table", MakeRawProfile(200, 1, {{1, 144, 4}}), 0, kOK});
  cases.push_back({"tag one byte inside the table", MakeRawProfile(200, 1, {{1, 143, 4}}), 0, kErrBPro});
  cases.push_back({"tag inside the header", MakeRawProfile(200, 1, {{1, 0, 4}}), 0, kErrBPro});
  cases.push_back({"empty tag at the profile end", MakeRawProfile(200, 1, {{1, 200, 0}}), 0, kOK});
  cases.push_back({"tag starting past the end", MakeRawProfile(200, 1, {{1, 201, 0}}), 0, kErrBPro});
  cases.push_back({"tag ending at the end", MakeRawProfile(200, 1, {{1, 150, 50}}), 0, kOK});
  cases.push_back({"tag ending one past the end", MakeRawProfile(200, 1, {{1, 150, 51}}), 0, kErrBPro});
  cases.push_back({"tag larger than the profile", MakeRawProfile(200, 1, {{1, 144, 201}}), 0, kErrBPro});
  cases.push_back({"offset and size wrapping 32 bits", MakeRawProfile(200, 1, {{1, 150, 0xFFFFFFF0u}}), 0, kErrBPro});
  cases.push_back({"overlapping tags", MakeRawProfile(200, 2, {{1, 156, 20}, {2, 160, 40}}), 0, kOK});
  cases.push_back({"shared tags", MakeRawProfile(200, 2, {{1, 156, 20}, {2, 156, 20}}), 0, kOK});
  cases.push_back({"table past the profile end", MakeRawProfile(140, 1, {}), 0, kErrBPro});
  {
    auto b = MakeRawProfile(200, 20, {});
    cases.push_back({"table of 20 entries in 200 bytes", b, 0, kErrBPro});
  }
  {
    auto b = valid();
    PutBE32(b.data() + 8, 0x07000000);
    PutBE32(b.data() + 12, Sig("xxxx"));
    cases.push_back({"version 7 and class xxxx", b, 0, kOK});
  }
  for (const Case& c : cases) {
    const uint32_t size = c.given ? c.given : uint32_t(c.bytes.size());
    EXPECT_EQ(CodeOfCopy(ctx, c.bytes, size), c.expected) << c.name;
    EXPECT_EQ(ctx->memoryProfiles, nullptr) << c.name << ": a profile outlived its reference";
  }
}

TEST_F(ProfileLoadTest, HeaderIsInHostOrderWithIDAndReservedAsStored) {
  HeaderFields h;
  h.version = 0x04300000;
  h.intent = 3;
  h.flags = 0x00010002;
  for (int i = 0; i < 16; ++i) h.id[i] = uint8_t(0xC0 + i);
  const auto bytes = MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}}, h);
  ZOLProfileRef p(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
  const ZOLProfileHeader& got = p->Header();
  const uint8_t* b = bytes.data();
  EXPECT_EQ(got.size, BE32(b));
  EXPECT_EQ(got.cmm, BE32(b + 4));
  EXPECT_EQ(got.version, 0x04300000u);
  EXPECT_EQ(got.deviceClass, Sig("mntr"));
  EXPECT_EQ(got.colorSpace, Sig("RGB "));
  EXPECT_EQ(got.pcs, Sig("XYZ "));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(got.dateTime[i], h.date[i]) << "date field " << i;
  EXPECT_EQ(got.magic, Sig("acsp"));
  EXPECT_EQ(got.platform, Sig("APPL"));
  EXPECT_EQ(got.flags, 0x00010002u);
  EXPECT_EQ(got.intent, 3u);
  EXPECT_EQ(got.illuminant[0], 0xF6D6);
  EXPECT_EQ(got.illuminant[1], 0x10000);
  EXPECT_EQ(got.illuminant[2], 0xD32D);
  EXPECT_EQ(std::memcmp(got.profileID, b + 84, 16), 0);
  EXPECT_EQ(std::memcmp(got.reserved, b + 100, 28), 0);
  EXPECT_EQ(std::memcmp(p->StoredProfileID(), b + 84, 16), 0);
}

TEST_F(ProfileLoadTest, SwapProfileHeaderIsItsOwnInverse) {
  const auto bytes = MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}});
  uint8_t header[128];
  std::memcpy(header, bytes.data(), 128);
  SwapProfileHeader(header);
  EXPECT_EQ(header[0], bytes[3]);
  EXPECT_EQ(header[24], bytes[25]);  // the date swaps in 16-bit units
  EXPECT_EQ(std::memcmp(header + 84, bytes.data() + 84, 44), 0);
  SwapProfileHeader(header);
  EXPECT_EQ(std::memcmp(header, bytes.data(), 128), 0);
}

TEST_F(ProfileLoadTest, TableIsSortedAsSignedSignaturesAndKeepsDuplicates) {
  std::vector<uint8_t> first = Typed("data", {1});
  std::vector<uint8_t> second = Typed("data", {2, 2});
  const auto bytes = MakeProfile({{Sig("rXYZ"), XYZData(1, 1, 1)},
                                  {Sig("dupl"), first},
                                  {0x80000001u, Typed("data")},
                                  {Sig("dupl"), second},
                                  {Sig("A2B0"), Typed("mft2")}});
  ZOLProfileRef p(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
  ASSERT_EQ(p->TagCount(), 5u);
  const uint32_t order[] = {0x80000001u, Sig("A2B0"), Sig("dupl"), Sig("dupl"), Sig("rXYZ")};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p->TagTable()[i].signature, order[i]) << "entry " << i;
  EXPECT_EQ(p->FindTagSize(Sig("dupl")), first.size());
}

TEST_F(ProfileLoadTest, ChannelCounts) {
  struct Case {
    const char* space;
    uint32_t channels;  // 0: refused
  };
  const Case cases[] = {{"GRAY", 1}, {"2CLR", 2}, {"RGB ", 3}, {"Lab ", 3}, {"XYZ ", 3},
                        {"YCbr", 3}, {"3CLR", 3}, {"CMYK", 4}, {"4CLR", 4}, {"9CLR", 9},
                        {"ACLR", 10}, {"FCLR", 15}, {"HSV ", 0}, {"GCLR", 0}};
  for (const Case& c : cases) {
    HeaderFields h;
    h.colorSpace = FourCCFromText(c.space);
    const auto bytes = MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}}, h);
    ZOLProfileRef p(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
    for (int call = 0; call < 2; ++call) {
      uint32_t n = 0;
      const uint32_t code = GuardStatus([&] { n = p->GetChannelCount(); });
      if (c.channels) {
        EXPECT_EQ(code, kOK) << c.space;
        EXPECT_EQ(n, c.channels) << c.space;
      } else {
        EXPECT_EQ(code, kErrBPro) << c.space << " call " << call;
      }
    }
  }
}

// ---- memory profiles: reuse by identity ---------------------------------------------------

// Four bytes at patchAt chosen so that the engine's CRC-32 of b equals target. The CRC is
// affine in those 32 bits over GF(2), so the patch solves a 32 x 32 linear system.
void ForceCrc(std::vector<uint8_t>& b, size_t patchAt, uint32_t target, size_t length) {
  auto crcOf = [&](uint32_t x) {
    PutBE32(b.data() + patchAt, x);
    ZOLCrc32 c;
    c.Update(b.data(), int64_t(length));
    return c.Value();
  };
  const uint32_t base = crcOf(0);
  uint32_t column[32];
  for (int i = 0; i < 32; ++i) column[i] = crcOf(1u << i) ^ base;
  // Solve sum(x_i * column[i]) = target ^ base by Gaussian elimination on the columns.
  uint32_t rows[32];   // row r: bits of column coefficients for output bit r
  uint32_t rhs = target ^ base;
  for (int r = 0; r < 32; ++r) {
    rows[r] = 0;
    for (int i = 0; i < 32; ++i) rows[r] |= ((column[i] >> r) & 1u) << i;
  }
  uint32_t rhsBits[32];
  for (int r = 0; r < 32; ++r) rhsBits[r] = (rhs >> r) & 1u;
  int pivotRow[32];
  int row = 0;
  for (int col = 0; col < 32; ++col) {
    int sel = -1;
    for (int r = row; r < 32; ++r)
      if ((rows[r] >> col) & 1u) {
        sel = r;
        break;
      }
    ASSERT_GE(sel, 0) << "CRC patch bits are not independent";
    std::swap(rows[row], rows[sel]);
    std::swap(rhsBits[row], rhsBits[sel]);
    for (int r = 0; r < 32; ++r)
      if (r != row && ((rows[r] >> col) & 1u)) {
        rows[r] ^= rows[row];
        rhsBits[r] ^= rhsBits[row];
      }
    pivotRow[col] = row++;
  }
  uint32_t x = 0;
  for (int col = 0; col < 32; ++col) x |= rhsBits[pivotRow[col]] << col;
  crcOf(x);
}

TEST_F(ProfileLoadTest, SameBytesShareOneProfile) {
  const auto bytes = MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}});
  ZOLProfileRef a(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
  ZOLProfileRef b(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->RefCount(), 2u);
}

TEST_F(ProfileLoadTest, EqualCrcWithDifferentBytesGivesTwoProfiles) {
  const auto original = MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}, {Sig("zzzz"), Typed("data", {0, 0, 0, 0, 0, 0, 0, 0})}});
  auto forged = original;
  forged[original.size() - 8] ^= 0x55;  // other tag data...
  ZOLCrc32 c;
  c.Update(original.data(), int64_t(original.size()));
  ForceCrc(forged, original.size() - 4, c.Value(), forged.size());  // ...and a patch
  ZOLCrc32 check;
  check.Update(forged.data(), int64_t(forged.size()));
  ASSERT_EQ(check.Value(), c.Value());
  ASSERT_NE(forged, original);

  ZOLProfileRef a(MakeMemoryProfileCopy(ctx, original.data(), uint32_t(original.size())));
  ZOLProfileRef b(MakeMemoryProfileCopy(ctx, forged.data(), uint32_t(forged.size())));
  EXPECT_NE(a.get(), b.get());
  std::vector<uint8_t> back(forged.size());
  b->Read(0, back.size(), back.data());
  EXPECT_EQ(back, forged);
}

TEST_F(ProfileLoadTest, WrappedBytesNeverServeACopyRequest) {
  auto bytes = MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}});
  ZOLProfileRef wrapped(MakeMemoryProfileWrap(ctx, bytes.data(), uint32_t(bytes.size())));
  ZOLProfileRef copied(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
  EXPECT_NE(wrapped.get(), copied.get());
  EXPECT_TRUE(static_cast<ZOLMemoryProfile*>(wrapped.get())->WrapsCallerBytes());
  EXPECT_FALSE(static_cast<ZOLMemoryProfile*>(copied.get())->WrapsCallerBytes());
  // A wrap request may take the engine's own copy.
  ZOLProfileRef again(MakeMemoryProfileWrap(ctx, bytes.data(), uint32_t(bytes.size())));
  EXPECT_EQ(again.get(), copied.get());
  // A wrap over other bytes, equal as they are, gets a profile of its own.
  copied.Reset(nullptr);
  again.Reset(nullptr);
  const auto twin = bytes;
  ZOLProfileRef otherWrap(MakeMemoryProfileWrap(ctx, twin.data(), uint32_t(twin.size())));
  EXPECT_NE(otherWrap.get(), wrapped.get());
  ZOLProfileRef sameWrap(MakeMemoryProfileWrap(ctx, bytes.data(), uint32_t(bytes.size())));
  EXPECT_EQ(sameWrap.get(), wrapped.get());
  copied.Reset(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
  // The copy keeps its bytes when the caller's change; the wrap reads the caller's.
  bytes[bytes.size() - 1] ^= 0xFF;
  uint8_t last = 0;
  copied->Read(uint32_t(bytes.size() - 1), 1, &last);
  EXPECT_EQ(last, uint8_t(bytes.back() ^ 0xFF));
  wrapped->Read(uint32_t(bytes.size() - 1), 1, &last);
  EXPECT_EQ(last, bytes.back());
}

TEST_F(ProfileLoadTest, MemoryReadsOutsideTheBytesAreRefused) {
  const auto bytes = MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}});
  ZOLProfileRef p(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
  const uint32_t n = uint32_t(bytes.size());
  uint8_t buf[8];
  struct Case {
    uint32_t offset;
    uint64_t size;
    uint32_t expected;
  };
  const Case cases[] = {{n - 4, 4, kOK}, {n - 4, 5, kErrBPro}, {n, 1, kErrBPro},
                        {n + 1, 1, kErrBPro}, {0, 0, kErrBPro}, {4, ~uint64_t(0), kErrBPro}};
  for (const Case& c : cases) {
    EXPECT_EQ(GuardStatus([&] { p->Read(c.offset, c.size, buf); }), c.expected)
        << c.offset << "+" << c.size;
    EXPECT_EQ(GuardStatus([&] {
                const uint8_t* d = p->LockData(c.offset, c.size);
                p->UnlockData(c.offset, c.size, d);
              }),
              c.expected)
        << "lock " << c.offset << "+" << c.size;
  }
}

// ---- memory profiles in host scratch storage ---------------------------------------------

using HostProfileTest = HostScratchTest;

TEST_F(HostProfileTest, RangesWithinOneBlockAreMappedOthersCopied) {
  host().blockSize = 64;
  std::vector<uint8_t> big(300);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i);
  const auto bytes = MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}, {Sig("data"), big}});
  ZOLProfileRef p(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
  auto* scratch = static_cast<ZOLMemoryProfile*>(p.get())->Scratch();
  ASSERT_NE(dynamic_cast<ZOLClientScratch*>(scratch), nullptr);
  const uint8_t* store = host().stores.begin()->second.data();
  {
    ZOLProfileDataLock inside(p.get(), 128, 64);
    EXPECT_EQ(inside.Data(), store + 128);
    EXPECT_EQ(host().outstanding, 1u);
  }
  {
    ZOLProfileDataLock across(p.get(), 150, 100);
    EXPECT_NE(across.Data(), store + 150);
    EXPECT_EQ(std::memcmp(across.Data(), bytes.data() + 150, 100), 0);
    EXPECT_EQ(host().outstanding, 0u);
  }
  const uint32_t offset = p->FindTagOffset(Sig("data"));
  std::vector<uint8_t> back(big.size());
  p->Read(offset, back.size(), back.data());
  EXPECT_EQ(back, big);
}

TEST_F(HostProfileTest, ScratchFailureWhileCopyingLeavesNoProfile) {
  host().blockSize = 64;
  host().failLockAfter = 1;
  const auto bytes = MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}});
  EXPECT_EQ(CodeOfCopy(ctx, bytes, uint32_t(bytes.size())), kErrScrF);
  EXPECT_EQ(ctx->memoryProfiles, nullptr);
}

// ---- file profiles ------------------------------------------------------------------------

using FileProfileTest = ContextTest;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              std::streamsize(bytes.size()));
}

TEST_F(FileProfileTest, OpensReusesByPathAndCopiesToMemory) {
  testing::TempTree tree;
  const auto bytes = MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}});
  WriteFile(tree.Native("a.icc"), bytes);
  ZOLProfileRef a(MakeFileProfile(ctx, tree.Path("a.icc")));
  ZOLProfileRef b(MakeFileProfile(ctx, tree.Path("a.icc")));
  EXPECT_EQ(a.get(), b.get());
  ZOLFilePath out;
  EXPECT_TRUE(a->GetFilePath(out));
  EXPECT_TRUE(out.Equals(tree.Path("a.icc")));
  std::vector<uint8_t> back(bytes.size());
  a->Read(0, back.size(), back.data());
  EXPECT_EQ(back, bytes);

  ZOLProfileRef m(MakeMemoryProfileFromFile(ctx, tree.Path("a.icc")));
  EXPECT_NE(dynamic_cast<ZOLMemoryProfile*>(m.get()), nullptr);
  EXPECT_FALSE(m->GetFilePath(out));
  back.assign(bytes.size(), 0);
  m->Read(0, back.size(), back.data());
  EXPECT_EQ(back, bytes);
}

TEST_F(FileProfileTest, FileCodes) {
  testing::TempTree tree;
  const auto bytes = MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}});
  auto claimsMore = bytes;
  PutBE32(claimsMore.data(), 0x7FFFFFFF);  // a tiny file that claims 2 GB
  auto claimsOneMore = bytes;
  PutBE32(claimsOneMore.data(), uint32_t(bytes.size() + 1));
  auto longer = bytes;
  longer.resize(bytes.size() + 100, 0xEE);  // more file than profile is fine
  WriteFile(tree.Native("more.icc"), claimsMore);
  WriteFile(tree.Native("onemore.icc"), claimsOneMore);
  WriteFile(tree.Native("longer.icc"), longer);
  WriteFile(tree.Native("short.icc"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
  tree.MakeFolder("folder.icc");
  struct Case {
    const char* name;
    uint32_t expected;
  };
  const Case cases[] = {{"missing.icc", kErrMisP}, {"folder.icc", kErrMisP},
                        {"more.icc", kErrBPro},    {"onemore.icc", kErrBPro},
                        {"short.icc", kErrBPro},   {"longer.icc", kOK}};
  for (const Case& c : cases) {
    EXPECT_EQ(GuardStatus([&] { ZOLProfileRef p(MakeFileProfile(ctx, tree.Path(c.name))); }),
              c.expected)
        << c.name;
    EXPECT_EQ(ctx->fileProfiles, nullptr) << c.name;
  }
}

// ---- delta profiles -----------------------------------------------------------------------

using DeltaProfileTest = ContextTest;

TEST_F(DeltaProfileTest, ReadsSpliceAndLocksBesideTheRangeGoToTheBase) {
  const auto bytes = MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}});
  ZOLProfileRef base(MakeMemoryProfileWrap(ctx, bytes.data(), uint32_t(bytes.size())));
  const uint8_t replacement[4] = {0, 0, 0, 2};
  ZOLProfileRef delta(MakeDeltaProfile(ctx, base.get(), 64, 4, replacement));
  EXPECT_EQ(delta->Header().intent, 2u);
  std::vector<uint8_t> expected = bytes;
  std::memcpy(expected.data() + 64, replacement, 4);
  struct Case {
    uint32_t offset, size;
  };
  const Case cases[] = {{0, uint32_t(bytes.size())}, {60, 4}, {62, 4}, {64, 4}, {66, 6}, {68, 8}, {60, 12}};
  for (const Case& c : cases) {
    std::vector<uint8_t> got(c.size);
    delta->Read(c.offset, c.size, got.data());
    EXPECT_EQ(std::memcmp(got.data(), expected.data() + c.offset, c.size), 0)
        << c.offset << "+" << c.size;
    ZOLProfileDataLock lock(delta.get(), c.offset, c.size);
    EXPECT_EQ(std::memcmp(lock.Data(), expected.data() + c.offset, c.size), 0)
        << "lock " << c.offset << "+" << c.size;
    const bool beside = c.offset + c.size <= 64 || c.offset >= 68;
    EXPECT_EQ(lock.Data() == bytes.data() + c.offset, beside) << "lock " << c.offset;
  }
  // The same edit again is the same delta.
  ZOLProfileRef again(MakeDeltaProfile(ctx, base.get(), 64, 4, replacement));
  EXPECT_EQ(again.get(), delta.get());
  // An edit of the same range on the delta is made on the profile below it.
  const uint8_t other[4] = {0, 0, 0, 1};
  ZOLProfileRef second(MakeDeltaProfile(ctx, delta.get(), 64, 4, other));
  EXPECT_EQ(static_cast<ZOLDeltaProfile*>(second.get())->Base(), base.get());
  // The delta holds its base: dropping every other reference keeps it readable.
  base.Reset(nullptr);
  uint8_t first = 0;
  delta->Read(0, 1, &first);
  EXPECT_EQ(first, bytes[0]);
}

}  // namespace
}  // namespace zol
