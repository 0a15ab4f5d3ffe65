// Pipeline stages that need nothing but files and ring buffers, and the records that the
// pipelines of the higher layers (archive extraction, downloads) share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform.h"
#include "result.h"
#include "ring_buffer.h"
#include "scoped.h"

// Start records: one per thread start, never freed while the thread may run.
struct ExtractionSetup;  // the archive layer's: key and unpack200 program of the run

struct DecodeArgs {
    RingBuffer* input = nullptr;  // compressed bytes, read by the UnLZMAer
    // Decoded stream, written by the UnLZMAer and read by the UnArchiver.
    RingBuffer* output = nullptr;
    std::string targetFolder;
    int depth = 0;                           // archives the extracted one is nested in
    const ExtractionSetup* setup = nullptr;  // the caller's; outlives both stages
    // The UnArchiver's outcome; read only after its thread has ended.
    Result result;
};
struct FileSaverArgs {
    platform::FileOwner file;  // open for binary writing; the stage closes it
    RingBuffer* input = nullptr;
    // More bytes than this (0: no limit) end the stream: the stage closes its input, so the
    // producer stops at its next write, and fails.
    uint64_t limit = 0;
    // -1 when the stream went over the limit or the file could not take every byte (a full
    // disk); 0 otherwise. Read only after the stage's thread has ended.
    int32_t result = 0;
    bool overLimit = false;
};
struct FileReaderArgs {
    platform::FileOwner file;  // open for binary reading; the stage closes it
    RingBuffer* output = nullptr;
};
// Thread handles of one pipeline; a slot stays null when the pipeline lacks that stage.
struct PipelineThreads {
    platform::Thread* downloader = nullptr;
    platform::Thread* unArchiver = nullptr;
    platform::Thread* unLZMAer = nullptr;
    // Where the UnArchiver leaves its outcome, shared with the stages that may outlive the
    // pipeline's owner; read only after the UnArchiver has ended.
    std::shared_ptr<Result> extraction;
};

// Stage procedures (thread entry points taking their start record).
unsigned FileSaverStage(void* fileSaverArgs);
unsigned FileReaderStage(void* fileReaderArgs);

// Starts a FileReader on the rest of `file` (from its current position) and returns the buffer
// (label 3, 204800 bytes) to read it from. The reader closes the buffer at the end of the file;
// a consumer that is done earlier closes it itself, which also stops the reader; the log's close
// waits for a reader stopped so (Streamer_endFileReaders). The buffer, start record and thread
// stay allocated until the process ends. If the thread cannot be started, `file`
// is closed and the buffer comes back closed and empty. Null only when the buffer cannot be created
// (then `file` is closed too).
RingBuffer* Streamer_openFileReader(platform::FileOwner file);

// Waits (up to `timeoutMs` each) for every FileReader whose buffer is closed to end: its consumer
// is done, or the file has ended, so the reader is finishing and about to log its last line. A
// reader whose buffer is still open is left alone: it goes on only when its consumer reads. The
// log runs this before its file closes (the run's end, a launch), once a reader has started.
void Streamer_endFileReaders(uint32_t timeoutMs);
