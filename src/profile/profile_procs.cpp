// The profile methods of "ZOLInterface2". Each one:
// 1. makes the checks that answer at once, without touching its outputs;
// 2. validates its handles inside the guarded work (a null handle 'parm', a handle of another
//    context 'gen '), so that what the method stores on failure applies to them too;
// 3. works under the engine lock;
// 4. answers the code of a ZOLException after storing its outputs on error, or 'gen ' for any
//    other exception, leaving the outputs as they were.
#include "profile/profile_procs.h"

#include <cstring>

#include "core/exception.h"
#include "core/globals.h"
#include "core/interface2.h"
#include "core/startup.h"
#include "core/string.h"
#include "environment/environment_services.h"
#include "profile/big_endian.h"
#include "profile/profile.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

// Runs work (which answers a status of its own) and, when a ZOLException ends it, onError.
template <class Work, class OnError>
uint32_t GuardedWork(Work&& work, OnError&& onError) noexcept {
  try {
    // A status that work returns, even a failing one, passes straight through and skips onError;
    // only a thrown ZOLException triggers it. Methods use this to choose between leaving their
    // outputs alone (return) and resetting them (Throw).
    return work();
  } catch (const ZOLException& e) {
    // The function is noexcept, so an exception leaving onError would end the process through
    // std::terminate. Handlers must therefore do no more than plain stores.
    onError();
    return e.code;
  } catch (...) {
    return kErrGen;
  }
}

// The frame of the methods on one profile: validate, lock, work.
template <class Work, class OnError>
uint32_t OnProfile(ZOLGlobals* context, ZOLProfile* handle, Work&& work, OnError&& onError) {
  return GuardedWork(
      [&]() -> uint32_t {
        // The context is dereferenced for its lock only after ValidatedHandle has returned, and a
        // rejected handle never waits for the lock.
        ZOLProfile* profile = ValidatedHandle<ZOLProfile>(handle, context);
        // Stack unwinding destroys the guard before GuardedWork's catch body runs, so onError
        // works with this lock already released. It may write the caller's outputs but must not
        // touch the profile.
        ZOLLockGuard lock(context->EngineLock());
        return work(profile);
      },
      onError);
}

void Nothing() {}

// The factories' frame: validate the context, lock, make; out = null on failure.
template <class Make>
uint32_t MakeProfile(ZOLGlobals* context, ZOLProfile** out, Make&& make) {
  // The handler writes through out, so callers must have refused a null out before coming here.
  return GuardedWork(
      [&]() -> uint32_t {
        ValidateGlobals(context);
        ZOLLockGuard lock(context->EngineLock());
        *out = make();
        return kOK;
      },
      [&] { *out = nullptr; });
}

// Large embedded profiles are usually installed too: the installed object, with its caches,
// replaces the new one when the database holds an equal profile of the same description. Any
// failure of this step keeps the new profile.
void ShareWithDatabase(ZOLGlobals* context, ZOLProfile** out) {
  // The comparison is strict: a profile of exactly 8192 bytes keeps its own object, one of 8193
  // bytes is looked up.
  constexpr uint32_t kShareAbove = 8192;
  if ((*out)->ProfileSize() <= kShareAbove) return;
  try {
    ZOLStringRef description((*out)->GetDescription());
    ZOLProfile* installed = nullptr;
    if (ProfileFromDescription(context, &installed, description.get()) != kOK || !installed)
      return;
    // From here held owns the installed profile's reference, so the early return below gives it
    // back. Detach later hands it to the caller in place of the reference released on the new
    // profile.
    ZOLProfileRef held(installed);
    // A shared description is not proof enough, since different profiles can carry the same one.
    // Equals compares the header, the tag count and the CRC of each tag.
    if (!installed->Equals(*out)) return;
    (*out)->Release();
    *out = held.Detach();
  } catch (...) {
  }
}

}  // namespace

// The two checks up front return without writing *out; a ZOLException after them sets it to null.
// A buffer that is too short counts as a bad profile (kErrBPro), not as a bad argument (kErrParm).
uint32_t MakeBufferProfile(ZOLGlobals* context, ZOLProfile** out, const uint8_t* data,
                           uint32_t size) {
  if (!out || !data) return kErrParm;
  if (size < kProfileHeaderSize) return kErrBPro;
  return MakeProfile(context, out, [&] {
    *out = MakeMemoryProfileCopy(context, data, size);
    // *out has to hold the new profile before this call, because ShareWithDatabase reads it and
    // may put the installed one in its place. MakeProfile then assigns *out to itself, which
    // changes nothing.
    ShareWithDatabase(context, out);
    return *out;
  });
}

uint32_t MakeRAMProfile(ZOLGlobals* context, ZOLProfile** out, const uint8_t* data) {
  return MakeBufferProfile(context, out, data, kUnboundedProfileSize);
}

uint32_t MakeROMProfile(ZOLGlobals* context, ZOLProfile** out, const uint8_t* data) {
  if (!out) return kErrParm;
  return MakeProfile(context, out, [&] {
    // Thrown inside the work, so null data also sets *out to null, and an invalid context is
    // reported first. MakeBufferProfile refuses null data earlier and leaves *out alone.
    if (!data) Throw(kErrParm);
    return MakeMemoryProfileWrap(context, data, kUnboundedProfileSize);
  });
}

uint32_t ValidateProfileHeader(uint32_t* outSize, const uint8_t* bytes) {
  // No lock or guard is involved. At least 40 bytes must be readable, since the magic occupies
  // bytes 36 to 39.
  if (!outSize || !bytes) return kErrParm;
  *outSize = LoadBE32(bytes);
  // *outSize is already written here and stays so on kErrBPro. For example, first bytes 00 00 00
  // 50 store 80 and fail, being shorter than a header, while 00 00 02 00 store 512 and go on to
  // the magic.
  if (*outSize < kProfileHeaderSize) return kErrBPro;
  if (LoadBE32(bytes + 36) != FourCC("acsp")) return kErrBPro;
  return kOK;
}

uint32_t ReferenceProfile(ZOLGlobals* context, ZOLProfile* profile) {
  return OnProfile(
      context, profile, [](ZOLProfile* p) { p->AddRef(); return kOK; }, Nothing);
}

// Release may drop the last reference, so nothing touches p afterwards. The lock comes from the
// context and not from the profile, so the guard can still unlock it.
uint32_t UnReferenceProfile(ZOLGlobals* context, ZOLProfile* profile) {
  return OnProfile(
      context, profile, [](ZOLProfile* p) { p->Release(); return kOK; }, Nothing);
}

uint32_t ProfileSize(ZOLGlobals* context, ZOLProfile* profile, uint32_t* out) {
  // A null out is refused before the handle is looked at, so it answers kErrParm even together
  // with a bad handle.
  if (!out) return kErrParm;
  return OnProfile(
      context, profile, [&](ZOLProfile* p) { *out = p->ProfileSize(); return kOK; },
      [&] { *out = 0; });
}

uint32_t ProfileData(ZOLGlobals* context, ZOLProfile* profile, uint8_t* dst) {
  return OnProfile(
      context, profile,
      [&](ZOLProfile* p) {
        // Checked after the handle, so the code for a bad profile takes precedence over kErrParm
        // for a null dst.
        if (!dst) Throw(kErrParm);
        p->Read(0, p->ProfileSize(), dst);
        return kOK;
      },
      Nothing);
}

uint32_t ProfileCopyData(ZOLGlobals* context, ZOLProfile* profile, uint32_t offset,
                         uint32_t size, uint8_t* dst) {
  return OnProfile(
      context, profile,
      [&](ZOLProfile* p) {
        if (size == 0 || !dst) Throw(kErrParm);
        p->Read(offset, size, dst);
        return kOK;
      },
      Nothing);
}

uint32_t ProfileHeader(ZOLGlobals* context, ZOLProfile* profile, ZOLProfileHeader* out) {
  if (!out) return kErrParm;
  return OnProfile(
      context, profile, [&](ZOLProfile* p) { *out = p->Header(); return kOK; },
      [&] { std::memset(out, 0, sizeof *out); });
}

uint32_t ProfileColorSpace(ZOLGlobals* context, ZOLProfile* profile, uint32_t* out) {
  if (!out) return kErrParm;
  return OnProfile(
      context, profile, [&](ZOLProfile* p) { *out = p->Header().colorSpace; return kOK; },
      [&] { *out = 0; });
}

uint32_t ProfileIntent(ZOLGlobals* context, ZOLProfile* profile, uint32_t* out) {
  if (!out) return kErrParm;
  // Failure stores 1, not 0. In ICC numbering both are real intents (0 perceptual, 1 relative
  // colorimetric), so only the status tells a failure from an answer.
  return OnProfile(
      context, profile, [&](ZOLProfile* p) { *out = p->Header().intent; return kOK; },
      [&] { *out = 1; });
}

uint32_t ProfileInputCapable(ZOLGlobals* context, ZOLProfile* profile, uint32_t* out) {
  if (!out) return kErrParm;
  return OnProfile(
      context, profile, [&](ZOLProfile* p) { *out = p->IsInputCapable() ? 1 : 0; return kOK; },
      [&] { *out = 0; });
}

uint32_t ProfileOutputCapable(ZOLGlobals* context, ZOLProfile* profile, uint32_t* out) {
  if (!out) return kErrParm;
  return OnProfile(
      context, profile, [&](ZOLProfile* p) { *out = p->IsOutputCapable() ? 1 : 0; return kOK; },
      [&] { *out = 0; });
}

uint32_t ProfileOverRange(ZOLGlobals* context, ZOLProfile* profile, uint32_t* out) {
  if (!out) return kErrParm;
  return OnProfile(
      context, profile, [&](ZOLProfile* p) { *out = p->GetOverRangeCode(); return kOK; },
      [&] { *out = 0; });
}

uint32_t ProfileID(ZOLGlobals* context, ZOLProfile* profile, uint8_t out[16]) {
  if (!out) return kErrParm;
  return OnProfile(
      context, profile,
      [&](ZOLProfile* p) {
        // GetProfileID may compute the ID and keep it in the profile, so this query can write to
        // the object and relies on the engine lock. The copy is made under the lock too, because
        // the pointer leads into the profile's own storage. A version 2 profile gets the computed
        // ID even if its header holds one.
        std::memcpy(out, p->GetProfileID(), 16);
        return kOK;
      },
      [&] { std::memset(out, 0, 16); });
}

uint32_t ProfilesEqual(ZOLGlobals* context, ZOLProfile* a, ZOLProfile* b, uint32_t* out) {
  if (!out) return kErrParm;
  return OnProfile(
      context, a,
      [&](ZOLProfile* first) {
        // OnProfile checks only one handle, so the second is validated here. Using the same
        // context puts both profiles under the one lock held, and a bad b stores 0 in *out just as
        // a bad a does.
        ZOLProfile* second = ValidatedHandle<ZOLProfile>(b, context);
        *out = first->Equals(second) ? 1 : 0;
        return kOK;
      },
      [&] { *out = 0; });
}

uint32_t ProfileDescription(ZOLGlobals* context, ZOLProfile* profile, ZOLString** out) {
  if (!out) return kErrParm;
  // The pointer from GetDescription goes out without a further AddRef; whatever reference it
  // carries passes to the caller.
  return OnProfile(
      context, profile, [&](ZOLProfile* p) { *out = p->GetDescription(); return kOK; },
      [&] { *out = nullptr; });
}

uint32_t ProfileCopyright(ZOLGlobals* context, ZOLProfile* profile, ZOLString** out) {
  if (!out) return kErrParm;
  return OnProfile(
      context, profile, [&](ZOLProfile* p) { *out = p->GetCopyright(); return kOK; },
      [&] { *out = nullptr; });
}

uint32_t ProfileFileName(ZOLGlobals* context, ZOLProfile* profile, ZOLString** out) {
  if (!out) return kErrParm;
  return OnProfile(
      context, profile,
      [&](ZOLProfile* p) -> uint32_t {
        ZOLFilePath path;
        // A profile without a file answers so without touching out.
        if (!p->GetFilePath(path)) return kErrFnf;
        *out = path.ToString(context, false);
        return kOK;
      },
      [&] { *out = nullptr; });
}

uint32_t ProfileTagInfo(ZOLGlobals* context, ZOLProfile* profile, uint32_t signature,
                        uint32_t* outOffset, uint32_t* outSize) {
  return OnProfile(
      context, profile,
      [&](ZOLProfile* p) {
        if (!outOffset && !outSize) Throw(kErrParm);
        // If the second lookup throws a ZOLException after the first was stored, the handler sets
        // both outputs back to 0, so no half answer remains.
        if (outOffset) *outOffset = p->FindTagOffset(signature);
        if (outSize) *outSize = p->FindTagSize(signature);
        return kOK;
      },
      [&] {
        // The handler also runs when the check above has thrown for two null pointers, so each one
        // is tested again.
        if (outOffset) *outOffset = 0;
        if (outSize) *outSize = 0;
      });
}

uint32_t ProfileColorants(ZOLGlobals* context, ZOLProfile* profile, ZOLProfileColorants* out) {
  if (!out) return kErrParm;
  return OnProfile(
      context, profile, [&](ZOLProfile* p) { p->GetColorants(out); return kOK; }, Nothing);
}

uint32_t SetProfileIntent(ZOLGlobals* context, ZOLProfile** out, ZOLProfile* profile,
                          uint32_t intent) {
  if (!out) return kErrParm;
  return OnProfile(
      context, profile, [&](ZOLProfile* p) { *out = p->EditIntent(intent); return kOK; },
      [&] { *out = nullptr; });
}

uint32_t SetProfileHeader(ZOLGlobals* context, ZOLProfile** out, ZOLProfile* profile,
                          const ZOLProfileHeader* header) {
  if (!out) return kErrParm;
  return OnProfile(
      context, profile,
      [&](ZOLProfile* p) -> uint32_t {
        if (!header) Throw(kErrParm);
        // Fields that no header edit may change answer at once, leaving out untouched.
        const ZOLProfileHeader& current = p->Header();
        // Returned, not thrown, so it skips the handler. A null header and a changed size both
        // answer kErrParm, but the first sets *out to null and the second keeps what the caller
        // had there. The direct comparison needs header in the byte order that ProfileHeader
        // gives.
        if (header->size != current.size || header->magic != current.magic ||
            std::memcmp(header->reserved, current.reserved, sizeof current.reserved) != 0)
          return kErrParm;
        *out = p->EditHeader(header);
        return kOK;
      },
      [&] { *out = nullptr; });
}

uint32_t SetProfileTag(ZOLGlobals* context, ZOLProfile** out, ZOLProfile* profile,
                       uint32_t signature, uint32_t size, const uint8_t* data) {
  if (!out) return kErrParm;
  return OnProfile(
      context, profile,
      [&](ZOLProfile* p) {
        // Null data is allowed only with size 0; that pair goes on to EditTag.
        if (size != 0 && !data) Throw(kErrParm);
        *out = p->EditTag(signature, size, data);
        return kOK;
      },
      [&] { *out = nullptr; });
}

}  // namespace zol

using namespace zol;

extern "C" {

uint32_t ZOL_MakeBufferProfile(ZOLProfile** out, const uint8_t* data, uint32_t size) {
  // GlobalEngine() is called inside the lambda, so it runs within Frame. The exports that need a
  // context pass this one and leave argument checks and locking to the zol function they call.
  return Frame([&] { return MakeBufferProfile(GlobalEngine(), out, data, size); });
}
uint32_t ZOL_MakeRAMProfile(ZOLProfile** out, const uint8_t* data) {
  return Frame([&] { return MakeRAMProfile(GlobalEngine(), out, data); });
}
uint32_t ZOL_ValidateProfileHeader(uint32_t* outSize, const uint8_t* bytes) {
  // The only export that passes no engine, since the check works on the caller's bytes alone.
  return Frame([&] { return ValidateProfileHeader(outSize, bytes); });
}
uint32_t ZOL_MakeROMProfile(ZOLProfile** out, const uint8_t* data) {
  return Frame([&] { return MakeROMProfile(GlobalEngine(), out, data); });
}
uint32_t ZOL_ReferenceProfile(ZOLProfile* profile) {
  return Frame([&] { return ReferenceProfile(GlobalEngine(), profile); });
}
uint32_t ZOL_UnReferenceProfile(ZOLProfile* profile) {
  return Frame([&] { return UnReferenceProfile(GlobalEngine(), profile); });
}
uint32_t ZOL_ProfileSize(ZOLProfile* profile, uint32_t* out) {
  return Frame([&] { return ProfileSize(GlobalEngine(), profile, out); });
}
uint32_t ZOL_ProfileData(ZOLProfile* profile, uint8_t* dst) {
  return Frame([&] { return ProfileData(GlobalEngine(), profile, dst); });
}
uint32_t ZOL_ProfileInputCapable(ZOLProfile* profile, uint32_t* out) {
  return Frame([&] { return ProfileInputCapable(GlobalEngine(), profile, out); });
}
uint32_t ZOL_ProfileOutputCapable(ZOLProfile* profile, uint32_t* out) {
  return Frame([&] { return ProfileOutputCapable(GlobalEngine(), profile, out); });
}
uint32_t ZOL_ProfileColorSpace(ZOLProfile* profile, uint32_t* out) {
  return Frame([&] { return ProfileColorSpace(GlobalEngine(), profile, out); });
}
uint32_t ZOL_ProfileIntent(ZOLProfile* profile, uint32_t* out) {
  return Frame([&] { return ProfileIntent(GlobalEngine(), profile, out); });
}
uint32_t ZOL_SetProfileIntent(ZOLProfile** out, ZOLProfile* profile, uint32_t intent) {
  return Frame([&] { return SetProfileIntent(GlobalEngine(), out, profile, intent); });
}
uint32_t ZOL_ProfileDescription(ZOLProfile* profile, ZOLString** out) {
  return Frame([&] { return ProfileDescription(GlobalEngine(), profile, out); });
}
uint32_t ZOL_ProfilesEqual(ZOLProfile* a, ZOLProfile* b, uint32_t* out) {
  return Frame([&] { return ProfilesEqual(GlobalEngine(), a, b, out); });
}
uint32_t ZOL_ProfileFileName(ZOLProfile* profile, ZOLString** out) {
  return Frame([&] { return ProfileFileName(GlobalEngine(), profile, out); });
}
uint32_t ZOL_ProfileCopyright(ZOLProfile* profile, ZOLString** out) {
  return Frame([&] { return ProfileCopyright(GlobalEngine(), profile, out); });
}
uint32_t ZOL_ProfileHeader(ZOLProfile* profile, ZOLProfileHeader* out) {
  return Frame([&] { return ProfileHeader(GlobalEngine(), profile, out); });
}
uint32_t ZOL_ProfileTagInfo(ZOLProfile* profile, uint32_t signature, uint32_t* outOffset,
                            uint32_t* outSize) {
  return Frame(
      [&] { return ProfileTagInfo(GlobalEngine(), profile, signature, outOffset, outSize); });
}
uint32_t ZOL_ProfileCopyData(ZOLProfile* profile, uint32_t offset, uint32_t size, uint8_t* dst) {
  return Frame([&] { return ProfileCopyData(GlobalEngine(), profile, offset, size, dst); });
}
uint32_t ZOL_SetProfileTag(ZOLProfile** out, ZOLProfile* profile, uint32_t signature,
                           uint32_t size, const uint8_t* data) {
  return Frame(
      [&] { return SetProfileTag(GlobalEngine(), out, profile, signature, size, data); });
}
uint32_t ZOL_SetProfileHeader(ZOLProfile** out, ZOLProfile* profile,
                              const ZOLProfileHeader* header) {
  return Frame([&] { return SetProfileHeader(GlobalEngine(), out, profile, header); });
}
uint32_t ZOL_ProfileID(ZOLProfile* profile, uint8_t out[16]) {
  return Frame([&] { return ProfileID(GlobalEngine(), profile, out); });
}
uint32_t ZOL_ProfileColorants(ZOLProfile* profile, ZOLProfileColorants* out) {
  return Frame([&] { return ProfileColorants(GlobalEngine(), profile, out); });
}
uint32_t ZOL_ProfileOverRange(ZOLProfile* profile, uint32_t* out) {
  return Frame([&] { return ProfileOverRange(GlobalEngine(), profile, out); });
}

}  // extern "C"
