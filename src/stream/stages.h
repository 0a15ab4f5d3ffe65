// Pipeline stages that need nothing but files and ring buffers, and the records that the
// pipelines of the higher layers (archive extraction, downloads) share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform.h"
#include "ring_buffer.h"

// Start records: one per thread start, never freed while the thread may run.
struct DecodeArgs {
    RingBuffer* input = nullptr;   // compressed bytes, read by the UnLZMAer
    RingBuffer* output = nullptr;  // decoded stream, written by the UnLZMAer, read by the UnArchiver
    std::string targetFolder;
};
struct FileSaverArgs {
    FILE* file = nullptr;  // open for binary writing; the stage closes it
    RingBuffer* input = nullptr;
    int32_t result = 0;
};
struct FileReaderArgs {
    FILE* file = nullptr;  // open for binary reading; the stage closes it
    RingBuffer* output = nullptr;
};
// Thread handles of one pipeline; a slot stays null when the pipeline lacks that stage.
struct PipelineThreads {
    platform::Thread* downloader = nullptr;
    platform::Thread* unArchiver = nullptr;
    platform::Thread* unLZMAer = nullptr;
};

// Stage procedures (thread entry points taking their start record).
unsigned FileSaverStage(void* fileSaverArgs);
unsigned FileReaderStage(void* fileReaderArgs);

// Starts a FileReader on the rest of `file` (from its current position) and returns the buffer
// (label 3, 204800 bytes) to read it from. The consumer closes the buffer when done, which also
// stops the reader.
RingBuffer* Streamer_openFileReader(FILE* file);
