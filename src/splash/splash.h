// The splash window: the splash picture with a progress strip underneath, shown while the
// launcher extracts and downloads. It lives on a thread of its own; the calls below drive it from
// any thread. On Windows XP and later it is the picture (image mode, drawn with GDI+, which is
// loaded on first use); on older Windows a bare 300 x 30 progress bar (plain mode). The mode is
// taken from the Windows version on every call. On Linux there is no window: every call exists
// and does nothing visible.
#pragma once

#include <cstdint>

// Progress values: 0..100 percent (above 100 draws a full bar); working with the amount unknown
// (a scrolling marquee); no strip at all (the start value).
constexpr int kProgressMarquee = -1;
constexpr int kProgressNone = -100;

// ---------------------------------------------------------------- the picture (image mode)

// Starts the imaging library; once per run, before ConfigureSplash. Plain mode: does nothing.
// A failure is not reported: the splash then simply shows nothing.
void StartImaging();

// Loads the picture file at `path` (8-bit text, each byte taken as the code point of the same
// value) and installs it with InstallSplashImage. Nothing is logged; a missing or undecodable file
// installs a 0 x 0 picture. Plain mode: does nothing.
void ConfigureSplash(const char* path);

// A decoded picture (the imaging library's image and the status of its last operation).
struct SplashImage;

// Installs a copy of `image` unless a picture is installed already (the first one stays for the
// whole run), then rebuilds the drawing surface at SplashWidth x (SplashHeight + 18). A picture
// wider or higher than the surface limit (8192 pixels) is not installed (logged).
void InstallSplashImage(SplashImage* image);

// The installed picture's width / height in pixels (0 if none or unreadable) plus twice the
// margin. Read from the picture on every call.
int SplashWidth();
int SplashHeight();

// Sets the margin round the picture (the `splash_buffer` property). A margin that would make the
// surface wider or higher than 8192 pixels, or smaller than nothing, is refused with a log line
// and the margin becomes 0. Returns 0 when taken, -1 when refused.
int SetSplashBuffer(int margin);
// The margin in effect.
int SplashBuffer();

// ---------------------------------------------------------------- the window

// Starts the splash thread and waits up to 5000 ms until its window is shown (logs "Error
// starting SplashThread" on time-out; the thread stays recorded). If a splash thread is recorded
// already, returns at once. Main thread only.
void ShowSplash();

// Sets the progress value of the mode in effect; on return the new value is on screen (a marquee
// starts with the next timer tick). Any thread.
void SetProgress(int value);

// The image-mode setter: grows the window by the strip when leaving kProgressNone and shrinks it
// back when returning, starts or stops the marquee timer, repaints synchronously. Download
// attempts call it directly (in plain mode it changes the image-mode value only, which nobody
// shows). Any thread; the grow and shrink steps are atomic.
void SetProgressImageMode(int value);

// Ends the splash thread (WM_QUIT; after 9000 ms it is terminated) and forgets it. Safe to call
// any number of times, with or without a splash. Main thread only.
void StopSplash();

// StopSplash, logs "[HttpDownloader] Cleaning up...", and in image mode shuts the imaging library
// down. The picture is released with it: a later ShowSplash in image mode finds no picture and
// shows no window.
void CleanupSplash();

// Whether Windows `major`.`minor` gets image mode (XP, 5.1, and later); plain mode otherwise.
bool SplashImageModeForVersion(int major, int minor);
