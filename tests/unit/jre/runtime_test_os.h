// Building system runtimes of a chosen version for the runtime-search tests, per platform.
#pragma once

#include <string>

#include "runtime_search.h"

// Makes `folder` a stand-in runtime whose java program reports major version `major` (8 or 17;
// 0 for a program without version information) and returns the java program's path.
std::string MakeRuntimeOfVersion(const std::string& folder, int major);
// The folder JRESearch examines as candidate n under `root` (root standing for PROGRAMFILES on
// Windows and for the search root on Linux).
std::string CandidateFolder(const std::string& root, bool testMode, int n);
// Points the search at `root` for the life of the object.
class SearchRoot {
public:
    explicit SearchRoot(const std::string& root);
    ~SearchRoot();
};
// Makes the candidate report version n where the version is not in the folder's name (Linux:
// its release file); nothing on Windows.
void SetCandidateVersion(const std::string& folder, int n);

// A search of `master` whose compatibility runs get no properties or arguments unless given.
inline RuntimeSearchRequest SearchRequest(bool testMode, const char* requiredVersion,
                                          const std::string& master,
                                          const PropertyList* properties = nullptr,
                                          const char* wrapperPath = "w") {
    RuntimeSearchRequest request;
    request.testMode = testMode;
    request.requiredVersion = requiredVersion;
    request.launch.masterFolder = master;
    request.launch.properties = properties;
    request.launch.staticUpdateUrl = "D";
    request.launch.wrapperPath = wrapperPath;
    return request;
}
