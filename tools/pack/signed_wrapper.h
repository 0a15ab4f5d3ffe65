// A wrapper file's Authenticode side: whether it is a Windows executable, whether it is signed,
// and what its signature holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authenticode.h"
#include "pe_image.h"

struct FileSignature {
    PeCheck pe = PeCheck::kNotPe;
    PeLayout layout;
    std::vector<uint8_t> table;  // the whole attribute-certificate table
    uint32_t entryLength = 0;    // dwLength of its first WIN_CERTIFICATE
    SignatureInfo info;          // of that first entry's SignedData
};

// Reads the headers and, for a signed file, the first signature of `path`. False with `error`
// when the file cannot be read, is a broken PE, or carries a certificate table that holds no
// PKCS #7 signature. A file that is no PE gives true with pe = kNotPe.
bool ReadFileSignature(const std::string& path, FileSignature* signature, std::string* error);

// Where the first WIN_CERTIFICATE's next neighbour starts: entries are 8-byte aligned.
inline uint32_t AlignedEntryEnd(uint32_t length) {
    return (length + 7u) & ~7u;
}
