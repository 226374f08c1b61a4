// Test support: records of the colour-workflow file written byte by byte from its layout (not
// by the engine's writer), and a plain decoding of a file for checks that do not trust the
// engine's reader.
//   name[64] | kind | state 1 | state 2 (u32 big-endian) | P1 u16 | module path | P2 u16
//   | workflow path | stamp (u64 little-endian)
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zoltest {

struct WorkflowRecord {
  std::string name;  // up to 64 bytes, written as they stand and zero-padded to 64
  uint32_t kind = 0;
  uint32_t state1 = 0;
  uint32_t state2 = 0;
  std::string module;
  std::string workflow;
  uint64_t stamp = 0;
};

inline void AppendBE(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(char(uint8_t(v >> (8 * i))));
}

inline std::string RecordBytes(const WorkflowRecord& r) {
  std::string out = r.name.substr(0, 64);
  out.resize(64, '\0');
  AppendBE(out, r.kind, 4);
  AppendBE(out, r.state1, 4);
  AppendBE(out, r.state2, 4);
  AppendBE(out, r.module.size(), 2);
  out += r.module;
  AppendBE(out, r.workflow.size(), 2);
  out += r.workflow;
  for (int i = 0; i < 8; ++i) out.push_back(char(uint8_t(r.stamp >> (8 * i))));
  return out;
}

inline std::string FileBytes(const std::vector<WorkflowRecord>& records) {
  std::string out;
  for (const auto& r : records) out += RecordBytes(r);
  return out;
}

// Whole records only; false when the bytes do not end exactly after the last one.
inline bool DecodeRecords(const std::string& bytes, std::vector<WorkflowRecord>* out) {
  out->clear();
  size_t at = 0;
  auto be = [&](int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | uint8_t(bytes[at++]);
    return v;
  };
  while (at < bytes.size()) {
    WorkflowRecord r;
    if (bytes.size() - at < 78) return false;
    r.name = bytes.substr(at, 64);
    r.name.resize(r.name.find('\0') == std::string::npos ? 64 : r.name.find('\0'));
    at += 64;
    r.kind = uint32_t(be(4));
    r.state1 = uint32_t(be(4));
    r.state2 = uint32_t(be(4));
    const size_t p1 = size_t(be(2));
    if (bytes.size() - at < p1 + 2) return false;
    r.module = bytes.substr(at, p1);
    at += p1;
    const size_t p2 = size_t(be(2));
    if (bytes.size() - at < p2 + 8) return false;
    r.workflow = bytes.substr(at, p2);
    at += p2;
    for (int i = 0; i < 8; ++i) r.stamp |= uint64_t(uint8_t(bytes[at++])) << (8 * i);
    out->push_back(std::move(r));
  }
  return true;
}

}  // namespace zoltest
