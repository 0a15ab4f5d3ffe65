#!/bin/sh
# Extraction of a signed archive that decodes fast (the same ~300 MB tree as bench/extract.sh,
# recompressed as multi-block .xz at preset 0), so that the `mixed` digest, not the decoder, sets
# the pace; against `xz -dc -T2` of the same archive. Target: extraction <= 1.3x of that.
# Also prints each side's CPU time (user + system, from /usr/bin/time), which a loaded machine
# disturbs less than wall time, and the digest's own CPU time for the archive's decoded bytes
# (bench/digest_tool's mixed MB/s, measured in the same run), to show what part of the
# extraction it is.
#
#   bench/extract_fast.sh [BUILD_DIR] [REPS]      (defaults: build/linux 3)
#
# Every run's figures are printed; the ratio uses the medians.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux}
reps=${2:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/extract-fast-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

cmake --build "$build" --target brimvale-pack extract_tool digest_tool >/dev/null
pack=$build/tools/pack/brimvale-pack
tool=$build/bench/extract_tool

tree=$work/tree
"$root/bench/make_tree.sh" "$tree"
"$pack" keygen --out "$work/key" >/dev/null
"$pack" archive --quiet --key "$work/key.key" --out "$work/packed.p2.l2" --format xz "$tree"
rm -rf "$tree"
# The signature covers the decoded bytes, so a recompressed archive verifies as well.
xz -dc "$work/packed.p2.l2" >"$work/raw"
raw_mb=$(($(stat -c %s "$work/raw") / 1000000))
xz -0 -T2 --block-size=8MiB -C crc64 <"$work/raw" >"$work/fast.p2.l2"
rm -f "$work/raw" "$work/packed.p2.l2"
echo "decoded: $raw_mb MB; archive (xz -0, 8 MiB blocks): $(($(stat -c %s "$work/fast.p2.l2") / 1000000)) MB"
cat "$work/fast.p2.l2" >/dev/null  # warm the page cache

median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# timed OUT COMMAND...: runs COMMAND with its output to OUT; prints its wall and CPU ms.
timed() {
    out=$1
    shift
    /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" >"$out"
    awk '{ printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000 }' "$work/time.txt"
}

decode="" ours="" decode_cpu="" ours_cpu=""
i=0
while [ $i -lt "$reps" ]; do
    set -- $(timed /dev/null xz -dc -T2 "$work/fast.p2.l2")
    decode="$decode $1" decode_cpu="$decode_cpu $2"
    mkdir "$work/out"
    set -- $(timed "$work/log.txt" "$tool" "$work/fast.p2.l2" "$work/out" "$work/key.pub.hex")
    ours="$ours $1" ours_cpu="$ours_cpu $2"
    grep -q "Archive signature verified" "$work/log.txt" || { echo "extraction did not verify"; exit 1; }
    rm -rf "$work/out"
    echo "run $((i + 1)): xz -dc -T2 $(echo $decode | awk '{print $NF}') ms (CPU $(echo $decode_cpu | awk '{print $NF}') ms), extract_tool $(echo $ours | awk '{print $NF}') ms (CPU $(echo $ours_cpu | awk '{print $NF}') ms)"
    i=$((i + 1))
done
mixed=$("$build/bench/digest_tool" 256 | awk '$1 == "mixed" { print $2 }')
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$(echo $decode | median)" "$(echo $ours | median)" "$(echo $decode_cpu | median)" \
    "$(echo $ours_cpu | median)" "$mixed" "$raw_mb" <<'PY'
import sys
decode, ours, decode_cpu, ours_cpu, mixed, mb = (float(x) for x in sys.argv[1:])
digest = mb / mixed * 1000
print(f"{'':<46}{'wall ms':>8}{'CPU ms':>8}")
print(f"{'xz -dc -T2 ARCHIVE > /dev/null':<46}{decode:8.0f}{decode_cpu:8.0f}")
print(f"{'extract_tool (launcher extraction, verified)':<46}{ours:8.0f}{ours_cpu:8.0f}")
print(f"{'the digest alone over the decoded bytes':<46}{'':>8}{digest:8.0f}  ({mixed:.0f} MB/s)")
r = ours / decode
print(f"extraction / xz -dc -T2 = {r:.3f} (target <= 1.3): {'OK' if r <= 1.3 else 'ABOVE TARGET'}")
PY
