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
// elapsed time between racing threads is harmless. The time values are atomics only so that
// racing loggers are not undefined behaviour. The log file is set and cleared on the main thread
// (or the thread that ends the run); clearing it waits for the messages writing to it.
std::atomic<FILE*> g_logFile{nullptr};
FILE* g_stdoutOverride = nullptr;
LogTimerFn g_timer = nullptr;
void (*g_exitHook)(int) = nullptr;
// Timer value at the end of the previous message; 0 means "no message yet".
std::atomic<uint64_t> g_previous{0};
// Messages writing to the log file at this moment. A thread that closes the file first takes it
// away from new messages, then waits for this to reach 0: a stage thread that logs while the run
// ends never writes to a closed stream, and nothing follows the closing line in the file.
std::atomic<int> g_fileWriters{0};
// Run before the log file closes (see SetLogCloseHook).
std::atomic<void (*)()> g_closeHook{nullptr};
// Path of the run's log file, for ReopenLogFile; main thread only.
std::string g_logPath;

uint32_t Now() {
    return g_timer ? g_timer() : platform::TimerMs();
}
FILE* Out() {
    return g_stdoutOverride ? g_stdoutOverride : stdout;
}

// One message, prefix and text, to `file` (when given) and to standard output. A caller that
// counted itself in g_fileWriters is counted out once the file has its message.
void WriteMessage(FILE* file, bool counted, const char* format, va_list args) {
    uint32_t now = Now();
    uint64_t previous = g_previous.load(std::memory_order_relaxed);
    // Unsigned 32-bit difference: a wrap of the millisecond timer between two messages still
    // yields the true gap.
    unsigned long long elapsed =
        previous != 0 ? static_cast<uint32_t>(now - static_cast<uint32_t>(previous)) : 0;
    if (file) {
        va_list copy;
        va_copy(copy, args);
        fprintf(file, "+%-8llu ", elapsed);
        vfprintf(file, format, copy);
        fflush(file);
        va_end(copy);
    }
    if (counted)
        g_fileWriters.fetch_sub(1);
    FILE* out = Out();
    fprintf(out, "+%-8llu ", elapsed);
    vfprintf(out, format, args);
    fflush(out);
    fflush(stderr);
    g_previous.store(Now(), std::memory_order_relaxed);
}

void WriteMessageTo(FILE* file, const char* format, ...) BV_PRINTF(2, 3);
void WriteMessageTo(FILE* file, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteMessage(file, false, format, args);
    va_end(args);
}

void WaitForFileWriters() {
    while (g_fileWriters.load() != 0)
        platform::SleepMs(1);
}

// Lets the threads that log on their own (pipeline readers) end first, then takes the file away
// from every later message and waits until no message is still writing to it. Returns the file,
// which only the caller uses from here on, or null when none was open.
FILE* DetachLogFile() {
    if (void (*hook)() = g_closeHook.load())
        hook();
    FILE* file = g_logFile.exchange(nullptr);
    WaitForFileWriters();
    return file;
}

}  // namespace

void LogMessageV(const char* format, va_list args) {
    // Counted before the file is read: DetachLogFile either sees this message or this message
    // sees no file.
    g_fileWriters.fetch_add(1);
    WriteMessage(g_logFile.load(), true, format, args);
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
    if (FILE* previous = g_logFile.exchange(file)) {
        WaitForFileWriters();
        fclose(previous);
    }
}

void CloseLogFile() {
    FILE* file = DetachLogFile();
    WriteMessageTo(file, "[Utils] Closing logging file.\n");
    if (file)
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
    // The file is closed here rather than by the process's end, which would not wait for a
    // thread still writing its last line.
    if (FILE* file = DetachLogFile())
        fclose(file);
    if (g_exitHook)
        g_exitHook(status);
    platform::ExitProcessNow(status);
}

void SetLogCloseHook(void (*hook)()) {
    g_closeHook.store(hook);
}

void SetExitHookForTesting(void (*hook)(int status)) {
    g_exitHook = hook;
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
