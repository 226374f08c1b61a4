/*
 * Runs colour transforms through the system colour service. Creation takes a service reference,
 * opens the profiles from memory, builds one transform over them and closes them again; the
 * returned handle then carries the reference. The translate calls work on that handle, and
 * ICMDeleteTransform must come last, once per handle, since it gives the reference back.
 */
#include "transform/external/icm.h"

#include "core/globals.h"
#include "core/memory.h"
#include "kernels/packing_table.h"
#include "profile/profile.h"
#include "transform/external/external_abi.h"
#include "transform/external/external_codes.h"
#include "transform/external/mscms_binding.h"

namespace zol {

namespace {

constexpr uint32_t kBudget = 300000;
constexpr uint32_t kBudgetInk = 700000;
constexpr uint32_t kMemoryProfile = 2;
constexpr uint32_t kReadAccess = 1;
constexpr uint32_t kShareRead = 1;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kTransformFlags = 3;

bool IsInk(uint32_t space) { return space == FourCC("CMYK") || space == FourCC("4CLR"); }
bool IsWide(uint32_t space) {
  const uint32_t n = packing::NClrChannels(space);
  return n >= 9 && n <= 15 && space == packing::NClr15(n);
}

// The service's reference and the open profiles of one creation, given back on every path but
// success (which hands the reference to the transform).
class Creation {
 public:
  explicit Creation(ZOLGlobals* context) : context_(context) {}
  // Profiles close before the reference goes, because the last release clears the entry points and
  // frees the module.
  ~Creation() {
    CloseProfiles();
    if (holdsService_) ReleaseMscms(context_);
  }
  void HoldService() { holdsService_ = true; }
  // profiles_ has two slots, so at most two profiles can be open at once. A failed open throws
  // before it is counted.
  void Open(ZOLProfile* profile) {
    auto open = MscmsProc<ZOLOpenColorProfileWFn>(context_, kOpenColorProfileW);
    void* handle = nullptr;
    {
      // The record points into the locked bytes, so the open call has to finish inside this scope.
      ZOLProfileDataLock lock(profile, 0, profile->ProfileSize());
      const ZOLExternalProfile record{kMemoryProfile, 0, lock.Data(), profile->ProfileSize(), 0};
      handle = open(&record, kReadAccess, kShareRead, kOpenExisting);
    }
    if (!handle) Throw(kErrIcmE);
    profiles_[count_++] = handle;
  }
  // Resetting the count makes the destructor's second call harmless. With nothing open, the close
  // entry is not used and may be null.
  void CloseProfiles() {
    auto close = MscmsProc<ZOLCloseColorProfileFn>(context_, kCloseColorProfile);
    for (uint32_t i = 0; i < count_; ++i) close(profiles_[i]);
    count_ = 0;
  }
  void* const* Profiles() const { return profiles_; }
  uint32_t Count() const { return count_; }
  void Succeeded() { holdsService_ = false; }

 private:
  ZOLGlobals* context_;
  bool holdsService_ = false;
  void* profiles_[2] = {};
  uint32_t count_ = 0;
};

}  // namespace

void* ICMCreateTransform(ZOLProfile* source, ZOLProfile* destination, uint32_t intentWord,
                         uint32_t cmmId, ZOLMemoryReservation* reservation) {
  ZOLGlobals* context = source->Owner();
  if (!AcquireMscms(context)) Throw(kErrUCMS);
  Creation creation(context);
  creation.HoldService();
  // Checked before the first call through any of them. TranslateBitmapBits is left out because
  // ICMTranslateBitmap copes with its absence.
  for (MscmsEntry e : {kOpenColorProfileW, kCloseColorProfile, kSelectCMM,
                       kCreateMultiProfileTransform, kTranslateColors, kCheckColors,
                       kDeleteColorTransform})
    if (!context->mscmsEntries[e]) Throw(kErrUCMS);
  const uint32_t sourceSpace = source->Header().colorSpace;
  const uint32_t destinationSpace = destination ? destination->Header().colorSpace : 0;
  if (!context->options.xCMM && (IsWide(sourceSpace) || IsWide(destinationSpace)))
    Throw(kErrIcmE);
  const uint32_t budget = IsInk(sourceSpace) || IsInk(destinationSpace) ? kBudgetInk : kBudget;
  creation.Open(source);
  if (destination) creation.Open(destination);
  // Bit 15 says that a second intent is present in bits 8 to 10. 0x8103 gives 3 then 1; 0x0103
  // gives 3 twice.
  const uint32_t first = intentWord & 7;
  const uint32_t second = (intentWord & 0x8000) ? (intentWord >> 8) & 7 : first;
  const uint32_t intents[2] = {first, second};
  // A module the service does not know leaves its default in charge.
  MscmsProc<ZOLSelectCMMFn>(context, kSelectCMM)(cmmId ? cmmId : FourCC("Win "));
  void* handle = nullptr;
  {
    ZOLCommitTracker tracker(reservation, budget);
    handle = MscmsProc<ZOLCreateMultiProfileTransformFn>(context, kCreateMultiProfileTransform)(
        creation.Profiles(), creation.Count(), intents, creation.Count(), kTransformFlags, 0);
    tracker.Settle();
  }
  creation.CloseProfiles();
  if (!handle) Throw(kErrIcmE);
  creation.Succeeded();
  return handle;
}

// Translates in place: the same records are input and output, so on entry the buffer must hold
// count records in the source packing.
void ICMTranslateColors(ZOLGlobals* context, void* handle, void* buffer, uint32_t sourceCode,
                        uint32_t destinationCode, uint32_t count) {
  auto* colors = static_cast<ZOLExternalColor*>(buffer);
  const int32_t ok = MscmsProc<ZOLTranslateColorsFn>(context, kTranslateColors)(
      handle, colors, count, GetExternalColorType(sourceCode), colors,
      GetExternalColorType(destinationCode));
  if (ok == 0) Throw(kErrIcmE);
}

// False covers an unbound entry, a buffer without a format code and a failed call. A nonzero
// format already proves that all channels share channel 0's non-negative row step, so that one
// step describes the buffer.
bool ICMTranslateBitmap(ZOLGlobals* context, void* handle, const ZOLBufferDescriptor& source,
                        const ZOLBufferDescriptor& destination, uint32_t rows, uint32_t columns) {
  auto translate = MscmsProc<ZOLTranslateBitmapBitsFn>(context, kTranslateBitmapBits);
  if (!translate) return false;
  const uint32_t sourceFormat = GetBitmapFormat(source);
  const uint32_t destinationFormat = GetBitmapFormat(destination);
  if (!sourceFormat || !destinationFormat) return false;
  return translate(handle, reinterpret_cast<void*>(source.channel[0].address), sourceFormat,
                   columns, rows, uint32_t(source.channel[0].rowStep),
                   reinterpret_cast<void*>(destination.channel[0].address), destinationFormat,
                   uint32_t(destination.channel[0].rowStep), nullptr, 0) != 0;
}

void ICMDeleteTransform(ZOLGlobals* context, void* handle) {
  // The handle goes first: releasing may unload the module that owns it.
  MscmsProc<ZOLDeleteColorTransformFn>(context, kDeleteColorTransform)(handle);
  ReleaseMscms(context);
}

}  // namespace zol
