#include "transform/external/external_transform.h"

#include "optimized/optimized_services.h"

#include <cstring>
#include <vector>

#include "core/globals.h"
#include "kernels/memory_kernels.h"
#include "kernels/packing_table.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "transform/engine_list.h"
#include "transform/external/direct_cmm.h"
#include "transform/external/external_codes.h"
#include "transform/external/icm.h"

namespace zol {

namespace {

constexpr uint64_t kStackNeed = 32768;
constexpr uint32_t kRecordBytes = 16;
constexpr uint32_t kOwnCMM = FourCC("QUNZ");
constexpr uint32_t kQZ01 = FourCC("QZ01");

uint32_t ReadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// An 'mft1' identity of 3 inputs, 3 outputs and 2 grid points: the s15.16 matrix is not read,
// its tables run 0..255 and its eight nodes hold the cube's corners in grid order.
bool IsIdentityMft1(ZOLProfile* profile, uint32_t signature) {
  const ZOLProfileTagEntry* tag = profile->FindTagEntry(signature);
  // Header 48 bytes, 3 input tables of 256, 8 nodes of 3 bytes, 3 output tables of 256.
  constexpr uint32_t kSize = 48 + 3 * 256 + 8 * 3 + 3 * 256;
  if (!tag || tag->size < kSize) return false;
  ZOLProfileDataLock lock(profile, tag->offset, kSize);
  const uint8_t* d = lock.Data();
  if (ReadBE32(d) != FourCC("mft1") || d[8] != 3 || d[9] != 3 || d[10] != 2) return false;
  const uint8_t* in = d + 48;
  const uint8_t* grid = in + 3 * 256;
  const uint8_t* out = grid + 8 * 3;
  for (int t = 0; t < 3; ++t)
    for (int i = 0; i < 256; ++i)
      if (in[t * 256 + i] != i || out[t * 256 + i] != i) return false;
  for (int node = 0; node < 8; ++node)
    for (int c = 0; c < 3; ++c) {
      // Grid order: the first input varies slowest.
      const int bit = (node >> (2 - c)) & 1;
      if (grid[node * 3 + c] != (bit ? 255 : 0)) return false;
    }
  return true;
}

// The bytes of the profile's 'QZ01' tag, empty when it has none.
bool ReadQZ01(ZOLProfile* profile, std::vector<uint8_t>& out) {
  const ZOLProfileTagEntry* tag = profile->FindTagEntry(kQZ01);
  if (!tag || tag->size == 0) return false;
  out.resize(tag->size);
  profile->Read(tag->offset, tag->size, out.data());
  return true;
}

// The built-in Lab profile (16-bit tables) for a Lab identity side; the source side also keeps
// the source's 'QZ01' tag.
ZOLProfile* LabReplacement(ZOLGlobals* context, ZOLProfile* replaced, bool sourceSide) {
  ZOLProfileRef lab(MakeBuiltInLabD50Profile(context, 1));
  std::vector<uint8_t> qz01;
  if (sourceSide && ReadQZ01(replaced, qz01))
    return lab->AddTag(kQZ01, uint32_t(qz01.size()), qz01.data());
  return lab.Detach();
}

}  // namespace

bool IsLabIdentityProfile(ZOLProfile* profile, uint32_t, uint32_t cmmId, bool sourceSide) {
  if (cmmId == kOwnCMM) return false;
  const ZOLProfileHeader& h = profile->Header();
  if ((h.version >> 24) != 2 || h.deviceClass != FourCC("spac") ||
      h.colorSpace != FourCC("Lab ") || h.pcs != FourCC("Lab "))
    return false;
  return IsIdentityMft1(profile, sourceSide ? FourCC("A2B0") : FourCC("B2A0"));
}

ZOLExternalTransform::ZOLExternalTransform(ZOLGlobals* context, const ZOLExternalTransformKey& key)
    : ZOLTransform(context, &context->externalTransforms, kColorTransform, key.sourceSpace,
                   key.destinationSpace, key.sourceFlat, key.destinationFlat, 0),
      reservation_(context),
      key_(key) {
  // The other engines take colour records on both sides; over-range stays off.
  nativeSource_[0] = GetExternalSpaceCode(key.sourceSpace);
  nativeDestination_[0] = GetExternalSpaceCode(key.destinationSpace);
}

bool ZOLExternalTransform::CanOptimize() { return CanOptimizeTransform(this); }

ZOLExternalTransform::~ZOLExternalTransform() {
  ZOLGlobals* context = Owner();
  if (handle_) {
    if (key_.engineKind == kICMKind)
      ICMDeleteTransform(context, handle_);
    else if (key_.engineKind == kDirectCMMKind && load_)
      DirectCMMDeleteTransform(load_, handle_);
  }
  ReleaseDirectCMMLoad(load_);
  if (reservation_.Reserved()) reservation_.ReleaseAll();
}

ZOLTransform* ZOLExternalTransform::FindOrCreate(ZOLProfile* source, ZOLProfile* destination,
                                                 uint32_t intentWord, uint32_t engineKind,
                                                 uint32_t cmmId) {
  ZOLGlobals* context = source->Owner();
  if (engineKind != kICMKind && engineKind != kDirectCMMKind) Throw(kErrUCMS);
  // The module load of a 'dcmm' request is part of its identity: a new path makes a new load,
  // and transforms of the old one are not handed out for it.
  ZOLDirectCMMLoad* load = engineKind == kDirectCMMKind ? PrepareDirectCMM(context) : nullptr;
  ZOLExternalTransformKey key{};
  key.sourceSpace = source->Header().colorSpace;
  key.destinationSpace = destination ? destination->Header().colorSpace : source->Header().pcs;
  key.sourceFlat = source->IsFlatXYZ() ? 1 : 0;
  key.destinationFlat = destination && destination->IsFlatXYZ() ? 1 : 0;
  key.engineKind = engineKind;
  key.cmmId = cmmId;
  key.intentWord = intentWord;
  key.sourceFingerprint = source->GetFingerprint();
  key.destinationFingerprint = destination ? destination->GetFingerprint() : 0;
  key.load = load;
  for (ZOLPooled* p = context->externalTransforms; p; p = p->NextOfKind()) {
    auto* t = static_cast<ZOLExternalTransform*>(p);
    if (t->key_ == key) {
      t->AddRef();
      return t;
    }
  }
  ZOLTransformRef made(new (&context->MemoryProcs()) ZOLExternalTransform(context, key));
  auto* t = static_cast<ZOLExternalTransform*>(made.get());
  context->stackGuard.Check(kStackNeed);
  ZOLProfileRef sourceReplacement, destinationReplacement;
  ZOLProfile* from = source;
  ZOLProfile* to = destination;
  if (destination) {
    if (IsLabIdentityProfile(source, engineKind, cmmId, true)) {
      sourceReplacement.Reset(LabReplacement(context, source, true));
      from = sourceReplacement.get();
      t->nativeSource_[0] = packing::kCS05;
    }
    if (IsLabIdentityProfile(destination, engineKind, cmmId, false)) {
      destinationReplacement.Reset(LabReplacement(context, destination, false));
      to = destinationReplacement.get();
      t->nativeDestination_[0] = packing::kCS05;
    }
  }
  if (engineKind == kICMKind) {
    t->handle_ = ICMCreateTransform(from, to, intentWord, cmmId, &t->reservation_);
  } else {
    // Held from here: a failed creation gives it back with the transform.
    RetainDirectCMMLoad(load);
    t->load_ = load;
    t->handle_ = DirectCMMCreateTransform(load, from, to, intentWord, cmmId, &t->reservation_);
  }
  return made.Detach();
}

bool ZOLExternalTransform::ApplyExternal(const ZOLBufferDescriptor& source,
                                         const ZOLBufferDescriptor& destination, uint32_t rows,
                                         uint32_t columns, uint8_t, ZOLStackGuard*) {
  if (key_.engineKind == kICMKind)
    return ICMTranslateBitmap(Owner(), handle_, source, destination, rows, columns);
  if (key_.engineKind == kDirectCMMKind)
    return DirectCMMTranslateBitmap(load_, handle_, source, destination, rows, columns);
  return false;
}

void ZOLExternalTransform::ApplyPacked(const void* source, void* destination, uint32_t count,
                                       uint32_t sourcePacking, uint32_t destinationPacking) {
  Owner()->stackGuard.Check(kStackNeed);
  // The other engine translates in place: the records are brought to the destination first.
  if (source != destination) {
    const uint64_t bytes = uint64_t(count) * kRecordBytes;
    if (CallCopyChecked(source, destination, bytes, bytes) != 0) Throw(kErrParm);
  }
  if (key_.engineKind == kICMKind)
    ICMTranslateColors(Owner(), handle_, destination, sourcePacking, destinationPacking, count);
  else if (key_.engineKind == kDirectCMMKind)
    DirectCMMTranslateColors(load_, handle_, destination, sourcePacking, destinationPacking, count);
  else
    Throw(kErrUCMS);
}

ZOLTransform* MakeExternalTransform(ZOLProfile* source, ZOLProfile* destination,
                                    uint32_t intentWord, uint32_t engineKind, uint32_t cmmId) {
  return ZOLExternalTransform::FindOrCreate(source, destination, intentWord, engineKind, cmmId);
}

}  // namespace zol
