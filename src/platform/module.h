// Loading other modules at run time (dlopen with RTLD_NOW | RTLD_LOCAL), and the system folder
// they are found in: ZOL_SYSTEM_DIR, without which there is no system folder.
#pragma once
#include <cstdint>

namespace zol {

// Only an absolute path ('/' first) is loaded: a module is never searched for. Null when the
// path is relative or bare, or the module does not load.
void* LoadModule(const char* utf8Path);
void FreeModule(void* module) noexcept;
// The named entry point, or null when the module lacks it.
void* ModuleSymbol(void* module, const char* name);
// The module's string resource id (through its exported "ZOLModuleLoadString"), at most size - 1
// bytes and a terminator; the number of bytes, 0 when the module has no such string.
int32_t LoadModuleString(void* module, uint32_t id, char* buffer, int32_t size);

// As the system's call: the folder's length when it fits with its terminator, else the size it
// needs (terminator included); 0 when there is no system folder.
uint32_t GetSystemDirectoryA(char* buffer, uint32_t size);

}  // namespace zol
