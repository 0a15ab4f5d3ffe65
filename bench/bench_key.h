// Loads the archive-signature key for a benchmark tool from a file of hexadecimal text.
#pragma once

#include <cstdio>
#include <string>

#include "platform.h"
#include "signature.h"

// Reads `path` (trailing line breaks ignored) and loads it as the signature key into *key. 0 when
// the key is loaded; 1 after a message on standard error naming `tool` when the file or key is
// unusable.
inline int LoadBenchKey(const char* tool, const char* path, ArchiveKey* key) {
    FILE* keyFile = platform::OpenFile(path, "rb");
    if (!keyFile) {
        fprintf(stderr, "%s: cannot read %s\n", tool, path);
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
    return LoadSignatureKey(hex.c_str(), key).ok() && key->loaded() ? 0 : 1;
}
