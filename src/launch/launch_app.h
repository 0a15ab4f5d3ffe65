// Starting the Java side: the launch file of a version folder, the JVM options, class path and
// arguments it gives, the launch-properties file the Java side reads, and the start itself
// (in process, or as a child).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "launch_file.h"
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

// Reads an open launch file with ParseLaunchFile (format/launch_file.h), printing the field
// reader's warning on standard output for each field cut at its maximum.
void ReadLaunchFile(FILE* file, LaunchFileContents* content);
// Reads an open LSO file: the result is its `LSO Count`; the entries are at most that many
// (fewer when the file ends first).
int32_t ReadLsoEntries(FILE* file, std::vector<std::string>* entries);

// output = <launchedFolder>/unrestricted/BVLaunchProperties-<M>-<N>: M the wall clock in
// milliseconds since 1970 reduced to 32 bits (0 when unreadable), N the number of entries a
// listing of launchedFolder yields, "." and ".." included (0 when it cannot be listed).
std::string& LaunchPropertiesPath(std::string& output, const std::string& launchedFolder);
// Deletes the launch-properties files of `folder` (a GU folder's "unrestricted") that are older
// than a day, keeping the newest ten whatever their age: each start writes one, and a GU or App
// that runs for days may still read its own.
void RemoveOldLaunchProperties(const std::string& folder);

// Capacity of the properties appended to the run's list (those of the launch lists are the
// launch file's, kMaxLaunchJvmOptions and kMaxLaunchAppArguments); what goes beyond it is
// refused with a log line.
constexpr size_t kMaxAppendedPropertyBytes = 199998;
// The launcher's rule for a runtime's launcher program: the preferred one when it exists, else
// the plain one (not checked). Shared with the runtime discovery code.
std::string RuntimeLauncherPath(const std::string& runtimeFolder);

// The major version in a runtime folder's release file (JAVA_VERSION="17.0.9", "25", "1.8.0_452"
// for 8); 0 when the file or the line is missing.
int RuntimeMajorVersion(const std::string& runtimeFolder);
