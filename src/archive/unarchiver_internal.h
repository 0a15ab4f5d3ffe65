// The state of one verified extraction, visible to the unarchiver and its tests.
#pragma once

#include <cstdint>
#include <memory>

#include "archive_records.h"
#include "mixed_hash.h"
#include "ring_buffer.h"
#include "unarchiver.h"

constexpr int kUnarchiverCopyBuffer = 1048576;
// Capacity of the buffer that carries a nested archive's compressed bytes to its pipeline.
constexpr int kNestedArchiveBuffer = 1048576;

struct ExtractionState {
    MixedHash hash;
    ArchiveRecords records;                 // the stream's parser, covering into `hash`
    std::unique_ptr<uint8_t[]> copyBuffer;  // copyBufferSize bytes
    int copyBufferSize = 0;
    int depth = 0;  // archives this one is nested in
    const ExtractionSetup* setup = nullptr;
};

// A fresh state: hash initialised, nothing read, copy buffer allocated. A chunk never exceeds
// the capacity of the source it comes from, so a state that reads one source needs a copy buffer
// no larger than that (sourceCapacity; 0 or more than kUnarchiverCopyBuffer gives the full size).
std::unique_ptr<ExtractionState> ExtractionState_create(const ExtractionSetup& setup, int depth = 0,
                                                        int sourceCapacity = 0);
