/*
 * Creates scratch folders on disk and routes log output into a file inside one, so that tests can
 * read it back as text. The helpers build on each other: IsFolder decides by trying to list a
 * path, and PathExists, MakeFolders and RemoveTree rely on its answer. A LogCapture owns a TempDir
 * for its log file and must detach the log before that file closes. The name counter and the
 * capture end hook are shared by the whole process.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>
#include <vector>

#include "fs.h"
#include "log.h"
#include "log_testing.h"

namespace {

// Most code under test starts threads (stage threads, readers), so a death test must run its
// statement in a freshly started process rather than a fork of a threaded one.
class ThreadsafeDeathTests : public testing::Environment {
public:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
// GoogleTest needs its environments registered before RUN_ALL_TESTS, so a namespace-scope
// initializer does it. The framework takes ownership of the object, and nothing here deletes it.
testing::Environment* const g_deathStyle =
    testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);

}  // namespace

namespace bvtest {

namespace {

std::string SystemTempRoot() {
    const char* names[] = {"TMPDIR", "TEMP", "TMP"};
    for (const char* name : names) {
        const char* value = platform::GetEnv(name);
        if (value && *value)
            return value;
    }
    return platform::kIsWindows ? "C:\\windows\\temp" : "/tmp";
}

std::atomic<int> g_counter{0};

}  // namespace

// The name joins the clock, the low 16 bits of the timer and a process-wide counter. A failed
// creation retries with the next counter value; after 1000 failures path_ stays empty, which the
// destructor checks.
TempDir::TempDir() {
    int64_t seconds = 0;
    int ms = 0;
    platform::WallClock(&seconds, &ms);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string candidate = SystemTempRoot();
        char name[96];
        snprintf(name, sizeof name, "bvtest-%lld-%d-%d-%d", static_cast<long long>(seconds), ms,
                 static_cast<int>(platform::TimerMs() & 0xFFFF), g_counter.fetch_add(1));
        AppendPath(candidate, name);
        if (platform::CreateFolder(candidate.c_str()) == 0) {
            path_ = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    // With an empty path, RemoveTree would build its search pattern from the separator alone and
    // start at the root folder.
    if (!path_.empty())
        RemoveTree(path_);
}

std::string TempDir::operator/(const std::string& name) const {
    std::string result = path_;
    std::string component = name;
    return AppendPath(result, component);
}

bool WriteFile(const std::string& path, const std::string& content) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    size_t n = fwrite(content.data(), 1, content.size(), file);
    // fclose comes first in the expression so that the file is closed even after a short write,
    // and a failed final flush counts as failure.
    return fclose(file) == 0 && n == content.size();
}

std::string ReadFile(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return std::string();
    std::string result;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        result.append(chunk, n);
    fclose(file);
    return result;
}

bool PathExists(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file) {
        fclose(file);
        return true;
    }
    return IsFolder(path);
}

bool IsFolder(const std::string& path) {
    char name[platform::kMaxEntryName + 1];
    std::string pattern = path + platform::kPathSep + "*";
    platform::FindHandle* handle = platform::FindFirst(pattern.c_str(), name);
    if (!handle)
        return false;
    platform::FindClose(handle);
    return true;
}

bool MakeFolders(const std::string& path) {
    if (path.empty() || IsFolder(path))
        return true;
    size_t cut = path.find_last_of("\\/");
    // Parents are made first: "a/b/c" recurses to "a/b", then "a". The recursion stops at a
    // leading separator (cut is 0) and at a drive such as "C:\x" (cut is 2).
    if (cut != std::string::npos && cut > 0 && !(cut == 2 && path[1] == ':')) {
        if (!MakeFolders(path.substr(0, cut)))
            return false;
    }
    return platform::CreateFolder(path.c_str()) == 0 || IsFolder(path);
}

void RemoveTree(const std::string& path) {
    char name[platform::kMaxEntryName + 1];
    std::string pattern = path + platform::kPathSep + "*";
    platform::FindHandle* handle = platform::FindFirst(pattern.c_str(), name);
    if (!handle) {
        platform::DeleteFilePath(path.c_str());
        return;
    }
    std::vector<std::string> children;
    do {
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
            children.push_back(name);
    } while (platform::FindNext(handle, name));
    // The names are collected and the search closed before anything is deleted, so the listing
    // does not change underfoot and no open handle blocks removing the folder on Windows.
    platform::FindClose(handle);
    for (const std::string& child : children) {
        std::string full = path + platform::kPathSep + child;
        // Links are tested before folders because IsFolder would list through a folder link and
        // the recursion would empty its target.
        if (platform::IsLink(full.c_str()))
            platform::RemoveLink(full.c_str());  // never what a link points to
        else if (IsFolder(full))
            RemoveTree(full);
        else
            platform::DeleteFilePath(full.c_str());
    }
    platform::RemoveFolder(path.c_str());
}

LogCapture::LogCapture() {
    file_ = fopen((dir_ / "log.txt").c_str(), "w+b");
    SetLogStdoutForTesting(file_);
}

namespace {
void (*g_captureEndHook)() = nullptr;
}  // namespace

void SetLogCaptureEndHook(void (*hook)()) {
    g_captureEndHook = hook;
}

// The hook runs while the log still points at the file, so late lines from threads are captured.
// Detaching comes before fclose, and dir_ is destroyed after this body, once the file is closed.
LogCapture::~LogCapture() {
    if (g_captureEndHook)
        g_captureEndHook();
    SetLogStdoutForTesting(nullptr);
    SetLogTimerForTesting(nullptr);
    if (file_)
        fclose(file_);
}

std::string LogCapture::text() {
    if (!file_)
        return std::string();
    // ReadFile opens the file a second time and would miss bytes still in this stream's buffer.
    fflush(file_);
    return ReadFile(dir_ / "log.txt");
}

int LogCapture::count(const std::string& needle) {
    std::string all = text();
    int n = 0;
    for (size_t at = all.find(needle); at != std::string::npos;
         at = all.find(needle, at + needle.size()))
        ++n;
    return n;
}

std::string FixtureDir() {
    return BV_FIXTURE_DIR;
}

std::string FixtureProgram(const std::string& name) {
    return FixtureDir() + name + platform::kExeSuffix;
}

}  // namespace bvtest

namespace bvtest {

bool MakeLink(const std::string& target, const std::string& link, bool folder) {
#ifdef _WIN32
    // 0x2: SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE (developer mode); 0x1: a folder link.
    DWORD flags = 0x2 | (folder ? 0x1 : 0);
    // The Windows call takes the link first and the target second, the reverse of symlink.
    return CreateSymbolicLinkA(link.c_str(), target.c_str(), flags) != 0 &&
           platform::IsLink(link.c_str());
#else
    (void)folder;
    return symlink(target.c_str(), link.c_str()) == 0;
#endif
}

}  // namespace bvtest
