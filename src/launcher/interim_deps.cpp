// INTERIM stand-ins until the network, runtime, launch and splash libraries land on this branch.
#include "interim_deps.h"

#include "fs.h"
#include "log.h"

// Ignores the target path and creates no file, so 0 comes back with nothing written. `url` is
// printed with %s and must not be null.
int Streamer_downloadToFile(const char* url, const char*) {
    LogMessage("[interim] no download of %s\n", url);
    return 0;
}
int Streamer_downloadAndExtract(const char* url, const char*) {
    LogMessage("[interim] no download of %s\n", url);
    return 0;
}
void SaveProxySettingsFile(const char*) {
    LogMessage("[Proxy] No working proxy was found, so no proxy to be saved.\n");
}
void SetDownloadProgressSetter(ProgressSetter) {}
// Runs no search and leaves `version` and `tempFolder` as the caller passed them.
void JRESearch(std::string&, bool, const char*, const std::string&, std::string&,
               const PropertyList*, int, char**, const char*, const char*, const char*) {}
std::string Unpack200Path(const std::string& jreFolder) {
    std::string path;
    JoinPath(path, jreFolder, "bin", (std::string("unpack200") + platform::kExeSuffix).c_str());
    return path;
}
// Picks a fixed name instead of searching: for "jre" the path ends in bin/javaw.exe on Windows,
// which runs Java without a console window, and in bin/java elsewhere.
std::string FindJavaLauncher(const std::string& jreFolder) {
    std::string path;
    JoinPath(path, jreFolder, "bin", platform::kIsWindows ? "javaw.exe" : "java");
    return path;
}
void OverrideCACerts(const std::string&, const std::string&) {}
// Starts no process. Four of the arguments reach the log, and `runtime` must not be null because
// it is printed with %s.
int LaunchApp(const std::string& masterFolder, const PropertyList*, int, char**,
              const std::string& folderName, const char*, const char*, const char* runtime,
              int launchclass, const char*) {
    LogMessage("[interim] LaunchApp %s %s %d %s\n", masterFolder.c_str(), folderName.c_str(),
               launchclass, runtime);
    return 0;
}
// Returns what LibraryLoad gives without checking it, so testing for a failed load is left to the
// caller.
platform::Library* LoadJvmLibrary(const std::string& jreFolder) {
    std::string path;
    JoinPath(path, jreFolder, "lib", platform::kIsWindows ? "server/jvm.dll" : "server/libjvm.so");
    return platform::LibraryLoad(path.c_str());
}
int RunProxyTest(const char*) {
    return 0;
}
int RunDownloadTest(const char*, const char*) {
    return 0;
}
