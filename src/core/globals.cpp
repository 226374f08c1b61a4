/*
 * Builds and tears down an engine context, and keeps the registries that tell whether a pointer is
 * a live context or a live object. The constructor copies the host's procedures and enters the
 * context in a process-wide set; the destructor runs the teardown, then takes it out. Each
 * registry has its own lock, apart from the engine lock under which the path functions at the end
 * touch the context's fields.
 */
#include "core/globals.h"
#include <cstdlib>
#include <limits>
#include "core/pooled.h"
#include "core/string.h"

namespace zol {

namespace {

// Live contexts of the process.
std::mutex& LiveContextsLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_set<const ZOLGlobals*>& LiveContexts() {
  static std::unordered_set<const ZOLGlobals*> set;
  return set;
}

// Keeps only the first nonzero code: steps that give 0, 'parm' and 'gen ' in turn leave 'parm' in
// first.
template <class F>
void RunStep(uint32_t& first, F&& step) noexcept {
  const uint32_t status = GuardStatus(step);
  if (status && !first) first = status;
}

}  // namespace

ZOLGlobals::ZOLGlobals(const ZOLCallbacks* block) : ZOLRoot(nullptr) {
  memory_ = {block->alloc, block->free, block->clientData};
  lookupString_ = block->lookupString;
  compareStrings_ = block->compareStrings;
  scratchCreate_ = block->scratchCreate;
  scratchDispose_ = block->scratchDispose;
  scratchLock_ = block->scratchLock;
  scratchUnlock_ = block->scratchUnlock;
  reserve_ = block->reserve;
  std::lock_guard<std::mutex> lock(LiveContextsLock());
  LiveContexts().insert(this);
}

ZOLGlobals::~ZOLGlobals() {
  Teardown();
  std::lock_guard<std::mutex> lock(LiveContextsLock());
  LiveContexts().erase(this);
}

uint32_t ZOLGlobals::Teardown() noexcept {
  if (tornDown_) return 0;
  // Set before the steps run, so a later call, such as the destructor's after an explicit
  // teardown, answers 0 and repeats nothing.
  tornDown_ = true;
  uint32_t first = 0;
  RunStep(first, [&] { DropDatabase(); });
  RunStep(first, [&] { ClearUserProfileFolders(); });
  RunStep(first, [&] {
    ZOLRoot* list = engineList;
    engineList = nullptr;
    delete list;
  });
  RunStep(first, [&] { ZOLPooled::ReleaseAllReferences(this); });
  // Every remaining pooled object goes, whatever its reference count; each destructor unlinks
  // its object from the lists.
  while (allPooled) {
    ZOLPooled* head = allPooled;
    RunStep(first, [&] { delete head; });
  }
  // The other engines' modules go after the transforms that call them.
  if (releaseExternalEngines) RunStep(first, [&] { releaseExternalEngines(this); });
  return first;
}

void* ZOLGlobals::AllocBuffer(uint64_t size) {
  // The host's procedure takes a 32-bit size, so a larger one fails here instead of being cut
  // short; size 0 asks for 1 byte.
  if (size > std::numeric_limits<uint32_t>::max()) Throw(kErrMemF);
  void* block = memory_.alloc(size ? uint32_t(size) : 1u, memory_.clientData);
  if (!block) Throw(kErrMemF);
  return block;
}

void ZOLGlobals::FreeBuffer(void* block) noexcept {
  if (block) memory_.free(block, memory_.clientData);
}

bool ZOLGlobals::CallReserveProc(int32_t delta) {
  if (!reserve_) return true;
  // A negative delta reaches the host in two's complement: -1 arrives as 0xFFFFFFFF.
  return reserve_(uint32_t(delta)) != 0;
}

void ZOLGlobals::DropDatabase() {
  if (!database) return;
  ZOLRoot* db = database;
  // Cleared before the delete, so code that runs during destruction finds no database instead of a
  // half-destroyed one.
  database = nullptr;
  computeProfileIDs = 0;
  delete db;
}

void ZOLGlobals::ClearUserProfileFolders() { userProfileFolders.clear(); }

uint8_t ZOLGlobals::DecimalSeparator() {
  // The environment is read once per context, and only its first byte counts: ",x" gives ','.
  if (!separatorRead) {
    // The locale's decimal separator; '.' unless the environment names another.
    const char* env = std::getenv("ZOL_DECIMAL_SEPARATOR");
    decimalSeparator = (env && env[0]) ? uint8_t(env[0]) : uint8_t('.');
    separatorRead = 1;
  }
  return decimalSeparator;
}

void ZOLGlobals::RegisterLive(const ZOLRoot* object) {
  std::lock_guard<std::mutex> lock(liveLock_);
  live_.insert(object);
}

void ZOLGlobals::UnregisterLive(const ZOLRoot* object) noexcept {
  std::lock_guard<std::mutex> lock(liveLock_);
  live_.erase(object);
}

bool ZOLGlobals::IsLive(const ZOLRoot* object) {
  std::lock_guard<std::mutex> lock(liveLock_);
  // Looks up the address without reading through it, so a pointer to a destroyed object can be
  // tested.
  return live_.count(object) != 0;
}

bool ZOLGlobals::IsLiveContext(const ZOLGlobals* context) {
  std::lock_guard<std::mutex> lock(LiveContextsLock());
  return LiveContexts().count(context) != 0;
}

uint32_t SetPathToDirectCallExternalCMM(ZOLGlobals* context, ZOLString* path) {
  return GuardStatus([&] {
    ValidateGlobals(context);
    if (path) ValidatedHandle<ZOLString>(path, context);
    ZOLLockGuard lock(context->EngineLock());
    context->directCMMPath = ZOLFilePath::FromString(path);
    // The first call only enables the module; a second finds it enabled and marks a reload.
    if (context->directCMMEnabled)
      context->directCMMReload = 1;
    else
      context->directCMMEnabled = 1;
  });
}

uint32_t GetDirectExternalCMMPath(ZOLGlobals* context, ZOLString** out) {
  if (!out) return kErrParm;
  return RunLocked(context, [&] {
    // While the module is disabled the call still answers 0 and leaves *out untouched.
    if (context->directCMMEnabled) *out = context->directCMMPath.ToString(context, false);
  });
}

}  // namespace zol
