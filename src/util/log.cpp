#include "log.h"

#include <atomic>
#include <cerrno>
#include <ctime>

#include "fs.h"
#include "platform.h"

namespace {

const char kPlusLine[] = "++++++++++++++++++++++++++++++++++++++++++++++++\n";
const char kMinusLine[] = "------------------------------------------------\n";
const char kErrorFrame[] = "*******************************************\n";

// Logging deliberately takes no lock: each stdio write is atomic on its own, and a distorted
// elapsed time between racing threads is harmless. The shared values are atomics only so that
// racing loggers are not undefined behaviour; no ordering is needed.
// The log file is set and cleared on the main thread while no other thread logs.
std::atomic<FILE*> g_logFile{nullptr};
FILE* g_stdoutOverride = nullptr;
LogTimerFn g_timer = nullptr;
// Timer value at the end of the previous message; 0 means "no message yet".
std::atomic<uint64_t> g_previous{0};
// Path of the run's log file, for ReopenLogFile; main thread only.
std::string g_logPath;

uint32_t Now() {
    return g_timer ? g_timer() : platform::TimerMs();
}
FILE* Out() {
    return g_stdoutOverride ? g_stdoutOverride : stdout;
}

}  // namespace

void LogMessageV(const char* format, va_list args) {
    uint32_t now = Now();
    uint64_t previous = g_previous.load(std::memory_order_relaxed);
    // Unsigned 32-bit difference: a wrap of the millisecond timer between two messages still
    // yields the true gap.
    unsigned long long elapsed =
        previous != 0 ? static_cast<uint32_t>(now - static_cast<uint32_t>(previous)) : 0;
    if (FILE* file = g_logFile.load(std::memory_order_relaxed)) {
        va_list copy;
        va_copy(copy, args);
        fprintf(file, "+%-8llu ", elapsed);
        vfprintf(file, format, copy);
        fflush(file);
        va_end(copy);
    }
    FILE* out = Out();
    fprintf(out, "+%-8llu ", elapsed);
    vfprintf(out, format, args);
    fflush(out);
    fflush(stderr);
    g_previous.store(Now(), std::memory_order_relaxed);
}

void LogMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogMessageV(format, args);
    va_end(args);
}

namespace {

void LogErrorV(const char* format, va_list args) {
    LogMessage("%s", kErrorFrame);
    LogMessageV(format, args);
    LogMessage("%s", kErrorFrame);
    fflush(Out());
    fflush(stderr);
}

}  // namespace

void LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogErrorV(format, args);
    va_end(args);
}

void LogSectionStart(const char* text) {
    LogMessage("%s", kPlusLine);
    LogMessage("+++ Start: %s\n", text);
    LogMessage("%s", kPlusLine);
}

void LogSectionEnd(const char* text) {
    LogMessage("%s", kMinusLine);
    LogMessage("--- End: %s\n", text);
    LogMessage("%s", kMinusLine);
}

void LogLastError(const char* component, const char* operation) {
    int code = platform::LastError();  // before anything else can overwrite it
    std::string text = platform::ErrorText(code);
    LogMessage("[%s] %s failed with error %d: %s\n", component, operation, code, text.c_str());
}

void OpenLogFile(const std::string& masterFolder) {
    int64_t seconds = 0;
    int ms = 0;
    if (!platform::WallClock(&seconds, &ms)) {
        seconds = static_cast<int64_t>(time(nullptr));
        ms = 0;
    }
    char stamp[1024] = "";
    struct tm local;
    if (platform::LocalTime(seconds, &local))
        strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
    char name[1100];
    snprintf(name, sizeof name, "%s-%03d.log", stamp, ms);

    std::string path = masterFolder;
    std::string logs = "logs";
    std::string prefix = "Wrapper-";
    AppendPath(path, logs);
    AppendPath(path, prefix);
    path += name;
    LogMessage("[Extractor] Logging to %s\n", path.c_str());
    int error = 0;
    FILE* file = platform::OpenFileExclusive(path.c_str(), &error);
    LogMessage("[Extractor] Opening the file for writing returned %d\n", error);
    g_logPath = file ? path : std::string();
    // Called once per run; should it run again, the new stream (or none) replaces the old one.
    if (FILE* previous = g_logFile.exchange(file))
        fclose(previous);
}

void CloseLogFile() {
    LogMessage("[Utils] Closing logging file.\n");
    if (FILE* file = g_logFile.exchange(nullptr))
        fclose(file);
}

void ReopenLogFile() {
    if (g_logPath.empty() || g_logFile.load())
        return;
    int error = 0;
    FILE* file = platform::OpenFileExclusive(g_logPath.c_str(), &error, true);
    g_logFile.store(file);
    if (file)
        LogMessage("[Utils] Reopened logging file %s\n", g_logPath.c_str());
    else
        LogMessage("[Utils] Reopening logging file %s failed with error %d\n", g_logPath.c_str(),
                   error);
}

bool LogFileIsOpen() {
    return g_logFile.load() != nullptr;
}

void FatalError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogErrorV(format, args);
    va_end(args);
    ExitRun(1);
}

void ExitRun(int status) {
    if (FILE* file = g_logFile.load())
        fflush(file);
    platform::ExitProcessNow(status);
}

void SetLogTimerForTesting(LogTimerFn timer) {
    g_timer = timer;
}
void SetLogStdoutForTesting(FILE* stream) {
    g_stdoutOverride = stream;
}
void ResetLogStateForTesting() {
    g_previous.store(0);
}
