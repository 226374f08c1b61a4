#include "platform/registry.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zol {

namespace {

char LowerASCII(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameKeyPath(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerASCII(a[i]) != LowerASCII(b[i])) return false;
  return true;
}

// A quoted text starting at line[pos] == '"'; pos moves past the closing quote. False when the
// quote is not closed.
bool ReadQuoted(const std::string& line, size_t& pos, std::string& out) {
  out.clear();
  for (size_t i = pos + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
      out.push_back(line[++i]);
    } else if (c == '"') {
      pos = i + 1;
      return true;
    } else {
      out.push_back(c);
    }
  }
  return false;
}

bool ParseDword(const std::string& text, uint32_t& out) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    uint32_t d;
    if (c >= '0' && c <= '9') d = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
    else return false;
    v = v * 16 + d;
  }
  out = v;
  return true;
}

// One value line: "Name"="text" or "Name"=dword:hhhhhhhh. False for anything else.
bool ParseValueLine(const std::string& line, ZOLRegistryValue& value) {
  size_t pos = 0;
  if (line.empty() || line[0] != '"' || !ReadQuoted(line, pos, value.name)) return false;
  if (pos >= line.size() || line[pos] != '=') return false;
  ++pos;
  if (pos < line.size() && line[pos] == '"') {
    if (!ReadQuoted(line, pos, value.text)) return false;
    if (line.find_first_not_of(" \t", pos) != std::string::npos) return false;
    value.type = kRegString;
    return true;
  }
  static constexpr char kDword[] = "dword:";
  if (line.compare(pos, sizeof kDword - 1, kDword) != 0) return false;
  std::string digits = line.substr(pos + sizeof kDword - 1);
  const size_t end = digits.find_last_not_of(" \t");
  digits = end == std::string::npos ? std::string() : digits.substr(0, end + 1);
  if (!ParseDword(digits, value.dword)) return false;
  value.type = kRegDword;
  return true;
}

void AddValue(ZOLRegistryKeyData& key, ZOLRegistryValue&& value) {
  for (auto& v : key.values)
    if (SameKeyPath(v.name, value.name)) {
      value.name = std::move(v.name);
      v = std::move(value);
      return;
    }
  key.values.push_back(std::move(value));
}

}  // namespace

std::vector<ZOLRegistryKeyData> ParseRegistryText(const char* text, size_t size) {
  std::vector<ZOLRegistryKeyData> keys;
  ZOLRegistryKeyData* current = nullptr;
  size_t start = 0;
  while (start < size) {
    size_t end = start;
    while (end < size && text[end] != '\n') ++end;
    std::string line(text + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    line.erase(0, first);
    if (line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      current = nullptr;
      if (close == std::string::npos) continue;
      std::string path = line.substr(1, close - 1);
      for (auto& k : keys)
        if (SameKeyPath(k.path, path)) current = &k;
      if (!current) {
        keys.push_back({std::move(path), {}});
        current = &keys.back();
      }
      continue;
    }
    ZOLRegistryValue value;
    if (current && ParseValueLine(line, value)) AddValue(*current, std::move(value));
  }
  return keys;
}

bool ZOLRegistryKey::Open(const char* root, const char* path) {
  values_.clear();
  const char* file = std::getenv("ZOL_REGISTRY_FILE");
  if (!file || !*file || !root || !path) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string wanted = std::string(root) + "\\" + path;
  for (auto& key : ParseRegistryText(text.data(), text.size()))
    if (SameKeyPath(key.path, wanted)) {
      values_ = std::move(key.values);
      return true;
    }
  return false;
}

int32_t ZOLRegistryKey::EnumValue(uint32_t index, char* name, uint32_t* nameSize, uint32_t* type,
                                  uint8_t* data, uint32_t* dataSize) const {
  if (index >= values_.size()) return kRegNoMoreItems;
  const ZOLRegistryValue& v = values_[index];
  if (v.name.size() + 1 > *nameSize) return kRegMoreData;
  const size_t dataLength = v.type == kRegString ? v.text.size() + 1 : 4;
  // A string that fills the buffer exactly without its terminator is copied without it.
  const size_t copied =
      v.type == kRegString && dataLength == size_t(*dataSize) + 1 ? *dataSize : dataLength;
  if (copied > *dataSize) return kRegMoreData;
  std::memcpy(name, v.name.c_str(), v.name.size() + 1);
  *nameSize = uint32_t(v.name.size());
  *type = v.type;
  if (v.type == kRegString)
    std::memcpy(data, v.text.c_str(), copied);
  else
    std::memcpy(data, &v.dword, 4);
  *dataSize = uint32_t(copied);
  return kRegSuccess;
}

int32_t ZOLRegistryKey::QueryValue(const char* name, uint32_t* type, uint8_t* data,
                                   uint32_t* dataSize) const {
  if (!name || !type || !dataSize) return kRegNotFound;
  for (const ZOLRegistryValue& v : values_) {
    if (!SameKeyPath(v.name, name)) continue;
    *type = v.type;
    const size_t needed = v.type == kRegString ? v.text.size() + 1 : 4;
    if (!data || needed > *dataSize) {
      *dataSize = uint32_t(needed);
      return kRegMoreData;
    }
    if (v.type == kRegString)
      std::memcpy(data, v.text.c_str(), needed);
    else
      std::memcpy(data, &v.dword, 4);
    *dataSize = uint32_t(needed);
    return kRegSuccess;
  }
  return kRegNotFound;
}

}  // namespace zol
