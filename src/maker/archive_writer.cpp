/*
 * Turns files, folders and byte blocks into the archive's record stream and hands it to a sink
 * piece by piece. Each record's NUL-terminated header fields and content pass through Emit, which
 * hashes and counts the covered bytes in the order they are written. The calls have a fixed order:
 * init, the records, ArchiveWriter_digest, which closes the covered part, and last the signature
 * record, which is written but not hashed.
 */
#include "archive_writer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "scoped.h"
#include "signer.h"

namespace {

// 1 MiB: a file of 2.5 MiB is copied in pieces of 1, 1 and 0.5 MiB.
constexpr size_t kWriterChunk = 1 << 20;

// Hash and count move on before the sink is asked, so once a sink has refused bytes they no longer
// match what was written and the stream cannot be continued. The general error text is used only
// when none is set yet.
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

// The extra byte is the NUL that c_str() guarantees; it ends the field and is hashed with it, so
// the path "a/b" takes 4 bytes.
bool EmitField(ArchiveWriter* writer, const std::string& text) {
    return Emit(writer, text.c_str(), text.size() + 1, true);
}

// Runs before any byte of the record is emitted, so a refused path leaves the stream as it was.
bool CheckHeader(ArchiveWriter* writer, const std::string& recordPath) {
    if (writer->finished) {
        writer->error = "records added after the end of the covered part";
        return false;
    }
    if (recordPath.empty() || !IsSafeRecordPath(recordPath.c_str())) {
        writer->error = "unsafe record path '" + recordPath + "'";
        return false;
    }
    // The + 1 is the NUL, which the parser's limit also counts: a path accepted here is short
    // enough to be read back.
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

// A folder has no length field, so `length` is ignored for it; a reader expects the next record
// right after the path.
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
    // A folder header states no length, so content behind it would be read as the next record's
    // fields.
    if (type == kRecordFolder) {
        writer->error = "content given for folder record " + recordPath;
        return false;
    }
    if (!CheckHeader(writer, recordPath))
        return false;
    // The parser keeps a record's length in an int32_t, hence this limit.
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
    platform::FileOwner file(platform::OpenFile(sourcePath.c_str(), "rb"));
    if (!file) {
        writer->error = "cannot read " + sourcePath + ": " + strerror(errno);
        return false;
    }
    // The header states the length ahead of the content, so the size must be known first. Starting
    // at -1 lets the check below catch a failed seek as well.
    int64_t size = -1;
    if (platform::Seek64(file.get(), 0, SEEK_END) == 0)
        size = platform::Tell64(file.get());
    if (size < 0 || platform::Seek64(file.get(), 0, SEEK_SET) != 0) {
        writer->error = "cannot size " + sourcePath;
        return false;
    }
    if (size > INT32_MAX) {
        writer->error = sourcePath + " is larger than 2147483647 bytes";
        return false;
    }
    bool ok = EmitHeader(writer, type, recordPath, size);
    int64_t remaining = size;
    while (ok && remaining > 0) {
        // Never asks for more than the header promised, so a file that grows meanwhile adds only
        // its first `size` bytes.
        size_t want = static_cast<size_t>(std::min<int64_t>(remaining, kWriterChunk));
        size_t n = fread(writer->chunk.get(), 1, want, file.get());
        // The header with the full length is already out, so a short file cannot be patched up and
        // the write has to fail.
        if (n == 0) {
            writer->error = sourcePath + " became shorter while it was being packed";
            ok = false;
            break;
        }
        ok = Emit(writer, writer->chunk.get(), n, true);
        remaining -= static_cast<int64_t>(n);
    }
    return ok;
}

bool ArchiveWriter_addEntry(ArchiveWriter* writer, const ArchiveEntry& entry) {
    if (entry.type == kRecordFolder)
        return ArchiveWriter_addFolder(writer, entry.recordPath);
    return ArchiveWriter_addFile(writer, entry.type, entry.recordPath, entry.sourcePath);
}

// Setting `finished` makes CheckHeader refuse further records, which this digest would not cover.
void ArchiveWriter_digest(ArchiveWriter* writer, uint8_t digest[kMixedDigestSize]) {
    MixedHash_finish(&writer->hash, digest);
    writer->finished = true;
}

bool ArchiveWriter_addSignature(ArchiveWriter* writer, const std::string& signatureHex) {
    // Without the digest there is nothing to sign, and `covered`, which goes into the record,
    // could still grow.
    if (!writer->finished) {
        writer->error = "the signature record needs the digest first";
        return false;
    }
    std::string record = BuildSignatureRecord(writer->covered, signatureHex);
    // Passed as not covered, so `covered` keeps the value stated in the record.
    return Emit(writer, record.data(), record.size(), false);
}
