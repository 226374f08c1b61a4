// The full path of the engine's own module file: the shared library when the engine is loaded
// as one, the program's file when it is linked into a program.
#pragma once
#include "platform/file_path.h"

namespace zol {

// Empty when the module cannot be found.
ZOLFilePath EngineModulePath();

}  // namespace zol
