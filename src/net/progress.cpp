#include "progress.h"

#include <atomic>

namespace {

void NoProgress(int) {}

// Read by every download thread without a lock; installed before downloads start.
std::atomic<ProgressSetter> g_setter{NoProgress};

}  // namespace

void SetDownloadProgressSetter(ProgressSetter setter) {
    g_setter.store(setter ? setter : NoProgress);
}

void ReportDownloadProgress(int value) {
    g_setter.load()(value);
}
