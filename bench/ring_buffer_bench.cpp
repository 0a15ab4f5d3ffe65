// Throughput of a RingBuffer between a producer and a consumer thread, with the chunk sizes and
// capacities the pipelines use, against the same two copies done by one thread without any
// hand-over (the cost floor of moving the bytes in and out of a buffer).
//
//   ring_buffer_bench --benchmark_min_time=2
//
// Compare bytes_per_second of RingBufferTwoThreads/<chunk>/<capacity> with
// CopyBaseline/<chunk>/<capacity>.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform.h"
#include "ring_buffer.h"

namespace {

constexpr int64_t kBytesPerIteration = int64_t(64) << 20;

struct Producer {
    RingBuffer* buffer;
    const uint8_t* chunk;
    int chunkSize;
    int64_t total;
    bool failed;
};

unsigned Produce(void* argument) {
    Producer* p = static_cast<Producer*>(argument);
    for (int64_t sent = 0; sent < p->total;) {
        int n = static_cast<int>(std::min<int64_t>(p->chunkSize, p->total - sent));
        if (RingBuffer_write(p->buffer, p->chunk, n) != n) {
            p->failed = true;
            break;
        }
        sent += n;
    }
    RingBuffer_close(p->buffer);
    return 0;
}

void RingBufferTwoThreads(benchmark::State& state) {
    const int chunk = static_cast<int>(state.range(0));
    const int capacity = static_cast<int>(state.range(1));
    std::vector<uint8_t> source(chunk, 0x5a);
    std::vector<uint8_t> sink(chunk);
    for (auto _ : state) {
        auto buffer = RingBuffer_create(1, capacity);
        Producer producer{buffer.get(), source.data(), chunk, kBytesPerIteration, false};
        platform::Thread* thread = platform::ThreadCreate(Produce, &producer);
        int64_t received = 0;
        for (int n; (n = RingBuffer_read(buffer.get(), sink.data(), chunk)) > 0;)
            received += n;
        benchmark::DoNotOptimize(sink.data());
        platform::ThreadWait(thread, platform::kWaitForever);
        platform::ThreadClose(thread);
        if (producer.failed || received != kBytesPerIteration) {
            state.SkipWithError("the stream arrived incomplete");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytesPerIteration);
}

// One thread copies each chunk into a staging area of the buffer's size and out again.
void CopyBaseline(benchmark::State& state) {
    const int chunk = static_cast<int>(state.range(0));
    const int capacity = static_cast<int>(state.range(1));
    std::vector<uint8_t> source(chunk, 0x5a);
    std::vector<uint8_t> staging(capacity);
    std::vector<uint8_t> sink(chunk);
    for (auto _ : state) {
        int at = 0;
        for (int64_t sent = 0; sent < kBytesPerIteration;) {
            int n = static_cast<int>(std::min<int64_t>(chunk, kBytesPerIteration - sent));
            if (at + n > capacity)
                at = 0;
            memcpy(staging.data() + at, source.data(), n);
            benchmark::ClobberMemory();
            memcpy(sink.data(), staging.data() + at, n);
            benchmark::DoNotOptimize(sink.data());
            at += n;
            sent += n;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytesPerIteration);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int chunk : {32768, 51200})
        for (int capacity : {102400, 204800})
            b->Args({chunk, capacity});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(CopyBaseline)->Apply(Sizes);
BENCHMARK(RingBufferTwoThreads)->Apply(Sizes);

BENCHMARK_MAIN();
