#include "platform/memory_status.h"
#include <atomic>
#include <cstdio>
#include <cstring>

namespace zol {

namespace {

std::atomic<uint64_t (*)()> gHook{nullptr};

uint64_t ReadCommittedFromProc() {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[256];
  uint64_t kb = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "Committed_AS: %lu kB", &kb) == 1) break;
  }
  std::fclose(f);
  return kb * 1024;
}

}  // namespace

uint64_t CommittedMemoryBytes() {
  if (auto hook = gHook.load()) return hook();
  return ReadCommittedFromProc();
}

void SetCommittedMemoryHook(uint64_t (*hook)()) { gHook.store(hook); }

}  // namespace zol
