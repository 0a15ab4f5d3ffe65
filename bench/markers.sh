#!/usr/bin/env bash
# The launcher's two marker searches on a large wrapper, against one plain read of the same file
# in the same run.
#
# The wrapper is built around the wrapper_probe fixture, which reads its own params block and
# tail with the launcher's code exactly as the launcher does: the params search from the start of
# the file (through almost all of it, the block is at the end), then the tail search from the
# start again (through the launcher image), each followed by reading that area's fields. The
# baseline is `cat SETUP > /dev/null`. Both run from the page cache (the file is read once before
# timing) and alternate, several times; the target applies to the ratio of the medians, the
# ratio of the best runs is shown beside it (it is what remains on a busy machine).
#
# Usage: bench/markers.sh [BUILD_DIR]   (default build/linux; BV_BENCH_MB sets the App record's
# size in MB, default 200; BV_BENCH_RUNS the number of runs, default 7)
# Target: searches / plain read <= 2.0. Exits 1 when the target is missed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux}
pack=$build/tools/pack/brimvale-pack
probe=$build/tests/fixtures/wrapper_probe
size_mb=${BV_BENCH_MB:-200}
runs=${BV_BENCH_RUNS:-7}
for f in "$pack" "$probe"; do
  [[ -x $f ]] || { echo "markers.sh: $f is missing; build brimvale-pack and bv_fixtures first" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "${size_mb}M" /dev/urandom >"$work/app.p2.l2"
printf '00000000001' >"$work/app-version.txt"
printf 'gu archive' >"$work/gu.p2.l2"
printf '00000000001' >"$work/gu-version.txt"
"$pack" wrapper --launcher "$probe" --out "$work/setup" --app-name Bench \
  --gu-version 00000000001 --gu-archive "$work/gu.p2.l2" --gu-version-file "$work/gu-version.txt" \
  --app-version 00000000001 --app-record "$work/app.p2.l2" --app-record "$work/app-version.txt" \
  --param update_url=http://127.0.0.1/ --param jre_name=BenchJRE
rm "$work/app.p2.l2"
bytes=$(stat -c %s "$work/setup")

now_ns() { date +%s%N; }
cat "$work/setup" >/dev/null  # into the page cache
cat_ns=()
search_ns=()
for ((i = 0; i < runs; i++)); do
  t0=$(now_ns)
  cat "$work/setup" >/dev/null
  t1=$(now_ns)
  "$work/setup" >/dev/null
  t2=$(now_ns)
  cat_ns+=($((t1 - t0)))
  search_ns+=($((t2 - t1)))
done

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
least() { printf '%s\n' "$@" | sort -n | head -1; }
cat_med=$(median "${cat_ns[@]}")
search_med=$(median "${search_ns[@]}")
ratio=$(awk -v a="$search_med" -v b="$cat_med" 'BEGIN {printf "%.2f", a / b}')
best_ratio=$(awk -v a="$(least "${search_ns[@]}")" -v b="$(least "${cat_ns[@]}")" 'BEGIN {printf "%.2f", a / b}')
mb=$(awk -v b="$bytes" 'BEGIN {printf "%.1f", b / 1048576}')
ms() { awk -v n="$1" 'BEGIN {printf "%.1f", n / 1e6}'; }

echo "wrapper: $mb MB, $runs runs (median / best)"
echo "  cat SETUP > /dev/null:             $(ms "$cat_med") / $(ms "$(least "${cat_ns[@]}")") ms"
echo "  params + tail search (launcher):   $(ms "$search_med") / $(ms "$(least "${search_ns[@]}")") ms"
echo "  ratio of medians: $ratio (target <= 2.00); ratio of bests: $best_ratio"
awk -v r="$ratio" 'BEGIN {exit !(r <= 2.0)}' && echo "markers: target met" || { echo "markers: target MISSED"; exit 1; }
