/*
 * Keeps one failure reason for the whole run and builds the closing message from it.
 * NoteFatalReason fills the slot, FatalNoticeText reads it through FatalReason, and
 * ShowFatalNotice gives the text to a test hook or leaves the display to PresentFatalNotice. A
 * reason has to be noted before the notice is shown, or the general sentence appears.
 */
#include "fatal_notice.h"

#include "fatal_notice_testing.h"

namespace {

std::string g_reason;  // main thread only
FatalNoticeHook g_hook = nullptr;

}  // namespace

void NoteFatalReason(const std::string& reason) {
    // An empty string means nothing is noted yet, so noting "" leaves the slot open for a later
    // reason.
    if (g_reason.empty())
        g_reason = reason;
}

std::string FatalReason(const std::string& appName) {
    if (!g_reason.empty())
        return g_reason;
    const std::string name = appName.empty() ? std::string("The app") : appName;
    return name + " could not be installed or started.";
}

std::string FatalNoticeText(const std::string& appName, const std::string& logPath, bool oneLine) {
    std::string text = FatalReason(appName);
    const char* gap = oneLine ? " " : "\n\n";
    if (logPath.empty())
        text += std::string(gap) + "No log file could be written for this run.";
    else
        text += std::string(gap) + (oneLine ? "The log is " : "The log is:\n") + logPath;
    return text;
}

void ShowFatalNotice(const std::string& appName, const std::string& logPath, bool silent) {
    // With a hook set, PresentFatalNotice is not reached, so a silent run then produces no output
    // on Linux either.
    if (g_hook) {
        if (!silent)
            g_hook(appName, FatalNoticeText(appName, logPath, false));
        return;
    }
    PresentFatalNotice(appName, logPath, silent);
}

void SetFatalNoticeHookForTesting(FatalNoticeHook hook) {
    g_hook = hook;
}

void ResetFatalReasonForTesting() {
    g_reason.clear();
}
