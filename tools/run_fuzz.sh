#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-fuzz/, replays each target's committed regression inputs (tests/fuzz/regressions/TARGET/),
# then fuzzes each for a bounded time, seeded with the regression inputs and with the target's
# committed seeds (tests/fuzz/seeds/TARGET/) or else the ICC corpus files that fit the input
# size. Fails on any finding; the input that caused it is kept in build-fuzz/artifacts/.
#   tools/run_fuzz.sh            60 s for the profile target, 20 s for each LUT target, the
#                                database cache target and the CIE-based space target, 30 s for
#                                the others; profile inputs of at most 16 KB
#   ZOL_FUZZ_SECONDS=600 tools/run_fuzz.sh       600 seconds for every target
#   ZOL_FUZZ_LUT_SECONDS=5 tools/run_fuzz.sh     5 seconds for each LUT target
#   ZOL_FUZZ_MAX_LEN=65536 tools/run_fuzz.sh     larger inputs for the targets seeded by profiles
set -euo pipefail
cd "$(dirname "$0")/.."

. tools/ensure_packages.sh
ensure_packages clang libclang-rt-14-dev cmake make libgtest-dev libgmock-dev

seconds_for() {
  if [ -n "${ZOL_FUZZ_SECONDS:-}" ]; then
    echo "$ZOL_FUZZ_SECONDS"
  elif [[ $1 == lut_* ]]; then
    echo "${ZOL_FUZZ_LUT_SECONDS:-20}"
  elif [[ $1 == profile_fuzz ]]; then
    echo 60
  elif [[ $1 == database_cache_fuzz || $1 == csa_fuzz ]]; then
    echo 20
  else
    echo 30
  fi
}
# Profiles that exercise the reader's structure fit in a few KB; inputs of a megabyte would
# spend each run copying and digesting bytes. LUT texts keep the length of their seeds.
max_len=${ZOL_FUZZ_MAX_LEN:-16384}
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOL_FUZZ=ON \
  -DZOL_BENCH=OFF -DZOL_WERROR="${ZOL_WERROR:-OFF}" >/dev/null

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
  find "$corpus_root" -type f -name '*.icc' -size -"$((max_len + 1))"c -exec cp {} "$work/seeds/" \;
else
  echo "corpus folder absent ($corpus_root): fuzzing without its seeds"
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  seconds=$(seconds_for "$t")
  seeds="$work/seeds"
  [ -d "tests/fuzz/seeds/$t" ] && seeds="tests/fuzz/seeds/$t"
  length=()
  [[ $t == lut_* ]] || length=(-max_len="$max_len")
  regressions=tests/fuzz/regressions/$t
  mkdir -p "$work/corpus-$t"
  # A target may make its own seeds from the profiles (tests/fuzz/<target>.seeds.sh) and add
  # flags of its own (tests/fuzz/<target>.options).
  opts=()
  [ -x "tests/fuzz/$t.seeds.sh" ] && seeds="$work/seeds-$t" && "tests/fuzz/$t.seeds.sh" "$seeds" "$work"/seeds/*
  [ -f "tests/fuzz/$t.options" ] && read -ra opts <"tests/fuzz/$t.options"
  if [ -d "$regressions" ]; then
    echo "replaying $(find "$regressions" -type f | wc -l) regression inputs of $t"
    find "$regressions" -type f -print0 | xargs -0 -r "$dir/$t" -rss_limit_mb=2048 >"$work/replay-$t.log" 2>&1 ||
      { cat "$work/replay-$t.log"; echo "a regression input of $t fails"; exit 1; }
    cp "$regressions"/* "$work/corpus-$t/"
  fi
  echo "fuzzing $t for ${seconds}s"
  "$dir/$t" -max_total_time="$seconds" "${length[@]}" -timeout=10 -rss_limit_mb=2048 "${opts[@]}" \
    -artifact_prefix="$dir/artifacts/$t-" -print_final_stats=1 \
    "$work/corpus-$t" "$seeds"
done
echo "no findings"
