/*
 * Gives the launch tests their POSIX values: paths inside a runtime, argument text passed through
 * unchanged, and fixture libraries ending in .so.
 */
#include "launch_test_os.h"
#include "test_support.h"

const char* const kServerLibraryPath = "lib/server/libjvm.so";
const char* const kPlainLauncherPath = "bin/java";
const char* const kPreferredLauncherPath = "";

std::string NativeArgument(const char* utf8) {
    return utf8;  // the tests run the probe with LC_ALL=C.UTF-8
}

std::string FixtureLibrary(const std::string& base) {
    return bvtest::FixtureDir() + base + ".so";
}
