// The maker's archive stream: records written in order, the `mixed` digest of the covered bytes
// and the signature record that ends the stream. Content passes in chunks, never as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archive_format.h"
#include "archive_sink.h"
#include "mixed_hash.h"

// One record to write. Folders have no source; type 2 (pack200) records name the unpacked file
// and take their content from a file holding pack200 data.
struct ArchiveEntry {
    long type = kRecordFile;
    std::string recordPath;  // relative, '/' separators
    std::string sourcePath;  // file on disk; empty for folders
};

struct ArchiveWriter {
    ArchiveSink sink;
    MixedHash hash;
    uint64_t covered = 0;  // bytes before the signature record, all fed to `hash`
    bool finished = false;
    std::string error;
    std::unique_ptr<uint8_t[]> chunk;  // copy chunk for file content
};

void ArchiveWriter_init(ArchiveWriter* writer, ArchiveSink sink);
// The record header fields are validated (safe relative path, field maxima) before anything is
// written. Each returns false with `error` set on failure.
bool ArchiveWriter_addFolder(ArchiveWriter* writer, const std::string& recordPath);
bool ArchiveWriter_addBytes(ArchiveWriter* writer, long type, const std::string& recordPath,
                            const void* data, size_t length);
bool ArchiveWriter_addFile(ArchiveWriter* writer, long type, const std::string& recordPath,
                           const std::string& sourcePath);
bool ArchiveWriter_addEntry(ArchiveWriter* writer, const ArchiveEntry& entry);
// Ends the covered part and gives its digest; only the signature record may follow.
void ArchiveWriter_digest(ArchiveWriter* writer, uint8_t digest[kMixedDigestSize]);
// Appends the signature record for `signatureHex` (after ArchiveWriter_digest).
bool ArchiveWriter_addSignature(ArchiveWriter* writer, const std::string& signatureHex);
