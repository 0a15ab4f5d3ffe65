// Test seams of the file-system helpers. Nothing in the launcher calls these.
#pragma once

#include <cstdint>

#include "platform.h"

// Test seams so that the retry loops of Rename run without real sleeps or real failures, and
// FindMarker's two-thread search can be run on small files.
struct FsHooksForTesting {
    int (*renamePlain)(const char* source, const char* target) = nullptr;
    int (*moveReplace)(const char* source, const char* target) = nullptr;
    void (*sleep)(uint32_t milliseconds) = nullptr;
    // FindMarker searches with two threads from this many bytes on (0: the built-in size).
    int64_t parallelScanMinimum = 0;
    // Stands in for platform::ReadAt in that search (a failing read, for instance).
    int64_t (*readAt)(platform::ReadHandle* handle, void* buffer, size_t size,
                      int64_t offset) = nullptr;
};
void SetFsHooksForTesting(const FsHooksForTesting& hooks);
