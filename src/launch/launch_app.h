// Starting the Java side: the launch file of a version folder, the JVM options, class path and
// arguments it gives, the launch-properties file the Java side reads, and the start itself
// (in process, or as a child).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "property_list.h"
#include "result.h"

// What every start of the Java side takes from the run: the installation, the properties and
// the run's own arguments (handed on after the launch file's), and what the launch-properties
// file tells the Java side about the wrapper.
struct LaunchRequest {
    std::string masterFolder;
    const PropertyList* properties = nullptr;  // copied, not changed; may be null
    int argumentCount = 0;
    char** arguments = nullptr;
    std::string staticUpdateUrl;             // the tail's update URL ("D": the dynamic one applies)
    const char* dynamicUpdateUrl = nullptr;  // null when the params block gave none
    std::string wrapperPath;
};

// Starts the launch file's Class of `folderName` (a version folder in the master folder holding
// BrimvaleLaunch) with the newest private runtime named `runtimeName` (a JRE name): in process
// unless the list holds bvdyna_force_spawn=true, else (or after a failed in-process attempt) as
// a child running <runtime>/bin/<App Name>.exe. Gives kOk after an in-process run and RunOver
// once it spawned (status 0 when the child started, -1 when it could not): the run is then over.
// Fails (logged) when the launch file cannot be opened or there is no private runtime, and gives
// kLaunchPropertiesUnwritable when the launch-properties file cannot be written.
Result LaunchApp(const LaunchRequest& request, const std::string& folderName,
                 const char* runtimeName);

// Runs the compatibility class that the launch file of `folderName` names, with the system
// runtime's launcher `javaLauncher`, as a child, and waits for it. kOk with the child's exit
// status in *exitStatus (-1 when it could not be started, or when the launch file is older than
// format 3 and so names no compatibility class). Fails as LaunchApp does.
Result RunCompatibilityClass(const LaunchRequest& request, const std::string& folderName,
                             const char* javaLauncher, int* exitStatus);

// The launch file's fields that the launch uses. The file holds texts without names, read in a
// fixed order; the fields it skips are read and dropped.
struct LaunchFileContent {
    int32_t version = 0;  // `LaunchFile VER`: which of the later fields are there
    std::string mainClass;
    std::string appName;
    int32_t jvmMem = 0;
    int32_t jvmStack = 0;
    std::vector<std::string> classPath;  // entries as written, relative to the launched folder
    int32_t extraArgumentCount = 0;      // the count as written
    std::vector<std::string> extraArguments;
    std::string compatibilityClass;  // version 3 and later
    int32_t appJvmOptionCount = 0;   // version 5 and later: the count as written
    std::vector<std::string> appJvmOptions;
};
// Reads an open launch file from its start up to the last field its version calls for. A file
// that ends early gives empty fields, and a counted list stops at the end of the file, so a
// damaged count cannot keep it reading nothing.
void ReadLaunchFile(FILE* file, LaunchFileContent* content);
// Reads an open LSO file: the result is its `LSO Count`; the entries are at most that many
// (fewer when the file ends first).
int32_t ReadLsoEntries(FILE* file, std::vector<std::string>* entries);

// output = <launchedFolder>/unrestricted/BVLaunchProperties-<M>-<N>: M the wall clock in
// milliseconds since 1970 reduced to 32 bits (0 when unreadable), N the number of entries a
// listing of launchedFolder yields, "." and ".." included (0 when it cannot be listed).
std::string& LaunchPropertiesPath(std::string& output, const std::string& launchedFolder);

// Capacities of the launch lists and of the properties appended to the run's list; what goes
// beyond them is refused with a log line.
constexpr size_t kMaxLaunchJvmOptions = 1000;
constexpr size_t kMaxLaunchAppArguments = 1000;
constexpr size_t kMaxAppendedPropertyBytes = 199998;
// The launcher's rule for a runtime's launcher program: the preferred one when it exists, else
// the plain one (not checked). Shared with the runtime discovery code.
std::string RuntimeLauncherPath(const std::string& runtimeFolder);
