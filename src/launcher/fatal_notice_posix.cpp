#include <cstdio>

#include "fatal_notice.h"

// A terminal user reads standard error, silent or not; nothing waits for an answer.
void PresentFatalNotice(const std::string& appName, const std::string& logPath, bool) {
    const std::string line = FatalNoticeText(appName, logPath, true) + "\n";
    fputs(line.c_str(), stderr);
    fflush(stderr);
}
