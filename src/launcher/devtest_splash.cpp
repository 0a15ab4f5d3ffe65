// The splash developer option: every splash call in the order a run makes them, plus a stop and
// restart, so the window can be watched by hand.
#include "devtest_splash.h"

#include <cstdio>

#include "log.h"
#include "platform.h"
#include "splash.h"

namespace {

void Say(const char* line) {
    fputs(line, stdout);
    fflush(stdout);
}

}  // namespace

int RunSplashTest() {
    Say("[TestSplash] Initialising splash\n");
    StartImaging();
    Say("[TestSplash] Configure splash to use fd_logo.png\n");
    ConfigureSplash("fd_logo.png");
    Say("[TestSplash] Show\n");
    ShowSplash();
    Say("[TestSplash] SetProgress -1\n");
    SetProgress(kProgressMarquee);
    Say("[TestSplash] Sleep\n");
    platform::SleepMs(1000);

    StopSplash();
    StopSplash();
    StopSplash();
    CleanupSplash();
    platform::SleepMs(2000);

    ShowSplash();
    for (int p = 0; p < 100; p += 10) {
        printf("[TestSplash] SetProgress %d\n", p);
        fflush(stdout);
        SetProgress(p);
        Say("[TestSplash] Sleep\n");
        platform::SleepMs(1000);
    }
    Say("[TestSplash] SetProgress 100\n");
    SetProgress(100);
    // The status tells a watching developer that the run went through every call.
    return 1;
}
