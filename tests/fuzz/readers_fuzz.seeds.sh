#!/usr/bin/env bash
# Seeds of readers_fuzz: each curve, LUT and multi-process tag of the given profiles, written
# as a file of its own into the folder named first. Profiles whose table cannot be walked are
# passed over.
#   tests/fuzz/readers_fuzz.seeds.sh OUT PROFILE...
set -uo pipefail
out=$1
shift
mkdir -p "$out"
u32() { od -An -tu4 --endian=big -j "$2" -N4 "$1" | tr -d ' \n'; }
for f in "$@"; do
  [ -f "$f" ] || continue
  size=$(stat -c %s "$f")
  [ "$size" -ge 132 ] || continue
  n=$(u32 "$f" 128)
  [ -n "$n" ] && [ "$n" -le 1000 ] || continue
  for ((i = 0; i < n; i++)); do
    e=$((132 + 12 * i))
    [ $((e + 12)) -le "$size" ] || break
    off=$(u32 "$f" $((e + 4)))
    len=$(u32 "$f" $((e + 8)))
    [ "$len" -ge 12 ] && [ $((off + len)) -le "$size" ] || continue
    type=$(tail -c +$((off + 1)) "$f" | head -c 4 | tr -d '\000')
    case "$type" in
      curv | para | mft1 | mft2 | "mAB " | "mBA " | mpet)
        tail -c +$((off + 1)) "$f" | head -c "$len" >"$out/$(basename "$f")-$i" ;;
    esac
  done
done
