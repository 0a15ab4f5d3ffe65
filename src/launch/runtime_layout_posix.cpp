#include "runtime_layout.h"

namespace runtime_layout {
const char* const kPreferredLauncher = nullptr;
// The java program finds its runtime from its own location, so a copy under another name in
// the same folder still starts the right runtime.
const char* const kLauncher = "bin/java";
const char* const kJavaProgram = "bin/java";
const char* const kUnpack200 = "bin/unpack200";
const bool kUnpack200Required = false;
const char* const kLibraryFolder = "lib";
const char* const kServerLibrary = "server/libjvm.so";
const char* const kClientLibrary = "client/libjvm.so";
const char* const kCaCerts = "lib/security/cacerts";
}  // namespace runtime_layout
