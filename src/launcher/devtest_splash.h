// The "-TESTSPLASH" developer option: shows the splash from "fd_logo.png" in the current folder,
// with a marquee, then again with progress from 0 to 100; the run then ends with status 1.
#pragma once

// Runs the splash test sequence. Returns 1, the run's exit status.
int RunSplashTest();
