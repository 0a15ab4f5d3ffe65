// splash_paint_bench PICTURE [PAINTS] [SECONDS]
// 1. Shows the splash with PICTURE (600 x 400 in bench/splash_paint.sh) and the marquee, stops
//    the timer and times PAINTS synchronous paints as a timer tick makes them, then as many of a
//    window the system asks to repaint (the whole surface copied).
// 2. Times PAINTS plain BitBlts of a 32-bit surface of the same size to the same window.
// 3. Starts the marquee again and measures the splash thread's CPU time over SECONDS.
// Prints the figures and the ratio paint / BitBlt.
// clang-format off
#include <windows.h>
// clang-format on

#include <cstdio>
#include <cstdlib>

#include "splash.h"
#include "splash_testing.h"

namespace {

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / frequency.QuadPart;
}

double ThreadCpuSeconds(HANDLE thread) {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user))
        return -1;
    auto value = [](const FILETIME& t) {
        return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
    };
    return value(kernel) + value(user);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: splash_paint_bench PICTURE [PAINTS] [SECONDS]\n");
        return 2;
    }
    const int paints = argc > 2 ? atoi(argv[2]) : 300;
    const int seconds = argc > 3 ? atoi(argv[3]) : 5;

    StartImaging();
    ConfigureSplash(argv[1]);
    const int width = SplashWidth();
    const int height = SplashHeight() + 18;
    ShowSplash();
    HWND window = static_cast<HWND>(SplashWindowForTesting());
    if (!window) {
        fprintf(stderr, "no splash window\n");
        return 1;
    }
    SetProgress(kProgressMarquee);
    Sleep(200);
    PauseMarqueeForTesting();

    LARGE_INTEGER t0, t1;
    PaintSplashForTesting();  // warm
    QueryPerformanceCounter(&t0);
    for (int i = 0; i < paints; ++i)
        PaintSplashForTesting();
    QueryPerformanceCounter(&t1);
    const double paintMs = Seconds(t0, t1) * 1000 / paints;

    // A paint the system asks for (the window uncovered): the whole surface goes to the window.
    QueryPerformanceCounter(&t0);
    for (int i = 0; i < paints; ++i) {
        InvalidateRect(window, nullptr, FALSE);
        PaintSplashForTesting();
    }
    QueryPerformanceCounter(&t1);
    const double exposedMs = Seconds(t0, t1) * 1000 / paints;

    // The baseline: the same number of pixels copied to the same window in one plain BitBlt.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP surface = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, surface);
    BitBlt(screen, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    GdiFlush();
    QueryPerformanceCounter(&t0);
    for (int i = 0; i < paints; ++i) {
        static_cast<DWORD*>(bits)[i % (width * height)] ^= 0x00FFFFFF;  // not a no-op copy
        BitBlt(screen, 0, 0, width, height, memory, 0, 0, SRCCOPY);
        GdiFlush();
    }
    QueryPerformanceCounter(&t1);
    const double blitMs = Seconds(t0, t1) * 1000 / paints;
    SelectObject(memory, old);
    DeleteObject(surface);
    DeleteDC(memory);
    ReleaseDC(window, screen);

    // The marquee as it runs in a real launch: one paint per 30 ms tick on the splash thread.
    HANDLE thread = static_cast<HANDLE>(SplashThreadForTesting());
    SetProgress(kProgressMarquee);
    const uint64_t paintsBefore = SplashPaintCountForTesting();
    const double cpuBefore = ThreadCpuSeconds(thread);
    QueryPerformanceCounter(&t0);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    QueryPerformanceCounter(&t1);
    const double cpu = ThreadCpuSeconds(thread) - cpuBefore;
    const double wall = Seconds(t0, t1);
    const uint64_t ticks = SplashPaintCountForTesting() - paintsBefore;

    printf("splash %d x %d (surface with strip)\n", width, height);
    printf("marquee paint (timer tick): %.3f ms per paint (%d paints)\n", paintMs, paints);
    printf("marquee paint of an uncovered window (whole surface copied): %.3f ms\n", exposedMs);
    printf("plain BitBlt:  %.3f ms per copy (%d copies)\n", blitMs, paints);
    printf("ratio tick paint / BitBlt: %.1f; uncovered paint / BitBlt: %.1f\n", paintMs / blitMs,
           exposedMs / blitMs);
    printf(
        "marquee running %.1f s: %llu paints (%.1f per second), splash thread CPU %.3f s = "
        "%.2f %% of one core\n",
        wall, static_cast<unsigned long long>(ticks), ticks / wall, cpu, 100 * cpu / wall);
    CleanupSplash();
    return 0;
}
