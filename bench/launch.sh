#!/bin/sh
# Time from LaunchApp to the first line of the GU stand-in's main, started in process through the
# Invocation API, against `java -cp gu-standin.jar standin.gu.GuMain` started directly, in one
# run, alternating, with the build's JDK. Target: in process within 1.0x of the direct start.
#
#   bench/launch.sh [BUILD_DIR] [REPS]      (defaults: build/linux 15)
#
# The private runtime is made of links into the JDK (bin/java, lib, conf), as the tests do; the
# scratch folder is removed at the end (rm does not follow the links). Medians of REPS runs.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux}
reps=${2:-15}
cmake --build "$build" --target launch_timer java_standins >/dev/null
jdk=$(sed -n 's/^BV_JDK_HOME:PATH=//p' "$build/CMakeCache.txt")
jar=$build/tests/fixtures/java/gu-standin.jar
tool=$build/bench/launch_timer
work=$(mktemp -d "${TMPDIR:-/tmp}/launch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

master=$work/master
gu=Brimvale-Brimvale-1-complete
mkdir -p "$master/$gu/unrestricted" "$master/$gu/lib" "$master/logs" "$master/BVApps" \
         "$master/Brimvale-jre-17-complete/bin"
cp "$jar" "$master/$gu/lib/"
# Launch file, format 6: class, app name, no heap options, the jar, no extra arguments.
printf '6\0standin.gu.GuMain\0standin.gu.OnUpdate\0Bench\0bench.icns\0001\0000\0000\0001\0lib/gu-standin.jar\0000\0standin.gu.CompatibilityCheck\0x\0y\0000\0000\0' \
    > "$master/$gu/BrimvaleLaunch"
rt=$master/Brimvale-jre-17-complete
ln -s "$jdk/bin/java" "$rt/bin/java"
ln -s "$jdk/lib" "$rt/lib"
ln -s "$jdk/conf" "$rt/conf"
cp "$jdk/release" "$rt/release"
printf 'a\0b' > "$work/props"
export BV_GU_RECORD="$work/record.txt"
unset _JAVA_OPTIONS JAVA_TOOL_OPTIONS

# Microseconds from t0 (printed by the driver) to the GU's main_micros.
measure() {
    rm -f "$BV_GU_RECORD"
    t0=$("$@" 2>&1 >/dev/null | sed -n 's/^t0=//p')
    main=$(sed -n 's/^main_micros=//p' "$BV_GU_RECORD")
    echo $((main - t0))
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }

# One of each first, unmeasured, to warm the page cache.
measure "$tool" inprocess "$master" "$gu" jre >/dev/null
measure "$tool" direct "$jdk/bin/java" "$jar" standin.gu.GuMain "$work/props" >/dev/null
: > "$work/in.txt"
: > "$work/direct.txt"
i=0
while [ $i -lt "$reps" ]; do
    measure "$tool" inprocess "$master" "$gu" jre >> "$work/in.txt"
    measure "$tool" direct "$jdk/bin/java" "$jar" standin.gu.GuMain "$work/props" >> "$work/direct.txt"
    i=$((i + 1))
done
in=$(median < "$work/in.txt")
direct=$(median < "$work/direct.txt")
echo "runs: $reps each, alternating; JDK: $jdk"
echo "in process (LaunchApp -> first line of main): median ${in} us  [$(sort -n "$work/in.txt" | tr '\n' ' ')]"
echo "direct (spawn java -cp -> first line of main): median ${direct} us  [$(sort -n "$work/direct.txt" | tr '\n' ' ')]"
awk -v a="$in" -v b="$direct" 'BEGIN { printf "ratio in-process / direct: %.3f (target <= 1.0)\n", a / b }'
