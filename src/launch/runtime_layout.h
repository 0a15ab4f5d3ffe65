// Where things live inside a Java runtime folder. Paths are relative to the runtime folder (or,
// for the libraries, to its library folder) and are joined with AppendPath, which turns them into
// the platform's separators.
#pragma once

namespace runtime_layout {
// The launcher that private runtimes carry and that is preferred when present; null where the
// platform has none.
extern const char* const kPreferredLauncher;
// The launcher used otherwise (a windowless one where the platform has that).
extern const char* const kLauncher;
// The plain java program, whose version tells the runtime's version.
extern const char* const kJavaProgram;
extern const char* const kUnpack200;
// Whether a system runtime must carry unpack200 to be adopted: archives for a platform whose
// runtimes no longer ship it carry no pack200 records.
extern const bool kUnpack200Required;
// The folder that becomes the current directory and DLL folder while the VM library loads, and
// the two libraries below it, tried in this order.
extern const char* const kLibraryFolder;
extern const char* const kServerLibrary;
extern const char* const kClientLibrary;
extern const char* const kCaCerts;
}  // namespace runtime_layout
