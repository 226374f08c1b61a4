// Applications that share one colour workflow. Each registered application owns one record of
// the per-user configuration file; an application of non-zero kind sets the central
// configuration that the others follow. The object remembers what it last read or stored, so
// that it can tell the host whether its workflow changed since.
#pragma once
#include <cstdint>
#include <vector>

#include "core/pooled.h"
#include "environment/config_file.h"
#include "platform/file_path.h"
#include "zol/zol_workflow.h"

namespace zol {

class ZOLGlobals;

// The answer of ReadColorWorkflow.
struct ZOLColorWorkflow {
  ZOLFilePath path;
  uint32_t state1 = 0;
  uint32_t state2 = 0;
  uint32_t changed = 0;
};

class ZOLApplication : public ZOLPooled {
 public:
  // A new application (one reference for the caller); name is cut to 63 bytes.
  static ZOLApplication* Create(ZOLGlobals* context, const char* name, uint32_t kind);

  const char* Name() const { return name_; }
  uint32_t Kind() const { return kind_; }

  // Records of kind 0 whose engine module file exists.
  uint32_t CountApplications();
  // The host's list: zero-filled, then the records whose module exists, newest first.
  void ListApplications(ZOLApplicationList* out);
  // 1 when every application follows one workflow, whose path is then *path.
  uint32_t ReadCentralConfigState(ZOLFilePath* path);
  // The workflow this application should use, remembered for the next call.
  ZOLColorWorkflow ReadColorWorkflow();
  // Stores this application's record. A central application cannot store state words: 'parm'.
  void WriteColorWorkflow(const ZOLFilePath& path, uint32_t state1, uint32_t state2);

  // What the object remembers between calls.
  struct Memo {
    ZOLFilePath workflowPath;
    uint64_t workflowTime = 0;  // FILETIME; 0 with state words
    uint32_t state1 = 0;
    uint32_t state2 = 0;
    uint64_t configTime = 0;  // the configuration file's, when last read or written
    bool valid = false;
  };
  // ReadColorWorkflow in two steps, so that a caller that cannot hand the answer on (a path
  // that does not fit the host's buffer) leaves the object as it was: the answer and what the
  // object would remember, then Remember.
  ZOLColorWorkflow LookUpColorWorkflow(Memo* next);
  void Remember(const Memo& memo) { memo_ = memo; }

  // The central state of a set of records: 1 with *path set, or 0.
  static uint32_t CentralConfigState(const std::vector<ZOLConfigRecord>& records,
                                     ZOLFilePath* path);

 private:
  ZOLApplication(ZOLGlobals* context, const char* name, uint32_t kind);

  void InitPaths();
  // Every record of the configuration file; 'fnf ' when it is missing, 'iCfg' when it cannot
  // be read (resource failures pass on).
  ZOLConfigSnapshot ReadRecords();
  ZOLConfigRecord MakeRecord(const std::string& workflowPath, uint32_t state1,
                             uint32_t state2) const;

  char name_[kConfigNameSize];
  uint32_t kind_;
  ZOLFilePath modulePath_;
  ZOLFilePath configPath_;
  bool pathsInitialised_ = false;
  Memo memo_;
};

}  // namespace zol
