/*
 * Gives the fuzz targets a log stream in memory, a scratch folder named after the process id, and
 * one detached worker thread. StartOnWorker places a job in the shared Worker under its lock and
 * sets busy; the thread takes the job, runs it and clears busy, which is what WaitForWorker waits
 * for. A start while busy is still set aborts the process, so each job needs its wait before the
 * next start.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "fs.h"
#include "log.h"
#include "log_testing.h"
#include "platform.h"

namespace fuzz {

namespace {

char g_logSpace[1 << 16];
FILE* g_log = nullptr;

struct Worker {
    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> job;
    bool busy = false;
};

Worker& TheWorker() {
    static Worker* worker = [] {
        Worker* w = new Worker;  // never freed: the thread below uses it until the process ends
        std::thread([w] {
            std::unique_lock<std::mutex> hold(w->lock);
            for (;;) {
                w->changed.wait(hold, [w] { return w->busy && w->job; });
                // A moved-from std::function may still test as non-empty, so the next line clears
                // it for the wait condition above.
                std::function<void()> job = std::move(w->job);
                w->job = nullptr;
                // The job runs without the lock, so StartOnWorker can look at busy and
                // WaitForWorker can sleep on the condition in the meantime.
                hold.unlock();
                job();
                hold.lock();
                w->busy = false;
                w->changed.notify_all();
            }
        }).detach();
        return w;
    }();
    return *worker;
}

}  // namespace

void StartOnWorker(std::function<void()> job) {
    Worker& w = TheWorker();
    std::lock_guard<std::mutex> hold(w.lock);
    if (w.busy)
        abort();  // the previous job was never waited for: a fault of the target itself
    w.job = std::move(job);
    w.busy = true;
    w.changed.notify_all();
}

void WaitForWorker() {
    Worker& w = TheWorker();
    std::unique_lock<std::mutex> hold(w.lock);
    w.changed.wait(hold, [&w] { return !w.busy; });
}

void Setup() {
    if (g_log)
        return;
    g_log = fmemopen(g_logSpace, sizeof g_logSpace, "w");
    SetLogStdoutForTesting(g_log);
}

void RewindLog() {
    if (g_log)
        rewind(g_log);
}

FILE* OpenBytes(const uint8_t* data, size_t size) {
    // Opened for reading only: the bytes are never written.
    return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

const std::string& ScratchFolder() {
    static const std::string folder = [] {
        const char* base = platform::GetEnv("TMPDIR");
        std::string root =
            base && *base ? base : (IsListableFolder("/dev/shm") ? "/dev/shm" : "/tmp");
        std::string path = root + "/bvfuzz-" + std::to_string(getpid());
        EnsureFolder(path);
        return path;
    }();
    return folder;
}

}  // namespace fuzz
