// extract_tool ARCHIVE TARGET [PUBLIC.hex]: extracts a compressed archive the way the launcher
// does (Streamer_extractFile: a FileReader on the file, a 1048576-byte buffer into
// Streamer_extractFromBuffer, the whole file copied, the buffer closed, then a wait for both
// stages), verifying its signature when a public key is given. A failed extraction ends it with
// status 1 and the target deleted. For bench/extract.sh; the log goes to standard output.
#include <cstdio>
#include <memory>
#include <string>

#include "bench_key.h"
#include "pipeline.h"
#include "platform.h"
#include "scoped.h"
#include "signature.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: extract_tool ARCHIVE TARGET [PUBLIC.hex]\n");
        return 2;
    }
    ArchiveKey key;
    if (argc == 4 && LoadBenchKey("extract_tool", argv[3], &key) != 0)
        return 1;
    ExtractionSetup setup;
    setup.key = &key;
    platform::FileOwner file(platform::OpenFile(argv[1], "rb"));
    if (!file) {
        fprintf(stderr, "extract_tool: cannot open %s\n", argv[1]);
        return 1;
    }
    // Streamer_extractFile closes the pipeline's input at the file's end, so a truncated archive
    // ends (and fails) instead of leaving the decoder waiting for bytes that never come.
    return Streamer_extractFile(std::move(file), argv[2], setup).ok() ? 0 : 1;
}
