// The threads an .xz stream in blocks is decoded on, counted where the system shows them.
#include <dirent.h>
#include <gtest/gtest.h>

#include <thread>

#include "archive_test_util.h"
#include "lzma_stage.h"
#include "platform.h"

namespace {

int ThreadsOfThisProcess() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

// Halfway through a stream of many blocks (the stage waits for room in its output), the
// process runs the decoder's worker threads besides the stage's own; a .lzma stream runs none.
TEST(LzmaStageThreads, BlocksAreDecodedBesideTheStage) {
    ASSERT_GE(platform::ProcessorCount(), 1);
    const std::string original = archivetest::MixedContent(2000000, 11);
    for (ArchiveCompression format : {ArchiveCompression::kXzBlocks, ArchiveCompression::kLzma}) {
        SCOPED_TRACE(format == ArchiveCompression::kLzma ? "lzma" : "xz in blocks");
        std::unique_ptr<RingBuffer> input =
            archivetest::BufferWith(archivetest::Compress(original, format));
        std::unique_ptr<RingBuffer> output = RingBuffer_create(2, kLzmaChunk);
        const int before = ThreadsOfThisProcess();
        ASSERT_GT(before, 0);
        int result = -1;
        std::thread stage([&] { result = DecodeLzmaStage(input.get(), output.get()); });
        std::string decoded(kLzmaChunk, '\0');
        int n = RingBuffer_read(output.get(), &decoded[0], kLzmaChunk);
        ASSERT_GT(n, 0);
        decoded.resize(static_cast<size_t>(n));
        // The stage cannot end before its output is read: its worker threads are still there.
        const int during = ThreadsOfThisProcess();
        std::vector<char> chunk(kLzmaChunk);
        while ((n = RingBuffer_read(output.get(), chunk.data(), kLzmaChunk)) >= 0)
            decoded.append(chunk.data(), static_cast<size_t>(n));
        stage.join();
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(decoded == original);
        if (format == ArchiveCompression::kLzma)
            EXPECT_EQ(during, before + 1);
        else
            EXPECT_GE(during, before + 2);
    }
}

}  // namespace
