#!/usr/bin/env bash
# Builds the engine from a fresh clone and runs every test. Installs the Debian packages the
# build needs when they are missing (run as root for that).
#   tools/run_tests.sh              normal build in build/
#   tools/run_tests.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

. tools/ensure_packages.sh
ensure_packages cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev liblcms2-dev libexpat1-dev ghostscript

jobs=$(nproc)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOL_SANITIZE=ON -DZOL_BENCH=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" -j "$jobs" --output-on-failure
