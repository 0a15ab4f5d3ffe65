#!/usr/bin/env bash
# The splash's marquee paint under Wine: one paint of a 600 x 400 splash (the picture, the strip
# of marquee tiles, composed on the 32-bit surface and copied to the window) against one plain
# BitBlt of a 32-bit surface of the same size to the same window, in the same run; then the
# splash thread's CPU share while the marquee runs at its 30 ms tick.
#
# Usage: bench/splash_paint.sh [BUILD_DIR]   (default build/windows; BV_BENCH_PAINTS paints per
# measurement, default 300; BV_BENCH_SECONDS of running marquee, default 5)
# Uses DISPLAY when set, else starts an Xvfb of its own. Target: the splash thread under 5 % of
# one core. Exits 1 when the target is missed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/windows}
bench=$build/bench/splash/splash_paint_bench.exe
[[ -f $bench ]] || { echo "splash_paint.sh: $bench is missing; build the windows preset" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid=""
wineserver_pid=""
cleanup() {
  if [[ -n $wineserver_pid ]]; then
    /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true
    wait "$wineserver_pid" 2>/dev/null || true
  fi
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [[ -z ${DISPLAY:-} ]]; then
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 "$work/display")"
fi
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=-all
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY
mkdir -p "$WINEPREFIX"
# A server of our own unless the prefix has one already (which then is left running).
/usr/lib/wine/wineserver64 -f -p >"$work/wineserver.log" 2>&1 &
wineserver_pid=$!
sleep 1
kill -0 "$wineserver_pid" 2>/dev/null || wineserver_pid=""
/usr/lib/wine/wine64 cmd /c exit >"$work/boot.log" 2>&1 || true

# A 600 x 400 picture: a gradient, so the copy is not of one colour.
/usr/bin/python3 - "$work/splash.png" <<'PY'
import struct, sys, zlib
w, h = 600, 400
rows = b"".join(b"\0" + bytes(v for x in range(w) for v in (x * 255 // w, y * 255 // h, 128))
                for y in range(h))
chunk = lambda k, d: struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n"
    + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY

out=$(/usr/lib/wine/wine64 "$bench" "Z:$work/splash.png" "${BV_BENCH_PAINTS:-300}" \
  "${BV_BENCH_SECONDS:-5}" | tr -d '\r')
echo "$out"
share=$(sed -n 's/.*= \([0-9.]*\) % of one core.*/\1/p' <<<"$out")
[[ -n $share ]] || { echo "splash_paint.sh: no CPU figure" >&2; exit 1; }
if awk -v s="$share" 'BEGIN { exit !(s < 5) }'; then
  echo "target met: splash thread ${share} % of one core (< 5 %)"
else
  echo "target missed: splash thread ${share} % of one core (>= 5 %)"
  exit 1
fi
