/*
 * Reads command lines and reports results, in plain functions that the command files call and that
 * keep no state of their own. Problems come back as text or an exit status. The option readers and
 * name checks return an empty string for success, and a command passes the rest to Fail, whose
 * return value becomes its exit status. A progress line lives in a Progress the caller owns:
 * Progress_start resets it, Progress_add counts and redraws now and then, and Progress_end wipes
 * it before other output is printed.
 */
#include "cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "name_rules.h"
#include "platform.h"
#include "scoped.h"

int Fail(const CommandText& command, int status, const std::string& message) {
    fprintf(stderr, "brimvale-pack: %s: %s\n", command.name, message.c_str());
    if (status == 2) {
        // This text is printed as it stands, so it must bring its own line break.
        if (command.afterUsageError)
            fputs(command.afterUsageError, stderr);
        else
            fprintf(stderr, "Run 'brimvale-pack %s --help' for the options.\n", command.name);
    }
    return status;
}

bool ShowHelp(const CommandText& command, const std::string& arg) {
    if (arg != "--help" && arg != "-h")
        return false;
    fputs(command.usage, stdout);
    return true;
}

std::string ReadFormatOption(const std::string& value, ArchiveCompression* format) {
    if (value == "lzma")
        *format = ArchiveCompression::kLzma;
    else if (value == "xz")
        *format = ArchiveCompression::kXzBlocks;
    else
        return "--format takes lzma or xz";
    return std::string();
}

// Leaves `threads` untouched on a bad value, so the caller's default stays.
std::string ReadThreadsOption(const std::string& value, int* threads) {
    char* end = nullptr;
    errno = 0;
    const long n = value.empty() ? 0 : strtol(value.c_str(), &end, 10);
    // The empty test must come first, since `end` is still null then. "12x" fails because `end`
    // stops at the x, "65" by the range, and a number too big for a long by errno.
    if (value.empty() || *end != '\0' || errno != 0 || n < 1 || n > 64)
        return "--threads takes a number from 1 to 64";
    *threads = static_cast<int>(n);
    return std::string();
}

const char* FormatName(ArchiveCompression format) {
    return format == ArchiveCompression::kLzma ? "lzma" : "xz";
}

// `options` only points at the caller's strings, and values are stored as they are met, so some
// may already be set when a later argument makes this return false.
bool ReadOperandAndOptions(const CommandText& command, int argc, char** argv,
                           const std::vector<ValueOption>& options, const char* operandName,
                           std::string* operand, int* status) {
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (ShowHelp(command, arg)) {
            *status = 0;
            return false;
        }
        const ValueOption* option = nullptr;
        bool joined = false;  // "--name=value"
        // The character after the name must be '=', so "--param" does not match "--param-file=x".
        // With "--out=dist" the name is 5 long, arg[5] is '=' and the value starts at 6: "dist".
        for (const ValueOption& o : options) {
            const size_t n = strlen(o.name);
            if (arg == o.name) {
                option = &o;
            } else if (n > 2 && o.name[0] == '-' && o.name[1] == '-' &&
                       arg.compare(0, n, o.name) == 0 && arg.size() > n && arg[n] == '=') {
                option = &o;
                joined = true;
            }
        }
        if (option) {
            std::string value;
            if (joined) {
                value = arg.substr(strlen(option->name) + 1);
            } else if (i + 1 < argc) {
                // Stepping `i` here keeps the value from being read again as an option or the
                // operand.
                value = argv[++i];
            } else {
                *status = Fail(command, 2, option->missing);
                return false;
            }
            if (option->values)
                option->values->push_back(value);
            else
                *option->value = value;
        } else if (!arg.empty() && arg[0] == '-') {
            *status = Fail(command, 2, "unknown option '" + arg + "'");
            return false;
        } else if (operand->empty()) {
            *operand = arg;
        } else {
            *status = Fail(command, 2, std::string("more than one ") + operandName + " given");
            return false;
        }
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string* content) {
    platform::FileOwner file(platform::OpenFile(path.c_str(), "rb"));
    if (!file)
        return false;
    char chunk[65536];
    size_t n;
    content->clear();
    while ((n = fread(chunk, 1, sizeof chunk, file.get())) > 0)
        content->append(chunk, n);
    // fread gives 0 both at the end of the file and on an error, and only ferror tells them apart.
    // After an error `content` may hold the part read so far.
    return ferror(file.get()) == 0;
}

std::string InputProblem(const std::string& path) {
    std::error_code ec;
    // Tested before opening, because on Linux a folder can be opened for reading and only the read
    // fails. A missing path is no folder here and gets its message from the open below.
    if (std::filesystem::is_directory(path, ec))
        return path + " is a folder, not a file";
    if (!platform::FileOwner(platform::OpenFile(path.c_str(), "rb")))
        return "cannot read " + path + ": " + strerror(errno);
    return "";
}

int AddParamOption(const std::string& option, const std::string& value, ParamPairs* params,
                   std::string* error) {
    const bool fromFile = option == "--param-file";
    // The first '=' splits, so "A=b=c" is the name "A" with the value "b=c". An empty value is
    // accepted, an empty name is not.
    size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0) {
        *error = option + (fromFile ? " takes NAME=FILE" : " takes NAME=VALUE") + ", got '" +
                 value + "'";
        return 2;
    }
    std::string name = value.substr(0, equals);
    std::string text = value.substr(equals + 1);
    if (fromFile) {
        // The file name is copied out because `text` is overwritten with the file's content.
        // `params` gets its pair only after the checks have passed.
        std::string file = text;
        *error = InputProblem(file);
        if (!error->empty())
            return 1;
        if (!ReadWholeFile(file, &text)) {
            *error = "cannot read " + file;
            return 1;
        }
        if (text.find('\0') != std::string::npos) {
            *error = "--param-file " + file + " holds a NUL byte, which would end the value";
            return 1;
        }
    }
    params->emplace_back(name, text);
    return 0;
}

// An empty text passes, so a caller that needs a name has to check for one itself.
bool IsPlainName(const std::string& text) {
    return text.find_first_of("-\\/:") == std::string::npos && text != "." && text != "..";
}

std::string NameLengthProblem(const std::string& label, const std::string& name) {
    // Counted in UTF-16 units, not bytes: an accented letter such as é is 1 and an emoji outside
    // the basic plane is 2.
    const size_t length = Utf16Length(name.c_str());
    if (length <= kMaxNameLength)
        return std::string();
    return label + " '" + name + "' is " + std::to_string(length) +
           " characters long (UTF-16 code units); the launcher takes at most " +
           std::to_string(kMaxNameLength) + " (it names folders)";
}

std::string NameClashProblem(const std::string& appLabel, const std::string& appName,
                             const std::string& jreName) {
    const NameClash clash = FindNameClash(appName.c_str(), jreName.c_str());
    const std::string app = appLabel + " '" + appName + "'";
    const std::string jre = "jre_name '" + jreName + "'";
    switch (clash) {
        case NameClash::kAppNameIsGu:
            return app + ": " + NameClashReason(clash);
        case NameClash::kJreNameIsGu:
            return jre + ": " + NameClashReason(clash);
        case NameClash::kSameName:
            return app + " and " + jre + ": " + NameClashReason(clash);
        case NameClash::kNone:
            break;
    }
    return std::string();
}

std::string HumanBytes(uint64_t bytes) {
    if (bytes < 1000)
        return std::to_string(bytes) + " bytes";
    const char* units[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    // The bound on `unit` keeps the index inside `units`, so larger sizes stay in TB. 1240000000
    // bytes start as 1240000 kB, become 1240 MB and then 1.24 GB, shown with two decimals because
    // the value is below 10.
    while (value >= 1000.0 && unit < 3) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    snprintf(text, sizeof text, value < 10.0 ? "%.2f %s" : "%.1f %s", value, units[unit]);
    return text;
}

namespace {

constexpr uint32_t kRedrawMs = 150;

void Draw(Progress* progress) {
    if (progress->total == 0) {  // a step whose size is not known: its name alone
        // "\r" goes back to the start of the line and "\033[K" erases it, so a shorter text leaves
        // nothing of the longer one before it.
        fprintf(stderr, "\r\033[K%s ...", progress->label.c_str());
    } else {
        // Progress_add holds `done` at or below `total`, so this never passes 100.
        unsigned percent = static_cast<unsigned>(progress->done * 100 / progress->total);
        fprintf(stderr, "\r\033[K%s: %s of %s (%u%%)", progress->label.c_str(),
                HumanBytes(progress->done).c_str(), HumanBytes(progress->total).c_str(), percent);
    }
    fflush(stderr);
    progress->drawn = true;
}

}  // namespace

void Progress_start(Progress* progress, const std::string& label, uint64_t total, bool quiet) {
    *progress = Progress();
    progress->label = label;
    progress->total = total;
    progress->shown = !quiet && isatty(fileno(stderr));
    progress->started = platform::TimerMs();
    progress->lastDraw = progress->started;
    if (progress->shown)
        Draw(progress);
}

void Progress_add(Progress* progress, uint64_t bytes) {
    progress->done += bytes;
    if (progress->done > progress->total)
        progress->done = progress->total;  // record headers are not in the estimate
    if (!progress->shown)
        return;
    uint32_t now = platform::TimerMs();
    // The unsigned difference stays right when the 32-bit timer wraps: from 4294967200 to 50 it
    // gives 146, still under kRedrawMs.
    if (now - progress->lastDraw >= kRedrawMs) {
        progress->lastDraw = now;
        Draw(progress);
    }
}

// `started` is kept, so Progress_elapsedMs still works after this. With `shown` off, a later
// Progress_add counts but draws nothing.
void Progress_end(Progress* progress) {
    if (progress->drawn) {
        fputs("\r\033[K", stderr);
        fflush(stderr);
    }
    progress->drawn = false;
    progress->shown = false;
}

uint32_t Progress_elapsedMs(const Progress& progress) {
    return platform::TimerMs() - progress.started;
}

std::string SummaryFigures(int files, uint64_t bytesIn, uint64_t bytesOut, uint32_t elapsedMs) {
    char ratio[32], seconds[32];
    // With no input bytes the ratio is given as 0.00 instead of dividing by zero.
    snprintf(ratio, sizeof ratio, "%.2f",
             bytesIn ? static_cast<double>(bytesOut) / static_cast<double>(bytesIn) : 0.0);
    snprintf(seconds, sizeof seconds, "%.1f s", elapsedMs / 1000.0);
    return std::to_string(files) + (files == 1 ? " file, " : " files, ") + HumanBytes(bytesIn) +
           " in, " + HumanBytes(bytesOut) + " out (ratio " + ratio + "), " + seconds;
}
