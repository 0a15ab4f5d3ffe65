// Test seams of the launch. Nothing in the launcher calls these.
#pragma once

#include <cstdint>
#include <cstdio>

// Test seams: the LSO file's opening (attempt 0 is the first open, 1 to 5 the retries) and the
// sleeps between retries. Null members restore the real ones.
struct LaunchHooksForTesting {
    FILE* (*openLso)(const char* path, int attempt) = nullptr;
    void (*sleep)(uint32_t milliseconds) = nullptr;
};
void SetLaunchHooksForTesting(const LaunchHooksForTesting& hooks);
