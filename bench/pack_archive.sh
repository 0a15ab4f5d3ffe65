#!/bin/sh
# Creating the archive of a runtime-sized tree with `brimvale-pack archive` (its default: .xz in
# blocks, one compressing thread per processor) against `tar -c | xz -T2 -6 > /dev/null` of the
# same folder, in one run with a warm page cache. Target: within 1.2x of the baseline.
#
#   bench/pack_archive.sh [BUILD_DIR] [REPS]      (defaults: build/linux 3)
#
# The tree is the one of bench/extract.sh (bench/make_tree.sh). Everything lives in one scratch
# folder that is removed at the end. Timings are medians of REPS runs; every run is shown.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux}
reps=${2:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/pack-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

cmake --build "$build" --target brimvale-pack >/dev/null
pack=$build/tools/pack/brimvale-pack
"$root/bench/make_tree.sh" "$work/tree"
"$pack" keygen --out "$work/key" >/dev/null
tar -cf - -C "$work/tree" . >/dev/null  # warm the page cache

now() { date +%s%N; }
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

base="" ours=""
i=0
while [ $i -lt "$reps" ]; do
    t0=$(now); tar -cf - -C "$work/tree" . | xz -T2 -6 >/dev/null; t1=$(now)
    base="$base $((t1 - t0))"
    t0=$(now); "$pack" archive --quiet --key "$work/key.key" --out "$work/a.p2.l2" "$work/tree"; t1=$(now)
    ours="$ours $((t1 - t0))"
    i=$((i + 1))
done
echo "archive: $(stat -c %s "$work/a.p2.l2") bytes; runs in ns: tar | xz -T2 -6:$base; brimvale-pack archive:$ours"

base_ms=$(($(echo $base | median) / 1000000))
ours_ms=$(($(echo $ours | median) / 1000000))
python3 - "$base_ms" "$ours_ms" <<'PY'
import sys
base, ours = (int(x) for x in sys.argv[1:])
print(f"{'tar -c DIR | xz -T2 -6 > /dev/null':<46}{base:8d} ms")
print(f"{'brimvale-pack archive (signed, xz in blocks)':<46}{ours:8d} ms")
r = ours / base
print(f"archive / (tar | xz -T2 -6) = {r:.3f} (target <= 1.2): {'OK' if r <= 1.2 else 'ABOVE TARGET'}")
PY
