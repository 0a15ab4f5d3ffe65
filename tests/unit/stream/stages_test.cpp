/*
 * Drives the two stages that move bytes between a file and a RingBuffer: one fills a buffer from
 * an open file, the other drains a buffer into a file. The stage runs on its own thread while the
 * test works the other end of the buffer, mostly from a Worker, so that a blocked call ends in a
 * time-out. Closing the buffer is the signal in both directions: end of data from the writing
 * side, or stop from the reading side. Results, log counts and file state are checked only after
 * the stage has been waited for.
 */
#include "stages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "scoped.h"
#include "stages_testing.h"
#include "stream_test_support.h"
#include "test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#endif

using streamtest::kPatience;
using streamtest::PatternBytes;
using streamtest::Worker;

namespace {

// Whether a stage closed its stream. Windows refuses to delete a file that is still open (the C
// runtime opens without delete sharing); elsewhere the descriptor must be gone.
void ExpectFileClosed(const std::string& path, int descriptor) {
#ifndef _WIN32
    // A closed descriptor makes fcntl return -1. The system may reuse the number, so a file opened
    // since the stage ended and still open here could make this fail.
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1) << "descriptor still open";
#else
    (void)descriptor;
#endif
    // This removes the file as well, so a test that compares the contents must read them first.
    EXPECT_EQ(platform::DeleteFilePath(path.c_str()), 0) << "file still open";
}

// Has to be called before the stage takes the FILE over, because the pointer may not be used once
// the stage has closed it.
int Descriptor(FILE* file) {
#ifndef _WIN32
    return fileno(file);
#else
    (void)file;
    return -1;
#endif
}

// Takes the buffer's lock around the count. The number is a snapshot, so it is conclusive only
// after the stage that writes to the buffer has ended.
int Available(RingBuffer* b) {
    platform::LockAcquire(b->lock);
    int n = RingBuffer_available(b);
    platform::LockRelease(b->lock);
    return n;
}

struct ReaderCase {
    const char* name;
    int fileSize;
    // At most fileSize: substr throws for a larger position and gives an empty string for an equal
    // one.
    int position;
};

class FileReader : public testing::TestWithParam<ReaderCase> {};

}  // namespace

TEST_P(FileReader, DeliversExactlyTheRestOfTheFileFromItsPosition) {
    const ReaderCase& c = GetParam();
    bvtest::TempDir dir;
    const std::string path = dir / "source.bin";
    const std::string content = PatternBytes(11, c.fileSize);
    ASSERT_TRUE(bvtest::WriteFile(path, content));
    FILE* file = platform::OpenFile(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(platform::Seek64(file, c.position, SEEK_SET), 0);
    const int descriptor = Descriptor(file);
    const std::string rest = content.substr(c.position);

    bvtest::LogCapture log;
    // Ownership of the file passes to the reader here, so the test never closes it, not even on
    // failure.
    RingBuffer* buffer = Streamer_openFileReader(platform::FileOwner(file));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->id, 3);
    EXPECT_EQ(buffer->capacity, 204800);

    // The end of the file closes the buffer, so reading to the end of the stream yields exactly
    // the rest of the file and then stops.
    std::string got;
    Worker consumer([&] {
        std::string chunk(65536, '\0');
        for (;;) {
            int n = RingBuffer_read(buffer, &chunk[0], static_cast<int>(chunk.size()));
            if (n < 0)
                break;
            got.append(chunk, 0, n);
        }
    });
    bool consumed = consumer.Finished(kPatience);
    // Release comes before the assertion because a failed ASSERT returns at once. The destructor
    // would then call Release(nullptr), which cannot unblock a consumer still waiting on the
    // buffer.
    consumer.Release(buffer);
    ASSERT_TRUE(consumed) << "got " << got.size() << " of " << rest.size() << " bytes";
    EXPECT_TRUE(got == rest) << "the bytes differ from the file's rest";

    // The consumer may see the end of the stream before the reader thread has finished, so the
    // checks below wait for the thread itself.
    ASSERT_EQ(Streamer_waitForFileReaderForTesting(buffer, kPatience), 0);
    EXPECT_EQ(Available(buffer), 0) << "the reader delivered more than the rest of the file";
    EXPECT_TRUE(buffer->closed);
    EXPECT_EQ(log.count("[Streamer] [FileReader] Starting...\n"), 1);
    EXPECT_EQ(log.count("[Streamer] [FileReader] Done.\n"), 1);
    ExpectFileClosed(path, descriptor);
    RingBuffer_close(buffer);
}

// The first case leaves 287655 bytes, more than the capacity of 204800, so the reader can finish
// only while the consumer drains. The last two leave nothing, so the first read must already
// report the end.
INSTANTIATE_TEST_SUITE_P(Cases, FileReader,
                         testing::Values(ReaderCase{"MiddleOfFileLargerThanBuffer", 300000, 12345},
                                         ReaderCase{"WholeNumberOfChunks", 102400, 0},
                                         ReaderCase{"PositionedAtEnd", 1000, 1000},
                                         ReaderCase{"EmptyFile", 0, 0}),
                         [](const testing::TestParamInfo<ReaderCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(FileReaderEarlyClose, ClosingTheBufferStopsTheReaderAndClosesTheFile) {
    bvtest::TempDir dir;
    const std::string path = dir / "large.bin";
    const std::string content = PatternBytes(5, 2 << 20);
    ASSERT_TRUE(bvtest::WriteFile(path, content));
    FILE* file = platform::OpenFile(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    const int descriptor = Descriptor(file);

    bvtest::LogCapture log;
    RingBuffer* buffer = Streamer_openFileReader(platform::FileOwner(file));
    ASSERT_NE(buffer, nullptr);
    std::string head(1000, '\0');
    int got = 0;
    Worker consumer([&] {
        while (got < 1000) {
            // A read may return less than asked: after 600 bytes the next call asks for 400 at
            // offset 600, so head is never overrun.
            int n = RingBuffer_read(buffer, &head[got], 1000 - got);
            if (n < 0)
                break;
            got += n;
        }
    });
    bool consumed = consumer.Finished(kPatience);
    // The buffer is closed here only if the consumer is still blocked. After a normal finish it
    // stays open, which the check for a running reader below depends on.
    consumer.Release(buffer);
    ASSERT_TRUE(consumed);
    EXPECT_EQ(head, content.substr(0, 1000));

    // The file is ten times the buffer, so the reader is still at work when its consumer quits.
    EXPECT_EQ(Streamer_waitForFileReaderForTesting(buffer, 0), 1);
    RingBuffer_close(buffer);
    ASSERT_EQ(Streamer_waitForFileReaderForTesting(buffer, kPatience), 0)
        << "the reader did not stop after its buffer was closed";
    EXPECT_EQ(log.count("[Streamer] [FileReader] Done.\n"), 1);
    ExpectFileClosed(path, descriptor);
    // The wait has three outcomes: 0 for an ended reader, 1 for one still running and -1 when
    // there is no buffer.
    EXPECT_EQ(Streamer_waitForFileReaderForTesting(nullptr, 0), -1);
}

#ifndef _WIN32
// A source without an end stops only because the reader polls its buffer between chunks.
TEST(FileReaderEarlyClose, ReaderOfAnEndlessSourceStopsWhenItsBufferIsClosed) {
    FILE* file = platform::OpenFile("/dev/zero", "rb");
    ASSERT_NE(file, nullptr);
    const int descriptor = fileno(file);
    bvtest::LogCapture log;
    RingBuffer* buffer = Streamer_openFileReader(platform::FileOwner(file));
    ASSERT_NE(buffer, nullptr);
    char head[100];
    ASSERT_GT(RingBuffer_read(buffer, head, sizeof head), 0);
    RingBuffer_close(buffer);
    ASSERT_EQ(Streamer_waitForFileReaderForTesting(buffer, kPatience), 0)
        << "the reader did not notice that its buffer was closed";
    EXPECT_EQ(log.count("[Streamer] [FileReader] Done.\n"), 1);
    // ExpectFileClosed is not used because it would try to delete the device.
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1) << "descriptor still open";
}
#endif

namespace {

class FileSaver : public testing::TestWithParam<int> {};

}  // namespace

TEST_P(FileSaver, StoresTheWholeStreamAndClosesTheFileAtItsEnd) {
    const int size = GetParam();
    bvtest::TempDir dir;
    const std::string path = dir / "saved.bin";
    const std::string content = PatternBytes(23, size);
    auto buffer = RingBuffer_create(4, 102400);

    FileSaverArgs args;
    args.file.reset(platform::OpenFile(path.c_str(), "wb"));
    ASSERT_NE(args.file, nullptr);
    const int descriptor = Descriptor(args.file.get());
    args.input = buffer.get();
    // A value the stage is not expected to set, so the 0 checked later must have been written by
    // it.
    args.result = -7;

    bvtest::LogCapture log;
    platform::Thread* saver = platform::ThreadCreate(FileSaverStage, &args);
    ASSERT_NE(saver, nullptr);
    // Chunks of the size a download writes.
    Worker producer([&] {
        // 300001 bytes go out as nine full chunks and one of 5089. For size 0 the loop is skipped
        // and the close alone must yield an empty file.
        for (int at = 0; at < size; at += 32768) {
            int n = std::min(32768, size - at);
            if (RingBuffer_write(buffer.get(), content.data() + at, n) != n)
                break;
        }
        RingBuffer_close(buffer.get());
    });
    bool produced = producer.Finished(kPatience);
    producer.Release(buffer.get());
    bool saved = platform::ThreadWait(saver, kPatience) == 0;
    // Returning would destroy args and the buffer while the saver still uses them, so the process
    // ends instead.
    if (!saved) {
        fprintf(stderr, "the FileSaver did not end\n");
        platform::ExitProcessNow(3);
    }
    platform::ThreadClose(saver);
    ASSERT_TRUE(produced);

    EXPECT_EQ(args.result, 0);
    EXPECT_EQ(log.count("[Streamer] [FileSaver] Starting...\n"), 1);
    EXPECT_EQ(log.count("[Streamer] [FileSaver] Done.\n"), 1);
    EXPECT_TRUE(bvtest::ReadFile(path) == content) << "saved file differs";
    // args is still in scope and owns the file, so a closed file here is the stage's doing and not
    // the destructor's.
    ExpectFileClosed(path, descriptor);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileSaver, testing::Values(0, 1, 1000, 300001),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Bytes" + std::to_string(info.param);
                         });

// A bounded save (a version file): more than the limit fails and stops the producer, exactly the
// limit is kept; a file that cannot take the bytes (a full disk) fails too.
TEST(FileSaverLimit, OverTheLimitOrAFullDiskFailsAndStopsTheProducer) {
    struct Case {
        const char* what;
        int size;
        // 0 means no limit: the full-disk case sends 10000 bytes with it and expects overLimit to
        // stay false.
        uint64_t limit;
        bool fullDisk;
        int32_t result;
        bool overLimit;
    } cases[] = {
        {"exactly the limit", 4096, 4096, false, 0, false},
        {"one byte over", 4097, 4096, false, -1, true},
        {"far over", 1 << 20, 4096, false, -1, true},
        {"a full disk", 10000, 0, true, -1, false},
    };
    for (const Case& c : cases) {
        if (c.fullDisk && platform::kIsWindows)
            continue;  // no /dev/full there
        bvtest::TempDir dir;
        // On Linux /dev/full opens normally but its writes fail for lack of space. With stdio
        // buffering the error may show only at a flush or close.
        const std::string path = c.fullDisk ? std::string("/dev/full") : dir / "version.txt";
        auto buffer = RingBuffer_create(4, 102400);
        FileSaverArgs args;
        args.file.reset(platform::OpenFile(path.c_str(), "wb"));
        ASSERT_NE(args.file, nullptr) << c.what;
        args.input = buffer.get();
        args.limit = c.limit;
        bvtest::LogCapture log;
        platform::Thread* saver = platform::ThreadCreate(FileSaverStage, &args);
        ASSERT_NE(saver, nullptr);
        const std::string content = PatternBytes(5, c.size);
        bool refused = false;
        Worker producer([&] {
            for (int at = 0; at < c.size; at += 1000) {
                int n = std::min(1000, c.size - at);
                if (RingBuffer_write(buffer.get(), content.data() + at, n) != n) {
                    refused = true;
                    break;
                }
            }
            RingBuffer_close(buffer.get());
        });
        bool produced = producer.Finished(kPatience);
        producer.Release(buffer.get());
        ASSERT_EQ(platform::ThreadWait(saver, kPatience), 0u) << c.what;
        platform::ThreadClose(saver);
        ASSERT_TRUE(produced) << c.what;
        EXPECT_EQ(args.result, c.result) << c.what;
        EXPECT_EQ(args.overLimit, c.overLimit) << c.what;
        // Only the 1048576-byte case must be refused, as it exceeds the 102400-byte buffer. The
        // smaller ones fit whole, so their writes can all succeed before the saver fails.
        if (c.size >= (1 << 20)) {
            EXPECT_TRUE(refused) << "the producer was not stopped";
        }
        if (c.result == 0) {
            EXPECT_EQ(bvtest::ReadFile(path), content) << c.what;
        }
    }
}
