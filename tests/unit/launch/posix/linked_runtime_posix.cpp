#include <unistd.h>

#include "linked_runtime.h"
#include "test_support.h"

namespace bvtest {

bool MakeLinkedRuntime(const std::string& jdkHome, const std::string& folder, bool withLibraries) {
    if (!MakeFolders(folder + "/bin"))
        return false;
    bool ok = symlink((jdkHome + "/bin/java").c_str(), (folder + "/bin/java").c_str()) == 0;
    if (withLibraries) {
        ok = ok && symlink((jdkHome + "/lib").c_str(), (folder + "/lib").c_str()) == 0;
        ok = ok && symlink((jdkHome + "/conf").c_str(), (folder + "/conf").c_str()) == 0;
    }
    // Copied rather than linked, so changing or deleting it here leaves the JDK's file alone.
    return ok && WriteFile(folder + "/release", ReadFile(jdkHome + "/release"));
}

}  // namespace bvtest
