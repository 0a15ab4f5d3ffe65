// Threads for the stream tests: each runs a callable and is waited for with a time-out, so a
// blocking call that never returns fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform.h"
#include "ring_buffer.h"

namespace streamtest {

constexpr uint32_t kPatience = 20000;  // ms; generous for sanitizer and emulator runs

class Worker {
public:
    explicit Worker(std::function<void()> body) : body_(std::move(body)) {
        thread_ = platform::ThreadCreate(&Worker::Run, this);
        if (!thread_)
            ADD_FAILURE() << "could not start a thread";
    }
    // Waits for the end of the body; true when it ended within `timeoutMs`.
    bool Finished(uint32_t timeoutMs) {
        return thread_ && platform::ThreadWait(thread_, timeoutMs) == 0;
    }
    // A worker that is still blocked when the test ends is unblocked by closing `unblock`; if
    // even that does not end it, the process stops rather than hang or free what it uses.
    void Release(RingBuffer* unblock) {
        if (!thread_)
            return;
        if (!Finished(0) && unblock)
            RingBuffer_close(unblock);
        if (!Finished(kPatience)) {
            fprintf(stderr, "a worker thread is stuck; giving up\n");
            platform::ExitProcessNow(3);
        }
        platform::ThreadClose(thread_);
        thread_ = nullptr;
    }
    ~Worker() { Release(nullptr); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

private:
    static unsigned Run(void* self) {
        static_cast<Worker*>(self)->body_();
        return 0;
    }
    std::function<void()> body_;
    platform::Thread* thread_ = nullptr;
};

// Deterministic byte source (xorshift32) shared by producers and checkers.
class Pattern {
public:
    explicit Pattern(uint32_t seed) : state_(seed ? seed : 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    uint8_t Byte() { return static_cast<uint8_t>(Next() >> 24); }
    // Uniform enough in [low, high].
    int Between(int low, int high) {
        return low + static_cast<int>(Next() % static_cast<uint32_t>(high - low + 1));
    }

private:
    uint32_t state_;
};

inline std::string PatternBytes(uint32_t seed, size_t size) {
    Pattern p(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(p.Byte());
    return s;
}

}  // namespace streamtest
