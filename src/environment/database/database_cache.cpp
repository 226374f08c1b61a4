// The database cache file: a 20-byte header with the folder signature, then one record per
// profile file of the folder walk, in walk order. Numbers are little-endian, but for the path
// length. The file is written through the file layer's replacement: a new file is renamed over
// the old one only when it is whole, so a failed or aborted scan leaves no cache behind.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/exception.h"
#include "core/globals.h"
#include "environment/database/database.h"
#include "platform/file.h"
#include "platform/utf.h"
#include "zol/fourcc.h"

namespace zol {

namespace {

constexpr uint32_t kCacheFormat = 4;
// The fields of the longest record this format can hold: a 16-bit path length, the text buffer.
constexpr uint64_t kLongestRecordBody = 110 + 0xFFFF + kScanTextBufferSize;

void PutLE32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutDate(std::vector<uint8_t>& b, const ZOLDateTime& d) {
  for (uint16_t v : {d.year, d.month, d.day, d.hour, d.minute, d.second}) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
}
uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads fields from a record's body; a field that would pass the body's end is 'io  '.
class BodyReader {
 public:
  BodyReader(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}
  const uint8_t* Take(uint64_t n) {
    if (n > size_ - at_) Throw(kErrIO);
    const uint8_t* p = data_ + at_;
    at_ += n;
    return p;
  }
  uint32_t U32() { return LE32(Take(4)); }
  uint16_t BE16() {
    const uint8_t* p = Take(2);
    return uint16_t(p[0] << 8 | p[1]);
  }
  ZOLDateTime Date() {
    const uint8_t* p = Take(12);
    uint16_t v[6];
    for (int i = 0; i < 6; ++i) v[i] = uint16_t(p[2 * i] | p[2 * i + 1] << 8);
    return ZOLDateTime{v[0], v[1], v[2], v[3], v[4], v[5]};
  }

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t at_ = 0;
};

bool SameDate(const ZOLDateTime& a, const ZOLDateTime& b) { return CompareDateTime(&a, &b) == 0; }

}  // namespace

std::string FormatUserCacheFileName(uint32_t crc, uint32_t count) {
  char name[64];
  std::snprintf(name, sizeof name, "BNZOLCache11_%X_%X.lst", crc, count);
  return name;
}

bool GetDatabaseCachePath(ZOLGlobals* context, ZOLFilePath* out) {
  ZOLFilePath folder;
  if (!GetLocalColorFolder(&folder)) return false;
  const std::string name =
      context->userProfileFolders.empty()
          ? std::string("BNZOLCache11.lst")
          : FormatUserCacheFileName(context->userFolderSignature,
                                    uint32_t(context->userProfileFolders.size()));
  folder.AppendComponentUTF8(name.c_str());
  *out = folder;
  return true;
}

void WriteCacheHeader(ZOLFile& file, uint32_t fileCount, uint32_t crc) {
  std::vector<uint8_t> b;
  PutLE32(b, FourCC("QZPC"));
  PutLE32(b, kCacheFormat);
  PutLE32(b, 0);
  PutLE32(b, fileCount);
  PutLE32(b, crc);
  file.Write(b.data(), b.size());
}

void WriteNullCacheRecord(ZOLFile& file) {
  std::vector<uint8_t> b;
  PutLE32(b, FourCC("null"));
  file.Write(b.data(), b.size());
}

void WriteCacheRecord(const ZOLProfileScanRecord& r, ZOLFile& file) {
  const std::string path = UTF16ToUTF8(r.path.Text());
  // A path past the 16-bit length cannot be named: the file is remembered as unreadable.
  if (path.size() > 0xFFFF || r.descSize > kScanTextBufferSize ||
      r.dscmSize > kScanTextBufferSize - r.descSize) {
    WriteNullCacheRecord(file);
    return;
  }
  const uint32_t p = uint32_t(path.size()), d = r.descSize, m = r.dscmSize;
  std::vector<uint8_t> b;
  b.reserve(118 + p + d + m);
  PutLE32(b, FourCC("good"));
  PutLE32(b, 110 + p + d + m);
  b.push_back(uint8_t(p >> 8));
  b.push_back(uint8_t(p));
  b.insert(b.end(), path.begin(), path.end());
  PutDate(b, r.fileDate);
  for (uint32_t v : {r.recommended, r.motionPicture, r.privateTag, r.version, r.deviceClass,
                     r.colorSpace, r.pcs, r.technology})
    PutLE32(b, v);
  PutDate(b, r.profileDate);
  PutLE32(b, r.platform);
  PutLE32(b, d);
  b.insert(b.end(), r.text + r.descOffset, r.text + r.descOffset + d);
  PutLE32(b, m);
  if (m > 0) b.insert(b.end(), r.text + d, r.text + d + m);
  for (uint32_t v : {r.inputCapable, r.outputCapable, r.sceneReferred, r.always1}) PutLE32(b, v);
  b.insert(b.end(), r.profileID, r.profileID + 16);
  PutLE32(b, r.hasStoredID);
  PutLE32(b, r.headerSize);
  file.Write(b.data(), b.size());
}

void ZOLCacheReader::Load(ZOLFile& file) {
  uint64_t fileTime = 0, size = 0;
  const int64_t at = file.GetPosition();
  if (!file.GetTimeAndSize(&fileTime, &size) || at < 0) Throw(kErrIO);
  // A cache has one record per profile file: far below this for any real folder set.
  constexpr uint64_t kLargestCache = uint64_t(1) << 31;
  if (size > kLargestCache) Throw(kErrIO);
  if (uint64_t(at) > size) Throw(kErrEof);
  try {
    bytes_.resize(size - uint64_t(at));
  } catch (const std::bad_alloc&) {
    Throw(kErrMemF);
  }
  file.Read(bytes_.data(), bytes_.size());
  at_ = 0;
}

const uint8_t* ZOLCacheReader::Take(uint64_t n) {
  if (at_ > bytes_.size() || n > bytes_.size() - at_) {
    at_ = bytes_.size();
    Throw(kErrEof);
  }
  const uint8_t* p = bytes_.data() + at_;
  at_ += n;
  return p;
}

void ZOLCacheReader::Read(void* out, uint64_t n) { std::memcpy(out, Take(n), n); }

bool ReadCacheRecord(ZOLProfileScanRecord& out, ZOLGlobals* context, ZOLCacheReader& file) {
  const uint32_t tag = LE32(file.Take(4));
  if (tag == FourCC("null")) return false;
  if (tag != FourCC("good")) Throw(kErrIO);
  const uint64_t rest = LE32(file.Take(4));
  // Only the part that fields can occupy is read; the bytes of a longer record are skipped.
  const uint64_t kept = rest < kLongestRecordBody ? rest : kLongestRecordBody;
  const uint64_t start = file.Position();
  const uint8_t* body = file.Take(kept);
  auto toEnd = [&] {
    if (kept != rest) file.Seek(start + rest);
  };
  BodyReader in(body, kept);
  const uint16_t p = in.BE16();
  const uint8_t* pathBytes = in.Take(p);
  out.path =
      ZOLFilePath(UTF8ToUTF16(std::string_view(reinterpret_cast<const char*>(pathBytes), p)));
  out.fileDate = in.Date();
  out.recommended = in.U32();
  out.motionPicture = in.U32();
  out.privateTag = in.U32();
  out.version = in.U32();
  out.deviceClass = in.U32();
  out.colorSpace = in.U32();
  out.pcs = in.U32();
  out.technology = in.U32();
  out.profileDate = in.Date();
  out.platform = in.U32();
  // Each size is checked against the text buffer when it is read, before any byte is copied.
  const uint32_t d = in.U32();
  if (d == 0 || d > kScanTextBufferSize) {
    toEnd();
    return false;
  }
  std::memcpy(out.text, in.Take(d), d);
  const uint32_t m = in.U32();
  if (m > kScanTextBufferSize - d) {
    toEnd();
    return false;
  }
  if (m > 0) std::memcpy(out.text + d, in.Take(m), m);
  out.descSize = d;
  out.descOffset = 0;
  out.dscmSize = m;
  out.dscmOffset = d;
  out.inputCapable = in.U32();
  out.outputCapable = in.U32();
  out.sceneReferred = in.U32();
  out.always1 = in.U32();
  std::memcpy(out.profileID, in.Take(16), 16);
  out.hasStoredID = in.U32();
  out.headerSize = in.U32();
  // A cache made without computed IDs is remade when they are asked for.
  if (IsNullProfileID(out.profileID) && context->computeProfileIDs) Throw(kErrGen);
  toEnd();
  return true;
}

void ZOLDatabase::ReadCache(ZOLCacheReader& file) {
  const auto held = std::make_unique<ZOLProfileScanRecord>();
  ZOLProfileScanRecord& record = *held;
  for (uint32_t i = 0; i < fileCount_; ++i) {
    if (!ReadCacheRecord(record, Owner(), file)) continue;
    // A record must name the file at its own place in the walk, with that file's date: the
    // lookups open the path it names.
    if (i >= walked_.size() || record.path.Text() != walked_[i].path ||
        !SameDate(record.fileDate, walked_[i].date))
      Throw(kErrIO);
    try {
      AppendEntry(record);
    } catch (const ZOLException& e) {
      if (e.code == kErrMemF || e.code == kErrStkF) throw;
    }
  }
}

void ZOLDatabase::Scan(ZOLBuildProgressProc progress, void* clientData, ZOLFile* cache) {
  const auto held = std::make_unique<ZOLProfileScanRecord>();
  ZOLProfileScanRecord& record = *held;
  uint32_t announced = 0;
  ScanProfileFolders(Owner(), [&](const ZOLFilePath& path, const ZOLDateTime& date,
                                  uint8_t recommended, uint8_t motionPicture) {
    // Files that appeared after the signature was taken wait for the next refresh.
    if (announced >= fileCount_) return;
    const uint32_t index = announced++;
    if (progress && progress(index, fileCount_, clientData) == 0) Throw(kErrAbrt);
    // A cache that cannot be written is given up; the scan goes on without it.
    auto writeOrDrop = [&](auto&& write) {
      if (!cache || !cache->IsOpen()) return;
      try {
        write();
      } catch (const ZOLException& e) {
        if (e.code == kErrMemF || e.code == kErrStkF) throw;
        cache->Discard();
      }
    };
    try {
      LoadProfileScanRecord(record, Owner(), path, date, recommended, motionPicture);
    } catch (const ZOLException& e) {
      if (e.code == kErrMemF || e.code == kErrStkF) throw;
      writeOrDrop([&] { WriteNullCacheRecord(*cache); });
      return;
    }
    writeOrDrop([&] { WriteCacheRecord(record, *cache); });
    try {
      AppendEntry(record);
    } catch (const ZOLException& e) {
      if (e.code == kErrMemF || e.code == kErrStkF) throw;
    }
  });
}

void ZOLDatabase::LoadOrScan(ZOLBuildProgressProc progress, void* clientData) {
  Owner()->stackGuard.Check(32920);
  ZOLFilePath cachePath;
  const bool haveCache = GetDatabaseCachePath(Owner(), &cachePath);
  if (haveCache) {
    bool loaded = false;
    try {
      ZOLFile file;
      file.OpenForRead(cachePath);
      uint8_t header[kCacheHeaderSize];
      file.Read(header, sizeof header);
      if (LE32(header) == FourCC("QZPC") && LE32(header + 4) == kCacheFormat &&
          LE32(header + 12) == fileCount_ && LE32(header + 16) == signature_) {
        ZOLCacheReader records;
        records.Load(file);
        ReadCache(records);
        loaded = true;
      }
    } catch (const ZOLException& e) {
      if (e.code == kErrMemF || e.code == kErrStkF) throw;
    }
    if (loaded) return;
    cachePath.RemoveFile();
    for (uint32_t i = 0; i < entryCount_; ++i) entries_[i].Clear();
    entryCount_ = 0;
  }
  ZOLFile cache;
  if (haveCache) {
    try {
      cache.CreateForWrite(cachePath, FourCC("????"), FourCC("ZOL "));
      WriteCacheHeader(cache, fileCount_, signature_);
    } catch (const ZOLException& e) {
      cache.Discard();
      if (e.code == kErrMemF || e.code == kErrStkF) throw;
    }
  }
  try {
    Scan(progress, clientData, haveCache ? &cache : nullptr);
  } catch (...) {
    cache.Discard();
    throw;
  }
  if (cache.IsOpen()) {
    try {
      cache.Close();
    } catch (const ZOLException& e) {
      if (e.code == kErrMemF || e.code == kErrStkF) throw;
    }
  }
}

}  // namespace zol
