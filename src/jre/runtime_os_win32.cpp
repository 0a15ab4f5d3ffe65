#include <windows.h>
//
#include <cstdio>
#include <vector>

#include "fs.h"
#include "log.h"
#include "platform.h"
#include "runtime_os.h"
#include "runtime_search_testing.h"

namespace runtime_os {

std::string FoundJavaVersion(const char* executable) {
    std::string found = "0";
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(executable, &handle);
    if (size == 0) {
        LogMessage("[JavaCheck] verSize is zero\n");
        return found;
    }
    LogMessage("[JavaCheck] Got version size\n");
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoA(executable, 0, size, data.data())) {
        LogMessage("[JavaCheck] get file version info call failed\n");
        return found;
    }
    LogMessage("[JavaCheck] Got version info\n");
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length)) {
        LogMessage("[JavaCheck] ver query value function call failed\n");
        return found;
    }
    LogMessage("[JavaCheck] Queried value\n");
    if (length == 0 || !info) {
        LogMessage("[JavaCheck] size is null\n");
        return found;
    }
    LogMessage("[JavaCheck] Size OK\n");
    if (info->dwSignature != VS_FFI_SIGNATURE) {
        LogMessage("[JavaCheck] signature is wrong\n");
        return found;
    }
    LogMessage("[JavaCheck] file version MS is %ld\n", static_cast<long>(info->dwProductVersionMS));
    LogMessage("[JavaCheck] file version LS is %ld\n", static_cast<long>(info->dwProductVersionLS));
    char text[16];
    snprintf(text, sizeof text, "%u", static_cast<unsigned>(HIWORD(info->dwProductVersionMS)));
    found = text;
    return found;
}

std::vector<Candidate> RuntimeCandidates(bool testMode) {
    std::vector<Candidate> candidates;
    const char* programFiles = platform::GetEnv("PROGRAMFILES");
    if (!programFiles) {
        LogMessage("[JRESearch] PROGRAMFILES is not set, so there are no system JREs to check\n");
        return candidates;
    }
    for (int n = 20; n >= 5; --n) {
        char name[16];
        snprintf(name, sizeof name, "jre%d", n);
        std::string folder;
        JoinPath(folder, programFiles, testMode ? "Java_BVAutoTest" : "Java", name);
        candidates.push_back({n, folder});
    }
    return candidates;
}

}  // namespace runtime_os

// The Windows search is pointed elsewhere through PROGRAMFILES; there is no root to move.
void SetRuntimeSearchRootForTesting(const char*) {}
