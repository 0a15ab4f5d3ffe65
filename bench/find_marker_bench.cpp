// FindMarker as the launcher runs it (fopen "rb", search from offset 0 for the 128-byte tail
// marker) over a large file, next to a plain block read of the same file in the same process.
//
//   find_marker_bench --make FILE MB     writes an MB-megabyte test file (random bytes, the
//                                        marker 4096 bytes before the end)
//   find_marker_bench FILE [benchmark flags]
//
// bench/find_marker.sh runs both and compares with `cat FILE > /dev/null`.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fs.h"
#include "log.h"
#include "log_testing.h"

namespace {

constexpr long long kMarkerFromEnd = 4096;
std::string g_path;
long long g_expected = 0;

// Shaped like the wrapper tail's marker: 0x1D, then 127 bytes without another 0x1D.
std::vector<uint8_t> Marker() {
    std::vector<uint8_t> m(128);
    m[0] = 0x1D;
    for (int i = 1; i < 128; ++i)
        m[i] = static_cast<uint8_t>(0x20 + (i * 37) % 90);
    return m;
}

int Make(const char* path, long long megabytes) {
    FILE* out = fopen(path, "wb");
    if (!out) {
        perror(path);
        return 1;
    }
    const long long size = megabytes << 20;
    const long long markerAt = size - kMarkerFromEnd;
    std::vector<uint8_t> block(1 << 20);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    std::vector<uint8_t> marker = Marker();
    for (long long at = 0; at < size; at += static_cast<long long>(block.size())) {
        for (size_t i = 0; i < block.size();
             i += 8) {  // xorshift64: incompressible, like a payload
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            memcpy(&block[i], &state, 8);
        }
        if (markerAt >= at && markerAt < at + static_cast<long long>(block.size()))
            memcpy(&block[markerAt - at], marker.data(), marker.size());
        fwrite(block.data(), 1, block.size(), out);
    }
    return fclose(out) == 0 ? 0 : 1;
}

long long FileSize(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    fseeko(f, 0, SEEK_END);
    long long size = ftello(f);
    fclose(f);
    return size;
}

void BM_FindMarker(benchmark::State& state) {
    const std::vector<uint8_t> marker = Marker();
    long long size = FileSize(g_path);
    for (auto _ : state) {
        FILE* file = fopen(g_path.c_str(), "rb");
        long long found = FindMarker(file, marker.data(), static_cast<int>(marker.size()), "bench");
        fclose(file);
        // The random bytes may hold the marker's prefix but not the whole marker before it.
        if (found != g_expected)
            state.SkipWithError("marker not where it was written");
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// What `cat` does: read the whole file in large blocks and look at nothing.
void BM_PlainRead(benchmark::State& state) {
    long long size = FileSize(g_path);
    std::vector<uint8_t> block(1 << 20);
    for (auto _ : state) {
        FILE* file = fopen(g_path.c_str(), "rb");
        while (fread(block.data(), 1, block.size(), file) == block.size()) {
        }
        fclose(file);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--make") == 0)
        return Make(argv[2], atoll(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: %s --make FILE MB | %s FILE [benchmark flags]\n", argv[0], argv[0]);
        return 2;
    }
    g_path = argv[1];
    long long size = FileSize(g_path);
    if (size < kMarkerFromEnd) {
        fprintf(stderr, "%s: missing or too small\n", g_path.c_str());
        return 2;
    }
    g_expected = size - kMarkerFromEnd + 128;
    // Keep the failure line of a missing marker (and nothing else) out of the timings' way.
    FILE* sink = fopen("/dev/null", "w");
    SetLogStdoutForTesting(sink);
    benchmark::RegisterBenchmark("FindMarker", BM_FindMarker)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("PlainRead", BM_PlainRead)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
