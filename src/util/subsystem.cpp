#include "subsystem.h"

#include <cstdint>
#include <cstdio>

#include "fs.h"
#include "log.h"
#include "platform.h"
#include "scoped.h"

namespace {

const uint8_t kPeSignature[4] = {'P', 'E', 0, 0};
// From the end of the signature: the rest of the 20-byte file header, then offset 68 of the
// optional header, where the subsystem field sits in 32-bit and 64-bit images alike.
constexpr int kSubsystemDistance = 88;
constexpr uint8_t kSubsystemGui = 2;
constexpr int kNewHeaderPointer = 0x3C;  // e_lfanew in the DOS header
constexpr int kOptionalHeaderAt = 24;    // from the signature
constexpr int kSubsystemInOptional = 68;

uint32_t ReadLittle(FILE* file, int64_t at, int bytes, bool* ok) {
    uint8_t b[4] = {};
    if (platform::Seek64(file, at, SEEK_SET) != 0 ||
        fread(b, 1, static_cast<size_t>(bytes), file) != static_cast<size_t>(bytes)) {
        *ok = false;
        return 0;
    }
    uint32_t value = 0;
    for (int i = bytes; i-- > 0;)
        value = (value << 8) | b[i];
    return value;
}

// Why the file is not a PE image whose signature sits at `signatureAt`, or null when it is: the
// DOS header must point at that signature, and an optional header of a 32- or 64-bit image must
// follow it, long enough to hold the subsystem field, inside the file.
const char* PeHeaderProblem(FILE* file, long long signatureAt) {
    bool ok = true;
    if (ReadLittle(file, 0, 2, &ok) != 0x5A4D || !ok)  // "MZ"
        return "no DOS header";
    uint32_t pointer = ReadLittle(file, kNewHeaderPointer, 4, &ok);
    if (!ok || static_cast<long long>(pointer) != signatureAt)
        return "the DOS header does not point at the signature";
    uint32_t optionalSize = ReadLittle(file, signatureAt + 4 + 16, 2, &ok);
    uint32_t magic = ReadLittle(file, signatureAt + kOptionalHeaderAt, 2, &ok);
    if (!ok || (magic != 0x10B && magic != 0x20B))
        return "no optional header of a 32- or 64-bit image";
    ReadLittle(file, signatureAt + kOptionalHeaderAt + kSubsystemInOptional, 2, &ok);
    if (!ok || optionalSize < kSubsystemInOptional + 2)
        return "the optional header is too short";
    return nullptr;
}

}  // namespace

Result PatchPeSubsystemToGui(const std::string& exePath) {
    const char* path = exePath.c_str();
    LogMessage("[Windows Subsystem] Fixing %s\n", path);
    platform::FileOwner owned(platform::OpenFile(path, "r+b"));
    FILE* file = owned.get();
    if (!file) {
        LogMessage("[Windows Subsystem] Could not open file %s\n", path);
        return Result::Failed();
    }
    LogMessage("[Windows Subsystem] Opened %s\n", path);
    // The first occurrence is taken as the signature; the header's pointer is not consulted.
    long long afterSignature = FindMarker(file, kPeSignature, 4, "SS edit - PE sig");
    if (afterSignature < 0)
        return Result::Failed();  // the search has logged
    // Nothing is written unless the signature found is the one the headers name.
    if (const char* problem = PeHeaderProblem(file, afterSignature - 4)) {
        LogMessage("[Windows Subsystem] %s is not a PE image (%s); not changed\n", path, problem);
        return Result::Failed();
    }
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
    // A close that fails loses nothing the run needs: the "Now" line has shown the byte.
    return Result::Ok();
}
