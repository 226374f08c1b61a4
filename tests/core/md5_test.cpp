/*
 * Checks the MD5 class against the published test vectors, then against itself: the same bytes fed
 * in two pieces, or from an address offset by three, must give the digest of one Update. The
 * digest tests feed data, call Final, and only then read the digest array, which Hex turns into
 * text so that a mismatch prints readably. The rest covers null input, the byte order of word
 * conversion, and the helpers that test 16-byte profile IDs.
 */
#include "core/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/exception.h"

namespace zol {
namespace {

std::string Hex(const uint8_t digest[16]) {
  char out[33];
  // Each call writes two digits and a terminator that the next call overwrites; the last
  // terminator lands in out[32], hence 33 bytes.
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
  return std::string(out, 32);
}

std::string DigestOf(const std::string& text) {
  ZOLMD5 md5;
  md5.Update(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
  md5.Final();
  return Hex(md5.digest);
}

TEST(MD5, MatchesTheRfc1321TestSuite) {
  struct Case {
    const char* message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890" "1234567890" "1234567890" "1234567890"
       "1234567890" "1234567890" "1234567890" "1234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(DigestOf(c.message), c.digest) << '"' << c.message << '"';
}

TEST(MD5, FinalTwiceLeavesTheDigest) {
  ZOLMD5 md5;
  md5.Final();
  const std::string first = Hex(md5.digest);
  // A second Final must not pad and hash again, or the digest would change.
  md5.Final();
  EXPECT_EQ(first, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Hex(md5.digest), first);
}

TEST(MD5, PiecewiseUpdatesEqualOneUpdate) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
  // The totals sit around block and padding limits: 119 is 64 + 55, which just leaves room for the
  // 0x80 byte and the 8-byte length, while 120 needs one more block.
  for (uint32_t total : {64u, 65u, 119u, 120u, 128u, 300u}) {
    ZOLMD5 whole;
    whole.Update(data.data(), total);
    whole.Final();
    // Splitting 64 bytes at 64 also makes the second Update zero bytes long.
    for (uint32_t first : {1u, 55u, 56u, 63u, 64u}) {
      if (first > total) continue;
      ZOLMD5 split;
      split.Update(data.data(), first);
      split.Update(data.data() + first, total - first);
      split.Final();
      EXPECT_EQ(Hex(split.digest), Hex(whole.digest)) << total << " bytes split at " << first;
    }
  }
}

TEST(MD5, UnalignedBlocksGiveTheSameDigest) {
  const std::string text(200, 'q');
  std::vector<uint8_t> storage(text.size() + 3);
  std::memcpy(storage.data() + 3, text.data(), text.size());
  ZOLMD5 md5;
  md5.Update(storage.data() + 3, uint32_t(text.size()));
  md5.Final();
  EXPECT_EQ(Hex(md5.digest), DigestOf(text));
}

TEST(MD5, RefusedCopyThrowsParm) {
  // Less than a block, exactly one block, and a block with a remainder.
  for (uint32_t length : {1u, 64u, 100u}) {
    ZOLMD5 md5;
    try {
      md5.Update(nullptr, length);
      ADD_FAILURE() << "no exception for " << length << " bytes from null";
    } catch (const ZOLException& e) {
      EXPECT_EQ(e.code, kErrParm) << length;
    }
  }
  ZOLMD5 empty;
  EXPECT_NO_THROW(empty.Update(nullptr, 0));
}

TEST(MD5, EncodeAndDecodeAreLittleEndian) {
  const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0x00, 0x00, 0x80};
  uint32_t words[2];
  ZOLMD5::Decode(words, bytes, 8);
  EXPECT_EQ(words[0], 0x04030201u);
  // The last byte in memory is the highest: FF 00 00 80 reads as 0x800000FF.
  EXPECT_EQ(words[1], 0x800000FFu);
  uint8_t back[8];
  ZOLMD5::Encode(back, words, 8);
  EXPECT_EQ(std::memcmp(back, bytes, 8), 0);
}

TEST(ProfileID, NullMeansAllSixteenBytesZero) {
  uint8_t id[16] = {};
  EXPECT_TRUE(IsNullProfileID(id));
  for (int i = 0; i < 16; ++i) {
    uint8_t one[16] = {};
    // A single nonzero byte at each position catches a check that skips part of the ID.
    one[i] = 1;
    EXPECT_FALSE(IsNullProfileID(one)) << "byte " << i;
  }
}

TEST(ProfileID, EqualityComparesAllSixteenBytes) {
  uint8_t a[16], b[16];
  for (int i = 0; i < 16; ++i) a[i] = b[i] = uint8_t(i + 1);
  EXPECT_TRUE(ProfileIDsEqual(a, b));
  for (int i = 0; i < 16; ++i) {
    uint8_t c[16];
    std::memcpy(c, a, 16);
    c[i] ^= 0x40;
    EXPECT_FALSE(ProfileIDsEqual(a, c)) << "byte " << i;
  }
}

}  // namespace
}  // namespace zol
