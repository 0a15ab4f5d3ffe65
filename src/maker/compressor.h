// The .lzma / .xz compression of an archive stream straight into a file (liblzma's encoders).
#pragma once

#include <lzma.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "archive_sink.h"
#include "scoped.h"

enum class ArchiveCompression { kLzma, kXz };

// Compresses into a new file. .lzma: the legacy 13-byte header with properties 0x5D (lc 3, lp 0,
// pb 2), an 8 MiB dictionary and the exact decoded size, filled in when the file is closed.
// .xz: preset 6 with a CRC64 check.
struct CompressedFile {
    platform::FileOwner file;
    std::string path;
    ArchiveCompression format = ArchiveCompression::kLzma;
    lzma_stream stream = LZMA_STREAM_INIT;
    uint64_t uncompressed = 0;
    std::unique_ptr<uint8_t[]> out;
    std::string error;
};

bool CompressedFile_open(CompressedFile* compressed, const std::string& path,
                         ArchiveCompression format);
bool CompressedFile_write(CompressedFile* compressed, const uint8_t* data, size_t length);
// Finishes the stream and closes the file. False with `error` on failure.
bool CompressedFile_close(CompressedFile* compressed);
// Closes and deletes an unfinished file.
void CompressedFile_abandon(CompressedFile* compressed);
// A sink that writes into `compressed`.
ArchiveSink CompressedFile_sink(CompressedFile* compressed);
