#include "transform/engine_list.h"

#include <cstring>

#include "core/globals.h"
#include "core/keyed_string.h"
#include "platform/folder.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "transform/external/external_abi.h"
#include "transform/external/mscms_binding.h"

namespace zol {

namespace {

// The registry's value names are read into 5 bytes and the module paths into 260.
constexpr uint32_t kValueNameBuffer = 5;
constexpr uint32_t kValueDataBuffer = 260;
constexpr int32_t kDescriptionBuffer = 260;

// The description of a registered module, or null when it has none. The module is loaded only
// for the question and freed again.
ZOLString* DescribeModule(ZOLGlobals* context, const char* path) {
  void* module = LoadModule(path);
  if (!module) return nullptr;
  ZOLString* name = nullptr;
  try {
    auto info = reinterpret_cast<ZOLCMGetInfoFn>(ModuleSymbol(module, "CMGetInfo"));
    char text[kDescriptionBuffer];
    if (info && LoadModuleString(module, info(kCMMDescription), text, kDescriptionBuffer) > 0)
      name = CreateStringFromBytes(context, text, FourCC("MSFT"));
  } catch (...) {
    FreeModule(module);
    throw;
  }
  FreeModule(module);
  return name;
}

}  // namespace

ZOLEngineListEntry::ZOLEngineListEntry(ZOLGlobals* context, uint32_t kind, uint32_t cmmId,
                                       ZOLString* name)
    : ZOLRoot(context), kind(kind), cmmId(cmmId), name(name) {}

ZOLEngineListEntry* ZOLEngineListEntry::Create(ZOLGlobals* context, uint32_t kind, uint32_t cmmId,
                                               ZOLString* name) {
  auto* entry = new (&context->MemoryProcs()) ZOLEngineListEntry(context, kind, cmmId, name);
  if (name) name->AddRef();
  return entry;
}

ZOLEngineListEntry::~ZOLEngineListEntry() {
  if (name) name->Release();
  // The rest of the chain goes one entry at a time, without recursion.
  ZOLEngineListEntry* rest = next;
  next = nullptr;
  while (rest) {
    ZOLEngineListEntry* after = rest->next;
    rest->next = nullptr;
    delete rest;
    rest = after;
  }
}

ZOLEngineList::~ZOLEngineList() { delete first; }

void ZOLEngineList::Append(ZOLEngineListEntry* entry) {
  ZOLEngineListEntry** link = &first;
  while (*link) link = &(*link)->next;
  *link = entry;
  ++count;
}

void ZOLEngineList::InsertSorted(ZOLEngineListEntry* entry, uint32_t fixed) {
  if (fixed >= count) {
    Append(entry);
    return;
  }
  ZOLEngineListEntry** link = fixed == 0 ? &first : &EntryAt(fixed - 1)->next;
  while (*link && entry->name->Compare(*(*link)->name) > 0) link = &(*link)->next;
  entry->next = *link;
  *link = entry;
  ++count;
}

ZOLEngineListEntry* ZOLEngineList::EntryAt(uint32_t index) const {
  if (index >= count) Throw(kErrParm);
  ZOLEngineListEntry* e = first;
  for (uint32_t i = 0; i < index && e; ++i) e = e->next;
  if (!e) Throw(kErrParm);
  return e;
}

bool ZOLEngineList::ResolveEngine(uint32_t* kind, uint32_t* cmmId) const {
  bool kindFound = false, idFound = false;
  for (const ZOLEngineListEntry* e = first; e; e = e->next) {
    if (e->kind != *kind) continue;
    kindFound = true;
    if (e->cmmId == *cmmId) idFound = true;
  }
  if (!kindFound) {
    *kind = 0;
    *cmmId = 0;
    return false;
  }
  if (!idFound) *cmmId = 0;
  return true;
}

void ZOLEngineList::AddDirectCMM(ZOLGlobals* context) {
  if (!context->directCMMEnabled) return;
  ZOLStringRef name(CreateStringFromKey(context, kKeyDirectCMM));
  Append(ZOLEngineListEntry::Create(context, kDirectCMMKind, 0, name.get()));
}

const char* RegisteredModulePath(uint32_t type, const uint8_t* data, uint32_t size) {
  if (type != kRegString) return nullptr;
  // Data that fill the buffer without a terminator are no path.
  if (size == 0 || !std::memchr(data, 0, size)) return nullptr;
  const char* path = reinterpret_cast<const char*>(data);
  // Only an absolute path is loaded; a module is never searched for.
  return path[0] == '/' ? path : nullptr;
}

void AddICMEngines(ZOLGlobals* context, ZOLEngineList* list) {
  // Loading the service only proves that it is there.
  if (!AcquireMscms(context)) return;
  ReleaseMscms(context);
  {
    ZOLStringRef name(CreateStringFromKey(context, kKeyMicrosoftICM));
    list->Append(ZOLEngineListEntry::Create(context, kICMKind, 0, name.get()));
  }
  const uint32_t fixed = list->count;
  ZOLRegistryKey key;
  if (!key.Open("HKEY_LOCAL_MACHINE",
                IsWindowsVersionAtLeast(5, 0, 0) ? kICMatchersKey : kICMatchersKeyOld))
    return;
  for (uint32_t i = 0; i < key.ValueCount(); ++i) {
    char valueName[kValueNameBuffer] = {};
    uint8_t data[kValueDataBuffer];
    uint32_t nameSize = kValueNameBuffer, dataSize = kValueDataBuffer, type = 0;
    if (key.EnumValue(i, valueName, &nameSize, &type, data, &dataSize) != kRegSuccess) continue;
    const char* path = RegisteredModulePath(type, data, dataSize);
    if (!path) continue;
    ZOLStringRef name(DescribeModule(context, path));
    if (!name) continue;
    const uint32_t id = (uint32_t(uint8_t(valueName[0])) << 24) |
                        (uint32_t(uint8_t(valueName[1])) << 16) |
                        (uint32_t(uint8_t(valueName[2])) << 8) | uint32_t(uint8_t(valueName[3]));
    list->InsertSorted(ZOLEngineListEntry::Create(context, kICMKind, id, name.get()), fixed);
  }
}

ZOLEngineList* BuildEngineList(ZOLGlobals* context) {
  auto* list = new (&context->MemoryProcs()) ZOLEngineList(context);
  try {
    ZOLStringRef name(CreateStringFromKey(context, kKeyBuiltInEngine));
    list->Append(ZOLEngineListEntry::Create(context, 0, 0, name.get()));
    AddICMEngines(context, list);
    list->AddDirectCMM(context);
  } catch (...) {
    delete list;
    throw;
  }
  return list;
}

ZOLEngineList* EnsureEngineList(ZOLGlobals* context) {
  if (!context->engineList) {
    ZOLEngineList* list = BuildEngineList(context);
    context->engineList = list;
    if (context->directCMMEnabled) context->directCMMListed = 1;
  } else if (context->directCMMEnabled && !context->directCMMListed) {
    context->directCMMListed = 1;
    static_cast<ZOLEngineList*>(context->engineList)->AddDirectCMM(context);
  }
  return static_cast<ZOLEngineList*>(context->engineList);
}

void ResolveEngineChoice(ZOLGlobals* context, uint32_t* kind, uint32_t* cmmId) {
  if (*kind == 0) {
    *cmmId = 0;
    return;
  }
  EnsureEngineList(context)->ResolveEngine(kind, cmmId);
}

}  // namespace zol
