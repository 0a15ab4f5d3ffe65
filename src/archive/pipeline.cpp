#include "pipeline.h"

#include <atomic>
#include <memory>

#include "log.h"
#include "lzma_stage.h"
#include "scoped.h"
#include "unarchiver.h"

unsigned UnLZMAerStage(void* decodeArgs) {
    DecodeArgs* args = static_cast<DecodeArgs*>(decodeArgs);
    LogMessage("[Streamer] [UnLZMAer] Starting...\n");
    int result = DecodeLzmaStage(args->input, args->output);
    LogMessage("[Streamer] [UnLZMAer] Done (%d).\n", result);
    return 0;
}

unsigned UnArchiverStage(void* decodeArgs) {
    DecodeArgs* args = static_cast<DecodeArgs*>(decodeArgs);
    LogMessage("[Streamer] [UnArchiver] Starting...\n");
    args->result =
        Unarchiver_extractArchive(args->output, args->targetFolder, *args->setup, args->depth);
    LogMessage("[Streamer] [UnArchiver] Done.\n");
    return 0;
}

namespace {

// What one Streamer_extractFromBuffer owns. Both stages hold a reference; the last to end frees
// it, so the buffer between them lives exactly as long as either stage can touch it.
struct ExtractRun {
    DecodeArgs args;
    std::unique_ptr<RingBuffer> between;
    std::shared_ptr<Result> outcome;  // the pipeline's owner reads it once the UnArchiver ended
    std::atomic<int> references{2};
};

void Release(ExtractRun* run) {
    if (run->references.fetch_sub(1) == 1)
        delete run;
}

unsigned ExtractRunUnLZMAer(void* argument) {
    ExtractRun* run = static_cast<ExtractRun*>(argument);
    UnLZMAerStage(&run->args);
    // Nothing reads the caller's buffer any more: let a blocked feeder go.
    RingBuffer_close(run->args.input);
    Release(run);
    return 0;
}

unsigned ExtractRunUnArchiver(void* argument) {
    ExtractRun* run = static_cast<ExtractRun*>(argument);
    UnArchiverStage(&run->args);
    *run->outcome = run->args.result;
    // The archive may end (at its signature record), or fail, before the decoded stream does;
    // closing lets an UnLZMAer that is waiting for room finish, and it then closes the input.
    RingBuffer_close(run->args.output);
    Release(run);
    return 0;
}

}  // namespace

PipelineThreads Streamer_extractFromBuffer(RingBuffer* input, const std::string& targetFolder,
                                           const ExtractionSetup& setup, int depth) {
    PipelineThreads threads;
    ExtractRun* run = new ExtractRun;
    run->between = RingBuffer_create(5, kExtractBufferCapacity);
    run->args.input = input;
    run->args.output = run->between.get();
    run->args.targetFolder = targetFolder;
    run->args.depth = depth;
    run->args.setup = &setup;
    run->outcome = std::make_shared<Result>();
    threads.extraction = run->outcome;

    threads.unLZMAer = platform::ThreadCreate(ExtractRunUnLZMAer, run);
    if (!threads.unLZMAer) {
        LogLastError("Streamer", "starting the UnLZMAer");
        // Without a decoder the extractor sees an empty stream, and the feeder must not wait.
        RingBuffer_close(run->args.output);
        RingBuffer_close(input);
        Release(run);
    }
    threads.unArchiver = platform::ThreadCreate(ExtractRunUnArchiver, run);
    if (!threads.unArchiver) {
        LogLastError("Streamer", "starting the UnArchiver");
        // Nobody extracts: the decoder must not wait for room either.
        RingBuffer_close(run->args.output);
        Release(run);
    }
    return threads;
}

Result Streamer_extractFile(platform::FileOwner file, const std::string& targetFolder,
                            const ExtractionSetup& setup) {
    RingBuffer* source = Streamer_openFileReader(std::move(file));
    if (!source)
        return Result::Failed();
    std::unique_ptr<RingBuffer> input = RingBuffer_create(5, kFileExtractBuffer);
    PipelineThreads threads = Streamer_extractFromBuffer(input.get(), targetFolder, setup);
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kFileExtractBuffer]);
    for (;;) {
        int n = RingBuffer_read(source, chunk.get(), kFileExtractBuffer);
        if (n < 0 || RingBuffer_write(input.get(), chunk.get(), n) < 0)
            break;
    }
    // The file's end is the archive's end: whatever the decoder has not seen by now never comes.
    RingBuffer_close(input.get());
    const Result result = Streamer_finishExtraction(&threads);
    RingBuffer_close(source);
    return result;
}

Result Streamer_finishExtraction(PipelineThreads* threads) {
    if (threads->unArchiver) {
        platform::ThreadWait(threads->unArchiver, platform::kWaitForever);
        platform::ThreadClose(threads->unArchiver);
        threads->unArchiver = nullptr;
    }
    if (threads->unLZMAer) {
        platform::ThreadWait(threads->unLZMAer, platform::kWaitForever);
        platform::ThreadClose(threads->unLZMAer);
        threads->unLZMAer = nullptr;
    }
    return threads->extraction ? *threads->extraction : Result::Ok();
}
