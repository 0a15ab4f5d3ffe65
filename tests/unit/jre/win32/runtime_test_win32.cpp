#include "env_override.h"
#include "fs.h"
#include "launch_bed.h"
#include "runtime_test_os.h"

using namespace bvtest;

std::string MakeRuntimeOfVersion(const std::string& folder, int major) {
    CopyFixtureRuntime("jre-standin", folder);
    std::string java = folder + "\\bin\\java.exe";
    // A major version other than 17 or 8 gets the program without version information.
    const char* fixture = major == 17  ? "java_standin_v17"
                          : major == 8 ? "java_standin_v8"
                                       : "java_standin";
    WriteFile(java, ReadFile(FixtureProgram(fixture)));
    return java;
}

std::string CandidateFolder(const std::string& root, bool testMode, int n) {
    return root + (testMode ? "\\Java_BVAutoTest\\jre" : "\\Java\\jre") + std::to_string(n);
}

namespace {
// Holds one override, so only one SearchRoot may be alive at a time.
EnvOverride* g_env = nullptr;
}

SearchRoot::SearchRoot(const std::string& root) {
    g_env = new EnvOverride;
    g_env->set("PROGRAMFILES", root);
}
SearchRoot::~SearchRoot() {
    delete g_env;
    g_env = nullptr;
}

void SetCandidateVersion(const std::string&, int) {}
