#include "subsystem.h"

#include <cstdint>
#include <cstdio>

#include "fs.h"
#include "log.h"
#include "platform.h"

namespace {

const uint8_t kPeSignature[4] = {'P', 'E', 0, 0};
// From the end of the signature: the rest of the 20-byte file header, then offset 68 of the
// optional header, where the subsystem field sits in 32-bit and 64-bit images alike.
constexpr int kSubsystemDistance = 88;
constexpr uint8_t kSubsystemGui = 2;

}  // namespace

int PatchPeSubsystemToGui(const std::string& exePath) {
    const char* path = exePath.c_str();
    LogMessage("[Windows Subsystem] Fixing %s\n", path);
    FILE* file = platform::OpenFile(path, "r+b");
    if (!file) {
        LogMessage("[Windows Subsystem] Could not open file %s\n", path);
        ExitRun(1);
    }
    LogMessage("[Windows Subsystem] Opened %s\n", path);
    // The first occurrence is taken as the signature; the header's pointer is not consulted.
    long long afterSignature = FindMarker(file, kPeSignature, 4, "SS edit - PE sig");
    if (afterSignature < 0)
        ExitRun(1);  // the search has logged
    long long field = afterSignature + kSubsystemDistance;
    LogMessage("[Windows Subsystem] Found marker OK at %d [+%d = %d]\n",
               static_cast<int>(afterSignature), kSubsystemDistance, static_cast<int>(field));

    platform::Seek64(file, field, SEEK_SET);
    LogMessage("[Windows Subsystem] Skipped to relevant spot %d\n", static_cast<int>(field));
    uint8_t before = 0;
    if (fread(&before, 1, 1, file) != 1)
        before = 0;
    LogMessage("[Windows Subsystem] Was %02X\n", before);

    platform::Seek64(file, field, SEEK_SET);
    fwrite(&kSubsystemGui, 1, 1, file);  // a failed write shows in the "Now" line
    fflush(file);
    platform::Seek64(file, field, SEEK_SET);
    uint8_t after = 0;
    if (fread(&after, 1, 1, file) != 1)
        after = 0;
    LogMessage("[Windows Subsystem] Now %02X\n", after);
    fflush(file);
    return fclose(file);
}
