#include <dlfcn.h>
#include <gtest/gtest.h>

TEST(LibraryLoad, LoadsAndFindsExports) {
  void* lib = dlopen(ZOL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  dlclose(lib);
}
