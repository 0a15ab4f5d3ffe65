// Entry point of the launcher. The run so far: read the params block and the wrapper tail, settle
// the installation folder, open the run's log. Extraction, the runtime and the launch come later.
#include <cstdio>
#include <cstring>
#include <string>

#include "devtest_splash.h"
#include "devtest_net.h"
#include "fs.h"
#include "locations.h"
#include "log.h"
#include "platform.h"
#include "settings.h"
#include "wrapper_tail.h"

int main(int argc, char** argv) {
    // The developer options that take an argument, in their fixed order; with fewer than two
    // arguments after the program path none of them applies.
    // They end the process at once with their status: strategy threads that lost a download
    // may still be running, and must not meet static destructors on their way out.
    if (argc > 2) {
        if (strcmp(argv[1], "--fennowdale-proxytest") == 0)
            ExitRun(RunProxyTest(argv[2]));
        if (strcmp(argv[1], "--fennowdale-downloadtest") == 0)
            ExitRun(RunDownloadTest(argv[2], argc > 3 ? argv[3] : nullptr));
    }
    // Developer options that need no other argument are looked at before a normal run starts.
    if (argc > 1 && strcmp(argv[1], "-TESTSPLASH") == 0)
        RunSplashTest();

    const std::string programPath = platform::ProgramPath();
    if (programPath.empty())
        FatalError("[Extractor] Unable to find the program's own file\n");

    // Only the last argument marks an elevated run that prepares an installation.
    const bool prepareOnly = strcmp(argv[argc - 1], "BVPREPARE_FOR_LAUNCH_ONLY") == 0;
    fputs("Extracting wrapper tail...\n", stdout);
    fflush(stdout);

    // The installer switches are looked for among the arguments after the program path.
    WrapperSettings settings;
    ReadParamsBlock(programPath.c_str(), prepareOnly, &settings);
    ReadTailProperties(programPath.c_str(), argc - 1, argv + 1, &settings);
    SettleInstallLocation(&settings);

    EnsureFolder(settings.masterFolder);
    CreateMasterSubfolders(settings.masterFolder);
    OpenLogFile(settings.masterFolder);
    ApplyJreNameOverride(settings.masterFolder, &settings);

    LogMessage(
        "[Extractor] Extraction, runtime provisioning and launch are not built yet; "
        "stopping after reading the wrapper.\n");
    if (settings.tailSource)
        RingBuffer_close(settings.tailSource);
    CloseLogFile();
    ExitRun(0);
}
