// lzma_chunks ARCHIVE.xz [CHUNK ...]: decodes an .xz file with the decoder the launcher's stage
// starts (StartLzmaDecoder: the threaded one for .xz), feeding and draining it CHUNK bytes per
// call (default: the stage's kLzmaChunk, then 1 MiB and 8 MiB), and prints the wall time of each.
// Shows whether the stage's chunk size holds the decoder's threads back.
#include <lzma.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "lzma_stage.h"

namespace {

// Seconds to decode `path` in `chunk`-byte calls; negative on a failure (reported).
double DecodeInChunks(const char* path, size_t chunk, unsigned long long* decoded) {
    FILE* file = fopen(path, "rb");
    if (!file) {
        fprintf(stderr, "lzma_chunks: cannot open %s\n", path);
        return -1;
    }
    std::unique_ptr<uint8_t[]> in(new uint8_t[chunk]), out(new uint8_t[chunk]);
    const int first = fgetc(file);
    rewind(file);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (first == EOF || StartLzmaDecoder(&stream, static_cast<uint8_t>(first)) != LZMA_OK) {
        fclose(file);
        fprintf(stderr, "lzma_chunks: no decoder for %s\n", path);
        return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    lzma_action action = LZMA_RUN;
    lzma_ret r = LZMA_OK;
    *decoded = 0;
    while (r == LZMA_OK) {
        if (stream.avail_in == 0 && action == LZMA_RUN) {
            stream.next_in = in.get();
            stream.avail_in = fread(in.get(), 1, chunk, file);
            if (stream.avail_in == 0)
                action = LZMA_FINISH;
        }
        stream.next_out = out.get();
        stream.avail_out = chunk;
        r = lzma_code(&stream, action);
        *decoded += chunk - stream.avail_out;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    lzma_end(&stream);
    fclose(file);
    if (r != LZMA_STREAM_END) {
        fprintf(stderr, "lzma_chunks: %s does not decode (%d)\n", path, static_cast<int>(r));
        return -1;
    }
    return took.count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: lzma_chunks ARCHIVE.xz [CHUNK ...]\n");
        return 2;
    }
    std::vector<size_t> chunks;
    for (int i = 2; i < argc; ++i)
        chunks.push_back(static_cast<size_t>(strtoull(argv[i], nullptr, 10)));
    if (chunks.empty())
        chunks = {static_cast<size_t>(kLzmaChunk), 1u << 20, 8u << 20};
    for (size_t chunk : chunks) {
        if (chunk == 0) {
            fprintf(stderr, "lzma_chunks: a chunk is at least one byte\n");
            return 2;
        }
        unsigned long long decoded = 0;
        const double seconds = DecodeInChunks(argv[1], chunk, &decoded);
        if (seconds < 0)
            return 1;
        printf("chunk %8zu bytes: %.3f s for %llu bytes (%d threads)\n", chunk, seconds, decoded,
               LzmaDecoderThreads());
    }
    return 0;
}
