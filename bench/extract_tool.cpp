// extract_tool ARCHIVE TARGET [PUBLIC.hex]: extracts a compressed archive the way the launcher
// does (a FileReader on the file, a 1048576-byte buffer into Streamer_extractFromBuffer, the
// whole file copied, then a wait for both stages), verifying its signature when a public key is
// given. For bench/extract.sh; the log goes to standard output.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pipeline.h"
#include "platform.h"
#include "signature.h"
#include "stages.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: extract_tool ARCHIVE TARGET [PUBLIC.hex]\n");
        return 2;
    }
    if (argc == 4) {
        FILE* keyFile = platform::OpenFile(argv[3], "rb");
        if (!keyFile) {
            fprintf(stderr, "extract_tool: cannot read %s\n", argv[3]);
            return 1;
        }
        std::string hex;
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, keyFile)) > 0)
            hex.append(chunk, n);
        fclose(keyFile);
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
            hex.pop_back();
        LoadSignatureKey(hex.c_str());
        if (!SignatureKeyLoaded())
            return 1;
    }
    FILE* file = platform::OpenFile(argv[1], "rb");
    if (!file) {
        fprintf(stderr, "extract_tool: cannot open %s\n", argv[1]);
        return 1;
    }
    platform::Seek64(file, 0, SEEK_END);
    int64_t size = platform::Tell64(file);
    platform::Seek64(file, 0, SEEK_SET);

    RingBuffer* source = Streamer_openFileReader(file);
    std::unique_ptr<RingBuffer> input = RingBuffer_create(5, 1048576);
    PipelineThreads threads = Streamer_extractFromBuffer(input.get(), argv[2]);
    std::vector<uint8_t> chunk(1048576);
    int64_t copied = 0;
    while (copied < size) {
        int want = static_cast<int>(size - copied < 1048576 ? size - copied : 1048576);
        int n = RingBuffer_read(source, chunk.data(), want);
        if (n < 0)
            break;
        RingBuffer_write(input.get(), chunk.data(), n);
        copied += n;
    }
    Streamer_finishExtraction(&threads);
    RingBuffer_close(source);
    return 0;
}
