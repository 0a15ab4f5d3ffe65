// The maker's side of archives: records of a folder tree written as an archive stream, the
// `mixed` digest of the covered bytes, the signature record, and .lzma / .xz compression of the
// stream straight into a file. Also the streaming decoder the maker's tools read archives with.
// Everything streams: content passes in chunks, never as a whole.
#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive_parser.h"
#include "mixed_hash.h"

// Receives the stream's bytes in order; false stops the writer (the sink keeps its own error).
using ArchiveSink = std::function<bool(const uint8_t* data, size_t length)>;

// One record to write. Folders have no source; type 2 (pack200) records name the unpacked file
// and take their content from a file holding pack200 data.
struct ArchiveEntry {
    long type = kRecordFile;
    std::string recordPath;  // relative, '/' separators
    std::string sourcePath;  // file on disk; empty for folders
};

// Lists `root` recursively: one folder record per subfolder and one file record per file, with
// '/' separators, sorted byte-wise by record path (a folder comes before what it holds). False
// with `error` when `root` is no folder or an entry cannot be read.
bool CollectTree(const std::string& root, std::vector<ArchiveEntry>* entries, std::string* error);

// Turns files of the tree into pack200 records: each pair is (unpacked record path, packed path
// relative to the tree root). The packed file's ordinary record is replaced by a type 2 record
// named after the unpacked file, kept in sorted order. False with `error` when a packed file is
// not in the tree or an unpacked name clashes with another record.
bool ApplyPack200(std::vector<ArchiveEntry>* entries,
                  const std::vector<std::pair<std::string, std::string>>& unpackedToPacked,
                  std::string* error);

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

// ------------------------------------------------------------------------------------------

enum class ArchiveCompression { kLzma, kXz };

// Compresses into a new file. .lzma: the legacy 13-byte header with properties 0x5D (lc 3, lp 0,
// pb 2), an 8 MiB dictionary and the exact decoded size, filled in when the file is closed.
// .xz: preset 6 with a CRC64 check.
struct CompressedFile {
    FILE* file = nullptr;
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

// ------------------------------------------------------------------------------------------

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

// ------------------------------------------------------------------------------------------
// Reading a finished archive back (the maker's list and verify commands): the file is decoded
// and parsed by the unarchiver's rules, nested "*.p2.l2" records are decoded and parsed as they
// pass, and each archive's covered bytes are hashed.

// What one archive (the file itself, or a nested record) turned out to hold.
struct ArchiveSummary {
    int depth = 0;     // 0 for the file, 1 for an archive nested in it, ...
    std::string name;  // the file's path, or the nested record's path
    int records = 0;
    uint64_t covered = 0;
    ParserEnd end = ParserEnd::kRunning;
    bool signatureSeen = false;
    bool signatureLengthPresent = false;  // the launcher treats the archive as unsigned without it
    int32_t signatureLength = -1;
    std::string signatureHex;
    uint8_t digest[kMixedDigestSize] = {};  // `mixed` digest of the covered bytes
    bool complete = false;  // the compressed stream and the record stream both ended properly
    std::string problem;    // why not, when not
};

struct ArchiveWalkCallbacks {
    std::function<void(int depth, const ArchiveRecordInfo&)> onRecord;
    std::function<void(const ArchiveSummary&)> onArchiveEnd;  // nested ones first
};

// How deep the maker's tools open nested archives; deeper ones are reported as a problem instead.
// Well past kMaxAcceptedArchiveNesting, so that `list` and `verify` still show what lies beyond the
// launcher's limit and say that the launcher refuses it.
constexpr int kMaxWalkedArchiveNesting = 16;
static_assert(kMaxWalkedArchiveNesting > kMaxAcceptedArchiveNesting,
              "the walker must see nesting the launcher refuses");

// Why the launcher would refuse `record`, met in an archive nested `depth` levels deep in the
// walked file (0 for the file itself): its path (RecordPathProblem), a negative length, or a
// nested archive deeper than the launcher extracts. Empty when it would take it.
std::string LauncherRefusal(int depth, const ArchiveRecordInfo& record);

// Walks the compressed archive file at `path`. False with `error` when the file cannot be read;
// damage inside the archive is reported through the summaries.
bool WalkArchiveFile(const std::string& path, const ArchiveWalkCallbacks& callbacks,
                     std::string* error);
