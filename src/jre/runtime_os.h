// The parts of runtime discovery that differ per platform (runtime_os_win32.cpp /
// runtime_os_posix.cpp).
#pragma once

#include <string>
#include <vector>

namespace runtime_os {

// The version text JavaCheck compares: the decimal product major version of `executable`, or
// "0" when it cannot be read. Logs each step.
std::string FoundJavaVersion(const char* executable);

struct Candidate {
    int number;          // what "Checking for JRE %d" shows: n of jre<n>, or the major version
    std::string folder;  // the runtime folder
    // Whether the runtime must carry unpack200 where the platform asks for it: the fixed
    // folders keep that rule; a runtime found where an installer registered it need not, as
    // nothing that build makes needs unpack200.
    bool needsUnpack200 = true;
};
// The major version a registry key names: "17", "17.0.9", "1.8" and "1.8.0_301" (8); 0 when it
// starts with no digit. Windows only.
int JavaMajorOfName(const char* version);
// The system runtimes to examine, in order. Logs why the list is empty when it is.
std::vector<Candidate> RuntimeCandidates(bool testMode);

}  // namespace runtime_os
