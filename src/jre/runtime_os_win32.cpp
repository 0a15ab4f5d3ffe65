#include <windows.h>
//
#include <algorithm>
#include <cstdio>
#include <cstring>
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

namespace {

// Where Java installers register their runtimes under HKEY_LOCAL_MACHINE: a key whose subkeys
// are versions; each version's folder is a value of the version's key or of a key below it.
struct RegisteredFamily {
    const char* key;
    const char* below;  // the key under each version that holds the value, or ""
    const char* value;
    bool currentVersion;  // the key's "CurrentVersion" names the version to try first
};

// The JavaSoft keys are also written by other vendors' installers (on request or always).
const RegisteredFamily kFamilies[] = {
    {"SOFTWARE\\JavaSoft\\JDK", "", "JavaHome", true},
    {"SOFTWARE\\JavaSoft\\JRE", "", "JavaHome", true},
    {"SOFTWARE\\JavaSoft\\Java Runtime Environment", "", "JavaHome", true},
    {"SOFTWARE\\JavaSoft\\Java Development Kit", "", "JavaHome", true},
    {"SOFTWARE\\Eclipse Adoptium\\JDK", "hotspot\\MSI", "Path", false},
    {"SOFTWARE\\Eclipse Adoptium\\JRE", "hotspot\\MSI", "Path", false},
    {"SOFTWARE\\Eclipse Foundation\\JDK", "hotspot\\MSI", "Path", false},
    {"SOFTWARE\\Eclipse Foundation\\JRE", "hotspot\\MSI", "Path", false},
    {"SOFTWARE\\AdoptOpenJDK\\JDK", "hotspot\\MSI", "Path", false},
    {"SOFTWARE\\AdoptOpenJDK\\JRE", "hotspot\\MSI", "Path", false},
    {"SOFTWARE\\Microsoft\\JDK", "hotspot\\MSI", "Path", false},
    {"SOFTWARE\\Azul Systems\\Zulu", "", "InstallationPath", false},
};

// Closes an open registry key.
struct KeyOwner {
    HKEY key = nullptr;
    ~KeyOwner() {
        if (key)
            RegCloseKey(key);
    }
};

bool OpenMachineKey(const std::string& path, KeyOwner* owner) {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                         &owner->key) == ERROR_SUCCESS;
}

// A string value of `path` (REG_SZ or REG_EXPAND_SZ, not expanded), empty when there is none.
std::string MachineString(const std::string& path, const char* value) {
    KeyOwner key;
    if (!OpenMachineKey(path, &key))
        return std::string();
    char data[1024];
    DWORD type = 0;
    DWORD size = sizeof data - 1;
    if (RegQueryValueExA(key.key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::string();
    data[size] = '\0';
    std::string text(data, strnlen(data, size));
    while (text.size() > 3 && (text.back() == '\\' || text.back() == '/'))
        text.pop_back();  // installers write folders with and without the trailing separator
    return text;
}

std::vector<std::string> SubkeyNames(const std::string& path) {
    std::vector<std::string> names;
    KeyOwner key;
    if (!OpenMachineKey(path, &key))
        return names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key.key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.push_back(std::string(name, length));
    }
    return names;
}

bool SameFolder(const std::string& a, const std::string& b) {
    return a.size() == b.size() && _stricmp(a.c_str(), b.c_str()) == 0;
}

void AddCandidate(std::vector<Candidate>& candidates, int number, const std::string& folder,
                  const char* source) {
    if (folder.empty())
        return;
    for (const Candidate& known : candidates)
        if (SameFolder(known.folder, folder))
            return;
    LogMessage("[JRESearch] Candidate %s from %s\n", folder.c_str(), source);
    candidates.push_back({number, folder, false});
}

// One family's versions, highest first (the key's CurrentVersion before them when it has one).
void AddFamily(std::vector<Candidate>& candidates, const RegisteredFamily& family) {
    std::vector<std::string> versions = SubkeyNames(family.key);
    std::stable_sort(versions.begin(), versions.end(), [](const std::string& a,
                                                          const std::string& b) {
        return JavaMajorOfName(a.c_str()) > JavaMajorOfName(b.c_str());
    });
    if (family.currentVersion) {
        const std::string current = MachineString(family.key, "CurrentVersion");
        if (!current.empty())
            versions.insert(versions.begin(), current);
    }
    const std::string source = std::string("HKLM\\") + family.key;
    for (const std::string& version : versions) {
        std::string path = std::string(family.key) + "\\" + version;
        if (family.below[0])
            path += std::string("\\") + family.below;
        AddCandidate(candidates, JavaMajorOfName(version.c_str()),
                     MachineString(path, family.value), source.c_str());
    }
}

}  // namespace

int JavaMajorOfName(const char* version) {
    // "1.8", "1.8.0_301": the old scheme names Java 8 as 1.8.
    if (version[0] == '1' && version[1] == '.')
        version += 2;
    int major = 0;
    for (; *version >= '0' && *version <= '9' && major < 100000; ++version)
        major = major * 10 + (*version - '0');
    return major;
}

std::vector<Candidate> RuntimeCandidates(bool testMode) {
    std::vector<Candidate> candidates;
    const char* programFiles = platform::GetEnv("PROGRAMFILES");
    if (!programFiles) {
        LogMessage("[JRESearch] PROGRAMFILES is not set, so there are no system JREs to check\n");
    } else {
        for (int n = 20; n >= 5; --n) {
            char name[16];
            snprintf(name, sizeof name, "jre%d", n);
            std::string folder;
            JoinPath(folder, programFiles, testMode ? "Java_BVAutoTest" : "Java", name);
            candidates.push_back({n, folder, true});
        }
    }
    // A test run looks only at its own folders, never at the machine's Java.
    if (testMode)
        return candidates;
    // Today's installers put Java elsewhere and say where: the user's JAVA_HOME first, then
    // what the installers registered.
    if (const char* javaHome = platform::GetEnv("JAVA_HOME")) {
        std::string folder = javaHome;
        while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/'))
            folder.pop_back();
        AddCandidate(candidates, 0, folder, "JAVA_HOME");
    }
    for (const RegisteredFamily& family : kFamilies)
        AddFamily(candidates, family);
    return candidates;
}

}  // namespace runtime_os

// The Windows search is pointed elsewhere through PROGRAMFILES; there is no root to move.
void SetRuntimeSearchRootForTesting(const char*) {}
