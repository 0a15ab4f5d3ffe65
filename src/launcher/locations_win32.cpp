#include <cstring>
#include <string>

#include "fs.h"
#include "locations.h"
#include "log.h"
#include "platform.h"

const char* const kUtilsLibraryName = "bvutils_win64.dll";

namespace locations_os {

std::string AllUsersSharedDir() {
    int major = 0, minor = 0;
    if (platform::OsVersion(&major, &minor) && major > 5) {
        const char* programData = platform::GetEnv("PROGRAMDATA");
        return programData ? programData : std::string();
    }
    // Before Vista the machine-wide data lives in the all-users profile.
    const char* profile = platform::GetEnv("ALLUSERSPROFILE");
    if (!profile)
        return std::string();
    std::string path = profile;
    AppendPath(path, "Application Data");
    EnsureFolder(path);
    return path;
}

std::string PerUserSharedDir(bool* isSet) {
    const char* appData = platform::GetEnv("APPDATA");
    std::string dir = appData ? appData : "";
    *isSet = appData != nullptr;
    if (appData && strlen(appData) > 2 && appData[0] == '\\' && appData[1] == '\\') {
        // A roaming profile on a network share: use the machine's local data folder instead.
        LogMessage("[Extractor] Roaming AppData directory detected\n");
        int major = 0, minor = 0;
        if (platform::OsVersion(&major, &minor)) {
            if (major >= 6) {
                const char* local = platform::GetEnv("LOCALAPPDATA");
                *isSet = local != nullptr;
                dir = local ? local : "";
                LogMessage("[Extractor] Local AppData directory resolved to %s\n",
                           local ? local : "(null)");
            } else {
                const char* profile = platform::GetEnv("USERPROFILE");
                dir = profile ? profile : "";
                AppendPath(dir, "Local Settings");
                AppendPath(dir, "Application Data");
                *isSet = true;
            }
        }
    } else {
        LogMessage("[Extractor] Local AppData directory detected\n");
    }
    return dir;
}

std::string InvalidSharedDirFallback(const std::string& dir, bool isSet) {
    LogMessage("Trying the short path instead.\n");
    if (isSet) {
        std::string shortPath(5000, '\0');
        if (platform::ShortPath(dir.c_str(), &shortPath[0], 1024)) {
            shortPath.resize(strlen(shortPath.c_str()));
            LogMessage("Got short path of %s\n", shortPath.c_str());
            LogMessage("[Utils] Checking if %s exists\n", dir.c_str());
            // Where 8.3 names are disabled, or a name is a valid short name already ("ab!"), the
            // short form is the long path itself: it gets every check the long one failed.
            if (IsPlainAscii(shortPath) && shortPath.find('!') == std::string::npos &&
                FolderIsWritable(shortPath))
                return shortPath;
            LogMessage("The short path %s is no better; using the fallback folder.\n",
                       shortPath.c_str());
        }
    }
    return UserFallbackDir();
}

}  // namespace locations_os
