#include "lzma_stage.h"

#include <lzma.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "log.h"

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

}  // namespace

int DecodeLzmaStage(RingBuffer* input, RingBuffer* output) {
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret ret = lzma_auto_decoder(&stream, kLzmaMemoryLimit, 0);
    if (ret != LZMA_OK) {
        fprintf(stderr, "Error initializing the decoder: %s (error code %u)\n", InitErrorText(ret),
                static_cast<unsigned>(ret));
        return Finish(&stream, output, 1);
    }
    std::unique_ptr<uint8_t[]> inChunk(new uint8_t[kLzmaChunk]);
    std::unique_ptr<uint8_t[]> outChunk(new uint8_t[kLzmaChunk]);

    // One decoder call into the empty output chunk, handing on what it produced. Returns -1 on a
    // decoder error (stage result 1), 1 at the end of the compressed stream, else 0; `produced`
    // tells how many bytes came out.
    auto step = [&](size_t* produced) -> int {
        stream.next_out = outChunk.get();
        stream.avail_out = kLzmaChunk;
        lzma_ret r = lzma_code(&stream, LZMA_RUN);
        if (r == LZMA_MEMLIMIT_ERROR)
            LogMessage(
                "[Streamer] [UnLZMAer] The stream needs %llu MiB of memory to decode, more than "
                "the %llu MiB allowed\n",
                static_cast<unsigned long long>(lzma_memusage(&stream) >> 20),
                static_cast<unsigned long long>(kLzmaMemoryLimit >> 20));
        if (r != LZMA_OK && r != LZMA_STREAM_END) {
            fprintf(stderr, "lzma_code failed: %d", static_cast<int>(r));
            fflush(stderr);
            return -1;
        }
        *produced = kLzmaChunk - stream.avail_out;
        if (*produced > 0)
            RingBuffer_write(output, outChunk.get(), static_cast<int>(*produced));
        return r == LZMA_STREAM_END ? 1 : 0;
    };

    bool anyInput = false;
    for (;;) {
        int n = RingBuffer_read(input, inChunk.get(), kLzmaChunk);
        if (n < 0)
            break;
        anyInput = true;
        stream.next_in = inChunk.get();
        stream.avail_in = static_cast<size_t>(n);
        // Call again while the output chunk came back full, not only while input is left: the
        // decoder takes the last bytes of a chunk into its own buffer long before it has
        // produced their output. Calling until it stops filling the chunk drains it after every
        // input chunk, so the decoded stream arrives whole at the end of the input, and also when
        // the input stays open (a complete archive written into a buffer nobody closes).
        size_t produced = 0;
        do {
            int r = step(&produced);
            if (r < 0)
                return Finish(&stream, output, 1);
            if (r > 0)
                return Finish(&stream, output, 0);
        } while (stream.avail_in > 0 || produced == kLzmaChunk);
    }

    // End of input before the end of the compressed stream: the decoder holds nothing more (its
    // last call did not fill the chunk), and another call without progress would only earn
    // LZMA_BUF_ERROR. Unless no byte came at all (a download that never started), the stream
    // was cut short, and the consumer must not take what arrived for the whole.
    if (anyInput)
        fprintf(stderr, "The compressed stream ended early\n");
    return Finish(&stream, output, anyInput ? 1 : 0);
}
