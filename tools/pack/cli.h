// What the commands of brimvale-pack share: failing with one line on standard error, reading
// the command line, the name/value options, a progress line for long work and the one-line
// summary that ends it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compressor.h"
#include "wrapper_format.h"

// What a command shows of itself: its name, the text of --help, and what follows the message of
// a usage error (nullptr: "Run 'brimvale-pack NAME --help' for the options.").
struct CommandText {
    const char* name;
    const char* usage;
    const char* afterUsageError;
};

// Prints "brimvale-pack: NAME: <message>" on standard error, for a usage error (`status` 2)
// followed by the command's pointer to its help, and gives `status` back as the exit status.
int Fail(const CommandText& command, int status, const std::string& message);

// True when `arg` asks for help; the usage has then been printed on standard output.
bool ShowHelp(const CommandText& command, const std::string& arg);

// An option that takes a value: the next argument (whatever it starts with, so "-Xss2m" can be
// one) or, for a name starting with "--", what follows '=' in "--name=value". `missing` is the
// usage error when no value follows. The value replaces `value`, or with `values` set it is
// appended there (a repeatable option, in the order given).
struct ValueOption {
    const char* name;
    const char* missing;
    std::string* value;
    std::vector<std::string>* values = nullptr;
};

// The archive options of `archive` and `build`: "--format lzma|xz" and "--threads N" (N from 1 to
// 64). Each gives an empty string for a good value, stored in `format` or `threads`, else the
// usage error to report.
std::string ReadFormatOption(const std::string& value, ArchiveCompression* format);
std::string ReadThreadsOption(const std::string& value, int* threads);
// "lzma" or "xz", for summaries.
const char* FormatName(ArchiveCompression format);

// Reads "[OPTION VALUE ...] OPERAND" in order: --help or -h shows the usage, a listed option
// takes its value, any other argument starting with '-' is unknown, and a second operand
// ("more than one OPERAND given") is a usage error. Whether the operand is there is the caller's
// to check. False when the command ends here, with the exit status in `status` (0 after --help,
// 2 after a usage error, already reported).
bool ReadOperandAndOptions(const CommandText& command, int argc, char** argv,
                           const std::vector<ValueOption>& options, const char* operandName,
                           std::string* operand, int* status);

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

// Empty when `name` fits the launcher's length limit for App Names and JRE names; otherwise the
// error, naming it `label` ("--app-name", "jre_name").
std::string NameLengthProblem(const std::string& label, const std::string& name);
// Empty when a wrapper's App Name (called `appLabel` in the error) and JRE name ("" when none is
// given) keep their version folders apart from each other's and the GU's; otherwise the error.
std::string NameClashProblem(const std::string& appLabel, const std::string& appName,
                             const std::string& jreName);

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
