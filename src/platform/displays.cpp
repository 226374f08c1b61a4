#include "platform/displays.h"

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "platform/utf.h"

namespace zol {
namespace {

struct DisplayContext {
  std::u16string profile;
};

// The profile path of a listed display; false when the file does not list the name.
bool FindDisplay(const std::string& name, std::string* path) {
  const char* file = std::getenv("ZOL_DISPLAYS_FILE");
  if (!file || !*file) return false;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos || line.compare(0, equals, name) != 0 ||
        equals != name.size())
      continue;
    *path = line.substr(equals + 1);
    return true;
  }
  return false;
}

void* MakeContext(const std::string& name) {
  std::string path;
  if (!FindDisplay(name, &path)) return nullptr;
  return new (std::nothrow) DisplayContext{UTF8ToUTF16(path)};
}

}  // namespace

void* CreateDCA(const char* driver, const char* device, const char* output, const void* mode) {
  if (!driver || device || output || mode) return nullptr;
  return MakeContext(driver);
}

void* GetDC(void* window) { return window ? nullptr : MakeContext("DISPLAY"); }

int32_t ReleaseDC(void*, void* dc) { return DeleteDC(dc); }

int32_t DeleteDC(void* dc) {
  if (!dc) return 0;
  delete static_cast<DisplayContext*>(dc);
  return 1;
}

int32_t GetICMProfileW(void* dc, uint32_t* size, char16_t* buffer) {
  if (!dc || !size) return 0;
  const std::u16string& path = static_cast<DisplayContext*>(dc)->profile;
  if (path.empty()) return 0;
  const uint64_t needed = uint64_t(path.size()) + 1;
  if (!buffer || needed > *size) {
    *size = uint32_t(needed);
    return 0;
  }
  path.copy(buffer, path.size());
  buffer[path.size()] = 0;
  *size = uint32_t(needed);
  return 1;
}

bool IsWow64() { return false; }

}  // namespace zol
