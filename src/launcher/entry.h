// The process entry: the developer test options first, otherwise the whole run.
#pragma once

// Keeps the argument count and vector for LauncherEntry.
void KeepArguments(int argc, char** argv);

// The normal run with the kept arguments: "--test-macos-arch" or "-TESTSPLASH" as the first
// argument runs that test; otherwise prints "Extracting wrapper tail..." and hands over to
// ExtractAndRun with the prepare-only flag taken from the last argument. Does not return.
[[noreturn]] void LauncherEntry();

// main's part: with at least two arguments after the program path, the first one may name one
// of the five argument-taking test options, which ends the process with its status; anything
// else runs LauncherEntry. Does not return.
[[noreturn]] void LauncherMain(int argc, char** argv);
