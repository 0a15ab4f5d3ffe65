#include "ring_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "log.h"
#include "scoped.h"

RingBuffer::~RingBuffer() {
    platform::EventDestroy(spaceEvent);
    platform::EventDestroy(dataEvent);
    platform::LockDestroy(lock);
}

std::unique_ptr<RingBuffer> RingBuffer_create(int32_t id, int32_t capacity) {
    if (capacity < 1)
        return nullptr;
    auto buffer = std::make_unique<RingBuffer>();
    buffer->data.reset(static_cast<uint8_t*>(calloc(static_cast<size_t>(capacity), 1)));
    if (!buffer->data)
        throw std::bad_alloc();  // as any other allocation of the run would
    buffer->id = id;
    buffer->capacity = capacity;
    buffer->spaceEvent = platform::EventCreate(false, true);
    buffer->dataEvent = platform::EventCreate(false, false);
    buffer->lock = platform::LockCreate();
    if (!buffer->spaceEvent || !buffer->dataEvent || !buffer->lock)
        return nullptr;
    return buffer;
}

// Waits for `event` with the lock given up meanwhile; holds it again on return.
static void WaitUnlocked(platform::LockGuard& hold, platform::Event* event) {
    hold.unlock();
    platform::EventWait(event, platform::kWaitForever);
    hold.lock();
}

int RingBuffer_available(const RingBuffer* buffer) {
    if (buffer->end < 0)
        return 0;
    if (buffer->end == buffer->start)
        return buffer->capacity;
    if (buffer->end > buffer->start)
        return buffer->end - buffer->start;
    return buffer->capacity - buffer->start + buffer->end;
}

int RingBuffer_write(RingBuffer* buffer, const void* bytes, int length) {
    if (length <= 0)
        return 0;
    // Such a chunk would wait for room forever; fail it instead of hanging the producer.
    if (length > buffer->capacity)
        return -1;
    const uint8_t* source = static_cast<const uint8_t*>(bytes);

    platform::LockGuard hold(buffer->lock);
    while (buffer->capacity - RingBuffer_available(buffer) < length) {
        if (buffer->closed)
            return -1;
        buffer->spaceWanted = length;
        WaitUnlocked(hold, buffer->spaceEvent);
    }
    buffer->spaceWanted = 0;

    if (buffer->end < buffer->start) {
        // Free space is one contiguous run; an empty buffer always starts again at index 0.
        if (buffer->end == -1)
            buffer->end = buffer->start;
        memcpy(buffer->data.get() + buffer->end, source, length);
    } else {
        int first = std::min(length, buffer->capacity - buffer->end);
        memcpy(buffer->data.get() + buffer->end, source, first);
        if (first < length)
            memcpy(buffer->data.get(), source + first, length - first);
    }
    buffer->end = (buffer->end + length) % buffer->capacity;
    platform::EventSet(buffer->dataEvent);
    return length;
}

// After a read, with the lock held: wakes the producer unless it waits for more room than there
// is now (it would only wait again).
static void SignalSpace(RingBuffer* buffer) {
    if (buffer->spaceWanted <= buffer->capacity - RingBuffer_available(buffer))
        platform::EventSet(buffer->spaceEvent);
}

// Entered and left with the lock held by `hold`; it is given up only while waiting for data.
static int LockedRead(RingBuffer* buffer, platform::LockGuard& hold, uint8_t* destination,
                      int maxLength) {
    int available = RingBuffer_available(buffer);
    while (available == 0) {
        if (buffer->closed)
            return -1;
        WaitUnlocked(hold, buffer->dataEvent);
        available = RingBuffer_available(buffer);
    }

    int n = std::min(maxLength, available);
    if (buffer->start + n > buffer->capacity) {
        int first = buffer->capacity - buffer->start;
        memcpy(destination, buffer->data.get() + buffer->start, first);
        memcpy(destination + first, buffer->data.get(), n - first);
    } else {
        memcpy(destination, buffer->data.get() + buffer->start, n);
    }
    if (n == available) {
        buffer->start = 0;
        buffer->end = -1;
    } else {
        buffer->start = (buffer->start + n) % buffer->capacity;
    }
    return n;
}

int RingBuffer_read(RingBuffer* buffer, void* destination, int maxLength) {
    if (maxLength <= 0)
        return 0;
    platform::LockGuard hold(buffer->lock);
    int result = LockedRead(buffer, hold, static_cast<uint8_t*>(destination), maxLength);
    SignalSpace(buffer);
    return result;
}

int RingBuffer_fieldLimit(const RingBuffer* buffer, int maxLength) {
    return maxLength < 1 ? maxLength : std::min(maxLength, buffer->capacity);
}

void RingBuffer_refuseField(const char* label, int limit) {
    LogMessage(
        "[Streamer] Field %s is longer than %d bytes; treating it as the end of the stream\n",
        label, limit);
}

Field RingBuffer_readUntil(RingBuffer* buffer, int maxLength, const char* label) {
    const int limit = RingBuffer_fieldLimit(buffer, maxLength);
    if (limit < 1) {
        RingBuffer_refuseField(label, limit);
        return nullptr;
    }

    platform::LockGuard hold(buffer->lock);
    int scanned = 0;  // bytes from `start` known to hold no NUL; the consumer alone moves `start`
    int count = 0;
    for (;;) {
        int available = RingBuffer_available(buffer);
        if (available == scanned) {
            if (buffer->closed)
                return nullptr;
            WaitUnlocked(hold, buffer->dataEvent);
            continue;
        }
        int stop = std::min(available, limit);
        // The unscanned bytes lie in at most two runs: up to the end of `data`, then from 0.
        const uint8_t* data = buffer->data.get();
        for (int i = scanned; i < stop && count == 0;) {
            int at = (buffer->start + i) % buffer->capacity;
            int run = std::min(stop - i, buffer->capacity - at);
            if (const void* nul = memchr(data + at, 0, static_cast<size_t>(run)))
                count = i + static_cast<int>(static_cast<const uint8_t*>(nul) - (data + at)) + 1;
            i += run;
        }
        if (count > 0)
            break;
        scanned = stop;
        if (scanned >= limit) {
            hold.unlock();  // the log line needs no lock, and may take a while
            RingBuffer_refuseField(label, limit);
            return nullptr;
        }
    }
    // Sized to the field, not to its maximum: a block of many short fields with a large maximum
    // each must not cost a large zeroed allocation per field.
    Field result(new char[count]);
    LockedRead(buffer, hold, reinterpret_cast<uint8_t*>(result.get()), count);
    SignalSpace(buffer);
    return result;
}

void RingBuffer_close(RingBuffer* buffer) {
    platform::LockGuard hold(buffer->lock);
    if (!buffer->closed) {
        buffer->closed = true;
        platform::EventSet(buffer->spaceEvent);
        platform::EventSet(buffer->dataEvent);
    }
}

void RingBuffer_closeWithError(RingBuffer* buffer) {
    buffer->failed = true;
    RingBuffer_close(buffer);
}
