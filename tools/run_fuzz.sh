#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each for a bounded time, seeded with a copy of the ICC corpus. Fails on
# any finding; the input that caused it is kept in build-fuzz/artifacts/.
#   tools/run_fuzz.sh            60 seconds per target
#   ZOL_FUZZ_SECONDS=600 tools/run_fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."

. tools/ensure_packages.sh
ensure_packages clang libclang-rt-14-dev cmake make libgtest-dev libgmock-dev

seconds=${ZOL_FUZZ_SECONDS:-60}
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
  echo "fuzzing $t for ${seconds}s"
  mkdir -p "$work/corpus-$t"
  # A target may make its own seeds from the profiles (tests/fuzz/<target>.seeds.sh) and add
  # flags of its own (tests/fuzz/<target>.options).
  seeds="$work/seeds" opts=()
  [ -x "tests/fuzz/$t.seeds.sh" ] && seeds="$work/seeds-$t" && "tests/fuzz/$t.seeds.sh" "$seeds" "$work"/seeds/*
  [ -f "tests/fuzz/$t.options" ] && read -ra opts <"tests/fuzz/$t.options"
  "$dir/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${opts[@]}" \
    -artifact_prefix="$dir/artifacts/$t-" -print_final_stats=1 \
    "$work/corpus-$t" "$seeds"
done
echo "no findings"
