// The engine context: one per initialised engine. It holds the host's procedures, the options,
// the engine lock, the lists through which pooled objects are reused and torn down, and the
// lazily created services of the other subsystems.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>
#include "core/memory.h"
#include "core/options.h"
#include "core/root.h"
#include "platform/file_path.h"
#include "zol/zol.h"

namespace zol {

class ZOLPooled;

class ZOLGlobals : public ZOLRoot {
 public:
  // block: a complete version-3 block prepared by start-up.
  explicit ZOLGlobals(const ZOLCallbacks* block);
  ~ZOLGlobals() override;

  // Runs every teardown step, even after one fails, and answers the first failure code (0 when
  // all went well). The destructor runs it when nobody did.
  uint32_t Teardown() noexcept;

  // Blocks without a header, from the context's allocation procedure.
  void* AllocBuffer(uint64_t size);
  void FreeBuffer(void* block) noexcept;
  bool CallReserveProc(int32_t delta);
  const ZOLMemoryProcs& MemoryProcs() const { return memory_; }

  std::recursive_mutex& EngineLock() { return engineLock_; }

  // Services of the colour environment and the engine list; created on first use by their
  // subsystems.
  void DropDatabase();
  void ClearUserProfileFolders();
  uint8_t DecimalSeparator();
  // The fingerprint of the built-in Flat XYZ profile, computed on first use.
  uint32_t FlatXYZFingerprint();

  // Live-object registry behind handle validation.
  void RegisterLive(const ZOLRoot* object);
  void UnregisterLive(const ZOLRoot* object) noexcept;
  bool IsLive(const ZOLRoot* object);
  static bool IsLiveContext(const ZOLGlobals* context);

  // Host procedures.
  ZOLMemoryProcs memory_;
  uint32_t (*lookupString_)(ZOLString**, const char*, uint32_t) = nullptr;
  uint32_t (*compareStrings_)(ZOLString*, ZOLString*, int32_t*) = nullptr;
  uint32_t (*scratchCreate_)(uint64_t*, uint64_t, uint64_t, uint32_t*) = nullptr;
  void (*scratchDispose_)(uint64_t) = nullptr;
  uint32_t (*scratchLock_)(uint64_t, uint64_t, uint64_t, uint8_t, void**) = nullptr;
  void (*scratchUnlock_)(uint64_t, uint64_t, uint64_t, uint8_t, void*) = nullptr;
  uint32_t (*reserve_)(uint32_t) = nullptr;

  ZOLOptions options;
  uint8_t decimalSeparator = '.';
  uint8_t separatorRead = 0;
  uint32_t sortError = 0;
  uint32_t monitorCheckMemo = 0;
  ZOLStackGuard stackGuard;
  ZOLRoot* database = nullptr;  // the profile database, when built
  uint8_t computeProfileIDs = 0;
  std::vector<ZOLFilePath> userProfileFolders;
  uint32_t userFolderSignature = 0;
  ZOLRoot* engineList = nullptr;
  uint64_t purgeClock = 0;
  uint32_t flatXYZFingerprint = 0;
  // Read by gamut fast forms on any thread outside the engine lock; it stays 1 (a sampling build
  // uses a per-thread override instead of clearing it).
  std::atomic<uint8_t> gamutThreshold{1};
  // The system colour service binding: reference count, module and its thirteen entry points
  // (bound by src/transform/external/).
  uint32_t mscmsRefCount = 0;
  void* mscmsModule = nullptr;
  void* mscmsEntries[13] = {};
  // The current load of the directly called module: a counted record that its transforms share.
  void* directCMMLoad = nullptr;
  uint8_t directCMMLoaded = 0;
  ZOLFilePath directCMMPath;
  uint8_t directCMMEnabled = 0;
  uint8_t directCMMReload = 0;
  uint8_t directCMMListed = 0;

  // List heads.
  ZOLPooled* allPooled = nullptr;
  ZOLPooled* memoryProfiles = nullptr;
  ZOLPooled* editedProfiles = nullptr;
  ZOLPooled* fileProfiles = nullptr;
  ZOLPooled* engineTransforms = nullptr;
  ZOLPooled* externalTransforms = nullptr;
  ZOLPooled* engineChoiceWrappers = nullptr;
  ZOLPooled* optimizedWrappers = nullptr;

  // Set by the external-engine layer when it first binds another engine: gives back what the
  // context still holds of them, after the last transform went.
  void (*releaseExternalEngines)(ZOLGlobals* context) = nullptr;

  // Purge queue (oldest first) and the running total of what it holds.
  ZOLPooled* purgeQueueHead = nullptr;
  ZOLPooled* purgeQueueTail = nullptr;
  uint64_t queuedPurgeTotal = 0;

 private:
  std::recursive_mutex engineLock_;
  std::mutex liveLock_;
  std::unordered_set<const ZOLRoot*> live_;
  bool tornDown_ = false;
};

// The path of the directly called colour module: setting it enables the module (or, when it was
// enabled already, marks it for reloading); reading it answers a new string when enabled.
uint32_t SetPathToDirectCallExternalCMM(ZOLGlobals* context, ZOLString* path);
uint32_t GetDirectExternalCMMPath(ZOLGlobals* context, ZOLString** out);

// Enters the engine lock for the locked region of an implementation function.
using ZOLLockGuard = std::lock_guard<std::recursive_mutex>;

// The frame of an implementation function: validate the context (outside the lock), enter the
// engine lock, do the work; a ZOLException answers its code and anything else 'gen '.
template <class F>
uint32_t RunLocked(ZOLGlobals* context, F&& work) noexcept {
  return GuardStatus([&] {
    ValidateGlobals(context);
    ZOLLockGuard lock(context->EngineLock());
    work();
  });
}

}  // namespace zol
