// The "-TESTSPLASH" developer option: shows the splash from "fd_logo.png" in the current folder,
// with a marquee, then again with progress from 0 to 100, and ends the process with status 1.
#pragma once

// Runs the splash test sequence; does not return (status 1).
[[noreturn]] void RunSplashTest();
