// Runs LaunchApp or JRESearch in a process of its own, as the launcher's flow would: both may end
// the process (status 1, 99, the child's start), and an in-process VM can be made only once per
// process. The tests start it as a child and inspect its output, the log and the records.
//
//   launch_probe [options] launch MASTER FOLDER RUNTIME CLASS [-- ARGS...]
//   launch_probe [options] search MASTER REQUIRED [-- ARGS...]
// Options: --stdout F, --stderr F (redirect), --log (open the run's log in MASTER/logs),
//   --prop NAME=VALUE (an entry pair of the run's property list), --url U (static update URL,
//   default "D"), --dyn U (dynamic update URL), --wrapper P, --lso-fail N (the first N opens of
//   the LSO file fail), --no-sleep (retries do not wait), --test-mode, --root R (search root).
// Prints "[probe] result=<n>" and exits with the result.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launch_app.h"
#include "launch_app_testing.h"
#include "log.h"
#include "log_testing.h"
#include "property_list.h"
#include "runtime_search.h"
#include "runtime_search_testing.h"

namespace {

int g_lsoFailures = 0;

FILE* FailingLsoOpen(const char* path, int attempt) {
    if (attempt < g_lsoFailures)
        return nullptr;
    return fopen(path, "rb");
}

void NoSleep(uint32_t) {}

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<PropertyList> properties = PropertyList_create();
    std::string url = "D", wrapper = "C:\\wrapper\\setup.exe", root;
    const char* dyn = nullptr;
    bool openLog = false, testMode = false;
    LaunchHooksForTesting hooks;
    int i = 1;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--stdout") {
            if (!freopen(value, "wb", stdout))
                return 120;
            // The tests read the log there, as the Windows build writes it (the Linux build
            // keeps its log off standard output).
            SetLogStdoutForTesting(stdout);
            ++i;
        } else if (option == "--stderr") {
            if (!freopen(value, "wb", stderr))
                return 120;
            setvbuf(stderr, nullptr, _IONBF, 0);  // in step with what the VM writes to it directly
            ++i;
        } else if (option == "--log") {
            openLog = true;
        } else if (option == "--prop") {
            std::string pair = value;
            size_t eq = pair.find('=');
            PropertyList_add(properties.get(), pair.substr(0, eq).c_str());
            PropertyList_add(properties.get(),
                             eq == std::string::npos ? "" : pair.substr(eq + 1).c_str());
            ++i;
        } else if (option == "--url") {
            url = value;
            ++i;
        } else if (option == "--dyn") {
            dyn = value;
            ++i;
        } else if (option == "--wrapper") {
            wrapper = value;
            ++i;
        } else if (option == "--lso-fail") {
            g_lsoFailures = atoi(value);
            hooks.openLso = FailingLsoOpen;
            ++i;
        } else if (option == "--no-sleep") {
            hooks.sleep = NoSleep;
        } else if (option == "--test-mode") {
            testMode = true;
        } else if (option == "--root") {
            root = value;
            ++i;
        } else {
            fprintf(stderr, "unknown option %s\n", option.c_str());
            return 121;
        }
    }
    SetLaunchHooksForTesting(hooks);
    if (!root.empty())
        SetRuntimeSearchRootForTesting(root.c_str());
    if (argc - i < 2)
        return 122;
    std::string mode = argv[i];
    std::string master = argv[i + 1];
    std::vector<char*> rest;
    int positional = mode == "launch" ? 5 : 3;
    if (argc - i < positional)
        return 122;
    int j = i + positional;
    if (j < argc && strcmp(argv[j], "--") == 0)
        ++j;
    for (; j < argc; ++j)
        rest.push_back(argv[j]);
    if (openLog)
        OpenLogFile(master);

    // Like the run's top: a result that ends the run ends the probe with the run's status.
    int result = 0;
    Result outcome;
    LaunchRequest request;
    request.masterFolder = master;
    request.properties = properties.get();
    request.argumentCount = static_cast<int>(rest.size());
    request.arguments = rest.data();
    request.staticUpdateUrl = url;
    request.dynamicUpdateUrl = dyn;
    request.wrapperPath = wrapper;
    if (mode == "launch") {
        // Launch class 0 starts the GU; 1 runs the compatibility class.
        const int launchClass = atoi(argv[i + 4]);
        if (launchClass == 0)
            outcome = LaunchApp(request, argv[i + 2], argv[i + 3]);
        else if (launchClass == 1)
            outcome = RunCompatibilityClass(request, argv[i + 2], argv[i + 3], &result);
        else
            return 124;
    } else if (mode == "search") {
        std::string version, temp;
        RuntimeSearchRequest search;
        search.testMode = testMode;
        search.requiredVersion = argv[i + 2];
        search.launch = request;
        outcome = JRESearch(search, version, temp);
        printf("[probe] version=%s\n[probe] temp=%s\n", version.c_str(), temp.c_str());
    } else {
        return 123;
    }
    if (!outcome.ok())
        ExitRun(ExitStatusOf(outcome));
    printf("[probe] result=%d\n", result);
    fflush(stdout);
    return result;
}
