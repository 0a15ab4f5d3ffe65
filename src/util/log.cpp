#include "log.h"

#include <cerrno>
#include <ctime>
#include <vector>

#include "fs.h"
#include "platform.h"

namespace {

const char kPlusLine[] = "++++++++++++++++++++++++++++++++++++++++++++++++\n";
const char kMinusLine[] = "------------------------------------------------\n";
const char kErrorFrame[] = "*******************************************\n";

// Logging deliberately takes no lock: each stdio write is atomic on its own, and a distorted
// elapsed time between racing threads is harmless.
FILE* g_logFile = nullptr;
FILE* g_stdoutOverride = nullptr;
LogTimerFn g_timer = nullptr;
bool g_havePrevious = false;
uint32_t g_previous = 0;

uint32_t Now() { return g_timer ? g_timer() : platform::TimerMs(); }
FILE* Out() { return g_stdoutOverride ? g_stdoutOverride : stdout; }

}  // namespace

void LogMessageV(const char* format, va_list args) {
    uint32_t now = Now();
    // Unsigned 32-bit difference: a wrap of the millisecond timer between two messages still
    // yields the true gap.
    unsigned long long elapsed = g_havePrevious ? static_cast<uint32_t>(now - g_previous) : 0;
    if (g_logFile) {
        va_list copy;
        va_copy(copy, args);
        fprintf(g_logFile, "+%-8llu ", elapsed);
        vfprintf(g_logFile, format, copy);
        fflush(g_logFile);
        va_end(copy);
    }
    FILE* out = Out();
    fprintf(out, "+%-8llu ", elapsed);
    vfprintf(out, format, args);
    fflush(out);
    fflush(stderr);
    g_previous = Now();
    g_havePrevious = true;
}

void LogMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogMessageV(format, args);
    va_end(args);
}

void LogError(const char* format, ...) {
    LogMessage("%s", kErrorFrame);
    va_list args;
    va_start(args, format);
    LogMessageV(format, args);
    va_end(args);
    LogMessage("%s", kErrorFrame);
    fflush(Out());
    fflush(stderr);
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
    if (platform::LocalTime(seconds, &local)) strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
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
    g_logFile = file;
}

void CloseLogFile() {
    LogMessage("[Utils] Closing logging file.\n");
    if (g_logFile) {
        fclose(g_logFile);
        g_logFile = nullptr;
    }
}

bool LogFileIsOpen() { return g_logFile != nullptr; }

void FatalError(const char* format, ...) {
    LogMessage("%s", kErrorFrame);
    va_list args;
    va_start(args, format);
    LogMessageV(format, args);
    va_end(args);
    LogMessage("%s", kErrorFrame);
    ExitRun(1);
}

void ExitRun(int status) {
    if (g_logFile) fflush(g_logFile);
    platform::ExitProcessNow(status);
}

void SetLogTimerForTesting(LogTimerFn timer) { g_timer = timer; }
void SetLogStdoutForTesting(FILE* stream) { g_stdoutOverride = stream; }
void ResetLogStateForTesting() {
    g_havePrevious = false;
    g_previous = 0;
}
