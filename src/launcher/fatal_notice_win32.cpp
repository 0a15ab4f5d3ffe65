#include <windows.h>

#include <cstdio>

#include "fatal_notice.h"
#include "platform.h"
#include "scoped.h"

// The users of the Windows build have no console: one plain box, which the run waits for. A
// test run names a file in BRIMVALE_TEST_NOTICE instead: the text is added to it and nothing
// waits.
void PresentFatalNotice(const std::string& appName, const std::string& logPath, bool silent) {
    if (silent)
        return;
    const std::string text = FatalNoticeText(appName, logPath, false);
    const char* title = appName.empty() ? "Setup" : appName.c_str();
    if (const char* file = platform::GetEnv("BRIMVALE_TEST_NOTICE")) {
        platform::FileOwner out(platform::OpenFile(file, "ab"));
        if (out)
            fprintf(out.get(), "%s\n%s\n", title, text.c_str());
        return;
    }
    MessageBoxA(nullptr, text.c_str(), title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}
