#include "entry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "devtest_net.h"
#include "devtest_splash.h"
#include "devtests.h"
#include "flow.h"
#include "log.h"
#include "platform.h"

namespace {
int keptCount = 0;
char** keptArguments = nullptr;
}  // namespace

void KeepArguments(int argc, char** argv) {
    keptCount = argc;
    keptArguments = argv;
}

void LauncherEntry() {
    const int argc = keptCount;
    char** argv = keptArguments;
    if (argc > 1 && strcmp(argv[1], "--test-macos-arch") == 0)
        ExitRun(RunArchTest());
    if (argc > 1 && strcmp(argv[1], "-TESTSPLASH") == 0)
        ExitRun(RunSplashTest());
    // With no arguments the program path itself is compared, which never matches.
    const bool prepareOnly = strcmp(argv[argc - 1], "BVPREPARE_FOR_LAUNCH_ONLY") == 0;
    LogConsoleText("Extracting wrapper tail...\n");
    // The wrapper is read through the path the system reports for this process, so a launcher
    // started through PATH or by a relative name still finds its own file.
    std::string programPath = platform::ProgramPath();
    if (programPath.empty())
        programPath = argv[0];
    ExtractAndRun(programPath.c_str(), argc - 1, argv + 1, prepareOnly);
}

void LauncherMain(int argc, char** argv) {
    // The options that take an argument, in their fixed order. Each ends the process with its
    // status at once: download threads that lost their race may still be running and must not
    // meet static destructors on their way out.
    if (argc > 2) {
        const char* option = argv[1];
        if (strcmp(option, "--fennowdale-proxytest") == 0)
            ExitRun(RunProxyTest(argv[2]));
        if (strcmp(option, "--mkdir") == 0)
            ExitRun(RunMkdirTest(argv[2]));
        if (strcmp(option, "--fennowdale-extracttest") == 0)
            ExitRun(RunExtractTest());
        if (strcmp(option, "--fennowdale-downloadtest2") == 0)
            ExitRun(RunDownloadAndExtractTest(argv[2]));
        if (strcmp(option, "--fennowdale-downloadtest") == 0)
            ExitRun(RunDownloadTest(argv[2], argc > 3 ? argv[3] : nullptr));
    }
    KeepArguments(argc, argv);
    LauncherEntry();
}
