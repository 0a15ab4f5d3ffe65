// extract_tool ARCHIVE TARGET [PUBLIC.hex]: extracts a compressed archive the way the launcher
// does (Streamer_extractFile: a FileReader on the file, a 1048576-byte buffer into
// Streamer_extractFromBuffer, the whole file copied, the buffer closed, then a wait for both
// stages), verifying its signature when a public key is given. A failed extraction ends it with
// status 1 and the target deleted. For bench/extract.sh; the log goes to standard output.
#include <cstdio>
#include <memory>
#include <string>

#include "pipeline.h"
#include "platform.h"
#include "signature.h"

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
    // Streamer_extractFile closes the pipeline's input at the file's end, so a truncated archive
    // ends (and fails) instead of leaving the decoder waiting for bytes that never come.
    Streamer_extractFile(file, argv[2]);
    return 0;
}
