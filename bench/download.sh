#!/bin/sh
# Download-and-extract of a runtime-sized signed archive (.xz in blocks, the tool's default) from a
# local update server, the way the launcher provisions a runtime, against
# `curl -s URL | xz -dc > /dev/null` from the same server in the same run. Targets: within 0.85x
# of the baseline (the launcher decodes on several threads, the baseline on one); peak memory
# below 96 MB.
#
#   bench/download.sh [BUILD_DIR] [REPS]      (defaults: build/linux 3)
#
# The tree is the one of bench/extract.sh (bench/make_tree.sh). The server is the end-to-end
# tests' update server on 127.0.0.1 (a port chosen at run time). Timings are medians of REPS runs.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux}
reps=${2:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/download-bench.XXXXXX")
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

cmake --build "$build" --target brimvale-pack download_tool >/dev/null
pack=$build/tools/pack/brimvale-pack
tool=$build/bench/download_tool

"$root/bench/make_tree.sh" "$work/tree"
mkdir "$work/www"
"$pack" keygen --out "$work/key" >/dev/null
"$pack" archive --key "$work/key.key" --out "$work/www/runtime.p2.l2" --format xz "$work/tree"
echo "archive: $(du -m "$work/www/runtime.p2.l2" | cut -f1) MB"
rm -rf "$work/tree"
cat "$work/www/runtime.p2.l2" >/dev/null  # warm the page cache

mkfifo "$work/server-in"
python3 "$root/bench/serve.py" "$work/www" <"$work/server-in" >"$work/port" &
server_pid=$!
exec 3>"$work/server-in"  # the server runs until this closes
i=0
while [ ! -s "$work/port" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$work/port" ] || { echo "the update server did not start"; exit 1; }
url="http://127.0.0.1:$(cat "$work/port")/runtime.p2.l2"

now() { date +%s%N; }
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

base="" ours=""
i=0
while [ $i -lt "$reps" ]; do
    t0=$(now); curl -s "$url" | xz -dc >/dev/null; t1=$(now)
    base="$base $((t1 - t0))"

    t0=$(now); "$tool" "$url" "$work/out" "$work/key.pub.hex" >"$work/log.txt"; t1=$(now)
    grep -q "Archive signature verified" "$work/log.txt" || { echo "download did not verify"; exit 1; }
    ours="$ours $((t1 - t0))"
    rm -rf "$work/out"
    i=$((i + 1))
done

/usr/bin/time -v "$tool" "$url" "$work/out" "$work/key.pub.hex" >/dev/null 2>"$work/time.txt"
rss_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
rm -rf "$work/out"
exec 3>&-

echo "runs in ns: curl | xz -dc:$base; download_tool:$ours"
base_ms=$(($(echo $base | median) / 1000000))
ours_ms=$(($(echo $ours | median) / 1000000))
python3 - "$base_ms" "$ours_ms" "$rss_kb" <<'PY'
import sys
base, ours, rss_kb = (int(x) for x in sys.argv[1:])
print(f"{'curl -s URL | xz -dc > /dev/null':<46}{base:8d} ms")
print(f"{'download_tool (download, extract, verify)':<46}{ours:8d} ms")
r = ours / base
print(f"download-and-extract / (curl | xz -dc) = {r:.3f} (target <= 0.85): {'OK' if r <= 0.85 else 'ABOVE TARGET'}")
print(f"peak memory of the download-and-extract: {rss_kb / 1024:.1f} MB (target < 96 MB): {'OK' if rss_kb < 96 * 1024 else 'ABOVE TARGET'}")
PY
