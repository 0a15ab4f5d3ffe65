// A downloaded version file as the launcher reads it: its text up to the first line end or space,
// the length limit, and the check that keeps the text from steering a folder path or URL.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "folder_names.h"
#include "fuzz_support.h"
#include "provision.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RewindLog();
    FILE* file = fuzz::OpenBytes(data, size);
    if (!file)
        return 0;
    std::string version;
    VersionRead result = ReadVersionText(file, &version);
    fclose(file);
    if (version.size() > kMaxVersionTextLength ||
        version.find_first_of("\r\n ") != std::string::npos)
        __builtin_trap();
    if (result == VersionRead::kOk && IsUsableVersionText(version)) {
        // A usable text names one folder right inside the master folder.
        std::string folder;
        VersionFolderPath(folder, "/master", "jre", version);
        if (folder.compare(0, 8, "/master/") != 0 ||
            folder.find_first_of("/\\", 8) != std::string::npos || folder == "/master/." ||
            folder == "/master/..")
            __builtin_trap();
    }
    return 0;
}
