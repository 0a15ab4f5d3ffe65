// Finding things inside Java runtime folders, checking a runtime's version, and adopting an
// installed system runtime as the private one.
#pragma once

#include <string>

#include "launch_app.h"
#include "property_list.h"
#include "result.h"

// The version folder text of an adopted system runtime: lower than any downloaded version.
extern const char* const kAdoptedRuntimeVersion;  // "00000000000"

// <runtime>/bin/windowslauncher.exe when it exists, else <runtime>/bin/javaw.exe (not checked);
// on Linux <runtime>/bin/java.
std::string FindJavaLauncher(const std::string& runtimeFolder);
// <runtime>/bin/unpack200.exe (not checked), logged.
std::string Unpack200Path(const std::string& runtimeFolder);
// 1 when the product major version of `executable` (its version resource on Windows; the
// runtime's release file on Linux) is at least `requiredVersion` (leading digits; empty or
// non-numeric text counts as 0), else 0. Null requiredVersion gives 0. Unreadable version
// information counts as version 0; never fails otherwise.
int JavaCheck(const char* executable, const char* requiredVersion);

struct RuntimeSearchRequest {
    bool testMode = false;                  // look at the test candidates instead
    const char* requiredVersion = nullptr;  // leading digits; null accepts nothing
    // The installation and what the compatibility runs hand to the Java side.
    LaunchRequest launch;
};

// Walks the candidate system runtimes, highest first (Windows: <PROGRAMFILES>\Java\jre20 down to
// jre5, Java_BVAutoTest in test mode; then, outside test mode, JAVA_HOME and the runtimes that
// Java installers registered; Linux: the folders of /usr/lib/jvm by major version), and
// adopts the first whose launcher exists, which has unpack200 where the platform needs it (only
// the fixed Windows folders), whose
// version meets requiredVersion and whose compatibility class (RunCompatibilityClass on the
// newest GU folder of the master folder) exits with 72. Adopting copies it into a new temporary
// folder of the master folder (its path left in tempFolder) and sets version to
// kAdoptedRuntimeVersion; otherwise version stays untouched (a failed copy leaves tempFolder
// naming the partial copy); all of that gives kOk. Fails (logged) when a candidate passes its
// checks but the master folder holds no GU folder, and gives the compatibility run's result when
// that is not kOk.
Result JRESearch(const RuntimeSearchRequest& request, std::string& version,
                 std::string& tempFolder);

// Replaces <runtime>/lib/security/cacerts by a copy of overrideCaCerts when that file exists;
// only logs its failures.
void OverrideCACerts(const std::string& overrideCaCerts, const std::string& runtimeFolder);
