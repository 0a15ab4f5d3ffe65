// Test seams of the splash window. Nothing in the launcher calls these.
#pragma once

#include <cstdint>

enum class SplashModeForTesting { kFromWindowsVersion, kPlain, kImage };

// Overrides the mode that every splash call takes from the Windows version.
void ForceSplashModeForTesting(SplashModeForTesting mode);

// How long ShowSplash waits for the window (5000 ms unless changed).
void SetSplashReadyWaitForTesting(uint32_t milliseconds);

// The window of the mode in effect (an HWND), null while none exists. Null on Linux.
void* SplashWindowForTesting();

// The splash thread of the mode in effect (a thread HANDLE), null while none is recorded.
void* SplashThreadForTesting();

// Image mode: stops the marquee timer without changing the progress value, so that paints
// happen only through PaintSplashForTesting.
void PauseMarqueeForTesting();

// Image mode: one synchronous paint of the window, as a timer tick does it.
void PaintSplashForTesting();

// Image mode: how many paints the splash has made in this process.
uint64_t SplashPaintCountForTesting();
