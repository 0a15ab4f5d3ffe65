// Running a Java main class inside this process through the Java Invocation API.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

// Loads the runtime's VM library: <runtime>/bin/server/jvm.dll, else bin/client/jvm.dll (on
// Linux lib/server/libjvm.so, else lib/client/libjvm.so), with the library folder as current
// directory and DLL folder while it loads. The current directory and the DLL search path are
// restored on every path. Returns the library (never released by JNILaunch; a health check
// releases it with platform::LibraryFree), or null after logging why.
platform::Library* LoadJvmLibrary(const std::string& runtimeFolder);

// Removes _JAVA_OPTIONS and JAVA_TOOL_OPTIONS from the environment, creates a VM from the
// runtime with the JVM options and the class path, and runs mainClass's static main(String[])
// with the application arguments on this thread; the log file is closed just before main runs.
// kJniRan once main has returned and the VM has been destroyed; kJniMainThrew when main ended with
// an exception (described by the VM, then the VM destroyed): main ran, so nothing may start it
// again; kJniNotStarted when the launch could not be made (no library, no JNI_CreateJavaVM, the
// VM refused to start, no such class or no main method), logged, with no Java exception left
// pending. After a failure past VM creation the VM stays in the process.
constexpr int kJniRan = 0;
constexpr int kJniNotStarted = 1;
constexpr int kJniMainThrew = 2;
int JNILaunch(const char* mainClass, const std::string& runtimeFolder,
              const std::vector<std::string>& jvmOptions, const std::vector<std::string>& classPath,
              const std::vector<std::string>& appArguments);

// Capacity of the VM's option table: the class-path option (when there is a class path) and the
// JVM options share it; options beyond it are refused with a log line.
constexpr int kJniOptionTableSize = 100;
