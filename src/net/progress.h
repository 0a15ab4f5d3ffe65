// Where download progress goes. The network code reports through here and never knows who
// listens: the launcher installs the splash's image-mode setter, tests install their own.
#pragma once

using ProgressSetter = void (*)(int value);
// Installs `setter` (nullptr restores the no-op). Call before downloads start.
void SetDownloadProgressSetter(ProgressSetter setter);
// Calls the installed setter with `value` (a percentage, or -1 for unknown length).
void ReportDownloadProgress(int value);
