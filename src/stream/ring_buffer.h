// A bounded, blocking, closable byte queue between one producer thread and one consumer thread.
// Closing is the end-of-stream signal: the consumer sees the end once the buffer is closed and
// empty. All index and flag changes happen under `lock`; every wait happens with it released.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform.h"

struct RingBuffer {
    struct FreeBytes {  // releases what calloc gave
        void operator()(uint8_t* bytes) const { free(bytes); }
    };
    // `capacity` bytes, zero-filled; guarded by lock. From calloc: a large buffer comes as fresh
    // zero pages, which cost nothing until a write touches them (most areas are far smaller than
    // their buffer).
    std::unique_ptr<uint8_t[], FreeBytes> data;
    int32_t id = 0;  // label given by the creator; nothing depends on it
    int32_t capacity = 0;
    int32_t start = 0;  // oldest unread byte; guarded by lock
    int32_t end = -1;   // next write index, -1 when empty; guarded by lock
    // Set once under lock; atomic because producers poll it without the lock between chunks.
    std::atomic<bool> closed{false};
    // Set before `closed` by a producer whose stream ended broken (a decoding error, input cut
    // short): the consumer tells such an end from a clean one.
    std::atomic<bool> failed{false};
    platform::Event* spaceEvent = nullptr;  // auto-reset, starts set; the producer waits on it
    // Room the waiting producer needs, 0 while it is not waiting; guarded by lock. A read that
    // leaves less room does not wake it: a consumer taking many small fields would otherwise wake
    // the producer, only for it to wait again, once per field.
    int32_t spaceWanted = 0;
    platform::Event* dataEvent = nullptr;  // auto-reset, starts clear; the consumer waits on it
    platform::Lock* lock = nullptr;        // recursive
    RingBuffer() = default;
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;
    ~RingBuffer();  // releases the events and the lock; nobody may be using the buffer
};

using Field = std::unique_ptr<char[]>;

// A new open, empty buffer; null when `capacity` < 1 or the events or the lock cannot be made.
// Throws std::bad_alloc when its memory cannot be had.
std::unique_ptr<RingBuffer> RingBuffer_create(int32_t id, int32_t capacity);
// Blocks until the whole chunk fits, then copies it in. Returns `length`; 0 for length <= 0; -1
// when the buffer is closed and lacks room, or when the chunk is larger than the capacity (it
// could never fit).
int RingBuffer_write(RingBuffer* buffer, const void* bytes, int length);
// Copies 1..maxLength bytes that are there now, blocking only while the buffer is empty and
// open. -1 at end of stream (closed and empty); 0 for maxLength <= 0.
int RingBuffer_read(RingBuffer* buffer, void* destination, int maxLength);
// The next NUL-terminated field (an array of exactly its bytes and its NUL), or null at end of
// stream. A field that with its NUL exceeds `maxLength`, or can never fit in the buffer, is a
// malformed stream: it is logged and reported as null, and its bytes stay in the buffer.
// `label` names the expected field for the log only.
Field RingBuffer_readUntil(RingBuffer* buffer, int maxLength, const char* label);
// The one rule every field reader of a ring buffer refuses by: a field with its NUL must fit
// both `maxLength` and the buffer (or it could never be completed there). Gives the longest
// field accepted; below 1 none is.
int RingBuffer_fieldLimit(const RingBuffer* buffer, int maxLength);
// Logs that field `label` reached `limit` without its NUL, so the reader ends its stream there.
void RingBuffer_refuseField(const char* label, int limit);
// Marks the buffer closed and wakes both sides; later calls do nothing.
void RingBuffer_close(RingBuffer* buffer);
// The producer's end of a broken stream: marks the buffer failed, then closes it.
void RingBuffer_closeWithError(RingBuffer* buffer);
// Bytes that can be read now. Call with `lock` held.
int RingBuffer_available(const RingBuffer* buffer);
