#!/bin/sh
# Extraction of a runtime-sized signed archive, the way the launcher extracts it, against
# decoding the same archive alone and against `xz -dc | tar -x` of the same content, in one run
# with a warm page cache; once for the .lzma form and once for the .xz form in blocks that the
# launcher decodes on several threads. Targets: .lzma within 1.05x of `xz -dc` and below 64 MB
# peak memory; .xz in blocks within 0.75x of single-threaded `xz -dc` (also shown against
# `xz -dc -T2`) and below 96 MB.
#
#   bench/extract.sh [BUILD_DIR] [REPS]      (defaults: build/linux 3)
#
# The tree (bench/make_tree.sh) is a dereferenced copy of the system's OpenJDK 17 (when present) plus about 3000
# generated files of mixed compressibility, about 300 MB in all. Everything lives in one
# scratch folder that is removed at the end. Timings are medians of REPS runs; every run is shown.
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

# ---- the archives: ours (signed, each form) and a tar of the same content, same preset
"$pack" keygen --out "$work/key" >/dev/null
"$pack" archive --key "$work/key.key" --out "$work/tree-lzma.p2.l2" --format lzma "$tree"
"$pack" archive --key "$work/key.key" --out "$work/tree-xz.p2.l2" --format xz "$tree"
tar -cf - -C "$tree" . | xz -6 --format=lzma >"$work/tree.tar.lzma"
echo "archives: lzma $(stat -c %s "$work/tree-lzma.p2.l2") bytes, xz in blocks $(stat -c %s "$work/tree-xz.p2.l2") bytes; tar.lzma: $(du -m "$work/tree.tar.lzma" | cut -f1) MB"
rm -rf "$tree"

cat "$work/tree-lzma.p2.l2" "$work/tree-xz.p2.l2" "$work/tree.tar.lzma" >/dev/null  # warm the page cache

now() { date +%s%N; }
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { if [ -n "$1" ]; then echo $(($(echo $1 | median) / 1000000)); else echo 0; fi; }

for form in lzma xz; do
    archive=$work/tree-$form.p2.l2
    decode="" decode2="" ours="" tarx=""
    i=0
    while [ $i -lt "$reps" ]; do
        t0=$(now); xz -dc "$archive" >/dev/null; t1=$(now)
        decode="$decode $((t1 - t0))"
        if [ "$form" = xz ]; then
            t0=$(now); xz -dc -T2 "$archive" >/dev/null; t1=$(now)
            decode2="$decode2 $((t1 - t0))"
        fi

        mkdir "$work/out"
        t0=$(now); "$tool" "$archive" "$work/out" "$work/key.pub.hex" >"$work/log.txt"; t1=$(now)
        grep -q "Archive signature verified" "$work/log.txt" || { echo "extraction did not verify"; exit 1; }
        ours="$ours $((t1 - t0))"
        rm -rf "$work/out"

        if [ "$form" = lzma ]; then
            mkdir "$work/out"
            t0=$(now); xz -dc "$work/tree.tar.lzma" | tar -x -C "$work/out"; t1=$(now)
            tarx="$tarx $((t1 - t0))"
            rm -rf "$work/out"
        fi
        i=$((i + 1))
    done

    mkdir "$work/out"
    /usr/bin/time -v "$tool" "$archive" "$work/out" "$work/key.pub.hex" >/dev/null 2>"$work/time.txt"
    rss_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    rm -rf "$work/out"

    echo "---- $form; runs in ns: xz -dc:$decode; xz -dc -T2:$decode2; extract_tool:$ours"
    python3 - "$form" "$(ms "$decode")" "$(ms "$decode2")" "$(ms "$ours")" "$(ms "$tarx")" "$rss_kb" <<'EOF'
import sys
form = sys.argv[1]
decode, decode2, ours, tar, rss_kb = (int(x) for x in sys.argv[2:])
print(f"{'xz -dc ARCHIVE > /dev/null (decode alone)':<46}{decode:8d} ms")
if decode2:
    print(f"{'xz -dc -T2 ARCHIVE > /dev/null':<46}{decode2:8d} ms")
print(f"{'extract_tool (launcher extraction, verified)':<46}{ours:8d} ms")
target, memory = (1.05, 64) if form == "lzma" else (0.75, 96)
r1 = ours / decode
print(f"extraction / decode-alone = {r1:.3f} (target <= {target}): {'OK' if r1 <= target else 'ABOVE TARGET'}")
if decode2:
    print(f"extraction / (xz -dc -T2) = {ours / decode2:.3f}")
if tar:
    print(f"{'xz -dc TAR.lzma | tar -x':<46}{tar:8d} ms")
    print(f"extraction / (xz -dc | tar -x) = {ours / tar:.3f}")
print(f"peak memory of the extraction: {rss_kb / 1024:.1f} MB (target < {memory} MB): {'OK' if rss_kb < memory * 1024 else 'ABOVE TARGET'}")
EOF
done
