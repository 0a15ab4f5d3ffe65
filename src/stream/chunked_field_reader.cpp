#include "chunked_field_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {
constexpr size_t kChunk = 65536;
}  // namespace

const char* ChunkedFieldReader::next(int maxLength, const char* label) {
    if (remaining_ <= 0)
        return nullptr;
    const int limit = RingBuffer_fieldLimit(source_, maxLength);
    if (limit < 1) {
        RingBuffer_refuseField(label, limit);
        return nullptr;
    }
    size_t scanned = 0;  // bytes from begin_ known to hold no NUL
    for (;;) {
        const size_t stop = std::min(end_ - begin_, static_cast<size_t>(limit));
        const char* start = window_.data() + begin_;  // null before the first read
        const void* nul = stop > scanned ? memchr(start + scanned, 0, stop - scanned) : nullptr;
        if (nul) {
            const size_t count = static_cast<size_t>(static_cast<const char*>(nul) - start) + 1;
            begin_ += count;
            remaining_ -= static_cast<int64_t>(count);
            return start;
        }
        scanned = stop;
        if (scanned >= static_cast<size_t>(limit)) {
            RingBuffer_refuseField(label, limit);
            return nullptr;
        }
        if (!Fill())
            return nullptr;
    }
}

// Appends what the buffer holds now (waiting while it is empty) after the unread bytes, which
// move to the front. A field's bytes never reach its limit here (next() refuses it first), so the
// window grows to at most the largest limit and a chunk.
bool ChunkedFieldReader::Fill() {
    if (begin_ > 0) {
        memmove(window_.data(), window_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (window_.size() < end_ + kChunk)
        window_.resize(end_ + kChunk);
    int n = RingBuffer_read(source_, window_.data() + end_,
                            static_cast<int>(std::min(window_.size() - end_, size_t{INT_MAX})));
    if (n <= 0)
        return false;
    end_ += static_cast<size_t>(n);
    return true;
}
