// The launch file of a version folder as the launch reads it: version, classes, App Name, memory
// figures and the counted lists, then what the launch builds from them (class path under the
// launched folder, the executable's name, a child's argument vector). The same bytes read from
// memory must give the same fields, and whatever the writer accepts of them must read back whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fs.h"
#include "fuzz_support.h"
#include "launch_app.h"
#include "launch_file.h"
#include "platform.h"
#include "spawner.h"

namespace {

bool SameFields(const LaunchFileContents& a, const LaunchFileContents& b) {
    return a.version == b.version && a.mainClass == b.mainClass && a.appName == b.appName &&
           a.jvmMem == b.jvmMem && a.jvmStack == b.jvmStack && a.classPath == b.classPath &&
           a.extraArguments == b.extraArguments && a.compatibilityClass == b.compatibilityClass &&
           a.appJvmOptions == b.appJvmOptions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RewindLog();
    FILE* file = fuzz::OpenBytes(data, size);
    if (!file)
        return 0;
    LaunchFileContents launch;
    ReadLaunchFile(file, &launch);
    fclose(file);

    const std::string bytes(reinterpret_cast<const char*>(data), size);
    LaunchFileContents fromMemory;
    ParseLaunchFileBytes(bytes, &fromMemory);
    if (!SameFields(launch, fromMemory) || launch.cuts.size() != fromMemory.cuts.size() ||
        launch.endedEarly != fromMemory.endedEarly)
        abort();
    std::string written, error;
    if (WriteLaunchFile(fromMemory, &written, &error)) {
        LaunchFileContents back;
        if (ParseLaunchFileBytes(written, &back) != written.size() ||
            !SameFields(back, fromMemory) || !back.cuts.empty() || back.endedEarly)
            abort();
    }

    const std::string folder = "/master/Brimvale-Brimvale-5-complete";
    std::vector<std::string> classPath;
    for (const std::string& entry : launch.classPath) {
        std::string path = folder;
        AppendPath(path, entry.c_str());
        classPath.push_back(path);
    }
    std::string executable;
    std::string exeName = launch.appName + platform::kExeSuffix;
    JoinPath(executable, "/master/jre", "bin", exeName.c_str());
    std::vector<std::string> arguments = launch.extraArguments;
    const std::string& startClass =
        launch.version >= 3 && size % 2 ? launch.compatibilityClass : launch.mainClass;
    BuildSpawnArguments(executable.c_str(), startClass.c_str(), launch.appJvmOptions, classPath,
                        arguments);
    return 0;
}
