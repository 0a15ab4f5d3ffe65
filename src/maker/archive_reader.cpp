/*
 * Decodes .lzma and .xz data in chunks and walks the archive inside, going into nested archives
 * while their bytes pass by. DecompressFile pushes decoded bytes into the top level's
 * `parserSink`, which feeds that level's records; their events report each record, open a child
 * level for a nested archive, pass content to the child's decoder and close the child when its
 * record ends. Each child does the same with its own decoder, records and hash, so no archive is
 * held in memory as a whole. A nested archive's summary comes before that of the archive around
 * it.
 */
#include "archive_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "scoped.h"

namespace {

// 64 KiB, used for the decoder's output buffer and for reads from the file.
constexpr size_t kCodecChunk = 1 << 16;

}  // namespace

// lzma_end does nothing on a stream that was never started, so the top WalkLevel, whose decoder
// stays unused, can be destroyed like the others.
StreamDecoder::~StreamDecoder() {
    lzma_end(&stream);
}

bool StreamDecoder_init(StreamDecoder* decoder) {
    decoder->out.reset(new uint8_t[kCodecChunk]);
    // UINT64_MAX lifts the memory limit. With no flags set, decoding ends after the first .xz
    // stream instead of going on to a concatenated one.
    lzma_ret ret = lzma_auto_decoder(&decoder->stream, UINT64_MAX, 0);
    if (ret != LZMA_OK) {
        decoder->failed = true;
        decoder->error = "cannot start the decoder (liblzma code " + std::to_string(ret) + ")";
        return false;
    }
    return true;
}

namespace {

// One decoder call; -1 failure, 1 stream end, else 0. `produced` counts the bytes handed on.
int DecodeStep(StreamDecoder* decoder, const ArchiveSink& sink, size_t* produced) {
    decoder->stream.next_out = decoder->out.get();
    decoder->stream.avail_out = kCodecChunk;
    lzma_ret ret = lzma_code(&decoder->stream, LZMA_RUN);
    *produced = kCodecChunk - decoder->stream.avail_out;
    // Output is handed on before `ret` is examined, because the call that reports the stream's end
    // may also have produced its last bytes.
    if (*produced > 0 && !sink(decoder->out.get(), *produced)) {
        decoder->failed = true;
        decoder->error = "the decoded stream was refused";
        return -1;
    }
    if (ret == LZMA_STREAM_END) {
        decoder->ended = true;
        return 1;
    }
    if (ret != LZMA_OK) {
        decoder->failed = true;
        decoder->error = ret == LZMA_FORMAT_ERROR ? "not an .lzma or .xz stream"
                         : ret == LZMA_DATA_ERROR
                             ? "corrupt compressed data"
                             : "decoding failed (liblzma code " + std::to_string(ret) + ")";
        return -1;
    }
    return 0;
}

}  // namespace

bool StreamDecoder_feed(StreamDecoder* decoder, const uint8_t* data, size_t length,
                        const ArchiveSink& sink) {
    if (decoder->failed)
        return false;
    // Input after the end of the compressed stream is accepted and ignored, not treated as damage.
    if (decoder->ended)
        return true;
    decoder->stream.next_in = data;
    decoder->stream.avail_in = length;
    // The loop stops once the input is used up, even if the decoder still holds output that did
    // not fit the buffer; the next feed or StreamDecoder_finish brings that out.
    while (decoder->stream.avail_in > 0) {
        size_t produced = 0;
        int r = DecodeStep(decoder, sink, &produced);
        if (r < 0)
            return false;
        if (r > 0)
            return true;
    }
    return true;
}

bool StreamDecoder_finish(StreamDecoder* decoder, const ArchiveSink& sink) {
    if (decoder->failed)
        return false;
    decoder->stream.next_in = nullptr;
    decoder->stream.avail_in = 0;
    while (!decoder->ended) {
        size_t produced = 0;
        int r = DecodeStep(decoder, sink, &produced);
        if (r < 0)
            return false;
        // With no input left, a call that yields nothing means the decoder is drained. Leaving
        // here gives the "cut short" message instead of liblzma's code for repeated calls without
        // progress.
        if (r == 0 && produced == 0)
            break;
    }
    if (!decoder->ended) {
        decoder->error = "the compressed stream is cut short";
        return false;
    }
    return true;
}

bool DecompressFile(const std::string& path, const ArchiveSink& sink, std::string* error) {
    platform::FileOwner file(platform::OpenFile(path.c_str(), "rb"));
    if (!file) {
        *error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    StreamDecoder decoder;
    bool ok = StreamDecoder_init(&decoder);
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kCodecChunk]);
    // Reading stops when the compressed stream ends, so a long tail behind it is not read through.
    while (ok && !decoder.ended) {
        size_t n = fread(chunk.get(), 1, kCodecChunk, file.get());
        if (n == 0)
            break;
        ok = StreamDecoder_feed(&decoder, chunk.get(), n, sink);
    }
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart, so a
    // failed read is not reported as a stream cut short.
    if (ok && ferror(file.get())) {
        decoder.error = "cannot read " + path;
        ok = false;
    }
    file.reset();
    if (ok)
        ok = StreamDecoder_finish(&decoder, sink);
    if (!ok)
        *error = decoder.error;
    return ok;
}

namespace {

// One archive being read: its decoder (nested ones only), parser and hash, and the nested
// archive inside its current record, if any.
struct WalkLevel {
    // Points at the caller's object, which the levels of one walk share and which must outlive it.
    const ArchiveWalkCallbacks* callbacks = nullptr;
    ArchiveSummary summary;
    MixedHash hash;
    ArchiveRecords records;
    StreamDecoder decoder;
    bool decoderReady = false;
    // Owns the next level down, so dropping a level drops the whole chain below it.
    std::unique_ptr<WalkLevel> child;
    // Captures this level's address, as the record events do, so a level must not be moved once
    // StartLevel has run.
    ArchiveSink parserSink;
};

void StartLevel(WalkLevel* level, const ArchiveWalkCallbacks* callbacks, int depth,
                const std::string& name);

// Finishes the records first, since their verdict and final counters go into the summary, then
// takes the digest from the hash.
void EndLevel(WalkLevel* level, bool streamOk, const std::string& streamProblem) {
    ArchiveRecords& records = level->records;
    bool recordsOk = ArchiveRecords_finish(&records);
    ArchiveSummary& s = level->summary;
    s.records = records.records;
    s.covered = records.covered;
    s.end = records.end;
    s.signatureSeen = records.signatureSeen;
    s.signatureLengthPresent = records.signatureLengthPresent;
    s.signatureLength = records.signatureLength;
    s.signatureHex = records.signatureHex;
    MixedHash_finish(&level->hash, s.digest);
    s.complete = streamOk && recordsOk;
    // The stream's problem wins over the records' own, because a broken stream can be what left
    // the records incomplete.
    if (!streamOk)
        s.problem = streamProblem;
    else if (!recordsOk)
        s.problem = records.error;
    if (level->callbacks->onArchiveEnd)
        level->callbacks->onArchiveEnd(s);
}

void EndChild(WalkLevel* level) {
    WalkLevel* child = level->child.get();
    if (!child)
        return;
    if (child->decoderReady) {
        // Drains the decoder through the child's own sink, so the last decoded bytes reach its
        // records and hash before EndLevel takes the digest.
        bool ok = StreamDecoder_finish(&child->decoder, child->parserSink);
        EndLevel(child, ok, child->decoder.error);
    } else {
        EndLevel(child, false,
                 "nested deeper than " + std::to_string(kMaxWalkedArchiveNesting) + " levels");
    }
    level->child.reset();
}

// Sets up one level only; a deeper one is started from `onStart` when a nested archive's record
// turns up.
void StartLevel(WalkLevel* level, const ArchiveWalkCallbacks* callbacks, int depth,
                const std::string& name) {
    level->callbacks = callbacks;
    level->summary.depth = depth;
    level->summary.name = name;
    MixedHash_init(&level->hash);
    // The walked file may itself be a record of a wrapper's tail, where the launcher counts it
    // as level 1: its refusals are the launcher's for one level deeper.
    ArchiveRecords_init(&level->records, &level->hash, true, depth + 1);
    level->parserSink = [level](const uint8_t* data, size_t length) {
        ArchiveRecords_feed(&level->records, data, length);
        return true;  // bytes after the end are ignored, as the unarchiver never reads them
    };
    level->records.events.onStart = [level, depth](const ArchiveRecord& record) {
        if (level->callbacks->onRecord)
            level->callbacks->onRecord(depth, record);
        if (!record.nestedArchive)
            return true;
        level->child.reset(new WalkLevel);
        WalkLevel* child = level->child.get();
        StartLevel(child, level->callbacks, depth + 1, record.path);
        // The depth is tested before a decoder is started: an archive found at depth 15 becomes
        // level 16 and is opened, one found at depth 16 would be level 17 and is not. The child
        // exists either way, so EndChild can still report it.
        child->decoderReady =
            depth + 1 <= kMaxWalkedArchiveNesting && StreamDecoder_init(&child->decoder);
        return true;
    };
    level->records.events.onContent = [level](const uint8_t* data, size_t length) {
        WalkLevel* child = level->child.get();
        // The result is not passed on: damage in a nested archive stays noted in its decoder until
        // EndChild reports it, and the outer walk goes on.
        if (child && child->decoderReady)
            StreamDecoder_feed(&child->decoder, data, length, child->parserSink);
        return true;
    };
    level->records.events.onEnd = [level](const ArchiveRecord&) {
        EndChild(level);
        return true;
    };
}

}  // namespace

bool WalkArchiveFile(const std::string& path, const ArchiveWalkCallbacks& callbacks,
                     std::string* error) {
    // Opening the file up front separates a file that cannot be opened, where the walk returns
    // false, from damage met later, which goes into the summary.
    platform::FileOwner probe(platform::OpenFile(path.c_str(), "rb"));
    if (!probe) {
        *error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    probe.reset();
    WalkLevel top;
    StartLevel(&top, &callbacks, 0, path);
    std::string streamProblem;
    bool ok = DecompressFile(path, top.parserSink, &streamProblem);
    // A nested record cut off by the end of the stream still gets its summary.
    EndChild(&top);
    EndLevel(&top, ok, streamProblem);
    return true;
}
