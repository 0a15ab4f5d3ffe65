// What the launch tests need to know per platform (win32/ and posix/ files).
#pragma once

#include <string>

// `utf8` as the platform's 8-bit argument text: the ANSI code page on Windows, the locale's
// encoding (UTF-8 in these tests) elsewhere.
std::string NativeArgument(const char* utf8);
// Relative path of the VM library that a runtime's server folder holds, and of the launcher
// programs, in the stand-in runtime.
extern const char* const kServerLibraryPath;
extern const char* const kPlainLauncherPath;      // javaw.exe / bin/java
extern const char* const kPreferredLauncherPath;  // windowslauncher.exe; empty where none
// File name of a fixture library built by the test build.
std::string FixtureLibrary(const std::string& base);
