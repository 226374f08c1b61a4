// libFuzzer target: the fuzzer's bytes as the registry stand-in's text. Every key's values are
// then enumerated the way the engine list reads them (a 5-byte name buffer, 260 bytes of data):
// an answer that claims more than the buffers hold, or an unterminated name, is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto keys = zol::ParseRegistryText(reinterpret_cast<const char*>(data), size);
  for (auto& key : keys) {
    zol::ZOLRegistryKey reader;
    reader.SetValues(key.values);
    for (uint32_t i = 0; i <= reader.ValueCount(); ++i) {
      char name[5];
      uint8_t value[260];
      uint32_t nameSize = sizeof name, dataSize = sizeof value, type = 0;
      const int32_t status = reader.EnumValue(i, name, &nameSize, &type, value, &dataSize);
      if (status != zol::kRegSuccess) {
        if (status != zol::kRegMoreData && status != zol::kRegNoMoreItems) std::abort();
        continue;
      }
      if (nameSize >= sizeof name || name[nameSize] != 0 || dataSize > sizeof value) std::abort();
      if (type == zol::kRegDword && dataSize != 4) std::abort();
    }
  }
  return 0;
}
