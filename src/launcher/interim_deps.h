// INTERIM: declarations of the network, runtime and launch operations the flow calls,
// until those libraries land on this branch. Replaced by their own headers at the merge.
#pragma once

#include <string>

#include "platform.h"
#include "property_list.h"

int Streamer_downloadToFile(const char* url, const char* path);
int Streamer_downloadAndExtract(const char* url, const char* targetFolder);
void SaveProxySettingsFile(const char* path);
using ProgressSetter = void (*)(int);
// Takes a plain function pointer: a lambda with captures does not convert to it, so a setter has
// to keep its state elsewhere.
void SetDownloadProgressSetter(ProgressSetter setter);

// `version` and `tempFolder` are non-const references, so a call may change the caller's strings;
// `masterFolder` and `properties` are passed as const.
void JRESearch(std::string& version, bool testMode, const char* requiredVersion,
               const std::string& masterFolder, std::string& tempFolder,
               const PropertyList* properties, int argumentCount, char** arguments,
               const char* staticUpdateUrl, const char* dynamicUpdateUrl, const char* wrapperPath);
std::string Unpack200Path(const std::string& jreFolder);
std::string FindJavaLauncher(const std::string& jreFolder);
void OverrideCACerts(const std::string& overridePath, const std::string& jreFolder);

// The interim body returns 0 without starting anything, so until it is replaced a 0 is no proof
// that an app ran.
int LaunchApp(const std::string& masterFolder, const PropertyList* properties, int argumentCount,
              char** arguments, const std::string& folderName, const char* staticUpdateUrl,
              const char* dynamicUpdateUrl, const char* runtime, int launchClass,
              const char* wrapperPath);
// The result is a raw pointer, so going out of scope does not unload the library.
platform::Library* LoadJvmLibrary(const std::string& jreFolder);


int RunProxyTest(const char* url);
int RunDownloadTest(const char* url, const char* strategyName);
