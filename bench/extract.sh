#!/bin/sh
# Extraction of a runtime-sized signed .lzma archive, the way the launcher extracts it, against
# decoding the same archive alone and against `xz -dc | tar -x` of the same content, in one run
# with a warm page cache. Targets: extraction within 1.15x of decode-alone; peak memory of the
# extraction below 64 MB.
#
#   bench/extract.sh [BUILD_DIR] [REPS]      (defaults: build/linux 3)
#
# The tree (bench/make_tree.sh) is a dereferenced copy of the system's OpenJDK 17 (when present) plus about 3000
# generated files of mixed compressibility, about 300 MB in all. Everything lives in one
# scratch folder that is removed at the end. Timings are medians of REPS runs.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux}
reps=${2:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/extract-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

cmake --build "$build" --target brimvale-pack extract_tool >/dev/null
pack=$build/tools/pack/brimvale-pack
tool=$build/bench/extract_tool

# ---- the tree
tree=$work/tree
"$root/bench/make_tree.sh" "$tree"
tree_mb=$(du -sm "$tree" | cut -f1)

# ---- the archives: ours (signed .lzma) and a tar of the same content, same preset
"$pack" keygen --out "$work/key" >/dev/null
"$pack" archive --key "$work/key.key" --out "$work/tree.p2.l2" --format lzma "$tree"
tar -cf - -C "$tree" . | xz -6 --format=lzma >"$work/tree.tar.lzma"
echo "archive: $(du -m "$work/tree.p2.l2" | cut -f1) MB; tar.lzma: $(du -m "$work/tree.tar.lzma" | cut -f1) MB"
rm -rf "$tree"

cat "$work/tree.p2.l2" "$work/tree.tar.lzma" >/dev/null  # warm the page cache

now() { date +%s%N; }
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

decode="" ours="" tarx=""
i=0
while [ $i -lt "$reps" ]; do
    t0=$(now); xz -dc "$work/tree.p2.l2" >/dev/null; t1=$(now)
    decode="$decode $((t1 - t0))"

    mkdir "$work/out"
    t0=$(now); "$tool" "$work/tree.p2.l2" "$work/out" "$work/key.pub.hex" >"$work/log.txt"; t1=$(now)
    grep -q "Archive signature verified" "$work/log.txt" || { echo "extraction did not verify"; exit 1; }
    ours="$ours $((t1 - t0))"
    rm -rf "$work/out"

    mkdir "$work/out"
    t0=$(now); xz -dc "$work/tree.tar.lzma" | tar -x -C "$work/out"; t1=$(now)
    tarx="$tarx $((t1 - t0))"
    rm -rf "$work/out"
    i=$((i + 1))
done

mkdir "$work/out"
/usr/bin/time -v "$tool" "$work/tree.p2.l2" "$work/out" "$work/key.pub.hex" >/dev/null 2>"$work/time.txt"
rss_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
rm -rf "$work/out"

decode_ms=$(($(echo $decode | median) / 1000000))
ours_ms=$(($(echo $ours | median) / 1000000))
tar_ms=$(($(echo $tarx | median) / 1000000))
python3 - "$decode_ms" "$ours_ms" "$tar_ms" "$rss_kb" "$tree_mb" <<'EOF'
import sys
decode, ours, tar, rss_kb, mb = (int(x) for x in sys.argv[1:])
print(f"{'xz -dc ARCHIVE > /dev/null (decode alone)':<46}{decode:8d} ms")
print(f"{'extract_tool (launcher extraction, verified)':<46}{ours:8d} ms")
print(f"{'xz -dc TAR.lzma | tar -x':<46}{tar:8d} ms")
r1, r2 = ours / decode, ours / tar
print(f"extraction / decode-alone = {r1:.3f} (target <= 1.15): {'OK' if r1 <= 1.15 else 'ABOVE TARGET'}")
print(f"extraction / (xz -dc | tar -x) = {r2:.3f}")
print(f"peak memory of the extraction: {rss_kb / 1024:.1f} MB (target < 64 MB): {'OK' if rss_kb < 64 * 1024 else 'ABOVE TARGET'}")
EOF
