#include "environment/application.h"

#include <algorithm>
#include <cstring>

#include "core/exception.h"
#include "core/globals.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/module_path.h"

namespace zol {
namespace {

// The last-write time of a workflow file; 'fnf ' when nothing is there.
uint64_t WorkflowFileTime(const ZOLFilePath& path) {
  uint64_t time = 0, size = 0;
  if (!path.GetFileTimeAndSize(&time, &size)) Throw(kErrFnf);
  return time;
}

// The latest record that passes the test; the first in file order on equal stamps.
template <class Test>
const ZOLConfigRecord* Latest(const std::vector<ZOLConfigRecord>& records, Test&& test) {
  const ZOLConfigRecord* best = nullptr;
  for (const ZOLConfigRecord& r : records)
    if (test(r) && (!best || IsConfigRecordNewer(r, *best))) best = &r;
  return best;
}

void CopyPathUTF8(const ZOLFilePath& path, char* out) {
  std::string utf8;
  std::memset(out, 0, kPathBufferSize);
  if (ConvertWideToUTF8(path, utf8)) std::memcpy(out, utf8.data(), utf8.size());
}

}  // namespace

ZOLApplication::ZOLApplication(ZOLGlobals* context, const char* name, uint32_t kind)
    : ZOLPooled(context, nullptr), kind_(kind) {
  SetConfigName(name_, name);
}

ZOLApplication* ZOLApplication::Create(ZOLGlobals* context, const char* name, uint32_t kind) {
  return new (&context->MemoryProcs()) ZOLApplication(context, name, kind);
}

void ZOLApplication::InitPaths() {
  if (pathsInitialised_) return;
  modulePath_ = EngineModulePath();
  // Without the folder there is nothing to read or store; a later call tries again.
  if (!GetConfigCachePath(&configPath_)) return;
  pathsInitialised_ = true;
}

ZOLConfigSnapshot ZOLApplication::ReadRecords() {
  InitPaths();
  try {
    return ReadConfigFile(configPath_);
  } catch (const ZOLException& e) {
    if (e.code == kErrFnf || IsResourceFailure(e.code)) throw;
    Throw(kErrICfg);
  }
}

uint32_t ZOLApplication::CountApplications() {
  const ZOLConfigSnapshot snapshot = ReadRecords();
  uint32_t count = 0;
  for (const ZOLConfigRecord& r : snapshot.records)
    if (r.kind == 0 && r.ModuleExists()) ++count;
  return count;
}

void ZOLApplication::ListApplications(ZOLApplicationList* out) {
  std::memset(out, 0, sizeof *out);
  InitPaths();
  // Failures of the read pass on with their own codes here.
  const ZOLConfigSnapshot snapshot = ReadConfigFile(configPath_);
  std::vector<const ZOLConfigRecord*> live;
  for (const ZOLConfigRecord& r : snapshot.records)
    if (r.ModuleExists()) live.push_back(&r);
  std::stable_sort(live.begin(), live.end(),
                   [](const ZOLConfigRecord* a, const ZOLConfigRecord* b) {
                     return IsConfigRecordNewer(*a, *b);
                   });
  constexpr size_t kMaxEntries = sizeof out->entries / sizeof out->entries[0];
  const size_t count = std::min(live.size(), kMaxEntries);
  const ZOLConfigRecord* central = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const ZOLConfigRecord& r = *live[i];
    if (r.kind != 0) central = &r;
    ZOLApplicationEntry& entry = out->entries[i];
    std::memcpy(entry.name, r.name, sizeof entry.name);
    if (central)
      CopyPathUTF8(central->WorkflowPath(), entry.workflowPath);
    else if (r.state1 == 0 && r.state2 == 0)
      CopyPathUTF8(r.WorkflowPath(), entry.workflowPath);
  }
  out->count = uint32_t(count);
}

uint32_t ZOLApplication::CentralConfigState(const std::vector<ZOLConfigRecord>& records,
                                            ZOLFilePath* path) {
  const ZOLConfigRecord* central = Latest(records, [](const ZOLConfigRecord& r) { return r.kind != 0; });
  std::vector<const ZOLConfigRecord*> following;
  bool someEarlier = false;
  for (const ZOLConfigRecord& r : records) {
    if (r.kind != 0) continue;
    if (central && r.stamp < central->stamp)
      someEarlier = true;
    else
      following.push_back(&r);
  }
  if (central && following.empty()) {
    *path = central->WorkflowPath();
    return 1;
  }
  if (following.empty()) return 0;
  const ZOLFilePath first = following.front()->WorkflowPath();
  for (const ZOLConfigRecord* r : following)
    if (r->state1 != 0 || r->state2 != 0 || !r->WorkflowPath().Equals(first)) return 0;
  if (central && someEarlier && !central->WorkflowPath().Equals(first)) return 0;
  *path = first;
  return 1;
}

uint32_t ZOLApplication::ReadCentralConfigState(ZOLFilePath* path) {
  return CentralConfigState(ReadRecords().records, path);
}

ZOLColorWorkflow ZOLApplication::LookUpColorWorkflow(Memo* next) {
  InitPaths();
  ZOLColorWorkflow answer;
  *next = memo_;
  uint64_t configTime = 0, configSize = 0;
  if (!configPath_.GetFileTimeAndSize(&configTime, &configSize)) Throw(kErrFnf);

  // Nobody stored since this object last looked: what it remembers still holds, unless the
  // workflow file itself was saved since.
  if (memo_.valid && configTime == memo_.configTime) {
    answer.path = memo_.workflowPath;
    answer.state1 = memo_.state1;
    answer.state2 = memo_.state2;
    if (memo_.state1 == 0 && memo_.state2 == 0) {
      const uint64_t time = WorkflowFileTime(memo_.workflowPath);
      if (time > memo_.workflowTime) {
        answer.changed = 1;
        next->workflowTime = time;
      }
    }
    return answer;
  }

  // One read serves both the central state and the choice of record, so that both answer
  // from the same file.
  const ZOLConfigSnapshot snapshot = ReadRecords();
  ZOLFilePath central;
  if (CentralConfigState(snapshot.records, &central) == 1) {
    const uint64_t time = WorkflowFileTime(central);
    if (memo_.valid)
      answer.changed = !memo_.workflowPath.Equals(central) || time > memo_.workflowTime;
    answer.path = central;
    *next = Memo{central, time, 0, 0, snapshot.fileTime, true};
    return answer;
  }

  const ZOLConfigRecord* own = Latest(
      snapshot.records, [&](const ZOLConfigRecord& r) { return ConfigNamesEqual(r.name, name_); });
  const ZOLConfigRecord* setter =
      Latest(snapshot.records, [](const ZOLConfigRecord& r) { return r.kind != 0; });
  const ZOLConfigRecord* chosen = own && (!setter || IsConfigRecordNewer(*own, *setter)) ? own : setter;
  if (!chosen) Throw(kErrFnf);
  answer.path = chosen->WorkflowPath();
  answer.state1 = chosen->state1;
  answer.state2 = chosen->state2;
  uint64_t time = 0;
  if (chosen->state1 == 0 && chosen->state2 == 0) {
    time = WorkflowFileTime(answer.path);
    if (memo_.valid)
      answer.changed = !memo_.workflowPath.Equals(answer.path) || time > chosen->stamp;
  }
  *next = Memo{answer.path, time, answer.state1, answer.state2, snapshot.fileTime, true};
  return answer;
}

ZOLColorWorkflow ZOLApplication::ReadColorWorkflow() {
  Memo next;
  ZOLColorWorkflow answer = LookUpColorWorkflow(&next);
  Remember(next);
  return answer;
}

ZOLConfigRecord ZOLApplication::MakeRecord(const std::string& workflowPath, uint32_t state1,
                                           uint32_t state2) const {
  ZOLConfigRecord record;
  std::memcpy(record.name, name_, sizeof record.name);
  record.kind = kind_;
  record.state1 = state1;
  record.state2 = state2;
  record.modulePath = ConfigPathBytes(modulePath_);
  record.workflowPath = workflowPath;
  record.stamp = CurrentFileTime();
  return record;
}

void ZOLApplication::WriteColorWorkflow(const ZOLFilePath& path, uint32_t state1,
                                        uint32_t state2) {
  if (kind_ != 0 && (state1 != 0 || state2 != 0)) Throw(kErrParm);
  InitPaths();
  if (!pathsInitialised_) Throw(kErrFnf);
  // Converted whole before anything is touched: a path that cannot be stored is refused,
  // never replaced by an empty or an earlier one.
  const std::string workflowBytes = ConfigPathBytes(path);

  // Held from the read to the replacement, so that no other store between them is lost.
  ZOLFileLock lock;
  lock.Lock(ConfigLockPath(configPath_));

  std::vector<ZOLConfigRecord> records;
  bool fresh = false;
  try {
    ZOLConfigSnapshot snapshot = ReadConfigFile(configPath_);
    fresh = snapshot.size == 0;
    records = std::move(snapshot.records);
  } catch (const ZOLException& e) {
    if (IsResourceFailure(e.code)) throw;
    if (e.code != kErrFnf) Throw(kErrICfg);
    fresh = true;
  }

  ZOLConfigRecord mine = MakeRecord(workflowBytes, state1, state2);
  std::vector<ZOLConfigRecord> kept;
  if (fresh) {
    kept.push_back(std::move(mine));
  } else {
    auto same = std::find_if(records.begin(), records.end(), [&](const ZOLConfigRecord& r) {
      return ConfigNamesEqual(r.name, name_);
    });
    if (same != records.end())
      *same = std::move(mine);
    else
      records.push_back(std::move(mine));
    for (ZOLConfigRecord& r : records)
      if (r.ModuleExists()) kept.push_back(std::move(r));
  }
  const uint64_t configTime = WriteConfigFile(configPath_, kept);

  uint64_t workflowTime = 0, size = 0;
  if (state1 != 0 || state2 != 0 || !path.GetFileTimeAndSize(&workflowTime, &size)) workflowTime = 0;
  memo_ = Memo{path, workflowTime, state1, state2, configTime, true};
}

}  // namespace zol
