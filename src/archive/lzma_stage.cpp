#include "lzma_stage.h"

#include <lzma.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "log.h"
#include "platform.h"

namespace {

const char* InitErrorText(lzma_ret code) {
    switch (code) {
        case LZMA_MEM_ERROR:
            return "Memory allocation failed";
        case LZMA_OPTIONS_ERROR:
            return "Unsupported decompressor flags";
        default:
            return "Unknown error, possibly a bug";
    }
}

// Ends the decoder and closes `output`, marking it failed for result 1: every exit of the stage
// goes through here.
int Finish(lzma_stream* stream, RingBuffer* output, int result) {
    lzma_end(stream);
    if (result != 0)
        RingBuffer_closeWithError(output);
    else
        RingBuffer_close(output);
    return result;
}

// The first byte of every .xz stream; an .lzma header starts with its properties byte, which is
// at most 224.
constexpr uint8_t kXzFirstByte = 0xFD;

// The largest .xz block header.
constexpr size_t kBlockHeaderMax = 1024;

// The memory a decoder needs for the block whose header ends `consumed` (0 when no header with a
// good CRC32 ends there). The threaded decoder refuses such a block right after taking in its
// header, but reports only the memory it holds itself, not what the block asks for.
uint64_t RefusedBlockMemory(const std::string& consumed, lzma_check check) {
    for (size_t size = 8; size <= kBlockHeaderMax && size <= consumed.size(); size += 4) {
        const uint8_t* header =
            reinterpret_cast<const uint8_t*>(consumed.data() + consumed.size() - size);
        if (lzma_block_header_size_decode(header[0]) != size)
            continue;
        uint32_t crc = 0;
        for (int i = 3; i >= 0; --i)
            crc = (crc << 8) | header[size - 4 + i];
        if (lzma_crc32(header, size - 4, 0) != crc)
            continue;
        lzma_filter filters[LZMA_FILTERS_MAX + 1];
        lzma_block block;
        memset(&block, 0, sizeof block);
        block.version = 1;
        block.check = check;
        block.header_size = static_cast<uint32_t>(size);
        block.filters = filters;
        if (lzma_block_header_decode(&block, nullptr, header) != LZMA_OK)
            continue;
        const uint64_t memory = lzma_raw_decoder_memusage(filters);
        lzma_filters_free(filters, nullptr);
        return memory == UINT64_MAX ? 0 : memory;
    }
    return 0;
}

}  // namespace

int LzmaDecoderThreads() {
    const int processors = platform::ProcessorCount();
    if (processors < 1)
        return 1;
    return processors < kLzmaMaxThreads ? processors : kLzmaMaxThreads;
}

lzma_ret StartLzmaDecoder(lzma_stream* stream, uint8_t first) {
    if (first != kXzFirstByte)
        return lzma_auto_decoder(stream, kLzmaMemoryLimit, 0);
    lzma_mt options;
    memset(&options, 0, sizeof options);
    options.threads = static_cast<uint32_t>(LzmaDecoderThreads());
    options.memlimit_threading = kLzmaThreadingMemoryLimit;
    options.memlimit_stop = kLzmaMemoryLimit;
    return lzma_stream_decoder_mt(stream, &options);
}

int DecodeLzmaStage(RingBuffer* input, RingBuffer* output) {
    lzma_stream stream = LZMA_STREAM_INIT;
    bool threaded = false;
    std::unique_ptr<uint8_t[]> inChunk(new uint8_t[kLzmaChunk]);
    std::unique_ptr<uint8_t[]> outChunk(new uint8_t[kLzmaChunk]);
    // The last bytes of the input chunks before the current one, enough to hold a block header
    // that spans two chunks.
    std::string earlier;
    size_t chunkLength = 0;

    // One decoder call into the empty output chunk, handing on what it produced. Returns -1 on a
    // decoder error (stage result 1), 1 at the end of the compressed stream, else 0; `produced`
    // tells how many bytes came out. LZMA_BUF_ERROR (no progress possible) is left to the caller
    // in `stalled` when it passes one.
    auto step = [&](lzma_action action, size_t* produced, bool* stalled) -> int {
        stream.next_out = outChunk.get();
        stream.avail_out = kLzmaChunk;
        lzma_ret r = lzma_code(&stream, action);
        if (r == LZMA_MEMLIMIT_ERROR) {
            uint64_t needed = lzma_memusage(&stream);
            if (threaded && needed <= kLzmaMemoryLimit) {
                const size_t taken = stream.next_in
                                         ? static_cast<size_t>(stream.next_in - inChunk.get())
                                         : chunkLength;
                needed = RefusedBlockMemory(
                    earlier + std::string(reinterpret_cast<const char*>(inChunk.get()), taken),
                    lzma_get_check(&stream));
            }
            LogMessage(
                "[Streamer] [UnLZMAer] The stream needs %llu MiB of memory to decode, more than "
                "the %llu MiB allowed\n",
                static_cast<unsigned long long>(needed >> 20),
                static_cast<unsigned long long>(kLzmaMemoryLimit >> 20));
        }
        *produced = kLzmaChunk - stream.avail_out;
        if (r == LZMA_BUF_ERROR && stalled) {
            *stalled = true;
            return -1;
        }
        if (r != LZMA_OK && r != LZMA_STREAM_END) {
            fprintf(stderr, "lzma_code failed: %d", static_cast<int>(r));
            fflush(stderr);
            return -1;
        }
        if (*produced > 0)
            RingBuffer_write(output, outChunk.get(), static_cast<int>(*produced));
        return r == LZMA_STREAM_END ? 1 : 0;
    };

    bool anyInput = false;
    for (;;) {
        if (threaded) {
            earlier.append(reinterpret_cast<const char*>(inChunk.get()), chunkLength);
            if (earlier.size() > kBlockHeaderMax)
                earlier.erase(0, earlier.size() - kBlockHeaderMax);
        }
        int n = RingBuffer_read(input, inChunk.get(), kLzmaChunk);
        if (n < 0)
            break;
        if (n == 0)
            continue;
        if (!anyInput) {
            // The container is told by its first byte, so the decoder starts once that came.
            threaded = inChunk[0] == kXzFirstByte;
            lzma_ret ret = StartLzmaDecoder(&stream, inChunk[0]);
            if (ret != LZMA_OK) {
                fprintf(stderr, "Error initializing the decoder: %s (error code %u)\n",
                        InitErrorText(ret), static_cast<unsigned>(ret));
                return Finish(&stream, output, 1);
            }
        }
        anyInput = true;
        stream.next_in = inChunk.get();
        stream.avail_in = static_cast<size_t>(n);
        chunkLength = static_cast<size_t>(n);
        // Call again while the output chunk came back full, not only while input is left: the
        // decoder takes the last bytes of a chunk into its own buffer long before it has
        // produced their output. Calling until it stops filling the chunk drains it after every
        // input chunk, so the decoded stream arrives whole at the end of the input, and also when
        // the input stays open (a complete archive written into a buffer nobody closes).
        size_t produced = 0;
        do {
            int r = step(LZMA_RUN, &produced, nullptr);
            if (r < 0)
                return Finish(&stream, output, 1);
            if (r > 0)
                return Finish(&stream, output, 0);
        } while (stream.avail_in > 0 || produced == kLzmaChunk);
    }

    // End of input before the end of the compressed stream. The threaded decoder may still hold
    // blocks its threads are decoding: finishing waits for them and hands on their output, and
    // ends either at the stream's end or, once nothing more can come, with LZMA_BUF_ERROR. The
    // single-threaded decoders hold nothing more (their last call did not fill the chunk), and
    // another call without progress would only earn that error.
    bool stalled = !threaded;
    if (threaded) {
        stream.next_in = nullptr;
        stream.avail_in = 0;
        for (;;) {
            size_t produced = 0;
            int r = step(LZMA_FINISH, &produced, &stalled);
            if (r > 0)
                return Finish(&stream, output, 0);
            if (r < 0)
                break;
        }
        if (!stalled)
            return Finish(&stream, output, 1);
    }
    // Unless no byte came at all (a download that never started), the stream was cut short, and
    // the consumer must not take what arrived for the whole.
    if (anyInput)
        fprintf(stderr, "The compressed stream ended early\n");
    return Finish(&stream, output, anyInput ? 1 : 0);
}
