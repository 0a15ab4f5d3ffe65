// Test seams of runtime discovery. Nothing in the launcher calls these.
#pragma once

// Where the Linux search looks instead of /usr/lib/jvm (null restores it); no effect on Windows,
// whose tests set PROGRAMFILES.
void SetRuntimeSearchRootForTesting(const char* root);
