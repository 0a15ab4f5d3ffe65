// digest_tool [MIB]: the `mixed` digest's throughput in process, over MIB mebibytes (default 256)
// held in memory: each half alone (SHA-256 on nettle, Keccak-256 of our own) and the whole
// digest as the unarchiver feeds it (1 MiB pieces). Prints one "NAME MB/s" line per figure, for
// bench/digest.sh. NETTLE_FAT_OVERRIDE=vendor:intel runs the plain SHA-256 code instead of the
// SHA-extension code. Times are the process's CPU time, as `openssl speed` counts by default,
// so that a loaded machine's waits for a core do not count as hashing.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "keccak.h"
#include "mixed_hash.h"
#include "sha256.h"

namespace {

constexpr size_t kPiece = size_t{1} << 20;

double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

template <class Feed>
double MegabytesPerSecond(const std::vector<uint8_t>& data, Feed feed) {
    double start = CpuSeconds();
    for (size_t at = 0; at < data.size(); at += kPiece)
        feed(data.data() + at, std::min(kPiece, data.size() - at));
    return data.size() / (CpuSeconds() - start) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? strtol(argv[1], nullptr, 10) : 256;
    if (argc > 2 || mib <= 0) {
        fprintf(stderr, "usage: digest_tool [MIB]\n");
        return 2;
    }
    // Not all one value, so nothing can shortcut; touched once before timing.
    std::vector<uint8_t> data(static_cast<size_t>(mib) << 20);
    uint32_t x = 2463534242u;
    for (uint8_t& b : data) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    uint8_t out[kMixedDigestSize];

    Sha256State sha;
    Sha256_init(&sha);
    double shaRate =
        MegabytesPerSecond(data, [&](const uint8_t* p, size_t n) { Sha256_update(&sha, p, n); });
    Sha256_finish(&sha, out);

    KeccakState keccak;
    Keccak256_init(&keccak);
    double keccakRate = MegabytesPerSecond(
        data, [&](const uint8_t* p, size_t n) { Keccak256_update(&keccak, p, n); });
    Keccak256_finish(&keccak, out);

    MixedHash mixed;
    MixedHash_init(&mixed);
    double mixedRate = MegabytesPerSecond(
        data, [&](const uint8_t* p, size_t n) { MixedHash_update(&mixed, p, n); });
    MixedHash_finish(&mixed, out);

    printf("sha256 %.0f\nkeccak256 %.0f\nmixed %.0f\n", shaRate, keccakRate, mixedRate);
    printf("digest %02x%02x%02x%02x...\n", out[0], out[1], out[2], out[3]);  // keeps it alive
    return 0;
}
