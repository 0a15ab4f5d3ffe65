// A whole archive file: records in order through the compressor, then the signature record.
// What `brimvale-pack archive` writes, and what `build` writes for each of its archives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compressor.h"
#include "signer.h"
#include "tree_walker.h"

struct ArchiveCounts {
    int folders = 0;
    int files = 0;   // ordinary files
    int packed = 0;  // pack200 records
    int nested = 0;  // records that are themselves compressed archives
    uint64_t uncompressed = 0;  // bytes of the record stream, signature record included
    uint64_t covered = 0;       // bytes the signature covers
};

// Writes `entries` into a new compressed archive at `outPath`, signed with `key` unless it is
// null, compressing on `threads` threads (0: one per processor) where `format` allows. `onBytes`
// (may be empty) hears of every piece of the record stream. False with `error`, and no file at
// `outPath`, on any failure.
bool WriteArchiveFile(const std::vector<ArchiveEntry>& entries, const std::string& outPath,
                      PrivateKey* key, ArchiveCompression format, int threads,
                      const std::function<void(size_t)>& onBytes, ArchiveCounts* counts,
                      std::string* error);
