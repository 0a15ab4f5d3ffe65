#!/bin/sh
# The `mixed` digest in process (bench/digest_tool, 256 MiB in memory): each half in MB/s next to
# `openssl speed -evp sha256` and `-evp sha3-256` on the same machine in the same run, once with
# the CPU's SHA extensions as nettle picks them and once with them masked. Target: each half
# within 1.5x of OpenSSL's figure (OpenSSL's SHA3-256 has the same permutation and rate as our
# Keccak-256; only the padding differs).
#
#   bench/digest.sh [BUILD_DIR] [REPS]      (defaults: build/linux 3)
#
# Every run's figures are printed; the ratios use the medians. Both sides count CPU time, not
# wall time (openssl speed does by default), so the ratio holds on a loaded machine too.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux}
reps=${2:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/digest-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

cmake --build "$build" --target digest_tool >/dev/null
tool=$build/bench/digest_tool

# OpenSSL prints thousands of bytes per second for 16384-byte blocks in its last column.
openssl_mbs() {
    openssl speed -evp "$1" -bytes 16384 -seconds 3 2>/dev/null |
        awk -v alg="$1" '$1 == alg { v = $NF; sub(/k$/, "", v); printf "%.0f\n", v / 1000 }'
}

i=0
while [ $i -lt "$reps" ]; do
    "$tool" 256 >"$work/ours.$i"
    NETTLE_FAT_OVERRIDE=vendor:intel "$tool" 256 >"$work/masked.$i"
    openssl_mbs sha256 >"$work/ossl-sha256.$i"
    openssl_mbs sha3-256 >"$work/ossl-sha3.$i"
    echo "run $((i + 1)): $(tr '\n' ' ' <"$work/ours.$i")| masked: $(tr '\n' ' ' <"$work/masked.$i")| openssl sha256 $(cat "$work/ossl-sha256.$i") sha3-256 $(cat "$work/ossl-sha3.$i")"
    i=$((i + 1))
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work" "$reps" <<'PY'
import statistics, sys
work, reps = sys.argv[1], int(sys.argv[2])
def figures(name):
    runs = []
    for i in range(reps):
        with open(f"{work}/{name}.{i}") as f:
            runs.append({k: float(v) for k, v in (l.split()[:2] for l in f if not l.startswith("digest"))})
    return {k: statistics.median(r[k] for r in runs) for k in runs[0]}
def single(name):
    return statistics.median(float(open(f"{work}/{name}.{i}").read()) for i in range(reps))
ours, masked = figures("ours"), figures("masked")
ossl_sha, ossl_sha3 = single("ossl-sha256"), single("ossl-sha3")
print(f"{'':<28}{'MB/s (median)':>14}")
for label, v in [("SHA-256 (nettle)", ours["sha256"]), ("SHA-256 masked (plain x86_64)", masked["sha256"]),
                 ("openssl -evp sha256", ossl_sha), ("Keccak-256 (ours)", ours["keccak256"]),
                 ("openssl -evp sha3-256", ossl_sha3), ("mixed (both halves)", ours["mixed"]),
                 ("mixed masked", masked["mixed"])]:
    print(f"{label:<28}{v:>14.0f}")
for label, r in [("sha256", ossl_sha / ours["sha256"]), ("keccak256", ossl_sha3 / ours["keccak256"])]:
    print(f"openssl / ours, {label}: {r:.2f} (target <= 1.5): {'OK' if r <= 1.5 else 'ABOVE TARGET'}")
PY
