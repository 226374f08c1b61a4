// The displays of the stand-in system and their colour profiles (the graphics library's display
// device contexts), read from the text file named by ZOL_DISPLAYS_FILE: one display per line,
// "NAME=PATH", where "DISPLAY" names the primary display and PATH is the display's ICM profile
// (UTF-8; empty for a display without one). Lines without '=' and '#' lines are ignored; the
// first line of a name counts. No variable or no file means no displays. The file is read when
// a device context is made.
#pragma once
#include <cstdint>

namespace zol {

// A device context of the named display (the driver argument, as the system takes a display
// name); null for a name the file does not list. The other arguments must be null.
void* CreateDCA(const char* driver, const char* device, const char* output, const void* mode);
// The screen's device context for a null window: the primary display's.
void* GetDC(void* window);
int32_t ReleaseDC(void* window, void* dc);
int32_t DeleteDC(void* dc);
// The display's profile path into buffer; *size is in characters, the terminator included.
// Fails (0) for a display without a profile and, setting *size to the size needed, for a
// buffer too small.
int32_t GetICMProfileW(void* dc, uint32_t* size, char16_t* buffer);

// The process runs under WOW64: never here, the stand-in system has no IsWow64Process.
bool IsWow64();

}  // namespace zol
