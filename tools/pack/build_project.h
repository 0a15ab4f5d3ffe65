// `brimvale-pack build`: one project to the setups of both platforms, the update folder and a
// report. Everything is made in a folder beside the output and moved into place only when all
// of it is there, so a failed build leaves the previous output as it was. Into an earlier output
// only the files its report lists, unchanged, are replaced; anything else there stays.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compressor.h"
#include "project_file.h"
#include "setup_parts.h"

struct BuildOptions {
    std::string outDir;
    // How every archive is compressed, and on how many threads (0: one per processor).
    ArchiveCompression format = ArchiveCompression::kXzBlocks;
    int threads = 0;
    // Told of each step ("archive the App", ...) and of the bytes it has done of its total.
    std::function<void(const std::string& step, uint64_t done, uint64_t total)> onProgress;
    // Asked at every step: true ends the build there as a failure ("stopped"), which removes
    // what it made and leaves the output as it was (a signal handler sets it).
    std::function<bool()> stopRequested;
};

// One file the build wrote, relative to the output folder, '/' separators.
struct BuiltFile {
    std::string path;
    std::string kind;  // "setup", "archive", "version file", "debug information"
    uint64_t size = 0;
    std::string sha256;                // lower-case hexadecimal
    std::string platform;              // "windows", "linux" or empty
    std::vector<std::string> carries;  // what a setup holds: "GU 00001004000", ...
    std::string note;  // one clause for a setup: "offline: carries its runtime", ...
};

// A runtime the build archived, with the digest of its file tree (paths, sizes and SHA-256 of
// its files): a later build refuses a changed tree under the same version.
struct BuiltRuntime {
    std::string platform;
    std::string name;
    std::string version;  // 11 digits
    std::string treeSha256;
};

struct BuildResult {
    std::vector<BuiltFile> files;  // in the order the report lists them
    std::vector<BuiltRuntime> runtimes;
    std::vector<std::string> warnings;  // what the build could not check, one line each
    // Files of the output folder that no build made, left as they were ('/' separators).
    std::vector<std::string> kept;
    uint64_t launcherBytes[2] = {0, 0};  // the launcher part of the Windows and Linux setups
};

// Builds `project` into options.outDir. False with `error` (one line) on any failure; the output
// folder is then what it was before.
bool BuildProject(const Project& project, const SetupParts& parts, const BuildOptions& options,
                  BuildResult* result, std::string* error);

// The same for people: one line per file (size, SHA-256, path) and what each setup carries.
std::string BuildReportText(const Project& project, const BuildResult& result);

// The report's JSON text: the project's name and version and every file with its size and
// SHA-256. Nothing in it changes between two builds of the same inputs.
std::string BuildReportJson(const Project& project, const BuildResult& result);
