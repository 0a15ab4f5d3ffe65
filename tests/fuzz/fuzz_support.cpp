#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fs.h"
#include "log.h"
#include "platform.h"

namespace fuzz {

namespace {

char g_logSpace[1 << 16];
FILE* g_log = nullptr;

[[noreturn]] void ThrowRunEnded(int status) {
    throw RunEnded{status};
}

}  // namespace

void Setup() {
    if (g_log)
        return;
    g_log = fmemopen(g_logSpace, sizeof g_logSpace, "w");
    SetLogStdoutForTesting(g_log);
    SetExitHookForTesting(ThrowRunEnded);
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
