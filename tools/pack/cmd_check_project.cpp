// brimvale-pack check-project: reads and checks a project file, as build will, and says what it
// describes; nothing is built.
#include <cstdio>
#include <string>

#include "cli.h"
#include "commands.h"
#include "project_file.h"

namespace {

const char kUsage[] =
    "usage: brimvale-pack check-project PROJECT.toml\n"
    "\n"
    "Reads PROJECT.toml as 'brimvale-pack build' does (docs/project-file.md) and checks it\n"
    "whole: the keys and their types, the versions, the App Name and runtime names, that every\n"
    "named file and folder exists (relative to the project file's folder) and that the jars\n"
    "hold the main classes. Prints what the project describes, or the first fault as one line\n"
    "\"FILE:LINE: KEY: what is wrong\". Nothing is built.\n"
    "Exit status: 0 for a good project file, 1 for a fault, 2 for a usage error.\n";

const CommandText kCommand = {"check-project", kUsage, kUsage};

// The last branch takes a runtime that is not in the setup to be in the update folder, so a caller
// must pass one with at least one flag set. PrintRuntime asks only for runtimes that are present.
std::string Shipping(const ProjectRuntime& runtime) {
    if (runtime.inSetup && runtime.inUpdate)
        return "in the setup and the update folder";
    return runtime.inSetup ? "in the setup only" : "in the update folder only";
}

void PrintRuntime(const char* platform, const ProjectRuntime& runtime) {
    if (!runtime.present) {
        printf("runtime %s: none (a compatible runtime on the machine)\n", platform);
        return;
    }
    // An empty folder means the runtime is made by jlink: a jlinkJdk of /opt/jdk with 3 modules
    // prints "jlink from /opt/jdk (3 modules)". Otherwise the folder itself is named as the
    // source.
    std::string source = runtime.folder.empty()
                             ? "jlink from " + runtime.jlinkJdk + " (" +
                                   std::to_string(runtime.modules.size()) + " modules)"
                             : runtime.folder;
    printf("runtime %s: %s %s, %s, %s\n", platform, runtime.name.c_str(),
           runtime.version.text.c_str(), source.c_str(), Shipping(runtime).c_str());
}

}  // namespace

int RunCheckProject(int argc, char** argv) {
    std::string path;
    int status;
    // A false return ends the command with the status the helper set; status has no value of its
    // own before that, so it may be read only here.
    if (!ReadOperandAndOptions(kCommand, argc, argv, {}, "PROJECT.toml", &path, &status))
        return status;
    if (path.empty())
        return Fail(kCommand, 2, "PROJECT.toml is required");

    Project project;
    std::string error;
    // The summary starts only after this call has succeeded, so a faulty project gives its one
    // error line and no half-printed description.
    if (!ReadProjectFile(path, "linux", &project, &error))
        return Fail(kCommand, 1, error);

    printf("app: %s %s, %s, Java %d or later, update URL %s\n", project.appName.c_str(),
           project.version.text.c_str(), project.installType.c_str(), project.requiredJava,
           project.updateUrl.empty() ? "none" : project.updateUrl.c_str());
    printf("App: %zu jar(s), main class %s, %zu JVM option(s), %zu argument(s)\n",
           project.appJars.size(), project.mainClass.c_str(), project.jvmOptions.size(),
           project.arguments.size());
    // The kit's GU is shown without a jar count, since only a GU of the project's own lists its
    // jars.
    if (project.gu.kit)
        printf("GU: the kit's default GU (%s), max heap %d MB\n", project.gu.mainClass.c_str(),
               project.gu.maxHeapMb);
    else
        printf("GU: %zu jar(s), main class %s, max heap %d MB\n", project.gu.jars.size(),
               project.gu.mainClass.c_str(), project.gu.maxHeapMb);
    PrintRuntime("windows", project.windowsRuntime);
    PrintRuntime("linux", project.linuxRuntime);
    const ProjectAuthenticode& a = project.authenticode;
    // The URI text is a temporary string whose c_str() lives until the end of this printf
    // statement. Storing that pointer in a variable first would leave it dangling. With a key file
    // only the fact is printed, not the path.
    printf("signing: archives with %s; setups %s\n", project.archiveKey.c_str(),
           !a.present      ? "not Authenticode-signed"
           : a.key.empty() ? ("Authenticode-signed with " + a.pkcs11Uri).c_str()
                           : "Authenticode-signed with a key file");
    return 0;
}
