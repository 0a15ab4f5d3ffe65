#!/bin/sh
# Download-and-extract of a runtime-sized signed archive (.xz in blocks, the tool's default) from a
# local update server, the way the launcher provisions a runtime, against
# `curl -s URL | xz -dc > /dev/null` from the same server in the same run. Targets: within 0.85x
# of the baseline (the launcher decodes on several threads, the baseline on one); peak memory
# below 96 MB.
# Then the same download cut three times (at a quarter, half and three quarters of the archive):
# its time less the three 1 s waits before the tries within 1.10x of the uncut download, and the
# bytes the server sent against the archive's size. And the uncut download with its bytes kept on
# disk as they arrive (as the launcher keeps a runtime's): within 1.03x of the uncut download.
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

base="" ours="" kept=""
i=0
while [ $i -lt "$reps" ]; do
    t0=$(now); curl -s "$url" | xz -dc >/dev/null; t1=$(now)
    base="$base $((t1 - t0))"

    t0=$(now); "$tool" "$url" "$work/out" "$work/key.pub.hex" >"$work/log.txt"; t1=$(now)
    grep -q "Archive signature verified" "$work/log.txt" || { echo "download did not verify"; exit 1; }
    ours="$ours $((t1 - t0))"
    rm -rf "$work/out"

    t0=$(now); "$tool" "$url" "$work/out" "$work/key.pub.hex" "$work/keep" >"$work/log.txt"; t1=$(now)
    grep -q "Archive signature verified" "$work/log.txt" || { echo "kept download did not verify"; exit 1; }
    kept="$kept $((t1 - t0))"
    rm -rf "$work/out"
    i=$((i + 1))
done

# The server reads its lines in its own time: a report it has written shows it read the ones before.
sync_server() {
    rm -f "$work/ack"
    echo "report $work/ack" >&3
    j=0
    while [ ! -s "$work/ack" ] && [ $j -lt 200 ]; do sleep 0.05; j=$((j + 1)); done
    [ -s "$work/ack" ] || { echo "the update server does not answer"; exit 1; }
}
size=$(stat -c %s "$work/www/runtime.p2.l2")
cut="" sent=""
i=0
while [ $i -lt "$reps" ]; do
    echo "cut_at $((size / 4)) $((size / 2)) $((size * 3 / 4))" >&3
    sync_server
    t0=$(now); "$tool" "$url" "$work/out" "$work/key.pub.hex" >"$work/log.txt"; t1=$(now)
    grep -q "Archive signature verified" "$work/log.txt" || { echo "cut download did not verify"; exit 1; }
    tries=$(grep -c "Resuming the download at" "$work/log.txt" || true)
    [ "$tries" -eq 3 ] || { echo "the cut download resumed $tries times, not 3"; exit 1; }
    cut="$cut $((t1 - t0))"
    sync_server
    sent="$sent $(cat "$work/ack")"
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
cut_ms=$(($(echo $cut | median) / 1000000))
kept_ms=$(($(echo $kept | median) / 1000000))
sent_bytes=$(echo $sent | median)
python3 - "$base_ms" "$ours_ms" "$rss_kb" "$cut_ms" "$sent_bytes" "$size" "$kept_ms" <<'PY'
import sys
base, ours, rss_kb, cut, sent, size, kept = (int(x) for x in sys.argv[1:])
print(f"{'curl -s URL | xz -dc > /dev/null':<46}{base:8d} ms")
print(f"{'download_tool (download, extract, verify)':<46}{ours:8d} ms")
r = ours / base
print(f"download-and-extract / (curl | xz -dc) = {r:.3f} (target <= 0.85): {'OK' if r <= 0.85 else 'ABOVE TARGET'}")
print(f"peak memory of the download-and-extract: {rss_kb / 1024:.1f} MB (target < 96 MB): {'OK' if rss_kb < 96 * 1024 else 'ABOVE TARGET'}")
print(f"{'download_tool, cut 3 times (3 waits of 1 s)':<46}{cut:8d} ms")
c = (cut - 3000) / ours
print(f"(cut download - 3 s of waits) / uncut download = {c:.3f} (target <= 1.10): {'OK' if c <= 1.10 else 'ABOVE TARGET'}")
print(f"{'download_tool, its bytes kept on disk':<46}{kept:8d} ms")
k = kept / ours
print(f"kept download / uncut download = {k:.3f} (target <= 1.03): {'OK' if k <= 1.03 else 'ABOVE TARGET'}")
print(f"bytes the server sent for the cut download: {sent} = {sent / size:.3f} x the archive's {size} (losing racers included)")
PY
