// A runtime folder made of links into the build's JDK (POSIX only): real enough for the java
// program and the VM library to find their runtime, small enough to copy.
#pragma once

#include <string>

namespace bvtest {
// Creates `folder` with bin/java linked to the JDK's program and the JDK's release file copied;
// with `withLibraries` also lib and conf linked, so the VM library can be loaded from it.
bool MakeLinkedRuntime(const std::string& jdkHome, const std::string& folder, bool withLibraries);
}  // namespace bvtest
