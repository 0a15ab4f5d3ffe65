// Reading NUL-terminated fields from a ring buffer a chunk at a time, for an area nobody reads
// after its fields (the params block): a block of many short fields would otherwise take the
// buffer's lock, racing its producer for it, once per field. What is taken beyond the last field
// asked for is dropped. Fields are refused by the one rule of RingBuffer_fieldLimit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ring_buffer.h"

class ChunkedFieldReader {
public:
    // `remaining` counts the area's bytes, so that its end is known without waiting for the
    // producer to close the buffer (INT64_MAX when unknown).
    ChunkedFieldReader(RingBuffer* source, int64_t remaining)
        : source_(source), remaining_(remaining) {}

    // The next field, valid until the next call; null at the end of the area or of the stream,
    // or (logged by RingBuffer_refuseField) for a field that with its NUL exceeds the limit.
    const char* next(int maxLength, const char* label);

private:
    bool Fill();

    RingBuffer* source_;
    int64_t remaining_;  // bytes of the area not yet taken as fields
    std::vector<char> window_;
    size_t begin_ = 0;  // first byte not yet taken
    size_t end_ = 0;    // end of the bytes read from the buffer
};
