// The run's timed log: every message goes to the terminal's copy of the log (standard output on
// Windows; on Linux none unless BRIMVALE_LOG=stderr, see log_console.h) and, once the master
// folder is settled, to a per-run log file. Each line carries the milliseconds since the previous
// message.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#define BV_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))

// Writes the "+%-8llu " prefix and the formatted message to the log file (when open) and to
// the terminal's copy, flushing both. No line break is added.
void LogMessage(const char* format, ...) BV_PRINTF(1, 2);
void LogMessageV(const char* format, va_list args);
// `text` as it is, without prefix or file, to the terminal's copy only (the run's first line).
void LogConsoleText(const char* text);
// A loop that logs a line for every entry of a large block gathers its messages and writes them
// in pieces of up to 64 KB or 50 ms: the same bytes in the same order, one write per piece
// instead of per message. Only the calling thread's messages are gathered (one thread at a time);
// what is gathered is written before the log file opens or closes and when the run ends on this
// thread (ExitRun).
void LogBatchBegin();
// Writes what is gathered; the thread's messages are written one by one again. True when the
// thread was gathering.
bool LogBatchEnd();
// The message framed by two lines of asterisks. Does not end the process.
void LogError(const char* format, ...) BV_PRINTF(1, 2);
// Three-line banners that open and close a phase of the run.
void LogSectionStart(const char* text);
void LogSectionEnd(const char* text);
// "[component] operation failed with error N: <system text>" for the thread's last error.
void LogLastError(const char* component, const char* operation);
// Opens <masterFolder>\logs\Wrapper-<stamp>-<ms>.log, unshared, never through a link at the file
// or at logs. A failure or a link is logged and the run goes on logging to standard output only.
void OpenLogFile(const std::string& masterFolder);
// Closes the log file with the closing line as its last line; later messages, from any thread,
// reach standard output only. Waits for messages still writing to the file, after the close hook.
void CloseLogFile();
// Opens the file of the last OpenLogFile again, unshared, for appending, when it is not open:
// a child that ran while it was closed has ended and the run goes on logging to the same file.
// Does nothing when no log file was opened in this run.
void ReopenLogFile();
bool LogFileIsOpen();
// Path of the run's log file (the last OpenLogFile that opened one), empty when none was opened;
// still given after the file has closed.
std::string LogFilePath();
// Closes the log file as ExitRun does, without a closing line: the run is about to end, and the
// user may open the file before it does.
void EndLogFile();

// Ends the process with `status` after closing the log file as CloseLogFile does (without its
// line) and flushing everything that was logged.
[[noreturn]] void ExitRun(int status);
// `hook` runs first whenever the log file is about to close (CloseLogFile, ExitRun), so that
// threads that log on their own can end and have their last lines in the file. One hook.
void SetLogCloseHook(void (*hook)());
