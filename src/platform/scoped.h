// Owners for what the platform layer hands out: a held lock, an open stdio stream, and the
// handles and records that have a release call. Each gives its resource back on every way out of
// its scope, early returns included, so no path can forget it.
#pragma once

#include <cstdio>
#include <memory>

#include "platform.h"

namespace platform {

// Holds `lock` from construction to destruction. A holder that must wait for another thread
// gives the lock up around the wait with unlock() and takes it again with lock(); the
// destructor releases it only while it is held.
class LockGuard {
public:
    explicit LockGuard(Lock* lock) : lock_(lock) { LockAcquire(lock_); }
    ~LockGuard() {
        if (held_)
            LockRelease(lock_);
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

    void unlock() {
        held_ = false;
        LockRelease(lock_);
    }
    void lock() {
        LockAcquire(lock_);
        held_ = true;
    }

private:
    Lock* lock_;
    bool held_ = true;
};

// An open stdio stream, closed when its owner goes. A close whose result is ignored suits
// streams that were only read, or whose written bytes nothing depends on.
struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using FileOwner = std::unique_ptr<FILE, FileCloser>;

// Closes the stream now and gives fclose's result (0, or EOF with errno set when buffered bytes
// could not be written); the owner is empty afterwards. 0 when it owns nothing. A writer that
// must know its bytes reached the file closes through this.
inline int CloseFile(FileOwner& file) {
    return file ? fclose(file.release()) : 0;
}

// Owners of the handles and records whose release call is their only way back.
struct ReadHandleCloser {
    void operator()(ReadHandle* handle) const { CloseReadHandle(handle); }
};
using ReadHandleOwner = std::unique_ptr<ReadHandle, ReadHandleCloser>;

struct FindHandleCloser {
    void operator()(FindHandle* handle) const { FindClose(handle); }
};
using FindHandleOwner = std::unique_ptr<FindHandle, FindHandleCloser>;

struct FileLockReleaser {
    void operator()(FileLock* lock) const { FileLockRelease(lock); }
};
using FileLockOwner = std::unique_ptr<FileLock, FileLockReleaser>;

// Closing a thread's handle leaves the thread running; wait for it first where that matters.
struct ThreadCloser {
    void operator()(Thread* thread) const { ThreadClose(thread); }
};
using ThreadOwner = std::unique_ptr<Thread, ThreadCloser>;

struct EventDestroyer {
    void operator()(Event* event) const { EventDestroy(event); }
};
using EventOwner = std::unique_ptr<Event, EventDestroyer>;

struct LockDestroyer {
    void operator()(Lock* lock) const { LockDestroy(lock); }
};
using LockOwner = std::unique_ptr<Lock, LockDestroyer>;

struct MutexDestroyer {
    void operator()(Mutex* mutex) const { MutexDestroy(mutex); }
};
using MutexOwner = std::unique_ptr<Mutex, MutexDestroyer>;

struct ProcessCloser {
    void operator()(Process* process) const { ProcessClose(process); }
};
using ProcessOwner = std::unique_ptr<Process, ProcessCloser>;

struct LibraryFreer {
    void operator()(Library* library) const { LibraryFree(library); }
};
using LibraryOwner = std::unique_ptr<Library, LibraryFreer>;

}  // namespace platform
