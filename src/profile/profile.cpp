#include "profile/profile.h"

#include <cstring>

#include "core/checked_copy.h"
#include "core/crc32.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/scratch.h"
#include "profile/big_endian.h"
#include "zol/fourcc.h"

namespace zol {

// ---- ZOLProfile -----------------------------------------------------------------------------

ZOLProfile::ZOLProfile(ZOLGlobals* context, ZOLPooled** kindList) : ZOLPooled(context, kindList) {
  std::memset(&header_, 0, sizeof header_);
  header_.deviceClass = FourCC("scnr");
  header_.colorSpace = FourCC("RGB ");
  header_.pcs = FourCC("RGB ");
  header_.platform = FourCC("APPL");
}

ZOLProfile::~ZOLProfile() { Owner()->FreeBuffer(tags_); }

void ZOLProfile::Read(uint32_t offset, uint64_t size, uint8_t* dst) {
  const uint8_t* data = LockData(offset, size);
  try {
    CheckedCopy(data, dst, size, size);
  } catch (...) {
    UnlockData(offset, size, data);
    throw;
  }
  UnlockData(offset, size, data);
}

const uint8_t* ZOLProfile::LockData(uint32_t offset, uint64_t size) {
  auto* buffer = static_cast<uint8_t*>(Owner()->AllocBuffer(size));
  try {
    Read(offset, size, buffer);
  } catch (...) {
    Owner()->FreeBuffer(buffer);
    throw;
  }
  return buffer;
}

void ZOLProfile::UnlockData(uint32_t, uint64_t, const uint8_t* data) {
  Owner()->FreeBuffer(const_cast<uint8_t*>(data));
}

bool ZOLProfile::GetFilePath(ZOLFilePath&) { return false; }

// ---- ZOLMemoryProfile -----------------------------------------------------------------------

ZOLMemoryProfile::ZOLMemoryProfile(ZOLGlobals* context)
    : ZOLProfile(context, &context->memoryProfiles) {}

ZOLMemoryProfile::~ZOLMemoryProfile() { delete scratch_; }

bool ZOLMemoryProfile::HoldsBytes(const uint8_t* data, uint32_t size) {
  if (!scratch_ || scratch_->TotalSize() != size) return false;
  ZOLStackBuffer work;
  for (uint64_t at = 0; at < size;) {
    const uint64_t chunk = size - at < work.size ? size - at : work.size;
    scratch_->Read(at, chunk, work.data);
    if (std::memcmp(work.data, data + at, chunk) != 0) return false;
    at += chunk;
  }
  return true;
}

ZOLProfile* ZOLMemoryProfile::FindOrCreate(ZOLGlobals* context, const uint8_t* data,
                                           uint32_t size, bool copy) {
  if (!data || size < kProfileHeaderSize) Throw(kErrBPro);
  const uint32_t headerSize = LoadBE32(data);
  if (headerSize < kProfileHeaderSize || headerSize > size) Throw(kErrBPro);
  if (LoadBE32(data + 36) != FourCC("acsp")) Throw(kErrBPro);

  ZOLCrc32 crc;
  crc.Update(data, headerSize);
  const uint32_t key = crc.Value();

  // CRC-32 collisions are easy to make on purpose, so an equal key only picks the candidates:
  // the bytes decide. A profile over a caller's bytes lives only as long as those bytes, so it
  // serves no request for a copy, nor a request over other bytes, whose caller vouches only
  // for its own.
  for (ZOLPooled* p = context->memoryProfiles; p; p = p->NextOfKind()) {
    auto* candidate = static_cast<ZOLMemoryProfile*>(p);
    if (candidate->key_ != key) continue;
    if (candidate->wraps_ && (copy || candidate->wrapped_ != data)) continue;
    if (!candidate->HoldsBytes(data, headerSize)) continue;
    candidate->Retain();
    return candidate;
  }

  auto* profile = new (&context->MemoryProcs()) ZOLMemoryProfile(context);
  try {
    profile->key_ = key;
    profile->wraps_ = !copy;
    if (!copy) profile->wrapped_ = data;
    if (copy) {
      profile->scratch_ = ZOLScratch::Create(context, headerSize, 1, false);
      profile->scratch_->Write(0, headerSize, data);
    } else {
      profile->scratch_ = ZOLROMScratch::Create(context, headerSize, data);
    }
    profile->Load();
  } catch (...) {
    delete profile;
    throw;
  }
  return profile;
}

void ZOLMemoryProfile::CheckRange(uint32_t offset, uint64_t size) const {
  const uint64_t total = scratch_ ? scratch_->TotalSize() : 0;
  // offset is 32 bits, so offset + size cannot wrap 64 bits once size is bounded by total.
  if (size == 0 || offset > total || size > total - offset) Throw(kErrBPro);
}

void ZOLMemoryProfile::Read(uint32_t offset, uint64_t size, uint8_t* dst) {
  CheckRange(offset, size);
  scratch_->Read(offset, size, dst);
}

const uint8_t* ZOLMemoryProfile::LockData(uint32_t offset, uint64_t size) {
  CheckRange(offset, size);
  if (scratch_->IsWithinOneBlock(offset, size))
    return static_cast<const uint8_t*>(scratch_->Map(offset, size, false));
  return ZOLProfile::LockData(offset, size);
}

void ZOLMemoryProfile::UnlockData(uint32_t offset, uint64_t size, const uint8_t* data) {
  if (scratch_->IsWithinOneBlock(offset, size)) {
    scratch_->Unmap(offset, size, false, const_cast<uint8_t*>(data));
    return;
  }
  ZOLProfile::UnlockData(offset, size, data);
}

// ---- ZOLFileProfile -------------------------------------------------------------------------

ZOLFileProfile::ZOLFileProfile(ZOLGlobals* context)
    : ZOLProfile(context, &context->fileProfiles) {}

ZOLFileProfile::~ZOLFileProfile() = default;  // the file closes with its member

ZOLProfile* ZOLFileProfile::FindOrCreate(ZOLGlobals* context, const ZOLFilePath& path) {
  for (ZOLPooled* p = context->fileProfiles; p; p = p->NextOfKind()) {
    auto* candidate = static_cast<ZOLFileProfile*>(p);
    if (candidate->path_.Equals(path)) {
      candidate->Retain();
      return candidate;
    }
  }
  auto* profile = new (&context->MemoryProcs()) ZOLFileProfile(context);
  try {
    path.CopyTo(profile->path_);
    profile->file_.OpenForRead(profile->path_);
    uint64_t fileTime = 0;
    if (!profile->path_.GetFileTimeAndSize(&fileTime, &profile->fileSize_)) Throw(kErrFnf);
    profile->Load();
    // A header that claims more bytes than the file holds would make every later copy or
    // digest of the profile as large as the claim, whatever the size of the file.
    if (profile->ProfileSize() > profile->fileSize_) Throw(kErrBPro);
  } catch (const ZOLException& e) {
    delete profile;
    if (e.code == kErrFnf) Throw(kErrMisP);
    throw;
  } catch (...) {
    delete profile;
    throw;
  }
  return profile;
}

void ZOLFileProfile::Read(uint32_t offset, uint64_t size, uint8_t* dst) {
  file_.Seek(offset);
  try {
    file_.Read(dst, size);
  } catch (const ZOLException& e) {
    // A short read has zero-filled the rest: bytes past the end of the file read as zeros.
    if (e.code != kErrEof) throw;
  }
}

bool ZOLFileProfile::GetFilePath(ZOLFilePath& out) {
  path_.CopyTo(out);
  return true;
}

// ---- ZOLDeltaProfile ------------------------------------------------------------------------

ZOLDeltaProfile::ZOLDeltaProfile(ZOLGlobals* context)
    : ZOLProfile(context, &context->editedProfiles) {}

ZOLDeltaProfile::~ZOLDeltaProfile() {
  ReleaseReferences();
  Owner()->FreeBuffer(bytes_);
}

void ZOLDeltaProfile::Validate(ZOLGlobals* context) {
  ZOLProfile::Validate(context);
  if (base_) CheckHandle(base_, context);
}

void ZOLDeltaProfile::ReleaseReferences() {
  ZOLProfile* base = base_;
  base_ = nullptr;
  if (base) base->Release();
}

ZOLProfile* ZOLDeltaProfile::FindOrCreate(ZOLGlobals* context, ZOLProfile* base, uint32_t offset,
                                          uint32_t length, const uint8_t* bytes) {
  // An edit of exactly the range an earlier edit replaced is made on the profile below it.
  if (auto* lower = dynamic_cast<ZOLDeltaProfile*>(base)) {
    if (lower->offset_ == offset && lower->length_ == length && lower->base_) base = lower->base_;
  }
  for (ZOLPooled* p = context->editedProfiles; p; p = p->NextOfKind()) {
    auto* candidate = static_cast<ZOLDeltaProfile*>(p);
    if (candidate->base_ == base && candidate->offset_ == offset &&
        candidate->length_ == length &&
        (length == 0 || std::memcmp(candidate->bytes_, bytes, length) == 0)) {
      candidate->Retain();
      return candidate;
    }
  }
  auto* profile = new (&context->MemoryProcs()) ZOLDeltaProfile(context);
  try {
    profile->base_ = base;
    base->Retain();
    profile->offset_ = offset;
    profile->length_ = length;
    profile->bytes_ = static_cast<uint8_t*>(context->AllocBuffer(length));
    CheckedCopy(bytes, profile->bytes_, length, length);
    profile->Load();
  } catch (...) {
    delete profile;
    throw;
  }
  return profile;
}

void ZOLDeltaProfile::Read(uint32_t offset, uint64_t size, uint8_t* dst) {
  const uint64_t start = offset;
  const uint64_t end = start + size;  // offset is 32 bits: no wrap for any real size
  const uint64_t cut0 = offset_;
  const uint64_t cut1 = cut0 + length_;
  uint64_t at = start;
  if (at < end && at < cut0) {
    const uint64_t stop = end < cut0 ? end : cut0;
    base_->Read(uint32_t(at), stop - at, dst);
    at = stop;
  }
  if (at < end && at < cut1) {
    const uint64_t stop = end < cut1 ? end : cut1;
    CheckedCopy(bytes_ + (at - cut0), dst + (at - start), stop - at, stop - at);
    at = stop;
  }
  if (at < end) {
    if (at > 0xFFFFFFFFu) Throw(kErrBPro);
    base_->Read(uint32_t(at), end - at, dst + (at - start));
  }
}

bool ZOLDeltaProfile::ServedByBase(uint32_t offset, uint64_t size) const {
  const uint64_t end = uint64_t(offset) + size;
  return end <= offset_ || offset >= uint64_t(offset_) + length_;
}

const uint8_t* ZOLDeltaProfile::LockData(uint32_t offset, uint64_t size) {
  if (ServedByBase(offset, size)) return base_->LockData(offset, size);
  return ZOLProfile::LockData(offset, size);
}

void ZOLDeltaProfile::UnlockData(uint32_t offset, uint64_t size, const uint8_t* data) {
  if (ServedByBase(offset, size)) {
    base_->UnlockData(offset, size, data);
    return;
  }
  ZOLProfile::UnlockData(offset, size, data);
}

// ---- factories ------------------------------------------------------------------------------

ZOLProfile* MakeMemoryProfileCopy(ZOLGlobals* context, const uint8_t* data, uint32_t size) {
  return ZOLMemoryProfile::FindOrCreate(context, data, size, true);
}

ZOLProfile* MakeMemoryProfileWrap(ZOLGlobals* context, const uint8_t* data, uint32_t size) {
  return ZOLMemoryProfile::FindOrCreate(context, data, size, false);
}

ZOLProfile* MakeFileProfile(ZOLGlobals* context, const ZOLFilePath& path) {
  return ZOLFileProfile::FindOrCreate(context, path);
}

ZOLProfile* MakeMemoryProfileFromFile(ZOLGlobals* context, const ZOLFilePath& path) {
  ZOLProfileRef file(MakeFileProfile(context, path));
  ZOLProfileDataLock lock(file.get(), 0, file->ProfileSize());
  return MakeMemoryProfileCopy(context, lock.Data(), kUnboundedProfileSize);
}

ZOLProfile* MakeDeltaProfile(ZOLGlobals* context, ZOLProfile* base, uint32_t offset,
                             uint32_t length, const uint8_t* bytes) {
  return ZOLDeltaProfile::FindOrCreate(context, base, offset, length, bytes);
}

}  // namespace zol
