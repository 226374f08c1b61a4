#!/usr/bin/env bash
# Builds the engine from a fresh clone and runs every test. Installs the Debian packages the
# build needs when they are missing (run as root for that).
#   tools/run_tests.sh              normal build in build/
#   tools/run_tests.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
#   tools/run_tests.sh --tsan       ThreadSanitizer in build-tsan/, the concurrency tests only
#   tools/run_tests.sh --clang      built with clang in build-clang/
# ZOL_WERROR=ON makes compiler warnings errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

. tools/ensure_packages.sh
ensure_packages cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev liblcms2-dev libexpat1-dev libtiff-dev \
  opencolorio-tools python3-pyopencolorio icc-profiles-free colord-data ghostscript glslang-tools locales libosmesa6-dev

jobs=$(nproc)
werror=-DZOL_WERROR=${ZOL_WERROR:-OFF}
if [ "${1:-}" = "--tsan" ]; then
  dir=build-tsan
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOL_TSAN=ON -DZOL_BENCH=OFF "$werror"
  cmake --build "$dir" -j "$jobs" --target zol_unit_tests
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure -R Concurrency
  exit 0
fi
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOL_SANITIZE=ON -DZOL_BENCH=OFF "$werror"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
elif [ "${1:-}" = "--clang" ]; then
  ensure_packages clang
  dir=build-clang
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$werror"
else
  dir=build
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$werror"
fi
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" -j "$jobs" --output-on-failure
