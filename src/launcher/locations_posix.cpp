#include <string>

#include "fs.h"
#include "locations.h"
#include "log.h"
#include "platform.h"

const char* const kUtilsLibraryName = "bvutils_linux64.so";

namespace locations_os {

std::string AllUsersSharedDir() {
    return "/var/lib";
}

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; missing levels are created,
// as the base-directory rules ask of a program that writes there. Links among the levels are the
// user's and are followed.
std::string PerUserSharedDir(bool* isSet) {
    LogMessage("[Extractor] Local AppData directory detected\n");
    const char* xdg = platform::GetEnv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        *isSet = true;
        EnsureFolderPath(xdg);  // what cannot be made fails the check that follows
        return xdg;
    }
    const char* home = platform::GetEnv("HOME");
    if (!home || home[0] != '/') {
        *isSet = false;
        return std::string();
    }
    *isSet = true;
    std::string dir = home;
    AppendPath(dir, ".local");
    EnsureFolder(dir);
    AppendPath(dir, "share");
    EnsureFolder(dir);
    return dir;
}

// There is no short form and no all-users fallback folder here: the run cannot go on.
std::string InvalidSharedDirFallback(const std::string&, bool) {
    return std::string();
}

}  // namespace locations_os
