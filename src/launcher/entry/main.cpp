// Entry point of the launcher. The run so far: read the params block and the wrapper tail, settle
// the installation folder, open the run's log. Extraction, the runtime and the launch come later.
#include <cstring>
#include <string>

#include "fs.h"
#include "locations.h"
#include "log.h"
#include "platform.h"
#include "settings.h"
#include "wrapper_tail.h"

int main(int argc, char** argv) {
    const std::string programPath = platform::ProgramPath();
    if (programPath.empty())
        FatalError("[Extractor] Unable to find the program's own file\n");

    bool prepareOnly = false;
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "BVPREPARE_FOR_LAUNCH_ONLY") == 0)
            prepareOnly = true;

    WrapperSettings settings;
    ReadParamsBlock(programPath.c_str(), prepareOnly, &settings);
    ReadTailProperties(programPath.c_str(), argc, argv, &settings);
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
