#include "environment/application_procs.h"

#include <algorithm>
#include <cstring>

#include "core/exception.h"
#include "core/globals.h"
#include "core/interface2.h"
#include "core/startup.h"
#include "core/string.h"
#include "environment/application.h"
#include "platform/utf.h"

namespace zol {
namespace {

// Validate, lock, work; on any failure onError clears the outputs.
template <class Work, class OnError>
uint32_t OnApplication(ZOLGlobals* context, ZOLApplication* handle, Work&& work,
                       OnError&& onError) noexcept {
  const uint32_t status = GuardStatus([&] {
    ZOLApplication* application = ValidatedHandle<ZOLApplication>(handle, context);
    ZOLLockGuard lock(context->EngineLock());
    work(application);
  });
  if (status != kOK) onError();
  return status;
}

ZOLFilePath HostPath(std::u16string text) {
  std::replace(text.begin(), text.end(), kHostPathSeparator, kPathSeparator);
  return ZOLFilePath(std::move(text));
}

// The whole text of a host's path, never cut to a buffer: the record holds up to 65,535 bytes,
// and a path that does not fit there is refused when it is stored.
ZOLFilePath PathFromANSI(const char* text) {
  return text ? HostPath(Windows1252ToUTF16(text)) : ZOLFilePath();
}

ZOLFilePath PathFromString(const ZOLString* string) {
  if (!string) return ZOLFilePath();
  if (const char16_t* unicode = string->Unicode()) return HostPath(unicode);
  if (const char* ascii = string->ASCII()) return HostPath(UTF8ToUTF16(ascii));
  return ZOLFilePath();
}

void ClearStates(uint32_t* state1, uint32_t* state2, uint32_t* changed) {
  *state1 = 0;
  *state2 = 0;
  *changed = 0;
}

// Looks up the application's workflow and answers it: the path through storePath (which may
// refuse it), then the states; only an answer given whole is remembered.
template <class StorePath>
void AnswerColorWorkflow(ZOLApplication* a, uint32_t* state1, uint32_t* state2,
                         uint32_t* changed, StorePath&& storePath) {
  ZOLApplication::Memo next;
  const ZOLColorWorkflow answer = a->LookUpColorWorkflow(&next);
  storePath(answer.path);
  *state1 = answer.state1;
  *state2 = answer.state2;
  *changed = answer.changed;
  a->Remember(next);
}

}  // namespace

uint32_t RegisterApplication(ZOLGlobals* context, ZOLApplication** out, const char* name,
                             uint32_t kind) {
  if (!out) return kErrParm;
  *out = nullptr;
  if (!name || !name[0]) return kErrParm;
  ZOLApplication* made = nullptr;
  const uint32_t status =
      RunLocked(context, [&] { made = ZOLApplication::Create(context, name, kind); });
  if (status == kOK) *out = made;
  return status;
}

uint32_t UnRegisterApplication(ZOLGlobals* context, ZOLApplication* application) {
  return OnApplication(
      context, application, [](ZOLApplication* a) { a->Release(); }, [] {});
}

uint32_t ApplicationCount(ZOLGlobals* context, ZOLApplication* application, uint32_t* count) {
  if (!count) return kErrParm;
  return OnApplication(
      context, application, [&](ZOLApplication* a) { *count = a->CountApplications(); },
      [&] { *count = 0; });
}

uint32_t GetApplications(ZOLGlobals* context, ZOLApplication* application,
                         ZOLApplicationList* out) {
  if (!out) return kErrParm;
  return OnApplication(
      context, application, [&](ZOLApplication* a) { a->ListApplications(out); },
      [&] { std::memset(out, 0, sizeof *out); });
}

uint32_t GetCentralConfigState(ZOLGlobals* context, ZOLApplication* application,
                               uint32_t* state) {
  if (!state) return kErrParm;
  return OnApplication(
      context, application,
      [&](ZOLApplication* a) {
        ZOLFilePath path;
        *state = a->ReadCentralConfigState(&path);
      },
      [&] { *state = 0; });
}

uint32_t GetColorWorkflow(ZOLGlobals* context, ZOLApplication* application, char* path,
                          uint32_t* state1, uint32_t* state2, uint32_t* changed) {
  if (!path || !state1 || !state2 || !changed) return kErrParm;
  return OnApplication(
      context, application,
      [&](ZOLApplication* a) {
        AnswerColorWorkflow(a, state1, state2, changed, [&](const ZOLFilePath& found) {
          std::string utf8;
          // A cut path would name another file, an empty one the host's current folder.
          if (!ConvertWideToUTF8(found, utf8)) Throw(kErrStrO);
          std::memset(path, 0, kPathBufferSize);
          std::memcpy(path, utf8.data(), utf8.size());
        });
      },
      [&] {
        std::memset(path, 0, kPathBufferSize);
        ClearStates(state1, state2, changed);
      });
}

uint32_t GetColorWorkflowU(ZOLGlobals* context, ZOLApplication* application, ZOLString** path,
                           uint32_t* state1, uint32_t* state2, uint32_t* changed) {
  if (!path || !state1 || !state2 || !changed) return kErrParm;
  return OnApplication(
      context, application,
      [&](ZOLApplication* a) {
        AnswerColorWorkflow(a, state1, state2, changed, [&](const ZOLFilePath& found) {
          *path = found.ToString(context, false);
        });
      },
      [&] {
        *path = nullptr;
        ClearStates(state1, state2, changed);
      });
}

uint32_t SetColorWorkflow(ZOLGlobals* context, ZOLApplication* application, const char* path,
                          uint32_t state1, uint32_t state2) {
  if (!path && state1 == 0 && state2 == 0) return kErrParm;
  return OnApplication(
      context, application,
      [&](ZOLApplication* a) { a->WriteColorWorkflow(PathFromANSI(path), state1, state2); }, [] {});
}

uint32_t SetColorWorkflowU(ZOLGlobals* context, ZOLApplication* application, ZOLString* path,
                           uint32_t state1, uint32_t state2) {
  if (!path && state1 == 0 && state2 == 0) return kErrParm;
  return OnApplication(
      context, application,
      [&](ZOLApplication* a) {
        if (path) ValidatedHandle<ZOLString>(path, context);
        a->WriteColorWorkflow(PathFromString(path), state1, state2);
      },
      [] {});
}

}  // namespace zol

using namespace zol;

extern "C" {

uint32_t ZOL_RegisterApplication(ZOLApplication** out, const char* name, uint32_t kind) {
  return Frame([&] { return RegisterApplication(GlobalEngine(), out, name, kind); });
}
uint32_t ZOL_UnRegisterApplication(ZOLApplication* application) {
  return Frame([&] { return UnRegisterApplication(GlobalEngine(), application); });
}
uint32_t ZOL_ApplicationCount(ZOLApplication* application, uint32_t* count) {
  return Frame([&] { return ApplicationCount(GlobalEngine(), application, count); });
}
uint32_t ZOL_GetApplications(ZOLApplication* application, ZOLApplicationList* out) {
  return Frame([&] { return GetApplications(GlobalEngine(), application, out); });
}
uint32_t ZOL_GetCentralConfigState(ZOLApplication* application, uint32_t* state) {
  return Frame([&] { return GetCentralConfigState(GlobalEngine(), application, state); });
}
uint32_t ZOL_GetColorWorkflow(ZOLApplication* application, char* path, uint32_t* state1,
                              uint32_t* state2, uint32_t* changed) {
  return Frame(
      [&] { return GetColorWorkflow(GlobalEngine(), application, path, state1, state2, changed); });
}
uint32_t ZOL_GetColorWorkflowU(ZOLApplication* application, ZOLString** path, uint32_t* state1,
                               uint32_t* state2, uint32_t* changed) {
  return Frame(
      [&] { return GetColorWorkflowU(GlobalEngine(), application, path, state1, state2, changed); });
}
uint32_t ZOL_SetColorWorkflow(ZOLApplication* application, const char* path, uint32_t state1,
                              uint32_t state2) {
  return Frame([&] { return SetColorWorkflow(GlobalEngine(), application, path, state1, state2); });
}
uint32_t ZOL_SetColorWorkflowU(ZOLApplication* application, ZOLString* path, uint32_t state1,
                               uint32_t state2) {
  return Frame(
      [&] { return SetColorWorkflowU(GlobalEngine(), application, path, state1, state2); });
}

}  // extern "C"
