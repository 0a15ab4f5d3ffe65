#include "archive_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "fs.h"
#include "platform.h"
#include "signer.h"

namespace {

constexpr size_t kWriterChunk = 1 << 20;
constexpr size_t kCodecChunk = 1 << 16;
// Deep enough for any real tree; stops a symbolic-link loop.
constexpr int kMaxTreeDepth = 128;

bool CollectFolder(const std::string& folder, const std::string& prefix, int depth,
                   std::vector<ArchiveEntry>* entries, std::string* error) {
    if (depth > kMaxTreeDepth) {
        *error =
            "folder nesting deeper than " + std::to_string(kMaxTreeDepth) + " levels at " + folder;
        return false;
    }
    std::unique_ptr<FolderListing> listing = OpenListing(folder);
    if (!listing) {
        *error = "cannot list folder " + folder;
        return false;
    }
    std::vector<std::string> names;
    while (const char* name = NextEntry(*listing)) {
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
            names.push_back(name);
    }
    CloseListing(listing);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string full = folder;
        AppendPath(full, name.c_str());
        std::string recordPath = prefix.empty() ? name : prefix + "/" + name;
        ArchiveEntry entry;
        entry.recordPath = recordPath;
        if (IsListableFolder(full)) {
            entry.type = kRecordFolder;
            entries->push_back(entry);
            if (!CollectFolder(full, recordPath, depth + 1, entries, error))
                return false;
        } else {
            entry.type = kRecordFile;
            entry.sourcePath = full;
            entries->push_back(entry);
        }
    }
    return true;
}

void SortEntries(std::vector<ArchiveEntry>* entries) {
    std::stable_sort(
        entries->begin(), entries->end(),
        [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.recordPath < b.recordPath; });
}

std::string Normalized(const std::string& path) {
    std::string result = path;
    std::replace(result.begin(), result.end(), '\\', '/');
    while (!result.empty() && result[0] == '/')
        result.erase(0, 1);
    return result;
}

bool Emit(ArchiveWriter* writer, const void* data, size_t length, bool covered) {
    if (length == 0)
        return true;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (covered) {
        MixedHash_update(&writer->hash, bytes, length);
        writer->covered += length;
    }
    if (!writer->sink(bytes, length)) {
        if (writer->error.empty())
            writer->error = "cannot write the archive";
        return false;
    }
    return true;
}

bool EmitField(ArchiveWriter* writer, const std::string& text) {
    return Emit(writer, text.c_str(), text.size() + 1, true);
}

bool CheckHeader(ArchiveWriter* writer, const std::string& recordPath) {
    if (writer->finished) {
        writer->error = "records added after the end of the covered part";
        return false;
    }
    if (recordPath.empty() || !IsSafeRecordPath(recordPath.c_str())) {
        writer->error = "unsafe record path '" + recordPath + "'";
        return false;
    }
    if (recordPath.size() + 1 > static_cast<size_t>(kPathFieldMax)) {
        writer->error = "record path longer than " + std::to_string(kPathFieldMax - 1) +
                        " bytes: " + recordPath;
        return false;
    }
    if (IsSpecialBlockPath(recordPath.c_str())) {
        writer->error =
            "record path '" + recordPath + "' uses the reserved prefix " + kSpecialBlockPrefix;
        return false;
    }
    return true;
}

bool EmitHeader(ArchiveWriter* writer, long type, const std::string& recordPath, int64_t length) {
    if (!EmitField(writer, std::to_string(type)))
        return false;
    if (!EmitField(writer, recordPath))
        return false;
    if (type == kRecordFolder)
        return true;
    return EmitField(writer, std::to_string(length));
}

}  // namespace

bool CollectTree(const std::string& root, std::vector<ArchiveEntry>* entries, std::string* error) {
    if (!IsListableFolder(root)) {
        *error = "not a folder: " + root;
        return false;
    }
    entries->clear();
    if (!CollectFolder(root, "", 0, entries, error))
        return false;
    SortEntries(entries);
    return true;
}

bool ApplyPack200(std::vector<ArchiveEntry>* entries,
                  const std::vector<std::pair<std::string, std::string>>& unpackedToPacked,
                  std::string* error) {
    for (const auto& mapping : unpackedToPacked) {
        std::string unpacked = Normalized(mapping.first);
        std::string packed = Normalized(mapping.second);
        auto found = std::find_if(entries->begin(), entries->end(), [&](const ArchiveEntry& e) {
            return e.type != kRecordFolder && e.recordPath == packed;
        });
        if (found == entries->end()) {
            *error = "pack200 file '" + mapping.second + "' is not a file of the folder";
            return false;
        }
        bool clash = std::any_of(entries->begin(), entries->end(), [&](const ArchiveEntry& e) {
            // The unarchiver writes the packed data beside the unpacked name, under name + ".p2".
            return &e != &*found &&
                   (e.recordPath == unpacked || e.recordPath == unpacked + kPack200Suffix);
        });
        if (clash) {
            *error = "pack200 target '" + mapping.first + "' clashes with another entry";
            return false;
        }
        found->type = kRecordPack200;
        found->recordPath = unpacked;
    }
    SortEntries(entries);
    return true;
}

void ArchiveWriter_init(ArchiveWriter* writer, ArchiveSink sink) {
    writer->sink = std::move(sink);
    MixedHash_init(&writer->hash);
    writer->covered = 0;
    writer->finished = false;
    writer->error.clear();
    writer->chunk.reset(new uint8_t[kWriterChunk]);
}

bool ArchiveWriter_addFolder(ArchiveWriter* writer, const std::string& recordPath) {
    if (!CheckHeader(writer, recordPath))
        return false;
    return EmitHeader(writer, kRecordFolder, recordPath, 0);
}

bool ArchiveWriter_addBytes(ArchiveWriter* writer, long type, const std::string& recordPath,
                            const void* data, size_t length) {
    if (type == kRecordFolder) {
        writer->error = "content given for folder record " + recordPath;
        return false;
    }
    if (!CheckHeader(writer, recordPath))
        return false;
    if (length > static_cast<size_t>(INT32_MAX)) {
        writer->error = recordPath + " is larger than 2147483647 bytes";
        return false;
    }
    return EmitHeader(writer, type, recordPath, static_cast<int64_t>(length)) &&
           Emit(writer, data, length, true);
}

bool ArchiveWriter_addFile(ArchiveWriter* writer, long type, const std::string& recordPath,
                           const std::string& sourcePath) {
    if (type == kRecordFolder)
        return ArchiveWriter_addFolder(writer, recordPath);
    if (!CheckHeader(writer, recordPath))
        return false;
    FILE* file = platform::OpenFile(sourcePath.c_str(), "rb");
    if (!file) {
        writer->error = "cannot read " + sourcePath + ": " + strerror(errno);
        return false;
    }
    int64_t size = -1;
    if (platform::Seek64(file, 0, SEEK_END) == 0)
        size = platform::Tell64(file);
    if (size < 0 || platform::Seek64(file, 0, SEEK_SET) != 0) {
        fclose(file);
        writer->error = "cannot size " + sourcePath;
        return false;
    }
    if (size > INT32_MAX) {
        fclose(file);
        writer->error = sourcePath + " is larger than 2147483647 bytes";
        return false;
    }
    bool ok = EmitHeader(writer, type, recordPath, size);
    int64_t remaining = size;
    while (ok && remaining > 0) {
        size_t want = static_cast<size_t>(std::min<int64_t>(remaining, kWriterChunk));
        size_t n = fread(writer->chunk.get(), 1, want, file);
        if (n == 0) {
            writer->error = sourcePath + " became shorter while it was being packed";
            ok = false;
            break;
        }
        ok = Emit(writer, writer->chunk.get(), n, true);
        remaining -= static_cast<int64_t>(n);
    }
    fclose(file);
    return ok;
}

bool ArchiveWriter_addEntry(ArchiveWriter* writer, const ArchiveEntry& entry) {
    if (entry.type == kRecordFolder)
        return ArchiveWriter_addFolder(writer, entry.recordPath);
    return ArchiveWriter_addFile(writer, entry.type, entry.recordPath, entry.sourcePath);
}

void ArchiveWriter_digest(ArchiveWriter* writer, uint8_t digest[kMixedDigestSize]) {
    MixedHash_finish(&writer->hash, digest);
    writer->finished = true;
}

bool ArchiveWriter_addSignature(ArchiveWriter* writer, const std::string& signatureHex) {
    if (!writer->finished) {
        writer->error = "the signature record needs the digest first";
        return false;
    }
    std::string record = BuildSignatureRecord(writer->covered, signatureHex);
    return Emit(writer, record.data(), record.size(), false);
}

// ------------------------------------------------------------------------------------------

namespace {

constexpr int kLzmaHeaderSize = 13;
constexpr uint32_t kLzmaDictionary = 8u << 20;

bool WriteOut(CompressedFile* compressed, size_t count) {
    if (count == 0)
        return true;
    if (fwrite(compressed->out.get(), 1, count, compressed->file) != count) {
        compressed->error = "cannot write " + compressed->path + ": " + strerror(errno);
        return false;
    }
    return true;
}

bool RunEncoder(CompressedFile* compressed, lzma_action action) {
    for (;;) {
        compressed->stream.next_out = compressed->out.get();
        compressed->stream.avail_out = kCodecChunk;
        lzma_ret ret = lzma_code(&compressed->stream, action);
        if (!WriteOut(compressed, kCodecChunk - compressed->stream.avail_out))
            return false;
        if (ret == LZMA_STREAM_END)
            return true;
        if (ret != LZMA_OK) {
            compressed->error = "compression failed (liblzma code " + std::to_string(ret) + ")";
            return false;
        }
        if (action == LZMA_RUN && compressed->stream.avail_in == 0)
            return true;
    }
}

}  // namespace

bool CompressedFile_open(CompressedFile* compressed, const std::string& path,
                         ArchiveCompression format) {
    compressed->path = path;
    compressed->format = format;
    compressed->uncompressed = 0;
    compressed->out.reset(new uint8_t[kCodecChunk]);
    compressed->stream = LZMA_STREAM_INIT;
    lzma_ret ret;
    if (format == ArchiveCompression::kLzma) {
        lzma_options_lzma options;
        if (lzma_lzma_preset(&options, 6)) {
            compressed->error = "liblzma lacks preset 6";
            return false;
        }
        options.dict_size = kLzmaDictionary;
        options.lc = 3;
        options.lp = 0;
        options.pb = 2;
        // No end marker: the header states the exact size (patched in when the file is closed),
        // and a stream with both trips liblzma's decoder when its input arrives in small pieces.
        options.ext_flags = 0;
        options.ext_size_low = UINT32_MAX;
        options.ext_size_high = UINT32_MAX;
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        ret = lzma_raw_encoder(&compressed->stream, filters);
    } else {
        ret = lzma_easy_encoder(&compressed->stream, 6, LZMA_CHECK_CRC64);
    }
    if (ret != LZMA_OK) {
        compressed->error = "cannot start the encoder (liblzma code " + std::to_string(ret) + ")";
        lzma_end(&compressed->stream);
        return false;
    }
    compressed->file = platform::OpenFile(path.c_str(), "wb");
    if (!compressed->file) {
        compressed->error = "cannot create " + path + ": " + strerror(errno);
        lzma_end(&compressed->stream);
        return false;
    }
    if (format == ArchiveCompression::kLzma) {
        // The legacy header: properties (lc 3, lp 0, pb 2), dictionary size, decoded size.
        uint8_t header[kLzmaHeaderSize] = {(2 * 5 + 0) * 9 + 3};
        for (int i = 0; i < 4; ++i)
            header[1 + i] = static_cast<uint8_t>(kLzmaDictionary >> (8 * i));
        for (int i = 5; i < kLzmaHeaderSize; ++i)
            header[i] = 0xFF;
        if (fwrite(header, 1, sizeof header, compressed->file) != sizeof header) {
            compressed->error = "cannot write " + path + ": " + strerror(errno);
            CompressedFile_abandon(compressed);
            return false;
        }
    }
    return true;
}

bool CompressedFile_write(CompressedFile* compressed, const uint8_t* data, size_t length) {
    compressed->stream.next_in = data;
    compressed->stream.avail_in = length;
    compressed->uncompressed += length;
    return RunEncoder(compressed, LZMA_RUN);
}

bool CompressedFile_close(CompressedFile* compressed) {
    compressed->stream.next_in = nullptr;
    compressed->stream.avail_in = 0;
    bool ok = RunEncoder(compressed, LZMA_FINISH);
    lzma_end(&compressed->stream);
    if (ok && compressed->format == ArchiveCompression::kLzma) {
        // The header states the exact size, so the decoder ends the moment the last byte is out.
        uint8_t size[8];
        for (int i = 0; i < 8; ++i)
            size[i] = static_cast<uint8_t>(compressed->uncompressed >> (8 * i));
        // Bytes 5..12 of the 13-byte header: the decoded size, little-endian.
        if (platform::Seek64(compressed->file, 5, SEEK_SET) != 0 ||
            fwrite(size, 1, sizeof size, compressed->file) != sizeof size) {
            compressed->error = "cannot write the header of " + compressed->path;
            ok = false;
        }
    }
    if (fclose(compressed->file) != 0 && ok) {
        compressed->error = "cannot write " + compressed->path + ": " + strerror(errno);
        ok = false;
    }
    compressed->file = nullptr;
    return ok;
}

void CompressedFile_abandon(CompressedFile* compressed) {
    lzma_end(&compressed->stream);
    if (compressed->file) {
        fclose(compressed->file);
        compressed->file = nullptr;
        platform::DeleteFilePath(compressed->path.c_str());
    }
}

ArchiveSink CompressedFile_sink(CompressedFile* compressed) {
    return [compressed](const uint8_t* data, size_t length) {
        return CompressedFile_write(compressed, data, length);
    };
}

// ------------------------------------------------------------------------------------------

StreamDecoder::~StreamDecoder() {
    lzma_end(&stream);
}

bool StreamDecoder_init(StreamDecoder* decoder) {
    decoder->out.reset(new uint8_t[kCodecChunk]);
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
    if (decoder->ended)
        return true;
    decoder->stream.next_in = data;
    decoder->stream.avail_in = length;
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
    FILE* file = platform::OpenFile(path.c_str(), "rb");
    if (!file) {
        *error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    StreamDecoder decoder;
    bool ok = StreamDecoder_init(&decoder);
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kCodecChunk]);
    while (ok && !decoder.ended) {
        size_t n = fread(chunk.get(), 1, kCodecChunk, file);
        if (n == 0)
            break;
        ok = StreamDecoder_feed(&decoder, chunk.get(), n, sink);
    }
    if (ok && ferror(file)) {
        decoder.error = "cannot read " + path;
        ok = false;
    }
    fclose(file);
    if (ok)
        ok = StreamDecoder_finish(&decoder, sink);
    if (!ok)
        *error = decoder.error;
    return ok;
}

// ------------------------------------------------------------------------------------------

namespace {

// One archive being read: its decoder (nested ones only), parser and hash, and the nested
// archive inside its current record, if any.
struct WalkLevel {
    const ArchiveWalkCallbacks* callbacks = nullptr;
    ArchiveSummary summary;
    MixedHash hash;
    ArchiveParser parser;
    StreamDecoder decoder;
    bool decoderReady = false;
    std::unique_ptr<WalkLevel> child;
    ArchiveSink parserSink;
};

void StartLevel(WalkLevel* level, const ArchiveWalkCallbacks* callbacks, int depth,
                const std::string& name);

void EndLevel(WalkLevel* level, bool streamOk, const std::string& streamProblem) {
    ArchiveParser& parser = level->parser;
    bool recordsOk = ArchiveParser_finish(&parser);
    ArchiveSummary& s = level->summary;
    s.records = parser.records;
    s.covered = parser.covered;
    s.end = parser.end;
    s.signatureSeen = parser.signatureSeen;
    s.signatureLengthPresent = parser.signatureLengthPresent;
    s.signatureLength = parser.signatureLength;
    s.signatureHex = parser.signatureHex;
    MixedHash_finish(&level->hash, s.digest);
    s.complete = streamOk && recordsOk;
    if (!streamOk)
        s.problem = streamProblem;
    else if (parser.end == ParserEnd::kMalformed)
        s.problem = parser.error;
    else if (!recordsOk)
        s.problem = "the record stream stops inside a record";
    if (level->callbacks->onArchiveEnd)
        level->callbacks->onArchiveEnd(s);
}

void EndChild(WalkLevel* level) {
    WalkLevel* child = level->child.get();
    if (!child)
        return;
    if (child->decoderReady) {
        bool ok = StreamDecoder_finish(&child->decoder, child->parserSink);
        EndLevel(child, ok, child->decoder.error);
    } else {
        EndLevel(child, false,
                 "nested deeper than " + std::to_string(kMaxWalkedArchiveNesting) + " levels");
    }
    level->child.reset();
}

void StartLevel(WalkLevel* level, const ArchiveWalkCallbacks* callbacks, int depth,
                const std::string& name) {
    level->callbacks = callbacks;
    level->summary.depth = depth;
    level->summary.name = name;
    MixedHash_init(&level->hash);
    level->parser.hash = &level->hash;
    level->parserSink = [level](const uint8_t* data, size_t length) {
        ArchiveParser_feed(&level->parser, data, length);
        return true;  // bytes after the end are ignored, as the unarchiver never reads them
    };
    level->parser.callbacks.onRecord = [level, depth](const ArchiveRecordInfo& record) {
        if (level->callbacks->onRecord)
            level->callbacks->onRecord(depth, record);
        // The unarchiver's rule: a file record (not pack200, not empty) named "*p2.l2".
        bool nested = record.type != kRecordFolder && record.type != kRecordPack200 &&
                      record.length != 0 && EndsWith(record.path, kNestedArchiveSuffix);
        if (!nested)
            return;
        level->child.reset(new WalkLevel);
        WalkLevel* child = level->child.get();
        StartLevel(child, level->callbacks, depth + 1, record.path);
        child->decoderReady =
            depth + 1 <= kMaxWalkedArchiveNesting && StreamDecoder_init(&child->decoder);
    };
    level->parser.callbacks.onContent = [level](const uint8_t* data, size_t length) {
        WalkLevel* child = level->child.get();
        if (child && child->decoderReady)
            StreamDecoder_feed(&child->decoder, data, length, child->parserSink);
    };
    level->parser.callbacks.onRecordEnd = [level](const ArchiveRecordInfo&) { EndChild(level); };
}

}  // namespace

std::string LauncherRefusal(int depth, const ArchiveRecordInfo& record) {
    if (const char* problem = RecordPathProblem(record.path.c_str()))
        return std::string("its path ") + problem;
    if (record.hasLength && record.length < 0)
        return "it has a negative length";
    // The walked file may itself be a record of a wrapper's tail (level 1 in the launcher), so
    // the launcher's limit is reached one level earlier here.
    if (record.hasLength && record.length != 0 && EndsWith(record.path, kNestedArchiveSuffix) &&
        depth + 2 > kMaxAcceptedArchiveNesting)
        return "it nests archives deeper than " + std::to_string(kMaxAcceptedArchiveNesting) +
               " levels";
    return std::string();
}

bool WalkArchiveFile(const std::string& path, const ArchiveWalkCallbacks& callbacks,
                     std::string* error) {
    FILE* probe = platform::OpenFile(path.c_str(), "rb");
    if (!probe) {
        *error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    fclose(probe);
    WalkLevel top;
    StartLevel(&top, &callbacks, 0, path);
    std::string streamProblem;
    bool ok = DecompressFile(path, top.parserSink, &streamProblem);
    // A nested record cut off by the end of the stream still gets its summary.
    EndChild(&top);
    EndLevel(&top, ok, streamProblem);
    return true;
}
