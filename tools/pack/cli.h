// What the commands of brimvale-pack share: reading the name/value options, a progress line for
// long work and the one-line summary that ends it.
#pragma once

#include <cstdint>
#include <string>

#include "wrapper_format.h"

// Reads a whole (small) file. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* content);

// Empty when `path` is a file that can be opened for reading; otherwise why not, as one clause
// ("cannot read X: No such file or directory", "X is a folder, not a file").
std::string InputProblem(const std::string& path);

// Handles "--param NAME=VALUE" and "--param-file NAME=FILE" (the file's whole content is the
// value, for values longer than a command line allows) and appends the pair. Gives 0, or with
// `error` the exit status: 2 for a malformed option, 1 for a file that cannot be used.
int AddParamOption(const std::string& option, const std::string& value, ParamPairs* params,
                   std::string* error);

// Names and versions become parts of folder names ("Brimvale-<name>-<version>-complete"), which
// the launcher splits at "-", and of URLs.
bool IsPlainName(const std::string& text);

// "512 bytes", "12.3 kB", "305.2 MB", "1.24 GB".
std::string HumanBytes(uint64_t bytes);

// A progress line ("bytes done of total") on standard error, only when it is a terminal and not
// silenced; redrawn at most a few times a second and wiped at the end.
struct Progress {
    std::string label;
    uint64_t total = 0;
    uint64_t done = 0;
    bool shown = false;  // drawing at all
    bool drawn = false;  // a line is on the screen
    uint32_t started = 0;
    uint32_t lastDraw = 0;
};
void Progress_start(Progress* progress, const std::string& label, uint64_t total, bool quiet);
void Progress_add(Progress* progress, uint64_t bytes);
void Progress_end(Progress* progress);
// Milliseconds since Progress_start.
uint32_t Progress_elapsedMs(const Progress& progress);

// "3 files, 12.3 MB in, 4.1 MB out (ratio 0.33), 1.2 s"
std::string SummaryFigures(int files, uint64_t bytesIn, uint64_t bytesOut, uint32_t elapsedMs);
