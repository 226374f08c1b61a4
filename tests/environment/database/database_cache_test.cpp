// The database cache file: its records read back independently, warm starts from it, and every
// kind of damage.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <tuple>

#include "core/string.h"
#include "environment/database/database.h"
#include "environment/database/database_fixture.h"
#include "environment/database/database_procs.h"
#include "platform/file.h"
#include "platform/utf.h"
#include "support/context_fixture.h"
#include "support/corpus.h"

namespace zoltest {
namespace {

using zol::ZOLDatabase;
using zol::ZOLDatabaseEntry;

// Builds databases from profile folders, reads back the cache file they leave, and checks what
// later builds make of that file, intact or altered. ParseCache decodes the records with byte
// readers of its own, so a layout error in the engine's writer is not hidden by the same error in
// its reader. Snapshot flattens a database into comparable tuples, and the DatabaseProfileReads
// counter tells whether a build opened profiles or was content with the cache. The damage tests
// alter a copy of a good cache, drop the database, write the copy in place and build again.
uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Overwrites four bytes in place and never grows the vector, so at + 4 must not pass its end.
void PutLE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// One record as the file format table lays it out, read without the engine.
struct Record {
  size_t offset = 0;  // of the tag
  // A null record is its four tag bytes alone; the fields below then keep their defaults.
  bool null = false;
  // Length of what follows the tag and this field, so the next record starts at offset + 8 + rest.
  uint32_t rest = 0;
  std::string path;
  uint16_t fileDate[6] = {};
  uint32_t recommended = 0, motionPicture = 0, privateTag = 0, version = 0, deviceClass = 0,
           colorSpace = 0, pcs = 0, technology = 0;
  uint16_t profileDate[6] = {};
  uint32_t platform = 0;
  size_t descAt = 0;  // offset of D in the file
  std::vector<uint8_t> desc, dscm;
  uint32_t input = 0, output = 0, scene = 0, one = 0;
  std::vector<uint8_t> id;
  uint32_t hasID = 0, headerSize = 0;
};

// Expects a well-formed cache: lengths inside a record are followed without bounds checks. Pass it
// what the engine wrote, not a damaged copy.
std::vector<Record> ParseCache(const std::vector<uint8_t>& b) {
  std::vector<Record> out;
  // Skips the header, in which the tests use the magic at 0, the format at 4, the record count at
  // 12 and the CRC at 16.
  size_t at = 20;
  while (at + 4 <= b.size()) {
    Record r;
    r.offset = at;
    // Tags are stored as little-endian numbers, so 'null' reads backwards in the file, as does
    // 'good' below.
    if (std::memcmp(&b[at], "llun", 4) == 0) {
      r.null = true;
      out.push_back(r);
      at += 4;
      continue;
    }
    EXPECT_EQ(std::memcmp(&b[at], "doog", 4), 0) << "at " << at;
    r.rest = LE32(&b[at + 4]);
    size_t p = at + 8;
    // The path length is big-endian, unlike the other numbers of a record: bytes 00 2A mean 42.
    const uint16_t n = uint16_t(b[p] << 8 | b[p + 1]);
    p += 2;
    r.path.assign(reinterpret_cast<const char*>(&b[p]), n);
    p += n;
    // Both readers advance p, so the order of the calls below is the file layout and must not be
    // rearranged.
    auto u16 = [&] {
      const uint16_t v = uint16_t(b[p] | b[p + 1] << 8);
      p += 2;
      return v;
    };
    auto u32 = [&] {
      const uint32_t v = LE32(&b[p]);
      p += 4;
      return v;
    };
    for (auto& d : r.fileDate) d = u16();
    r.recommended = u32();
    r.motionPicture = u32();
    r.privateTag = u32();
    r.version = u32();
    r.deviceClass = u32();
    r.colorSpace = u32();
    r.pcs = u32();
    r.technology = u32();
    for (auto& d : r.profileDate) d = u16();
    r.platform = u32();
    r.descAt = p;
    const uint32_t dn = u32();
    r.desc.assign(&b[p], &b[p] + dn);
    p += dn;
    const uint32_t mn = u32();
    r.dscm.assign(&b[p], &b[p] + mn);
    p += mn;
    r.input = u32();
    r.output = u32();
    r.scene = u32();
    r.one = u32();
    r.id.assign(&b[p], &b[p] + 16);
    p += 16;
    r.hasID = u32();
    r.headerSize = u32();
    // The fields read must fill the record exactly. The step to the next record uses the stored
    // length, so one mismatch does not throw off the records after it.
    EXPECT_EQ(p, at + 8 + r.rest) << "record at " << at;
    at = at + 8 + r.rest;
    out.push_back(r);
  }
  return out;
}

// What a test compares of two databases.
using Facts = std::tuple<uint32_t, std::string, std::string, std::u16string, uint32_t, uint32_t,
                         uint32_t, uint32_t, std::vector<uint8_t>, int, int, int, int, int>;

// Entries are taken in index order, so a changed order counts as a difference too. Three flags
// share one number: input and output capable but not scene referred gives 4 + 2 + 0 = 6.
std::vector<Facts> Snapshot(ZOLDatabase* db) {
  std::vector<Facts> out;
  for (uint32_t i = 0; i < db->EntryCount(); ++i) {
    const ZOLDatabaseEntry& e = db->Entry(i);
    // A missing path or text becomes an empty one, so the comparison does not tell missing from
    // empty.
    out.emplace_back(e.builtInCode, e.path ? zol::UTF16ToUTF8(e.path->Text()) : "",
                     e.description->HasASCII() ? e.description->ASCII() : "",
                     e.description->HasUnicode() ? e.description->Unicode() : u"", e.deviceClass,
                     e.colorSpace, e.pcs, e.technology,
                     std::vector<uint8_t>(e.profileID, e.profileID + 16), e.recommended,
                     e.duplicate, e.inputCapable * 4 + e.outputCapable * 2 + e.sceneReferred,
                     e.idTrusted, e.privateTag);
  }
  return out;
}

class DatabaseCache : public ContextTest {
 protected:
  uint32_t Build() { return zol::BuildDatabase(ctx, nullptr, nullptr); }
  // Null or stale unless a Build has succeeded since the last DropDatabase; fetch it again after
  // each rebuild.
  ZOLDatabase* Db() { return static_cast<ZOLDatabase*>(ctx->database); }
  // Call before Build. The local references are released as soon as the preferences are set; an
  // empty list is passed as a count of 0.
  void SetUserFolders(const std::vector<std::string>& paths) {
    std::vector<zol::ZOLString*> strings;
    for (const auto& p : paths) strings.push_back(zol::CreateString(ctx, p.c_str(), nullptr));
    ASSERT_EQ(zol::SetBuildDatabaseUserPrefs(ctx, strings.data(), uint32_t(strings.size())), 0u);
    for (auto* s : strings) s->Release();
  }
  DatabaseRoots roots;
};

TEST_F(DatabaseCache, ARealRecordHoldsTheProfilesFactsAndRawDescriptionTags) {
  const std::string source = std::string(ZOL_CORPUS_DIR) + "/icc/realworld/Apple_Color_LCD.icc";
  const std::vector<uint8_t> profile = ReadFileBytes(source);
  if (profile.empty()) GTEST_SKIP() << "corpus absent";
  const fs::path file = roots.User("one") / "Apple_Color_LCD.icc";
  // The fixed modification time makes the file date in the record predictable.
  DatabaseRoots::Write(file, profile, 1700000000);
  SetUserFolders({roots.User("one").string()});
  ASSERT_EQ(Build(), 0u);
  // User folders have a cache file of their own. Its name is formed from a signature in the
  // context, so it is read after the folders are set.
  const auto cache = ReadFileBytes(
      roots.CacheFile(zol::FormatUserCacheFileName(ctx->userFolderSignature, 1)).string());
  ASSERT_GE(cache.size(), 20u);
  EXPECT_EQ(LE32(&cache[12]), 1u);
  EXPECT_EQ(LE32(&cache[16]), Db()->Signature());
  const auto records = ParseCache(cache);
  ASSERT_EQ(records.size(), 1u);
  const Record& r = records[0];
  ASSERT_FALSE(r.null);
  EXPECT_EQ(r.path, fs::canonical(file).string());
  // The fixed part adds up to 110 bytes: 2 for the path length, 12 for each of the two dates, 32
  // for the eight numbers between them, 4 for the platform, 8 for the two tag lengths, 16 for the
  // four flags, 16 for the ID and 8 for the last two numbers.
  EXPECT_EQ(r.rest, 110 + r.path.size() + r.desc.size() + r.dscm.size());
  std::time_t t = 1700000000;
  std::tm utc{};
  // File dates are kept in UTC. tm counts years from 1900 and months from 0, so 1700000000 becomes
  // 2023, 11, 14, 22, 13, 20.
  gmtime_r(&t, &utc);
  const uint16_t date[6] = {uint16_t(utc.tm_year + 1900), uint16_t(utc.tm_mon + 1),
                            uint16_t(utc.tm_mday),        uint16_t(utc.tm_hour),
                            uint16_t(utc.tm_min),         uint16_t(utc.tm_sec)};
  EXPECT_TRUE(std::equal(date, date + 6, r.fileDate));
  EXPECT_EQ(r.recommended, 1u);
  EXPECT_EQ(r.motionPicture, 0u);
  // The profile is big-endian and the cache little-endian, so values are compared as numbers, not
  // as bytes.
  EXPECT_EQ(r.version, BE32(&profile[8]));
  EXPECT_EQ(r.deviceClass, BE32(&profile[12]));
  EXPECT_EQ(r.colorSpace, BE32(&profile[16]));
  EXPECT_EQ(r.pcs, BE32(&profile[20]));
  EXPECT_EQ(r.platform, BE32(&profile[40]));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.profileDate[i], BE16(&profile[24 + 2 * i])) << i;
  // The tag elements exactly as stored in the profile.
  auto rawTag = [&](const char(&sig)[5]) {
    const uint32_t n = BE32(&profile[128]);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = &profile[132 + 12 * i];
      if (BE32(e) == Sig(sig))
        return std::vector<uint8_t>(profile.begin() + BE32(e + 4),
                                    profile.begin() + BE32(e + 4) + BE32(e + 8));
    }
    return std::vector<uint8_t>();
  };
  EXPECT_EQ(r.desc, rawTag("desc"));
  // Without this check, two empty vectors would let the comparison below pass.
  EXPECT_FALSE(r.dscm.empty());
  EXPECT_EQ(r.dscm, rawTag("dscm"));
  EXPECT_EQ(r.input, 1u);
  EXPECT_EQ(r.output, 1u);
  EXPECT_EQ(r.scene, 0u);
  EXPECT_EQ(r.one, 1u);
  EXPECT_EQ(r.headerSize, profile.size());
  // The flag is 0, yet the sixteen ID bytes are stored and compared all the same.
  EXPECT_EQ(r.hasID, 0u);
  EXPECT_EQ(r.id, ExpectedProfileID(profile));
}

TEST_F(DatabaseCache, AWarmStartEqualsTheColdOneAndOpensNoProfile) {
  const auto corpus = CorpusFiles("realworld");
  std::vector<std::string> folders;
  // Both folder sets are optional. On a machine without them the test still runs on the two files
  // written below.
  if (!corpus.empty()) folders.push_back(std::string(ZOL_CORPUS_DIR) + "/icc/realworld");
  if (fs::is_directory("/usr/share/color/icc")) folders.push_back("/usr/share/color/icc");
  Fixture f;
  f.description = "A Fixture";
  DatabaseRoots::Write(roots.Shared() / "fixture.icc", MakeFixture(f));
  // Three bytes are no profile; the warm start must not try this file again either.
  DatabaseRoots::Write(roots.Shared() / "broken.icc", {1, 2, 3});
  SetUserFolders(folders);
  ASSERT_EQ(Build(), 0u);
  const auto cold = Snapshot(Db());
  if (!folders.empty()) {
    EXPECT_GT(cold.size(), 19u + 40u);
  }
  // The counter is not tied to a context, so the value after the cold build can be compared with
  // the one after the second context's build.
  const uint64_t reads = zol::DatabaseProfileReads();
  // Another context, as the next start of the host.
  CountingAllocator other;
  zol::ZOLGlobals* second = MakeContextForTest(&other);
  // The helpers work on ctx, so the swap points them at the new context while the first stays
  // alive. It is undone below, so that the second context ends before its local allocator does and
  // the fixture tears down its own.
  std::swap(ctx, second);
  SetUserFolders(folders);
  uint32_t calls = 0;
  // The lambda captures nothing, so it can be a plain function pointer; its counter travels
  // through the last argument. It must stay at 0, as a warm start has nothing to scan.
  ASSERT_EQ(
      zol::BuildDatabase(
          ctx, [](uint32_t, uint32_t, void* c) -> uint32_t { return ++*static_cast<uint32_t*>(c); },
          &calls),
      0u);
  EXPECT_EQ(calls, 0u);
  EXPECT_EQ(zol::DatabaseProfileReads(), reads);
  EXPECT_EQ(Snapshot(Db()), cold);
  std::swap(ctx, second);
  EXPECT_EQ(zol::Terminate(second), 0u);
}

class DatabaseCacheDamage : public DatabaseCache {
 protected:
  // The names p0 to p2 give paths of equal length, which the test that swaps paths relies on. The
  // build finds no cache, so cold and coldCache hold the result of a full scan.
  void SetUp() override {
    DatabaseCache::SetUp();
    for (int i = 0; i < 3; ++i) {
      Fixture f;
      f.description = "Profile " + std::to_string(i);
      DatabaseRoots::Write(roots.Shared() / ("p" + std::to_string(i) + ".icc"), MakeFixture(f),
                           1600000000 + i);
    }
    // Unreadable as a profile: a 'null' record.
    DatabaseRoots::Write(roots.Shared() / "p3.icc", {1, 2, 3, 4}, 1600000003);
    ASSERT_EQ(Build(), 0u);
    cold = Snapshot(Db());
    coldCache = ReadFileBytes(roots.CacheFile().string());
    records = ParseCache(coldCache);
    ASSERT_EQ(records.size(), 4u);
  }
  // Builds from the damaged cache in a fresh database; whether the profiles were read again.
  bool RebuildFrom(const std::vector<uint8_t>& damaged, uint32_t* status) {
    // Dropping the database first makes Build start from the file on disk instead of the entries
    // in memory.
    ctx->DropDatabase();
    DatabaseRoots::Write(roots.CacheFile(), damaged);
    const uint64_t before = zol::DatabaseProfileReads();
    *status = Build();
    return zol::DatabaseProfileReads() != before;
  }
  // Looks records up by file name, since their order in the cache need not follow the numbering.
  // p3 has a null record without a path, so only 0 to 2 can be found; anything else falls back to
  // the first record.
  const Record& Good(int i) {
    for (const Record& r : records)
      if (!r.null && r.path.find("p" + std::to_string(i) + ".icc") != std::string::npos) return r;
    return records[0];
  }
  std::vector<Facts> cold;
  std::vector<uint8_t> coldCache;
  std::vector<Record> records;
};

TEST_F(DatabaseCacheDamage, DamagedOrMismatchedCachesAreRebuiltToEqualAColdScan) {
  const Record& r0 = Good(0);
  const Record& r1 = Good(1);
  // The path case copies r1's path over r0's, which keeps the record's shape only if the lengths
  // agree.
  ASSERT_EQ(r0.path.size(), r1.path.size());
  // Each damage here must make the build give up the whole cache. The rest length of 20, for one,
  // is below the 110 bytes that a good record needs even without its texts.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"empty file", [](auto& b) { b.clear(); }},
      {"header cut", [](auto& b) { b.resize(12); }},
      {"last record cut", [](auto& b) { b.erase(b.end() - 3, b.end()); }},
      {"a record cut short", [&](auto& b) { b.resize(r1.offset + 40); }},
      {"torn: zeros from the middle",
       [&](auto& b) { std::fill(b.begin() + long(b.size() / 2), b.end(), 0); }},
      {"wrong magic", [](auto& b) { b[0] = 'X'; }},
      {"wrong format", [](auto& b) { PutLE32(b, 4, 3); }},
      {"count one more", [](auto& b) { PutLE32(b, 12, LE32(&b[12]) + 1); }},
      {"count one less", [](auto& b) { PutLE32(b, 12, LE32(&b[12]) - 1); }},
      {"wrong CRC", [](auto& b) { PutLE32(b, 16, LE32(&b[16]) ^ 1); }},
      {"bad record tag", [&](auto& b) { b[r1.offset] = 'X'; }},
      {"rest length too short", [&](auto& b) { PutLE32(b, r0.offset + 4, 20); }},
      // The record names another file of the walk: its lookups would open that file.
      {"path of another file",
       [&](auto& b) {
         // The path starts 10 bytes into the record, after 4 of tag, 4 of rest length and 2 of
         // path length.
         std::copy(r1.path.begin(), r1.path.end(), b.begin() + long(r0.offset + 10));
       }},
      {"file date differs",
       [&](auto& b) {
         // Six 16-bit date values follow the path, so 10 more bytes reach the low byte of the
         // seconds. p0's time of 1600000000 has 40 seconds, and the flip makes it 41.
         b[r0.offset + 10 + r0.path.size() + 10] ^= 1; /* second */
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = coldCache;
    c.damage(damaged);
    uint32_t status = 0;
    EXPECT_TRUE(RebuildFrom(damaged, &status)) << c.name << ": read from the damaged cache";
    EXPECT_EQ(status, 0u) << c.name;
    EXPECT_EQ(Snapshot(Db()), cold) << c.name;
    // The rebuild must also replace the damaged file, byte for byte as the cold scan wrote it.
    EXPECT_EQ(ReadFileBytes(roots.CacheFile().string()), coldCache) << c.name;
  }
  // An undamaged cache is read as it is.
  uint32_t status = 0;
  // The counter-check for the loop above: with good bytes the same steps must open no profile.
  EXPECT_FALSE(RebuildFrom(coldCache, &status));
  EXPECT_EQ(Snapshot(Db()), cold);
}

TEST_F(DatabaseCacheDamage, DescriptionSizesOutOfRangeSkipOnlyTheirRecord) {
  const Record& r0 = Good(0);
  // The expected result is the cold snapshot less the one entry; element 2 of a tuple is the ASCII
  // description.
  auto withoutProfile0 = [&] {
    std::vector<Facts> v;
    for (const Facts& f : cold)
      if (std::get<2>(f) != "Profile 0") v.push_back(f);
    return v;
  }();
  ASSERT_EQ(withoutProfile0.size() + 1, cold.size());
  // dAt is the length field of the first tag. Skipping its 4 bytes and its data leads to mAt, the
  // length field of the second.
  const size_t dAt = r0.descAt, mAt = r0.descAt + 4 + r0.desc.size();
  // The two tags share a limit of 24576 bytes. If D takes 100, M is set to 24477, for a sum of
  // 24577, one too many. The rest length stays true in every case, so the following records are
  // still found.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"D = 0", [&](auto& b) { PutLE32(b, dAt, 0); }},
      {"D = 24577", [&](auto& b) { PutLE32(b, dAt, 24577); }},
      {"D huge", [&](auto& b) { PutLE32(b, dAt, 0xFFFFFFF0u); }},
      {"M one past the buffer",
       [&](auto& b) { PutLE32(b, mAt, 24576 - uint32_t(r0.desc.size()) + 1); }},
      {"M huge", [&](auto& b) { PutLE32(b, mAt, 0xFFFFFFFFu); }},
      // The bytes are there: a record that carries a 'desc' larger than the text buffer.
      {"D = 30000 with its bytes",
       [&](auto& b) {
         std::vector<uint8_t> big(30000, 'A');
         PutLE32(b, dAt, 30000);
         b.erase(b.begin() + long(dAt + 4), b.begin() + long(dAt + 4 + r0.desc.size()));
         b.insert(b.begin() + long(dAt + 4), big.begin(), big.end());
         // The rest length lies before the edited bytes, so its place has not moved. It must grow
         // with the data, or the next record would be sought inside the filler.
         PutLE32(b, r0.offset + 4, r0.rest - uint32_t(r0.desc.size()) + 30000);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = coldCache;
    c.damage(damaged);
    uint32_t status = 0;
    // The profile is not opened to make up for its lost record, and the file is left as it is.
    EXPECT_FALSE(RebuildFrom(damaged, &status)) << c.name << ": the cache stays in use";
    EXPECT_EQ(status, 0u) << c.name;
    EXPECT_EQ(Snapshot(Db()), withoutProfile0) << c.name;
    EXPECT_EQ(ReadFileBytes(roots.CacheFile().string()), damaged) << c.name;
  }
}

TEST_F(DatabaseCacheDamage, AnyFlippedByteGivesAWorkingDatabase) {
  // Samples every fifth byte, flipping the lowest and then the highest bit.
  for (size_t at = 0; at < coldCache.size(); at += 5) {
    for (uint8_t mask : {uint8_t(0x01), uint8_t(0x80)}) {
      std::vector<uint8_t> damaged = coldCache;
      damaged[at] ^= mask;
      uint32_t status = 0;
      // The return value is ignored, because a flip may or may not lead to a rescan depending on
      // where it falls.
      RebuildFrom(damaged, &status);
      ASSERT_EQ(status, 0u) << "byte " << at;
      ASSERT_NE(Db(), nullptr);
      // The floor that must hold even when no record is usable.
      EXPECT_GE(Db()->EntryCount(), 19u) << "byte " << at;
    }
  }
}

TEST_F(DatabaseCacheDamage, ALongerRecordIsReadAndTheRestSkipped) {
  const Record& r0 = Good(0);
  std::vector<uint8_t> longer = coldCache;
  // Just past the record's last byte, where the next tag begins.
  const size_t end = r0.offset + 8 + r0.rest;
  longer.insert(longer.begin() + long(end), 7, 0xEE);
  // The longer length covers the 7 added bytes. A reader that moved on by the fields it knows
  // would take 0xEE filler for the next tag.
  PutLE32(longer, r0.offset + 4, r0.rest + 7);
  uint32_t status = 0;
  EXPECT_FALSE(RebuildFrom(longer, &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(Snapshot(Db()), cold);
}

TEST_F(DatabaseCacheDamage, ComputedIDsRemakeACacheWithoutThem) {
  Fixture large;
  large.description = "Large";
  large.padTo = 9000;
  DatabaseRoots::Write(roots.Shared() / "large.icc", MakeFixture(large));
  ASSERT_EQ(Build(), 0u);  // a refresh: the folders changed
  // The cache now on disk was written with computeProfileIDs off. Dropping the database and
  // turning the switch on makes the next build judge that file afresh, and the rising read count
  // shows that it was not enough.
  ctx->DropDatabase();
  ctx->computeProfileIDs = 1;
  const uint64_t before = zol::DatabaseProfileReads();
  ASSERT_EQ(Build(), 0u);
  EXPECT_GT(zol::DatabaseProfileReads(), before);
  EXPECT_TRUE(Db()->AllEntriesHaveIDs());
}

}  // namespace
}  // namespace zoltest
