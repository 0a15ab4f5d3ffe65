// Building system runtimes of a chosen version for the runtime-search tests, per platform.
#pragma once

#include <string>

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
