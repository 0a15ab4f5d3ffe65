#include "lzma_stage.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <thread>

#include "archive_test_util.h"

using archivetest::Compress;
using archivetest::kTestBlockSize;
using archivetest::MixedContent;

namespace {

struct StageRun {
    int result = -1;
    std::string decoded;
    bool outputClosed = false;
    bool outputFailed = false;
};

// Runs the stage on `input` while draining its output on this thread.
StageRun RunStage(RingBuffer* input, int outputCapacity = 102400) {
    StageRun run;
    std::unique_ptr<RingBuffer> output = RingBuffer_create(2, outputCapacity);
    std::thread stage([&] { run.result = DecodeLzmaStage(input, output.get()); });
    std::vector<char> chunk(1 << 20);
    for (;;) {
        int n = RingBuffer_read(output.get(), chunk.data(), static_cast<int>(chunk.size()));
        if (n < 0)
            break;
        run.decoded.append(chunk.data(), static_cast<size_t>(n));
    }
    stage.join();
    run.outputClosed = output->closed;
    run.outputFailed = output->failed;
    return run;
}

std::string FormatName(const testing::TestParamInfo<ArchiveCompression>& info) {
    return archivetest::FormatName(info.param);
}

class LzmaStageFormats : public testing::TestWithParam<ArchiveCompression> {
protected:
    // The compressed form, with several blocks for the threaded decoder where the format has them.
    std::string CompressWell(const std::string& original, uint64_t blockSize = kTestBlockSize) {
        std::string compressed = Compress(original, GetParam(), blockSize);
        if (GetParam() == ArchiveCompression::kXzBlocks) {
            EXPECT_GT(archivetest::XzBlockCount(compressed), 2u);
        }
        return compressed;
    }
};

// The compressed stream's own end finishes the stage: the input is never closed here.
TEST_P(LzmaStageFormats, EndsAtStreamEndWithoutInputClosed) {
    std::string original = MixedContent(300000, 1);
    std::string compressed = CompressWell(original);
    std::unique_ptr<RingBuffer> input = archivetest::BufferWith(compressed + "trailing", false);
    StageRun run = RunStage(input.get());
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.outputClosed);
    EXPECT_EQ(run.decoded, original);
    EXPECT_FALSE(input->closed);
}

// Fed one byte per read, the decoder still delivers the whole stream.
TEST_P(LzmaStageFormats, OneByteAtATime) {
    std::string original = MixedContent(30000, 2);
    std::string compressed = CompressWell(original, 8 << 10);
    std::unique_ptr<RingBuffer> input = RingBuffer_create(1, 1);
    std::thread feeder([&] {
        for (char c : compressed)
            if (RingBuffer_write(input.get(), &c, 1) != 1)
                break;
    });
    StageRun run = RunStage(input.get());
    RingBuffer_close(input.get());
    feeder.join();
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.decoded, original);
}

// Everything liblzma can decode from `compressed`, produced in one call with room to spare.
std::string DecodableFrom(const std::string& compressed, size_t room) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_auto_decoder(&stream, UINT64_MAX, 0) != LZMA_OK)
        return std::string();
    std::string out(room, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(compressed.data());
    stream.avail_in = compressed.size();
    stream.next_out = reinterpret_cast<uint8_t*>(&out[0]);
    stream.avail_out = room;
    lzma_ret ret = lzma_code(&stream, LZMA_RUN);
    if (ret != LZMA_OK && ret != LZMA_STREAM_END)
        out.clear();
    if (!out.empty())
        out.resize(room - stream.avail_out);
    lzma_end(&stream);
    return out;
}

// A stream cut short: all that the bytes that came decode to arrives, then the output closes
// marked failed, so the consumer does not take it for the whole.
TEST_P(LzmaStageFormats, InputEndingEarlyDeliversAllThatArrived) {
    std::string original = MixedContent(400000, 3);
    std::string compressed = CompressWell(original);
    std::string cut = compressed.substr(0, compressed.size() / 2);
    std::unique_ptr<RingBuffer> input = archivetest::BufferWith(cut);
    StageRun run = RunStage(input.get());
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(run.outputClosed);
    EXPECT_TRUE(run.outputFailed);
    std::string expected = DecodableFrom(cut, original.size());
    ASSERT_FALSE(expected.empty());
    EXPECT_LT(expected.size(), original.size());
    EXPECT_EQ(run.decoded.size(), expected.size());
    EXPECT_TRUE(run.decoded == expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, LzmaStageFormats,
                         testing::Values(ArchiveCompression::kLzma, ArchiveCompression::kXz,
                                         ArchiveCompression::kXzBlocks),
                         FormatName);

// The memory a block asks for is in its header, which no signature covers. A block that fits
// the threading limit goes to a thread; one over it is decoded on the stage's thread, not
// refused; one over the stop limit is refused before its dictionary is allocated, with the log
// line of the .lzma form.
struct DictionaryCase {
    const char* name;
    uint32_t dictionary;
    bool refused;
};

class LzmaStageBlockMemory : public testing::TestWithParam<DictionaryCase> {};

TEST_P(LzmaStageBlockMemory, DecodedOrRefusedByTheLimits) {
    std::string original = MixedContent(300000, 5);
    std::string compressed = archivetest::WithBlockDictionary(
        Compress(original, ArchiveCompression::kXzBlocks), GetParam().dictionary);
    ASSERT_GT(archivetest::XzBlockCount(compressed), 2u);
    std::unique_ptr<RingBuffer> input = archivetest::BufferWith(compressed);
    bvtest::LogCapture log;
    testing::internal::CaptureStderr();
    StageRun run = RunStage(input.get());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(run.outputClosed);
    if (GetParam().refused) {
        EXPECT_EQ(run.result, 1);
        EXPECT_TRUE(run.outputFailed);
        EXPECT_TRUE(run.decoded.empty());
        EXPECT_TRUE(log.contains("[Streamer] [UnLZMAer] The stream needs " +
                                 std::to_string(GetParam().dictionary >> 20) +
                                 " MiB of memory to decode, more than the 256 MiB allowed\n"))
            << log.text();
        EXPECT_EQ(err, "lzma_code failed: 6");  // LZMA_MEMLIMIT_ERROR
    } else {
        EXPECT_EQ(run.result, 0) << err;
        EXPECT_FALSE(run.outputFailed);
        EXPECT_TRUE(run.decoded == original);
        EXPECT_FALSE(log.contains("MiB of memory to decode"));
    }
}

std::string DictionaryName(const testing::TestParamInfo<DictionaryCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Limits, LzmaStageBlockMemory,
                         testing::Values(DictionaryCase{"UnderTheThreadingLimit", 16u << 20, false},
                                         DictionaryCase{"OverTheThreadingLimit", 192u << 20, false},
                                         DictionaryCase{"OverTheStopLimit", 1u << 30, true}),
                         DictionaryName);

// The dictionary size in an .lzma header is not covered by any signature: a header asking for
// more than the memory limit is refused before the decoder allocates it, with a log line.
TEST(LzmaStage, DictionaryBeyondTheMemoryLimitIsRefused) {
    std::string compressed = Compress(MixedContent(10000, 4), ArchiveCompression::kLzma);
    ASSERT_EQ(static_cast<uint8_t>(compressed[0]), 0x5D);
    for (uint32_t dictionary : {0xFFFFFFFFu, 0x20000000u}) {
        std::string hostile = compressed;
        for (int i = 0; i < 4; ++i)
            hostile[1 + i] = static_cast<char>((dictionary >> (8 * i)) & 0xFF);
        std::unique_ptr<RingBuffer> input = archivetest::BufferWith(hostile);
        bvtest::LogCapture log;
        StageRun run = RunStage(input.get());
        EXPECT_EQ(run.result, 1);
        EXPECT_TRUE(run.outputFailed);
        EXPECT_TRUE(run.decoded.empty());
        EXPECT_TRUE(log.contains("MiB of memory to decode, more than the 256 MiB allowed\n"));
    }
}

TEST(LzmaStage, EmptyClosedInputClosesOutput) {
    std::unique_ptr<RingBuffer> input = archivetest::BufferWith("");
    StageRun run = RunStage(input.get());
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.outputClosed);
    EXPECT_FALSE(run.outputFailed);
    EXPECT_TRUE(run.decoded.empty());
}

// A whole .lzma stream in one input chunk that decodes to far more than one output chunk: the
// stage keeps calling the decoder on that chunk, writing as it goes, until the stream ends; the
// input stays open throughout.
TEST(LzmaStage, OneInputChunkDecodesToManyOutputChunks) {
    std::string original(3000000, '\0');
    for (size_t i = 0; i < original.size(); i += 4096)
        original[i] = static_cast<char>(i >> 12);
    std::string compressed = Compress(original, ArchiveCompression::kLzma);
    ASSERT_LT(compressed.size(), static_cast<size_t>(kLzmaChunk));
    std::unique_ptr<RingBuffer> input = archivetest::BufferWith(compressed, false);
    StageRun run = RunStage(input.get(), kLzmaChunk);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.outputClosed);
    EXPECT_EQ(run.decoded.size(), original.size());
    EXPECT_TRUE(run.decoded == original);
}

struct CorruptCase {
    const char* name;
    std::string (*bytes)();  // made when the case runs, not at start-up
};

std::string RandomBytes(size_t n, uint32_t seed) {
    std::string out(n, '\0');
    for (char& c : out) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return out;
}

class LzmaStageCorrupt : public testing::TestWithParam<CorruptCase> {};

TEST_P(LzmaStageCorrupt, ReportsDecoderError) {
    std::unique_ptr<RingBuffer> input = archivetest::BufferWith(GetParam().bytes());
    testing::internal::CaptureStderr();
    StageRun run = RunStage(input.get());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(run.outputClosed);
    EXPECT_TRUE(run.outputFailed);
    // LZMA_FORMAT_ERROR (7) or LZMA_DATA_ERROR (9), with no line break after it.
    EXPECT_TRUE(err == "lzma_code failed: 7" || err == "lzma_code failed: 9") << err;
}

std::string CorruptName(const testing::TestParamInfo<CorruptCase>& info) {
    return info.param.name;
}

std::string Random() {
    return RandomBytes(100000, 7);
}
std::string XzMagicThenNoise() {
    return std::string(
               "\xFD"
               "7zXZ\0",
               6) +
           RandomBytes(5000, 8);
}
std::string BadLzmaProperties() {
    return std::string(1, '\xFF') + RandomBytes(5000, 9);
}
std::string FlippedMiddle() {
    std::string compressed = Compress(MixedContent(200000, 4), ArchiveCompression::kXz);
    compressed[compressed.size() / 2] ^= 0x55;
    return compressed;
}
// A byte of the third of four blocks: its thread fails while others may be decoding.
std::string FlippedBlock() {
    std::string compressed = Compress(MixedContent(250000, 4), ArchiveCompression::kXzBlocks);
    compressed[compressed.size() * 5 / 8] ^= 0x55;
    return compressed;
}

INSTANTIATE_TEST_SUITE_P(Cases, LzmaStageCorrupt,
                         testing::Values(CorruptCase{"RandomBytes", Random},
                                         CorruptCase{"XzMagicThenNoise", XzMagicThenNoise},
                                         CorruptCase{"BadLzmaProperties", BadLzmaProperties},
                                         CorruptCase{"FlippedByteInXz", FlippedMiddle},
                                         CorruptCase{"FlippedByteInXzBlock", FlippedBlock}),
                         CorruptName);

}  // namespace
