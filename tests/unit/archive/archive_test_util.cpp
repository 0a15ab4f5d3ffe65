/*
 * Makes archives as strings, looks inside them and runs them through the extraction stages.
 * BuildStream sends items through an ArchiveWriter and can sign the digest with the key that
 * TestKey keeps; Compress turns such a stream into a container by way of a temporary file, and
 * Decompress reverses it in memory. XzIndex serves the two functions that need the block layout of
 * an .xz stream. ExtractLikeLauncher feeds an archive file to the running extraction threads
 * through a second ring buffer. Failed steps are mostly reported as gtest failures of the running
 * test.
 */
#include "archive_test_util.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstring>

#include "archive_reader.h"
#include "archive_writer.h"
#include "fs.h"
#include "pipeline.h"
#include "scoped.h"
#include "stages.h"
#include "stages_testing.h"
#include "test_support.h"

namespace archivetest {

namespace {
const char kSharedDirVariable[] = "BV_ARCHIVE_TEST_SHARED_DIR";
}

SharedTempDir::SharedTempDir() {
    const char* inherited = platform::GetEnv(kSharedDirVariable);
    // The variable stays set in the parent's own environment after the first SharedTempDir, so its
    // presence alone proves nothing; the death test flag, set in the child, decides. On this path
    // owned_ stays null, which leaves the deletion of the folder to the parent.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty() && inherited && *inherited) {
        path_ = inherited;
        return;
    }
    owned_.reset(new bvtest::TempDir);
    path_ = owned_->path();
    platform::SetEnv(kSharedDirVariable, path_.c_str());
}

std::string SharedTempDir::operator/(const std::string& name) const {
    // AppendPath extends its first argument in place, so it works on a copy and path_ keeps naming
    // the folder.
    std::string result = path_;
    std::string component = name;
    return AppendPath(result, component);
}

std::string Fields(const std::vector<std::string>& fields) {
    std::string out;
    for (const std::string& f : fields) {
        out += f;
        out += '\0';
    }
    return out;
}

std::string FolderRecord(const std::string& path) {
    return Fields({"1", path});
}

std::string FileRecord(const std::string& type, const std::string& path,
                       const std::string& content) {
    // FileRecord("0", "f", "abc") is nine bytes: two for the type, two for the path, two for the
    // length 3, then abc. No NUL follows the content; the length field alone tells where the next
    // record starts.
    return Fields({type, path, std::to_string(content.size())}) + content;
}

std::unique_ptr<RingBuffer> BufferWith(const std::string& bytes, bool close) {
    // The whole string is written before a reader exists, so the capacity exceeds its size; the 16
    // spare bytes also keep the capacity above zero for an empty string.
    std::unique_ptr<RingBuffer> buffer =
        RingBuffer_create(9, static_cast<int32_t>(bytes.size()) + 16);
    if (!bytes.empty())
        RingBuffer_write(buffer.get(), bytes.data(), static_cast<int>(bytes.size()));
    if (close)
        RingBuffer_close(buffer.get());
    return buffer;
}

std::string Compress(const std::string& stream, ArchiveCompression format, uint64_t blockSize) {
    bvtest::TempDir dir;
    std::string path = dir / "out.l2";
    CompressedFile compressed;
    EXPECT_TRUE(CompressedFile_open(&compressed, path, format, 0, blockSize)) << compressed.error;
    EXPECT_TRUE(CompressedFile_write(&compressed, reinterpret_cast<const uint8_t*>(stream.data()),
                                     stream.size()));
    EXPECT_TRUE(CompressedFile_close(&compressed)) << compressed.error;
    return bvtest::ReadFile(path);
}

namespace {

// The index of a whole .xz stream (null when there is none); the caller ends it.
lzma_index* XzIndex(const std::string& xz, lzma_stream_flags* flags) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(xz.data());
    // The size test comes first because the later subtractions are unsigned and would wrap on a
    // short string. The footer's backward_size is the length of the index, and its bound keeps the
    // index from reaching into the stream header.
    if (xz.size() < 2 * LZMA_STREAM_HEADER_SIZE ||
        lzma_stream_footer_decode(flags, bytes + xz.size() - LZMA_STREAM_HEADER_SIZE) != LZMA_OK ||
        flags->backward_size > xz.size() - 2 * LZMA_STREAM_HEADER_SIZE)
        return nullptr;
    lzma_index* index = nullptr;
    uint64_t memlimit = UINT64_MAX;
    // The index lies right before the 12-byte footer: in a stream of 1000 bytes with a
    // backward_size of 28 it starts at 1000 - 12 - 28 = 960.
    size_t at = xz.size() - LZMA_STREAM_HEADER_SIZE - flags->backward_size;
    if (lzma_index_buffer_decode(&index, &memlimit, nullptr, bytes, &at, xz.size()) != LZMA_OK)
        return nullptr;
    return index;
}

}  // namespace

std::string FormatName(ArchiveCompression format) {
    switch (format) {
        case ArchiveCompression::kLzma:
            return "lzma";
        case ArchiveCompression::kXz:
            return "xz";
        case ArchiveCompression::kXzBlocks:
            break;
    }
    return "xzBlocks";
}

uint64_t XzBlockCount(const std::string& compressed) {
    lzma_stream_flags flags;
    lzma_index* index = XzIndex(compressed, &flags);
    if (!index)
        return 0;
    const uint64_t blocks = lzma_index_block_count(index);
    lzma_index_end(index, nullptr);
    return blocks;
}

std::string WithBlockDictionary(const std::string& compressed, uint32_t dictionary) {
    std::string out = compressed;
    lzma_stream_flags flags;
    lzma_index* index = XzIndex(compressed, &flags);
    if (!index) {
        ADD_FAILURE() << "no .xz stream";
        return out;
    }
    lzma_index_iter iter;
    lzma_index_iter_init(&iter, index);
    while (!lzma_index_iter_next(&iter, LZMA_INDEX_ITER_BLOCK)) {
        // The index gives the offset of each block from the start of the file, so the header is
        // patched in place inside the copy.
        uint8_t* header = reinterpret_cast<uint8_t*>(&out[iter.block.compressed_file_offset]);
        lzma_filter filters[LZMA_FILTERS_MAX + 1];
        lzma_block block;
        memset(&block, 0, sizeof block);
        // The header decoder needs these fields from its caller. The check type in particular is
        // stored in the stream flags and not in the block header.
        block.version = 1;
        block.check = flags.check;
        block.filters = filters;
        block.header_size = lzma_block_header_size_decode(header[0]);
        if (lzma_block_header_decode(&block, nullptr, header) != LZMA_OK) {
            ADD_FAILURE() << "unreadable block header";
            break;
        }
        const uint32_t size = block.header_size;
        // Takes the first filter of the block to be LZMA2, whose decoded options are an
        // lzma_options_lzma.
        static_cast<lzma_options_lzma*>(filters[0].options)->dict_size = dictionary;
        // This call computes header_size anew, and the next line compares it with the old value: a
        // header of another length would no longer end where the block's data begins.
        EXPECT_EQ(lzma_block_header_size(&block), LZMA_OK);
        EXPECT_EQ(block.header_size, size);  // the dictionary is one properties byte
        EXPECT_EQ(lzma_block_header_encode(&block, header), LZMA_OK);
        lzma_filters_free(filters, nullptr);
    }
    lzma_index_end(index, nullptr);
    return out;
}

// An empty result can mean a failure or an empty stream, so a test that must tell them apart has
// to drive StreamDecoder itself.
std::string Decompress(const std::string& compressed) {
    std::string out;
    ArchiveSink sink = [&out](const uint8_t* data, size_t length) {
        out.append(reinterpret_cast<const char*>(data), length);
        return true;
    };
    StreamDecoder decoder;
    if (!StreamDecoder_init(&decoder) ||
        !StreamDecoder_feed(&decoder, reinterpret_cast<const uint8_t*>(compressed.data()),
                            compressed.size(), sink) ||
        !StreamDecoder_finish(&decoder, sink))
        return std::string();
    return out;
}

PrivateKey* TestKey() {
    // Imported once, on the first call. If that fails, the failure is reported in the test that
    // called first, and later calls return null without a message. The pointer stays owned here.
    static PrivateKeyPtr key = [] {
        std::string error;
        PrivateKeyPtr k = ImportPrivateKey(reinterpret_cast<const uint8_t*>(kTestSigningKeyPem),
                                           strlen(kTestSigningKeyPem), &error);
        EXPECT_TRUE(k) << error;
        return k;
    }();
    return key.get();
}

const std::string& TestPublicHex() {
    static const std::string hex = ExportPublicKeyHex(TestKey());
    return hex;
}

std::string SignDigestHex(const uint8_t digest[kMixedDigestSize]) {
    std::string hex, error;
    EXPECT_EQ(SignDigest(TestKey(), digest, &hex, &error), 0) << error;
    return hex;
}

std::string BuildStream(const std::vector<Item>& items, bool sign, uint64_t* covered) {
    std::string out;
    ArchiveWriter writer;
    ArchiveWriter_init(&writer, [&out](const uint8_t* data, size_t length) {
        out.append(reinterpret_cast<const char*>(data), length);
        return true;
    });
    for (const Item& item : items) {
        // Any type other than kRecordFolder is passed on as it is, so tests can also write types
        // such as 7.
        bool ok = item.type == kRecordFolder
                      ? ArchiveWriter_addFolder(&writer, item.path)
                      : ArchiveWriter_addBytes(&writer, item.type, item.path, item.content.data(),
                                               item.content.size());
        EXPECT_TRUE(ok) << writer.error;
    }
    uint8_t digest[kMixedDigestSize];
    // The digest and the covered count are taken before the signature record is added, so both
    // describe the item records alone. A single folder "d" gives covered = 4.
    ArchiveWriter_digest(&writer, digest);
    if (covered)
        *covered = writer.covered;
    if (sign) {
        EXPECT_TRUE(ArchiveWriter_addSignature(&writer, SignDigestHex(digest)));
    }
    return out;
}

TestExtraction::TestExtraction(bool withKey) {
    if (withKey) {
        EXPECT_TRUE(LoadSignatureKey(TestPublicHex().c_str(), &key).ok());
    }
    // Points into this same object, which is why the type cannot be copied. The pointer is set
    // without a key too; key then stays as it was constructed.
    setup.key = &key;
}

Result ExtractLikeLauncher(const std::string& archive, const std::string& target,
                           const ExtractionSetup& setup, int64_t feedBytes, bool closeInput) {
    FILE* file = platform::OpenFile(archive.c_str(), "rb");
    if (!file) {
        ADD_FAILURE() << "cannot open " << archive;
        return Result::Failed();
    }
    platform::Seek64(file, 0, SEEK_END);
    int64_t size = platform::Tell64(file);
    platform::Seek64(file, 0, SEEK_SET);
    if (feedBytes < 0 || feedBytes > size)
        feedBytes = size;

    RingBuffer* source = Streamer_openFileReader(platform::FileOwner(file));
    if (!source) {
        ADD_FAILURE() << "no reader for " << archive;
        return Result::Failed();
    }
    std::unique_ptr<RingBuffer> input = RingBuffer_create(5, 1048576);
    // The stages start before the copy, since an archive larger than the buffer fits only while
    // they drain it.
    PipelineThreads threads = Streamer_extractFromBuffer(input.get(), target, setup);
    EXPECT_NE(threads.unArchiver, nullptr);
    EXPECT_NE(threads.unLZMAer, nullptr);
    std::vector<uint8_t> chunk(1048576);
    int64_t copied = 0;
    while (copied < feedBytes) {
        int want = static_cast<int>(std::min<int64_t>(feedBytes - copied, 1048576));
        int n = RingBuffer_read(source, chunk.data(), want);
        if (n < 0)
            break;
        RingBuffer_write(input.get(), chunk.data(), n);
        copied += n;
    }
    if (closeInput)
        RingBuffer_close(input.get());
    const Result result = Streamer_finishExtraction(&threads);
    // After a partial copy the reader may still have bytes to deliver, so its buffer is closed
    // before the wait for it.
    RingBuffer_close(source);
    EXPECT_EQ(Streamer_waitForFileReaderForTesting(source, 30000), 0);
    return result;
}

std::string CopyUnpack200Into(const std::string& folder) {
    std::string copy = folder;
    AppendPath(copy, (std::string("unpack200") + platform::kExeSuffix).c_str());
    std::string bytes = bvtest::ReadFile(bvtest::FixtureProgram("unpack200_standin"));
    EXPECT_FALSE(bytes.empty()) << "fixture missing: "
                                << bvtest::FixtureProgram("unpack200_standin");
    EXPECT_TRUE(bvtest::WriteFile(copy, bytes));
    if (!platform::kIsWindows) {
        // Keep the execute bit the build gave the original.
        std::string command = "chmod +x '" + copy + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    return copy;
}

std::string Pack200(const std::string& bytes) {
    return "BVPACK200\n" + bytes;
}

std::string MixedContent(size_t length, uint32_t seed) {
    std::string out(length, '\0');
    // The same seed gives the same bytes on every run, and the added 1 keeps seed 0 from starting
    // at state 0.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        // Runs of text with some noise: compressible, yet not trivially.
        out[i] = (state >> 28) < 3 ? static_cast<char>(state >> 16) : "abcdefgh "[(i / 7) % 9];
    }
    return out;
}

}  // namespace archivetest
