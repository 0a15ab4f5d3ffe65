#include "fs.h"
#include "launch_bed.h"
#include "runtime_search.h"
#include "runtime_search_testing.h"
#include "runtime_test_os.h"

using namespace bvtest;

std::string MakeRuntimeOfVersion(const std::string& folder, int major) {
    CopyFixtureRuntime("jre-standin", folder);
    std::string release = folder + "/release";
    if (major == 17)
        WriteFile(release, "IMPLEMENTOR=\"x\"\nJAVA_VERSION=\"17.0.2\"\n");
    else if (major == 8)
        WriteFile(release, "JAVA_VERSION=\"1.8.0_392\"\n");
    else
        platform::DeleteFilePath(release.c_str());
    return folder + "/bin/java";
}

std::string CandidateFolder(const std::string& root, bool, int n) {
    return root + "/jre" + std::to_string(n);
}

namespace {
// Backs the pointer handed to the search, so a second SearchRoot alive at once would change the
// first one's root.
std::string g_root;
}

SearchRoot::SearchRoot(const std::string& root) {
    g_root = root;
    SetRuntimeSearchRootForTesting(g_root.c_str());
}
SearchRoot::~SearchRoot() {
    SetRuntimeSearchRootForTesting(nullptr);
}

void SetCandidateVersion(const std::string& folder, int n) {
    WriteFile(folder + "/release", "JAVA_VERSION=\"" + std::to_string(n) + ".0.1\"\n");
}
