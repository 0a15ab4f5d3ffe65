// The .lzma / .xz compression of an archive stream straight into a file (liblzma's encoders).
#pragma once

#include <lzma.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "archive_sink.h"
#include "scoped.h"

// kLzma: one .lzma stream. kXz: one .xz block, decoded on one thread. kXzBlocks: .xz in
// blocks of kXzBlockSize bytes that state their sizes, which the launcher decodes on every core.
enum class ArchiveCompression { kLzma, kXz, kXzBlocks };

// Decoded bytes per block of kXzBlocks. Smaller blocks share the work more evenly and hold less
// memory per decoding thread, but each starts with an empty dictionary, so the archive grows.
constexpr uint64_t kXzBlockSize = 8ull << 20;

// Compresses into a new file. .lzma: the legacy 13-byte header with properties 0x5D (lc 3, lp 0,
// pb 2), an 8 MiB dictionary and the exact decoded size, filled in when the file is closed.
// .xz: preset 6 with a CRC64 check; kXzBlocks compresses its blocks on `threads` threads (0: one
// per processor) in blocks of `blockSize` decoded bytes. The bytes written do not depend on the
// thread count.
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
                         ArchiveCompression format, int threads = 0,
                         uint64_t blockSize = kXzBlockSize);
bool CompressedFile_write(CompressedFile* compressed, const uint8_t* data, size_t length);
// Finishes the stream and closes the file. False with `error` on failure.
bool CompressedFile_close(CompressedFile* compressed);
// Closes and deletes an unfinished file.
void CompressedFile_abandon(CompressedFile* compressed);
// A sink that writes into `compressed`.
ArchiveSink CompressedFile_sink(CompressedFile* compressed);
