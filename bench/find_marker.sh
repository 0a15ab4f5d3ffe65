#!/bin/sh
# FindMarker over a 200 MB file (marker near its end) against `cat FILE > /dev/null` of the same
# file, warm cache, in one run. Target: FindMarker at least half the speed of the plain read.
#
#   bench/find_marker.sh [BUILD_DIR] [MB] [REPS]      (defaults: build/linux 200 7)
#
# Builds find_marker_bench in BUILD_DIR (a native build configured with BV_BUILD_BENCH=ON, as
# the linux preset is), prints both timings (median of REPS) and their ratio.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux}
mb=${2:-200}
reps=${3:-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/find-marker-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

cmake --build "$build" --target find_marker_bench >/dev/null
prog=$build/bench/find_marker_bench
file=$work/payload.bin
"$prog" --make "$file" "$mb"
cat "$file" >/dev/null  # warm the page cache

# cat: wall time of each repetition in nanoseconds, median taken below.
cat_times=""
i=0
while [ $i -lt "$reps" ]; do
    t0=$(date +%s%N)
    cat "$file" >/dev/null
    t1=$(date +%s%N)
    cat_times="$cat_times $((t1 - t0))"
    i=$((i + 1))
done

"$prog" "$file" --benchmark_repetitions="$reps" --benchmark_min_time=0 \
    --benchmark_format=json --benchmark_out="$work/result.json" --benchmark_out_format=json \
    >/dev/null

python3 - "$work/result.json" "$mb" $cat_times <<'EOF'
import json, statistics, sys
result, mb, cat_ns = sys.argv[1], int(sys.argv[2]), [int(x) for x in sys.argv[3:]]
runs = json.load(open(result))["benchmarks"]
def median_ms(name):
    times = [b["real_time"] for b in runs if b["name"].startswith(name) and b.get("run_type") == "iteration"]
    if any(b.get("error_occurred") for b in runs if b["name"].startswith(name)):
        sys.exit(name + ": benchmark reported an error")
    return statistics.median(times)
cat_ms = statistics.median(cat_ns) / 1e6
find_ms = median_ms("FindMarker")
read_ms = median_ms("PlainRead")
def line(label, ms):
    print(f"{label:<36}{ms:9.1f} ms  {mb / (ms / 1000):8.0f} MB/s")
line("cat FILE > /dev/null (median)", cat_ms)
line("in-process 1 MiB fread (median)", read_ms)
line("FindMarker from offset 0 (median)", find_ms)
ratio = cat_ms / find_ms
print(f"FindMarker speed / cat speed = {ratio:.2f} (target >= 0.50): {'OK' if ratio >= 0.5 else 'BELOW TARGET'}")
EOF
