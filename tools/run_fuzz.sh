#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each for a bounded time, seeded with the committed seeds of the target
# (tests/fuzz/seeds/TARGET/) or else a copy of the ICC corpus. Fails on any finding; the input
# that caused it is kept in build-fuzz/artifacts/.
#   tools/run_fuzz.sh            60 seconds for the profile target, 20 for each LUT target
#   ZOL_FUZZ_SECONDS=600 tools/run_fuzz.sh       600 seconds for every target
#   ZOL_FUZZ_LUT_SECONDS=5 tools/run_fuzz.sh     5 seconds for each LUT target
set -euo pipefail
cd "$(dirname "$0")/.."

. tools/ensure_packages.sh
ensure_packages clang libclang-rt-14-dev cmake make libgtest-dev libgmock-dev

seconds_for() {
  if [ -n "${ZOL_FUZZ_SECONDS:-}" ]; then
    echo "$ZOL_FUZZ_SECONDS"
  elif [[ $1 == lut_* ]]; then
    echo "${ZOL_FUZZ_LUT_SECONDS:-20}"
  else
    echo 60
  fi
}
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOL_FUZZ=ON \
  -DZOL_BENCH=OFF >/dev/null

targets=()
for src in tests/fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus_root=../shared/corpus/icc
mkdir -p "$work/seeds" "$dir/artifacts"
if [ -d "$corpus_root" ]; then
  find "$corpus_root" -type f -name '*.icc' -exec cp {} "$work/seeds/" \;
else
  echo "corpus folder absent ($corpus_root): fuzzing without seeds"
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  seconds=$(seconds_for "$t")
  seeds="$work/seeds"
  [ -d "tests/fuzz/seeds/$t" ] && seeds="tests/fuzz/seeds/$t"
  echo "fuzzing $t for ${seconds}s"
  mkdir -p "$work/corpus-$t"
  "$dir/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/artifacts/$t-" -print_final_stats=1 \
    "$work/corpus-$t" "$seeds"
done
echo "no findings"
