// One timed start of the GU stand-in, for bench/launch.sh. Prints "t0=<microseconds since 1970>"
// taken just before the start; the GU writes its own main_micros to $BV_GU_RECORD.
//   launch_timer inprocess MASTER FOLDER JRE_NAME   LaunchApp with launchclass 0 (in process)
//   launch_timer direct JAVA CLASSPATH CLASS ARG    the java program started as a child
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launch_app.h"
#include "log.h"
#include "platform.h"
#include "property_list.h"

namespace {

long long NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "inprocess") == 0) {
        std::unique_ptr<PropertyList> properties = PropertyList_create();
        OpenLogFile(argv[2]);  // a real run has its log open by now
        long long t0 = NowMicros();
        fprintf(stderr, "t0=%lld\n", t0);
        LaunchRequest request;
        request.masterFolder = argv[2];
        request.properties = properties.get();
        request.staticUpdateUrl = "D";
        request.wrapperPath = "/bench/wrapper";
        return ExitStatusOf(LaunchApp(request, argv[3], argv[4]));
    }
    if (argc == 6 && strcmp(argv[1], "direct") == 0) {
        const char* child[] = {argv[2], "-cp", argv[3], argv[4], argv[5], nullptr};
        long long t0 = NowMicros();
        fprintf(stderr, "t0=%lld\n", t0);
        platform::Process* process = platform::ProcessStart(child, nullptr);
        if (!process)
            return 1;
        int status = static_cast<int>(platform::ProcessWait(process));
        platform::ProcessClose(process);
        return status;
    }
    fprintf(stderr, "usage: launch_timer inprocess MASTER FOLDER JRE | direct JAVA CP CLASS ARG\n");
    return 2;
}
