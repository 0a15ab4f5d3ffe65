// Reading a finished archive back, for the maker's list and verify commands: a streaming .lzma /
// .xz decoder, and a walk over the file that parses its records with the launcher's parser, opens
// nested archives as they pass and hashes each archive's covered bytes.
#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive_format.h"
#include "archive_records.h"
#include "archive_sink.h"
#include "mixed_hash.h"

// An incremental .lzma / .xz decoder (liblzma's auto-detecting one) that hands decoded bytes to
// a callback.
struct StreamDecoder {
    lzma_stream stream = LZMA_STREAM_INIT;
    bool ended = false;   // the compressed stream ended; later input is ignored
    bool failed = false;  // corrupt or unsupported data (see `error`)
    std::string error;
    std::unique_ptr<uint8_t[]> out;
    ~StreamDecoder();
};
bool StreamDecoder_init(StreamDecoder* decoder);
// Feeds compressed bytes; false once the decoder has failed.
bool StreamDecoder_feed(StreamDecoder* decoder, const uint8_t* data, size_t length,
                        const ArchiveSink& sink);
// The input is over: hands on what the decoder still holds. True when the compressed stream
// ended properly; false when it was cut short or is corrupt.
bool StreamDecoder_finish(StreamDecoder* decoder, const ArchiveSink& sink);

// Decodes a whole compressed file through `sink`. False with `error` when the file cannot be
// read, the data is corrupt or the stream is cut short.
bool DecompressFile(const std::string& path, const ArchiveSink& sink, std::string* error);

// What one archive (the file itself, or a nested record) turned out to hold.
struct ArchiveSummary {
    int depth = 0;     // 0 for the file, 1 for an archive nested in it, ...
    std::string name;  // the file's path, or the nested record's path
    int records = 0;
    uint64_t covered = 0;
    RecordsEnd end = RecordsEnd::kRunning;
    bool signatureSeen = false;
    bool signatureLengthPresent = false;  // the launcher treats the archive as unsigned without it
    int64_t signatureLength = -1;
    std::string signatureHex;
    uint8_t digest[kMixedDigestSize] = {};  // `mixed` digest of the covered bytes
    bool complete = false;  // the compressed stream and the record stream both ended properly
    std::string problem;    // why not, when not
};

struct ArchiveWalkCallbacks {
    // Every record but the signature record; its `refusal` says what the launcher refuses.
    std::function<void(int depth, const ArchiveRecord&)> onRecord;
    std::function<void(const ArchiveSummary&)> onArchiveEnd;  // nested ones first
};

// How deep the maker's tools open nested archives; deeper ones are reported as a problem instead.
// Well past kMaxAcceptedArchiveNesting, so that `list` and `verify` still show what lies beyond the
// launcher's limit and say that the launcher refuses it.
constexpr int kMaxWalkedArchiveNesting = 16;
static_assert(kMaxWalkedArchiveNesting > kMaxAcceptedArchiveNesting,
              "the walker must see nesting the launcher refuses");

// Walks the compressed archive file at `path`. False with `error` when the file cannot be read;
// damage inside the archive is reported through the summaries.
bool WalkArchiveFile(const std::string& path, const ArchiveWalkCallbacks& callbacks,
                     std::string* error);
