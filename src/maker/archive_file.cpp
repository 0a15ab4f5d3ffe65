/*
 * Writes a list of entries into one compressed archive file, signed when a key is given. Record
 * bytes pass from the writer through a callback that reports their length, then into the
 * compressed file's sink. The order matters: entries, digest, signature, close. A failure between
 * opening and closing abandons the output.
 */
#include "archive_file.h"

#include "archive_writer.h"
#include "platform.h"
#include "archive_format.h"

bool WriteArchiveFile(const std::vector<ArchiveEntry>& entries, const std::string& outPath,
                      PrivateKey* key, ArchiveCompression format, int threads,
                      const std::function<void(size_t)>& onBytes, ArchiveCounts* counts,
                      std::string* error) {
    *counts = ArchiveCounts{};
    CompressedFile compressed;
    if (!CompressedFile_open(&compressed, outPath, format, threads)) {
        *error = compressed.error;
        return false;
    }
    ArchiveSink sink = CompressedFile_sink(&compressed);
    ArchiveWriter writer;
    ArchiveWriter_init(&writer, [&](const uint8_t* data, size_t length) {
        if (onBytes)
            onBytes(length);
        return sink(data, length);
    });
    // The compressed file's own error wins over the caller's text, since a failing sink is the
    // cause behind a writer error.
    auto fail = [&](const std::string& why) {
        *error = compressed.error.empty() ? why : compressed.error;
        CompressedFile_abandon(&compressed);
        return false;
    };
    for (const ArchiveEntry& entry : entries) {
        if (!ArchiveWriter_addEntry(&writer, entry))
            return fail(writer.error);
        // Counted only after the entry was added. The first match wins: a pack200 record whose
        // path has the nested suffix counts as packed.
        if (entry.type == kRecordFolder)
            ++counts->folders;
        else if (entry.type == kRecordPack200)
            ++counts->packed;
        else if (EndsWith(entry.recordPath, kNestedArchiveSuffix))
            ++counts->nested;
        else
            ++counts->files;
    }
    uint8_t digest[kMixedDigestSize];
    // Taken before the signature record is added, so the signature does not cover itself.
    ArchiveWriter_digest(&writer, digest);
    counts->covered = writer.covered;
    if (key) {
        std::string signatureHex, why;
        if (SignDigest(key, digest, &signatureHex, &why) != 0)
            return fail("signing failed: " + why);
        if (!ArchiveWriter_addSignature(&writer, signatureHex))
            return fail(writer.error);
    }
    counts->uncompressed = compressed.uncompressed;
    if (!CompressedFile_close(&compressed)) {
        platform::DeleteFilePath(outPath.c_str());
        *error = compressed.error;
        return false;
    }
    return true;
}
