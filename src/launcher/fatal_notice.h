// What the user is told when a run ends on a failure: one plain message at the run's end, never
// one per step. The log says what happened in detail; the message says what is missing and
// where that log is.
#pragma once

#include <string>

// Records why the run cannot go on, in words for the user ("This app needs Java 17 or later.").
// The first reason of a run is kept: later failures follow from the first.
void NoteFatalReason(const std::string& reason);
// The noted reason, or a general one naming `appName` when none was noted.
std::string FatalReason(const std::string& appName);
// The whole message: the reason, then where the log is (`logPath`; empty when the run wrote no
// log file). `oneLine` puts it on one line, for a terminal.
std::string FatalNoticeText(const std::string& appName, const std::string& logPath, bool oneLine);
// Tells the user, once, that the run failed: a message box on Windows unless `silent`, a line
// on standard error on Linux. The log file must be closed already, so the user can open it
// while the message is up.
void ShowFatalNotice(const std::string& appName, const std::string& logPath, bool silent);

// The system's part of ShowFatalNotice (fatal_notice_win32.cpp, fatal_notice_posix.cpp).
void PresentFatalNotice(const std::string& appName, const std::string& logPath, bool silent);
