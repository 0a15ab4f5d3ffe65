#include "log.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "log_console.h"
#include "log_testing.h"
#include "path.h"
#include "platform.h"
#include "scoped.h"

namespace {

const char kPlusLine[] = "++++++++++++++++++++++++++++++++++++++++++++++++\n";
const char kMinusLine[] = "------------------------------------------------\n";
const char kErrorFrame[] = "*******************************************\n";

// Logging deliberately takes no lock: each stdio write is atomic on its own, and a distorted
// elapsed time between racing threads is harmless. The time values are atomics only so that
// racing loggers are not undefined behaviour. The log file is set and cleared on the main thread
// (or the thread that ends the run); clearing it waits for the messages writing to it. It owns
// the stream it holds: a plain pointer, because writers read it without a lock; DetachLogFile
// hands the stream to a FileOwner.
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

// Gathering (LogBatchBegin): the gathering thread's messages, prefixes included, not yet written,
// and the timer value of the first of them. Only the thread whose t_gathering is set touches them,
// and one thread gathers at a time.
constexpr size_t kBatchBytes = 65536;
constexpr uint32_t kBatchMs = 50;
thread_local bool t_gathering = false;
std::string g_batch;
uint32_t g_batchStarted = 0;

uint32_t Now() {
    return g_timer ? g_timer() : platform::TimerMs();
}
// The terminal's copy of the log (see LogConsoleStream), or null when there is none.
FILE* Out() {
    return g_stdoutOverride ? g_stdoutOverride : LogConsoleStream();
}

void WriteOut(const char* data, size_t size) {
    if (FILE* out = Out()) {
        fwrite(data, 1, size, out);
        fflush(out);
    }
}

// Milliseconds since the previous message ended, 0 before the first. Unsigned 32-bit difference:
// a wrap of the millisecond timer between two messages still yields the true gap.
unsigned long long ElapsedSincePrevious(uint32_t now) {
    uint64_t previous = g_previous.load(std::memory_order_relaxed);
    return previous != 0 ? static_cast<uint32_t>(now - static_cast<uint32_t>(previous)) : 0;
}

// Writes the gathered messages in one piece to the log file (when open) and standard output.
void WriteBatch() {
    if (g_batch.empty())
        return;
    g_fileWriters.fetch_add(1);
    if (FILE* file = g_logFile.load()) {
        fwrite(g_batch.data(), 1, g_batch.size(), file);
        fflush(file);
    }
    g_fileWriters.fetch_sub(1);
    WriteOut(g_batch.data(), g_batch.size());
    fflush(stderr);
    g_batch.clear();
}

// Appends `value` in decimal; gives the number of digits.
template <typename Number>
size_t AppendNumber(std::string& out, Number value) {
    char digits[24];
    std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
    const size_t length = static_cast<size_t>(r.ptr - digits);
    out.append(digits, length);
    return length;
}

// "+<elapsed> ": the number left-aligned in 8 columns, as "+%-8llu " prints it.
void AppendPrefix(std::string& out, unsigned long long elapsed) {
    out += '+';
    const size_t length = AppendNumber(out, elapsed);
    out.append(length < 8 ? 9 - length : 1, ' ');
}

// The conversions nearly every message uses (%s, %.<n>s, %d, %u, %%), appended without stdio:
// in a block of many short messages vsnprintf would cost more than everything else together.
// Anything else (a flag, a width, another conversion, a null string) gives false with `out` as it
// was; the caller then formats the message with vsnprintf from its own copy of the arguments.
bool AppendSimple(std::string& out, const char* format, va_list args) {
    const size_t original = out.size();
    const char* p = format;
    for (;;) {
        const char* percent = strchr(p, '%');
        if (!percent) {
            out.append(p);
            return true;
        }
        out.append(p, static_cast<size_t>(percent - p));
        p = percent + 1;
        size_t precision = SIZE_MAX;
        if (*p == '.') {
            ++p;
            if (*p < '0' || *p > '9')
                break;
            precision = 0;
            while (*p >= '0' && *p <= '9' && precision < 100000)
                precision = precision * 10 + static_cast<size_t>(*p++ - '0');
            if (*p != 's')
                break;
        }
        switch (*p) {
            case '%':  // a precision is only read before an s
                out += '%';
                ++p;
                continue;
            case 's': {
                const char* text = va_arg(args, const char*);
                if (!text)
                    break;
                out.append(text, precision == SIZE_MAX ? strlen(text) : strnlen(text, precision));
                ++p;
                continue;
            }
            case 'd':
                AppendNumber(out, va_arg(args, int));
                ++p;
                continue;
            case 'u':
                AppendNumber(out, va_arg(args, unsigned));
                ++p;
                continue;
            default:
                break;
        }
        break;
    }
    out.resize(original);
    return false;
}

// Appends "+<elapsed> " and the formatted message to `out`.
void AppendMessage(std::string& out, unsigned long long elapsed, const char* format, va_list args) {
    AppendPrefix(out, elapsed);
    va_list copy;
    va_copy(copy, args);
    const bool simple = AppendSimple(out, format, copy);
    va_end(copy);
    if (!simple) {
        // Most messages fit the stack buffer; a longer one is formatted again at its full size.
        char text[1024];
        va_copy(copy, args);
        int length = vsnprintf(text, sizeof text, format, copy);
        va_end(copy);
        if (length > 0 && static_cast<size_t>(length) < sizeof text) {
            out.append(text, static_cast<size_t>(length));
        } else if (length > 0) {
            size_t at = out.size();
            out.resize(at + static_cast<size_t>(length) + 1);
            vsnprintf(&out[at], static_cast<size_t>(length) + 1, format, args);
            out.resize(at + static_cast<size_t>(length));
        }
    }
}

// One message, prefix and text, to `file` (when given) and to standard output, each in one write
// so that another thread's output cannot land between the prefix and the text. A caller that
// counted itself in g_fileWriters is counted out once the file has its message.
void WriteMessage(FILE* file, bool counted, const char* format, va_list args) {
    uint32_t now = Now();
    std::string message;
    AppendMessage(message, ElapsedSincePrevious(now), format, args);
    if (file) {
        fwrite(message.data(), 1, message.size(), file);
        fflush(file);
    }
    if (counted)
        g_fileWriters.fetch_sub(1);
    WriteOut(message.data(), message.size());
    fflush(stderr);
    g_previous.store(Now(), std::memory_order_relaxed);
}

// One message of the gathering thread: formatted as WriteMessage would write it, kept, and
// written with the others once they are many or the first of them has waited long enough. The
// timer is read once per message (a system call on some machines), not before and after.
void GatherMessage(const char* format, va_list args) {
    uint32_t now = Now();
    unsigned long long elapsed = ElapsedSincePrevious(now);
    if (g_batch.empty())
        g_batchStarted = now;
    AppendMessage(g_batch, elapsed, format, args);
    // Gathering takes no measurable time: the timer is read again only after a write.
    uint32_t end = now;
    if (g_batch.size() >= kBatchBytes || static_cast<uint32_t>(now - g_batchStarted) >= kBatchMs) {
        WriteBatch();
        end = Now();
    }
    g_previous.store(end, std::memory_order_relaxed);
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
platform::FileOwner DetachLogFile() {
    if (t_gathering)
        WriteBatch();
    if (void (*hook)() = g_closeHook.load())
        hook();
    platform::FileOwner file(g_logFile.exchange(nullptr));
    WaitForFileWriters();
    return file;
}

}  // namespace

void LogMessageV(const char* format, va_list args) {
    if (t_gathering) {
        GatherMessage(format, args);
        return;
    }
    // Counted before the file is read: DetachLogFile either sees this message or this message
    // sees no file.
    g_fileWriters.fetch_add(1);
    WriteMessage(g_logFile.load(), true, format, args);
}

void LogConsoleText(const char* text) {
    WriteOut(text, strlen(text));
}

void LogBatchBegin() {
    t_gathering = true;
}

bool LogBatchEnd() {
    const bool gathering = t_gathering;
    if (gathering)
        WriteBatch();
    t_gathering = false;
    return gathering;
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
    fflush(stdout);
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
    // The file itself is opened without following a link; a linked folder would take it anywhere.
    const std::string folder = path;
    AppendPath(path, prefix);
    path += name;
    LogMessage("[Extractor] Logging to %s\n", path.c_str());
    FILE* file = nullptr;
    if (platform::IsLink(folder.c_str())) {
        LogMessage("[Extractor] The logs folder %s is a link; no log file is written into it\n",
                   folder.c_str());
    } else {
        int error = 0;
        file = platform::OpenFileExclusive(path.c_str(), &error);
        LogMessage("[Extractor] Opening the file for writing returned %d\n", error);
    }
    g_logPath = file ? path : std::string();
    if (t_gathering)
        WriteBatch();  // what came before the file stays out of it
    // Called once per run; should it run again, the new stream (or none) replaces the old one.
    if (platform::FileOwner previous{g_logFile.exchange(file)})
        WaitForFileWriters();  // closed once no message writes to it any more
}

void CloseLogFile() {
    platform::FileOwner file = DetachLogFile();
    WriteMessageTo(file.get(), "[Utils] Closing logging file.\n");
}

void ReopenLogFile() {
    if (g_logPath.empty() || g_logFile.load())
        return;
    int error = 0;
    FILE* file = platform::OpenFileExclusive(g_logPath.c_str(), &error, true);
    if (t_gathering)
        WriteBatch();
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

std::string LogFilePath() {
    return g_logPath;
}

void EndLogFile() {
    DetachLogFile().reset();
}

void ExitRun(int status) {
    // The file is closed here rather than by the process's end, which would not wait for a
    // thread still writing its last line.
    DetachLogFile().reset();
    t_gathering = false;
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
