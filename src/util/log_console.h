// Where the log's copy for the terminal goes, which differs per system.
#pragma once

#include <cstdio>

// The stream that gets a copy of every log message besides the log file, or null for none.
// Windows: standard output (the program has no console for its users). Linux: none, so that
// standard output carries only what the App and GU print; BRIMVALE_LOG=stderr in the
// environment gives standard error. Read once per process.
FILE* LogConsoleStream();
