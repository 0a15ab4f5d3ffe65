// Helpers for the archive tests: raw record streams, compression, the committed test key, and
// extraction the way the launcher feeds a compressed archive from a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compressor.h"
#include "ring_buffer.h"
#include "signature.h"
#include "signer.h"
#include "test_support.h"
#include "unarchiver.h"

extern const char kTestSigningKeyPem[];

namespace archivetest {

// A scratch folder that the child process of a death test shares with its parent: the parent
// makes it (and deletes it afterwards) and names it in the environment; the child, which runs
// the test body again from the start, picks up that name instead of making a folder of its own.
class SharedTempDir {
public:
    SharedTempDir();
    SharedTempDir(const SharedTempDir&) = delete;
    SharedTempDir& operator=(const SharedTempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const;

private:
    std::unique_ptr<bvtest::TempDir> owned_;
    std::string path_;
};

// Raw records, byte for byte as they travel: each field with its NUL, then the content.
std::string FolderRecord(const std::string& path);
std::string FileRecord(const std::string& type, const std::string& path,
                       const std::string& content);
// Fields alone (for hand-made, possibly malformed records).
std::string Fields(const std::vector<std::string>& fields);

// An open buffer holding `bytes` (capacity just large enough), closed unless told otherwise.
std::unique_ptr<RingBuffer> BufferWith(const std::string& bytes, bool close = true);

// Decoded bytes per block of the kXzBlocks archives the tests make: small, so that a few hundred
// kilobytes make several blocks for the decoder's threads.
constexpr uint64_t kTestBlockSize = 64 << 10;

// The compressed form of `stream`, made by the maker's compressor (kXzBlocks in blocks of
// `blockSize`).
std::string Compress(const std::string& stream, ArchiveCompression format,
                     uint64_t blockSize = kTestBlockSize);
// The name of a format in test names: lzma, xz, xzBlocks.
std::string FormatName(ArchiveCompression format);
// The blocks of an .xz stream, from its index (0 when it is no whole .xz stream).
uint64_t XzBlockCount(const std::string& compressed);
// An .xz stream with the dictionary size in every block header set to `dictionary` (2^n or
// 3 * 2^(n-1) bytes) and the headers' CRC32 made good again: what a block header that asks for
// more memory than its data needs looks like. The index does not record it.
std::string WithBlockDictionary(const std::string& compressed, uint32_t dictionary);
// The decoded form of a compressed string (empty on failure).
std::string Decompress(const std::string& compressed);

// The committed test key, its public half as hexadecimal text, and a digest signer.
PrivateKey* TestKey();
const std::string& TestPublicHex();
std::string SignDigestHex(const uint8_t digest[kMixedDigestSize]);

// One record for the writer: type 1 records ignore `content`.
struct Item {
    long type;
    std::string path;
    std::string content;
};
// The archive stream of `items`, ending with a signature record made with the test key when
// `sign` is set. `covered` receives the count of signed bytes.
std::string BuildStream(const std::vector<Item>& items, bool sign, uint64_t* covered = nullptr);

// What a run's extractions use, for the tests: the test key (or none) and no unpack200 program
// unless a test gives one.
struct TestExtraction {
    explicit TestExtraction(bool withKey = true);
    TestExtraction(const TestExtraction&) = delete;
    TestExtraction& operator=(const TestExtraction&) = delete;
    ArchiveKey key;
    ExtractionSetup setup;
};

// Extracts the compressed file at `archive` into `target` as the launcher's extract test does:
// a FileReader on the file, a 1048576-byte buffer into Streamer_extractFromBuffer, and a copy of
// `feedBytes` bytes (-1: the whole file). With `closeInput` the buffer is closed after the copy.
// Returns the extraction's outcome once both stages have ended.
Result ExtractLikeLauncher(const std::string& archive, const std::string& target,
                           const ExtractionSetup& setup, int64_t feedBytes = -1,
                           bool closeInput = false);

// A copy of the unpack200 stand-in in `folder` (the unarchiver patches the program it runs).
std::string CopyUnpack200Into(const std::string& folder);
// The test "pack200" form of `bytes`.
std::string Pack200(const std::string& bytes);

// Bytes that compress to a fraction of their size but not to nothing.
std::string MixedContent(size_t length, uint32_t seed);

}  // namespace archivetest
