// The read-only registry: a text file named by ZOL_REGISTRY_FILE in a small .reg-like syntax,
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Some\Key]
//   "Name"="text"          (backslash escapes \\ and \")
//   "Name"=dword:00000001
// Key paths compare without regard to ASCII case; lines that are none of these (comments
// starting with ';', a header line, blank lines, malformed lines) are ignored. No variable or
// no file means no keys. The file is read when a key is opened.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zol {

inline constexpr uint32_t kRegString = 1;  // REG_SZ
inline constexpr uint32_t kRegDword = 4;   // REG_DWORD

// Answers of ZOLRegistryKey::EnumValue, as the system's registry gives them.
inline constexpr int32_t kRegSuccess = 0;
inline constexpr int32_t kRegNotFound = 2;
inline constexpr int32_t kRegMoreData = 234;
inline constexpr int32_t kRegNoMoreItems = 259;

struct ZOLRegistryValue {
  std::string name;
  uint32_t type = 0;
  std::string text;  // kRegString
  uint32_t dword = 0;
};

struct ZOLRegistryKeyData {
  std::string path;  // as written between the brackets
  std::vector<ZOLRegistryValue> values;
};

// Every key of the text, in file order; a key written twice gathers its values in order, and
// a value name given twice in one key (in any case) keeps its first spelling and place and its
// last value.
std::vector<ZOLRegistryKeyData> ParseRegistryText(const char* text, size_t size);

class ZOLRegistryKey {
 public:
  // Opens root\path for reading ("HKEY_LOCAL_MACHINE", "SOFTWARE\..."); false when the file
  // or the key does not exist.
  bool Open(const char* root, const char* path);

  // The values of a key read by other means (the parser's own callers).
  void SetValues(std::vector<ZOLRegistryValue> values) { values_ = std::move(values); }
  uint32_t ValueCount() const { return uint32_t(values_.size()); }
  // Copies value index's name (NUL-terminated, into nameSize bytes) and data (a string with its
  // terminator when it fits, exactly dataSize bytes without one when only those fit, as the
  // system's call does; a dword as 4 bytes). On entry *nameSize and *dataSize are the buffer
  // sizes, on success the lengths written (the name's without its terminator). kRegMoreData when
  // either does not fit, kRegNoMoreItems beyond the last value.
  int32_t EnumValue(uint32_t index, char* name, uint32_t* nameSize, uint32_t* type, uint8_t* data,
                    uint32_t* dataSize) const;
  // The named value (names compare without regard to ASCII case): its type, and its data into
  // *dataSize bytes, a string always with its terminator. On success *dataSize is the length
  // written; kRegMoreData (with *dataSize the size needed) when it does not fit, kRegNotFound
  // when there is no such value.
  int32_t QueryValue(const char* name, uint32_t* type, uint8_t* data, uint32_t* dataSize) const;

 private:
  std::vector<ZOLRegistryValue> values_;
};

}  // namespace zol
