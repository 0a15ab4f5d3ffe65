/*
 * Finds system runtimes as subfolders of one search root and takes their versions from the text of
 * each runtime's release file, without running anything. RuntimeCandidates lists and sorts them,
 * while FoundJavaVersion starts from a program path and works back to the same file. Both go
 * through ReleaseJavaVersion and MajorVersion, so a runtime is ranked and later checked by the
 * same number.
 */
#include <algorithm>
#include <cstring>
#include <memory>

#include "fs.h"
#include "log.h"
#include "platform.h"
#include "runtime_os.h"
#include "runtime_search_testing.h"
#include "scoped.h"
#include "text.h"

namespace runtime_os {

namespace {

const char kSearchRoot[] = "/usr/lib/jvm";
const char kTestSearchRoot[] = "/usr/lib/jvm_BVAutoTest";
const char* g_searchRootOverride = nullptr;  // a test's folder of runtimes

// The JAVA_VERSION value of <runtime>/release without its quotes; empty when there is none.
std::string ReleaseJavaVersion(const std::string& runtimeFolder) {
    std::string path;
    JoinPath(path, runtimeFolder, "release");
    platform::FileOwner file(platform::OpenFile(path.c_str(), "rb"));
    if (!file)
        return std::string();
    std::string value;
    char line[4096];
    while (fgets(line, sizeof line, file.get())) {
        // The "=" is part of the 13 characters compared, so a key such as JAVA_VERSION_DATE does
        // not match.
        if (strncmp(line, "JAVA_VERSION=", 13) != 0)
            continue;
        for (const char* p = line + 13; *p && *p != '\n' && *p != '\r'; ++p)
            if (*p != '"')
                value += *p;
        // The first matching line decides, even when its value is empty.
        break;
    }
    return value;
}

// "1.8.0_x" is 8, "17.0.2" is 17; no number gives 0.
int MajorVersion(const std::string& javaVersion) {
    const char* text = javaVersion.c_str();
    // Skips the old scheme's prefix, so that 1.8 ranks as 8 and not as 1.
    if (strncmp(text, "1.", 2) == 0)
        text += 2;
    int32_t major = LeadingNumber(text);
    return major > 0 ? major : 0;
}

// The runtime folder of <runtime>/bin/<program>.
std::string RuntimeOfProgram(const char* executable) {
    std::string path = executable;
    // Two cuts turn "/opt/jdk/bin/java" into "/opt/jdk/bin" and then "/opt/jdk". A path with too
    // few separators, such as "bin/java", gives the current folder.
    for (int up = 0; up < 2; ++up) {
        size_t cut = path.find_last_of('/');
        if (cut == std::string::npos)
            return std::string(".");
        // Keeps the slash when it is the first character, so "/bin/java" ends as "/" and not as an
        // empty path.
        path.erase(cut == 0 ? 1 : cut);
    }
    return path;
}

}  // namespace

std::string FoundJavaVersion(const char* executable) {
    std::string runtime = RuntimeOfProgram(executable);
    LogMessage("[JavaCheck] Reading the release file of %s\n", runtime.c_str());
    std::string javaVersion = ReleaseJavaVersion(runtime);
    if (javaVersion.empty()) {
        LogMessage("[JavaCheck] No JAVA_VERSION in the release file\n");
        return "0";
    }
    int major = MajorVersion(javaVersion);
    LogMessage("[JavaCheck] JAVA_VERSION is %s, major version %d\n", javaVersion.c_str(), major);
    return std::to_string(major);
}

std::vector<Candidate> RuntimeCandidates(bool testMode) {
    // The override wins over testMode.
    std::string root =
        g_searchRootOverride ? g_searchRootOverride : (testMode ? kTestSearchRoot : kSearchRoot);
    std::vector<Candidate> candidates;
    std::unique_ptr<FolderListing> listing = OpenListing(root);
    if (!listing) {
        LogMessage("[JRESearch] %s cannot be listed, so there are no system JREs to check\n",
                   root.c_str());
        return candidates;
    }
    while (const char* entry = NextEntry(*listing)) {
        if (entry[0] == '.')
            continue;
        std::string folder;
        JoinPath(folder, root, entry);
        if (!IsListableFolder(folder))
            continue;
        // A folder without a readable version is still listed, with number 0, and so sorts last.
        // needsUnpack200 keeps its default of true.
        candidates.push_back({MajorVersion(ReleaseJavaVersion(folder)), folder});
    }
    CloseListing(listing);
    // Highest version first; equal versions in name order, so the walk does not depend on the
    // file system's listing order.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.number != b.number ? a.number > b.number : a.folder < b.folder;
    });
    if (candidates.empty())
        LogMessage("[JRESearch] %s holds no runtimes\n", root.c_str());
    return candidates;
}

}  // namespace runtime_os

// Only the pointer is kept, so the caller's string must outlive the searches; nullptr brings the
// normal roots back.
void SetRuntimeSearchRootForTesting(const char* root) {
    runtime_os::g_searchRootOverride = root;
}
