#!/usr/bin/env bash
# Reading a params block of many pairs, against one plain read of the same file in the same run.
#
# The wrapper is built around the wrapper_probe fixture (the launcher's own params and tail
# reading code); its params block is then replaced by one of BV_BENCH_PAIRS pairs (default
# 100000) with short names and BV_BENCH_VALUE-byte values (default 100). Each run of the probe
# searches the params marker from the start of the file, reads every pair into the property
# list (logging each, as the launcher does, to /dev/null), then reads the tail. The baseline is
# `cat SETUP > /dev/null`. Both run from the page cache and alternate; the target applies to the
# ratio of the medians.
#
# Usage: bench/params.sh [BUILD_DIR]   (default build/linux; BV_BENCH_RUNS runs, default 5)
# Target: params reading / plain read <= 2.0. Exits 1 when the target is missed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux}
pack=$build/tools/pack/brimvale-pack
probe=$build/tests/fixtures/wrapper_probe
pairs=${BV_BENCH_PAIRS:-100000}
value=${BV_BENCH_VALUE:-100}
runs=${BV_BENCH_RUNS:-5}
for f in "$pack" "$probe"; do
  [[ -x $f ]] || { echo "params.sh: $f is missing; build brimvale-pack and bv_fixtures first" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'gu archive' >"$work/gu.p2.l2"
printf '00000000001' >"$work/gu-version.txt"
"$pack" wrapper --launcher "$probe" --out "$work/setup" --app-name Bench \
  --gu-version 00000000001 --gu-archive "$work/gu.p2.l2" --gu-version-file "$work/gu-version.txt" \
  --param benchparam=x >/dev/null
# The params block is the file's end: swap its one pair for the many.
python3 - "$work/setup" "$pairs" "$value" <<'PY'
import sys
path, pairs, value = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(path, "rb").read()
one = b"1\0benchparam\0x\0"
assert data.endswith(one), "unexpected params block"
block = bytearray(b"%d\0" % pairs)
filler = b"v" * max(value - 8, 0)
for i in range(pairs):
    block += b"name%d\0%s%08d\0" % (i, filler, i)
open(path, "wb").write(data[: -len(one)] + bytes(block))
PY
bytes=$(stat -c %s "$work/setup")

# bash's own clock (microseconds): starting `date` for each reading would add a process start
# to both sides.
ns_between() { echo $(((${2/[.,]/} - ${1/[.,]/}) * 1000)); }
cat "$work/setup" >/dev/null
BV_PROBE_OUT="$work/out.txt" "$work/setup" >/dev/null
grep -q "^properties_size=" "$work/out.txt" || { echo "params.sh: the probe read nothing" >&2; exit 1; }
cat_ns=()
read_ns=()
for ((i = 0; i < runs; i++)); do
  t0=$EPOCHREALTIME
  cat "$work/setup" >/dev/null
  t1=$EPOCHREALTIME
  "$work/setup" >/dev/null
  t2=$EPOCHREALTIME
  cat_ns+=($(ns_between "$t0" "$t1"))
  read_ns+=($(ns_between "$t1" "$t2"))
done

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
cat_med=$(median "${cat_ns[@]}")
read_med=$(median "${read_ns[@]}")
ratio=$(awk -v a="$read_med" -v b="$cat_med" 'BEGIN {printf "%.2f", a / b}')
mb=$(awk -v b="$bytes" 'BEGIN {printf "%.1f", b / 1048576}')
ms() { awk -v n="$1" 'BEGIN {printf "%.1f", n / 1e6}'; }
echo "wrapper: $mb MB with $pairs pairs of ${value}-byte values, $runs runs (medians)"
echo "  cat SETUP > /dev/null:           $(ms "$cat_med") ms"
echo "  params block + tail (launcher):  $(ms "$read_med") ms"
echo "  ratio: $ratio (target <= 2.00)"
awk -v r="$ratio" 'BEGIN {exit !(r <= 2.0)}' && echo "params: target met" || { echo "params: target MISSED"; exit 1; }
