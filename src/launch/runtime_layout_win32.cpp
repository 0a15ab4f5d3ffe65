/*
 * Gives the Windows values of the runtime layout, as backslash paths relative to the runtime
 * folder.
 */
#include "runtime_layout.h"

namespace runtime_layout {
const char* const kPreferredLauncher = "bin\\windowslauncher.exe";
const char* const kLauncher = "bin\\javaw.exe";
const char* const kJavaProgram = "bin\\java.exe";
const char* const kUnpack200 = "bin\\unpack200.exe";
const bool kUnpack200Required = true;
// The VM libraries lie below the programs' folder, so the server one resolves to
// bin\server\jvm.dll.
const char* const kLibraryFolder = "bin";
const char* const kServerLibrary = "server\\jvm.dll";
const char* const kClientLibrary = "client\\jvm.dll";
const char* const kCaCerts = "lib\\security\\cacerts";
}  // namespace runtime_layout
