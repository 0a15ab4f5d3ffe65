// Helpers shared by the unit tests: scratch folders, whole-file reads and writes, and a capture
// of what the log printed.
#pragma once

#include <cstdio>
#include <string>

#include "platform.h"

namespace bvtest {

// A fresh, empty folder under the system's temporary folder, deleted with everything in it when
// the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() joined with a relative name (either separator accepted).
    std::string operator/(const std::string& name) const;

private:
    std::string path_;
};

bool WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);  // empty when it cannot be read
bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);
bool MakeFolders(const std::string& path);  // creates missing parents too
void RemoveTree(const std::string& path);
// Makes `link` a symbolic link to `target` (a folder link when `folder`). False where the
// platform or the account cannot make one (the test then skips).
bool MakeLink(const std::string& target, const std::string& link, bool folder);

// While alive, everything the log writes to standard output goes to a scratch file instead,
// and a fake millisecond timer can be set.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string text();  // everything captured so far
    bool contains(const std::string& needle) { return text().find(needle) != std::string::npos; }
    // Number of non-overlapping occurrences of `needle`.
    int count(const std::string& needle);

private:
    TempDir dir_;
    FILE* file_ = nullptr;
};

// Runs `hook` whenever a LogCapture ends, before the log stops writing to it (a test program
// whose code leaves threads running registers a wait for them here).
void SetLogCaptureEndHook(void (*hook)());

// Folder holding the fixture programs of the build (argv_echo and friends), with a separator at
// its end, in the form the program under test can open.
std::string FixtureDir();
// Full path of a fixture program by base name, with the platform's executable suffix.
std::string FixtureProgram(const std::string& name);

}  // namespace bvtest
