// The LSO file (the JVM options a runtime last ran with, written by the Java side) as the launch
// reads it: its count and entries, then the child's argument vector they go into.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "launch_app.h"
#include "spawner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RewindLog();
    FILE* file = fuzz::OpenBytes(data, size);
    if (!file)
        return 0;
    std::vector<std::string> entries;
    int32_t count = ReadLsoEntries(file, &entries);
    fclose(file);
    if (count < 0 && !entries.empty())
        __builtin_trap();  // a count of 0 or less means no entries
    BuildSpawnArguments("/master/jre/bin/app", "app.Main", entries, {}, {});
    return 0;
}
