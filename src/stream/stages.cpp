#include "stages.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "log.h"
#include "scoped.h"
#include "stages_testing.h"

namespace {

constexpr int kReaderChunk = 51200;
constexpr int kSaverChunk = 1000;
constexpr int32_t kFileReaderBufferId = 3;
constexpr int32_t kFileReaderCapacity = 204800;

// What Streamer_openFileReader hands to a thread it never joins: kept reachable until the
// process ends, because the reader may still be using it after its caller has finished.
struct FileReaderRecord {
    std::unique_ptr<RingBuffer> buffer;
    FileReaderArgs args;
    platform::Thread* thread = nullptr;
};

struct FileReaderRegistry {
    platform::Lock* lock = platform::LockCreate();
    std::vector<FileReaderRecord*> records;  // guarded by lock
    bool hooked = false;                     // guarded by lock
};

// How long the run's end waits for one reader whose buffer is closed: it needs at most one read
// of a local file and one refused write, so only a stuck disk exhausts this.
constexpr uint32_t kReaderEndWaitMs = 10000;

FileReaderRegistry& Readers() {
    static FileReaderRegistry* registry = new FileReaderRegistry;  // never destroyed
    return *registry;
}

}  // namespace

unsigned FileSaverStage(void* fileSaverArgs) {
    FileSaverArgs* args = static_cast<FileSaverArgs*>(fileSaverArgs);
    LogMessage("[Streamer] [FileSaver] Starting...\n");
    std::unique_ptr<char[]> chunk(new char[kSaverChunk]);
    uint64_t total = 0;
    bool failed = false;
    for (;;) {
        int n = RingBuffer_read(args->input, chunk.get(), kSaverChunk);
        if (n < 0)
            break;
        total += static_cast<uint64_t>(n);
        if (args->limit != 0 && total > args->limit) {
            LogMessage("[Streamer] [FileSaver] More than %llu bytes; refusing the rest\n",
                       static_cast<unsigned long long>(args->limit));
            args->overLimit = true;
            failed = true;
            RingBuffer_close(args->input);
            break;
        }
        // Without a file the stream is still drained so that its producer can finish.
        if (args->file && !failed &&
            fwrite(chunk.get(), 1, static_cast<size_t>(n), args->file.get()) !=
                static_cast<size_t>(n)) {
            LogMessage("[Streamer] [FileSaver] Could not write to the file (errno %d)\n", errno);
            failed = true;
            RingBuffer_close(args->input);  // nothing more can be kept: stop the producer
            break;
        }
    }
    if (args->file && platform::CloseFile(args->file) != 0 && !failed) {
        LogMessage("[Streamer] [FileSaver] Could not finish the file (errno %d)\n", errno);
        failed = true;
    }
    args->file.reset();
    args->result = failed ? -1 : 0;
    LogMessage("[Streamer] [FileSaver] Done.\n");
    return 0;
}

unsigned FileReaderStage(void* fileReaderArgs) {
    FileReaderArgs* args = static_cast<FileReaderArgs*>(fileReaderArgs);
    LogMessage("[Streamer] [FileReader] Starting...\n");
    std::unique_ptr<char[]> chunk(new char[kReaderChunk]);
    // The consumer ends the stream by closing the buffer; a write refused because of that is
    // noticed here before the next chunk is read.
    while (!args->output->closed) {
        size_t n = fread(chunk.get(), 1, kReaderChunk, args->file.get());
        if (n == 0)
            break;
        RingBuffer_write(args->output, chunk.get(), static_cast<int>(n));
        if (feof(args->file.get()))
            break;
    }
    args->file.reset();
    // The end of the file is the end of the stream: without this, a consumer that expects more
    // fields than a damaged or cut file holds would wait forever.
    RingBuffer_close(args->output);
    LogMessage("[Streamer] [FileReader] Done.\n");
    return 0;
}

RingBuffer* Streamer_openFileReader(platform::FileOwner file) {
    auto record = std::make_unique<FileReaderRecord>();
    record->buffer = RingBuffer_create(kFileReaderBufferId, kFileReaderCapacity);
    if (!record->buffer)
        return nullptr;
    record->args.file = std::move(file);
    record->args.output = record->buffer.get();
    RingBuffer* buffer = record->buffer.get();

    FileReaderRegistry& readers = Readers();
    FileReaderRecord* kept = nullptr;
    {
        platform::LockGuard hold(readers.lock);
        // Registered before the thread starts so the record is never unreachable while it runs.
        kept = record.release();
        readers.records.push_back(kept);
        kept->thread = platform::ThreadCreate(FileReaderStage, &kept->args);
        if (!readers.hooked) {
            SetLogCloseHook([] { Streamer_endFileReaders(kReaderEndWaitMs); });
            readers.hooked = true;
        }
    }
    if (!kept->thread) {
        LogLastError("Streamer", "CreateThread");
        kept->args.file.reset();
        RingBuffer_close(buffer);
    }
    return buffer;
}

void Streamer_endFileReaders(uint32_t timeoutMs) {
    FileReaderRegistry& readers = Readers();
    std::vector<platform::Thread*> ending;
    {
        platform::LockGuard hold(readers.lock);
        for (FileReaderRecord* record : readers.records)
            if (record->thread && record->buffer->closed)
                ending.push_back(record->thread);
    }
    for (platform::Thread* thread : ending)
        platform::ThreadWait(thread, timeoutMs);
}

int Streamer_waitForFileReaderForTesting(RingBuffer* buffer, uint32_t timeoutMs) {
    FileReaderRegistry& readers = Readers();
    platform::Thread* thread = nullptr;
    bool found = false;
    {
        platform::LockGuard hold(readers.lock);
        for (FileReaderRecord* record : readers.records) {
            if (record->buffer.get() == buffer) {
                thread = record->thread;
                found = true;
            }
        }
    }
    if (!found)
        return -1;
    if (!thread)
        return 0;  // never started
    return platform::ThreadWait(thread, timeoutMs);
}

void Streamer_waitForFileReadersForTesting(uint32_t timeoutMs) {
    static std::vector<platform::Thread*> givenUp;  // test threads call this one at a time
    FileReaderRegistry& readers = Readers();
    std::vector<platform::Thread*> threads;
    {
        platform::LockGuard hold(readers.lock);
        for (FileReaderRecord* record : readers.records)
            if (record->thread)
                threads.push_back(record->thread);
    }
    for (platform::Thread* thread : threads) {
        if (std::find(givenUp.begin(), givenUp.end(), thread) != givenUp.end())
            continue;
        if (platform::ThreadWait(thread, timeoutMs) != 0)
            givenUp.push_back(thread);
    }
}
