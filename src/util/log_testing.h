// Test seams of the log. Nothing in the launcher calls these.
#pragma once

#include <cstdint>
#include <cstdio>

// Test seams: the millisecond timer and the stream that stands for standard output.
using LogTimerFn = uint32_t (*)();
void SetLogTimerForTesting(LogTimerFn timer);  // null restores the system timer
void SetLogStdoutForTesting(FILE* stream);     // null restores stdout
void ResetLogStateForTesting();                // forgets the previous time
// Called by ExitRun with the status before the process ends (null: none), after the log file
// has closed: a test of the run's end looks at the file there. A hook that returns lets the
// process end as usual.
void SetExitHookForTesting(void (*hook)(int status));
