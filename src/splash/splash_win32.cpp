// The splash window on Windows: its thread, window, paint and progress setter in both modes, and
// the picture and drawing surface of image mode.
// clang-format off
#include <windows.h>
// clang-format on
#include <commctrl.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gdiplus_win32.h"
#include "log.h"
#include "platform.h"
#include "png_header.h"
#include "scoped.h"
#include "splash.h"
#include "splash_internal.h"
#include "splash_layout.h"
#include "splash_testing.h"

using namespace gdip;

// The imaging library's image together with the status of the last operation on it. A picture
// that failed to decode still exists: its handle is empty and its size reads as 0 x 0.
struct SplashImage {
    GpImage* handle = nullptr;
    std::atomic<Status> status{kOk};  // the paint and the main thread both query the picture
};

namespace {

constexpr char kClassName[] = "BrimvaleSplashWindow";
constexpr UINT_PTR kMarqueeTimerId = 100;
constexpr UINT kMarqueeTickMs = 30;
constexpr DWORD kStopWaitMs = 9000;
constexpr DWORD kTerminatedExitCode = 2222;

// One per mode. The thread, its id and `ready` belong to the main thread (ShowSplash and
// StopSplash); `window` is set and cleared by the splash thread (and forgotten by StopSplash
// when it had to terminate the thread) and read by setters on any thread; tiles, the phase and
// the composing record belong to the splash thread; image and surface are installed on the main
// thread before a splash thread starts.
struct SplashState {
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    HANDLE ready = nullptr;
    SplashImage* image = nullptr;
    std::atomic<HWND> window{nullptr};
    std::atomic<UINT_PTR> timerId{0};
    GpBitmap* marqueeTile = nullptr;
    GpBitmap* fillTile = nullptr;
    GpBitmap* trackTile = nullptr;
    GpBitmap* surface = nullptr;
    int marqueePhase = 0;
    int marqueePhaseLimit = 0;
    std::atomic<int> progress{kProgressNone};
    int width;  // plain mode
    int height;

    // The surface's pixels are ours (the bitmap is made over them), so that a timer tick can
    // copy the strip rows to the window with plain GDI. Buffers of replaced surfaces are kept
    // while a splash thread may still paint on them.
    uint32_t* surfacePixels = nullptr;
    int surfaceWidth = 0;
    int surfaceHeight = 0;
    std::vector<std::unique_ptr<uint32_t[]>> pixelBuffers;
    // Counts the surfaces built, so a paint knows when the picture part is missing.
    std::atomic<unsigned> surfaceGeneration{0};
    // What the picture part of the surface was last composed for.
    unsigned composedGeneration = 0;
    int composedWidth = -1;
    int composedHeight = -1;
    int composedMargin = 0;

    SplashState(int w, int h) : width(w), height(h) {}
};

SplashState imageSplash(0, 0);
SplashState plainSplash(300, 30);

ULONG_PTR imagingToken = 0;

// Makes reading the window's height and setting it again one step, so that two download
// threads leaving kProgressNone at once grow the window once. Made on first use, never destroyed.
platform::Lock* ResizeLock() {
    static platform::Lock* const lock = platform::LockCreate();
    return lock;
}

std::atomic<int> forcedMode{static_cast<int>(SplashModeForTesting::kFromWindowsVersion)};
std::atomic<DWORD> readyWaitMs{5000};
std::atomic<uint64_t> paintCount{0};

bool ImageMode() {
    switch (static_cast<SplashModeForTesting>(forcedMode.load())) {
        case SplashModeForTesting::kPlain:
            return false;
        case SplashModeForTesting::kImage:
            return true;
        case SplashModeForTesting::kFromWindowsVersion:
            break;
    }
    const DWORD version = GetVersion();
    return SplashImageModeForVersion(LOBYTE(LOWORD(version)), HIBYTE(LOWORD(version)));
}

SplashState& CurrentSplash() {
    return ImageMode() ? imageSplash : plainSplash;
}

int ImageSide(SplashImage* image, Status (*query)(GpImage*, UINT*)) {
    if (!image)
        return 0;
    UINT side = 0;
    const Status status = query(image->handle, &side);
    image->status.store(status);
    return status == kOk ? static_cast<int>(side) : 0;
}

// ---------------------------------------------------------------- paint

void DrawStripTile(GpGraphics* graphics, const SplashState& s, const StripTileDraw& d, int y) {
    GpBitmap* tile = d.tile == kFillTile    ? s.fillTile
                     : d.tile == kTrackTile ? s.trackTile
                                            : s.marqueeTile;
    if (d.whole)
        GdipDrawImageRectI(graphics, tile, d.x, y, d.srcWidth, kTileHeight);
    else
        GdipDrawImagePointRectI(graphics, tile, d.x, y, d.srcX, 0, d.srcWidth, kTileHeight,
                                kUnitPixel);
}

// Copies the strip rows of the surface (from row `top`) to the window. False when the surface
// has no such rows.
bool CopyStripRows(HWND window, const SplashState& s, int top) {
    if (!s.surface || !s.surfacePixels || top < 0 || top + kTileHeight > s.surfaceHeight)
        return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = s.surfaceWidth;
    info.bmiHeader.biHeight = -kTileHeight;  // top row first, as in the surface
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(window);
    const int rows =
        SetDIBitsToDevice(dc, 0, top, s.surfaceWidth, kTileHeight, 0, 0, 0, kTileHeight,
                          s.surfacePixels + top * s.surfaceWidth, &info, DIB_RGB_COLORS);
    ReleaseDC(window, dc);
    return rows == kTileHeight;
}

// Composes the whole splash on the surface and copies it to the window in one draw, so the
// picture does not flicker while the marquee moves. The picture part of the surface (white
// margin, frame, picture) stays valid between paints, so it is composed again only when the
// surface, the size or the margin changed; and a paint that the system did not ask for (a timer
// tick, a new progress value) copies only the strip rows, with plain GDI. Under Wine a full
// compose and GDI+ copy of a 600 x 400 splash costs tens of milliseconds, more than a 30 ms tick.
void PaintSplash(SplashState* s, HWND window) {
    paintCount.fetch_add(1, std::memory_order_relaxed);
    const int progress = s->progress.load();
    const int width = SplashWidth();
    const int height = SplashHeight();
    const int margin = SplashBuffer();

    GpGraphics* graphics = nullptr;
    if (s->surface)
        GdipGetImageGraphicsContext(s->surface, &graphics);
    GpSolidFill* white = nullptr;
    GdipCreateSolidFill(0xFFFFFFFF, &white);
    const unsigned generation = s->surfaceGeneration.load();
    const bool compose = s->composedGeneration != generation || s->composedWidth != width ||
                         s->composedHeight != height || s->composedMargin != margin;
    if (compose) {
        // Only the picture's area is cleared; the strip rows are drawn over completely.
        GdipFillRectangleI(graphics, white, 0, 0, width, height);
        if (margin > 0) {
            GpPen* pen = nullptr;
            GdipCreatePen1(0xFFC8C8C8, 1.0f, kUnitWorld, &pen);
            GdipDrawRectangleI(graphics, pen, 0, 0, width - 1, height - 1);
            GdipDeletePen(pen);
        }
        if (s->image) {
            GdipDrawImageRectI(graphics, s->image->handle, margin, margin,
                               ImageSide(s->image, GdipGetImageWidth),
                               ImageSide(s->image, GdipGetImageHeight));
        }
        s->composedGeneration = generation;
        s->composedWidth = width;
        s->composedHeight = height;
        s->composedMargin = margin;
    }
    if (progress == kProgressMarquee)
        s->marqueePhase = NextMarqueePhase(s->marqueePhase, s->marqueePhaseLimit);
    ForEachStripTile(width, progress, s->marqueePhase,
                     [&](const StripTileDraw& d) { DrawStripTile(graphics, *s, d, height); });

    GdipDeleteGraphics(graphics);  // the surface's pixels are complete from here on
    GdipDeleteBrush(white);

    const bool exposed = GetUpdateRect(window, nullptr, FALSE) != 0;
    if (compose || exposed || !CopyStripRows(window, *s, height)) {
        GpGraphics* screen = nullptr;
        GdipCreateFromHWND(window, &screen);
        GdipDrawImageRectI(screen, s->surface, 0, 0, width, height + kTileHeight);
        GdipDeleteGraphics(screen);
    }
    ValidateRect(window, nullptr);
}

// Sent by PauseMarqueeForTesting: handled on the window's own thread, so that a tick already in
// the queue is dropped with the timer and no step of the marquee follows the pause.
constexpr UINT kPauseMarqueeMessage = WM_APP + 1;

LRESULT CALLBACK ImageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kPauseMarqueeMessage) {
        KillTimer(window, kMarqueeTimerId);
        MSG pending;
        while (PeekMessageA(&pending, window, WM_TIMER, WM_TIMER, PM_REMOVE)) {
        }
        return 0;
    }
    if (message == WM_PAINT) {
        auto* s = reinterpret_cast<SplashState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (s) {
            PaintSplash(s, window);
            return 0;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void CALLBACK MarqueeTick(HWND window, UINT, UINT_PTR, DWORD) {
    SendMessageA(window, WM_PAINT, 0, 0);
}

// ---------------------------------------------------------------- the thread

bool RegisterSplashClass() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ImageWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_APPSTARTING);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kClassName;
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        LogMessage("Unable to register class SplashWnd\n");
        return false;
    }
    return true;
}

// Centred on the full area of the monitor under the mouse pointer (the task bar counts).
POINT CentredPosition(int width, int height) {
    RECT area{};
    POINT pointer{};
    GetCursorPos(&pointer);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoA(MonitorFromPoint(pointer, MONITOR_DEFAULTTONEAREST), &info))
        area = info.rcMonitor;
    else
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    return POINT{(area.left + area.right - width) / 2, (area.top + area.bottom - height) / 2};
}

GpBitmap* BuildTile(SplashTileKind kind, GpBitmap* old) {
    if (old)
        GdipDisposeImage(old);
    const SplashTileBits bits = SplashTile(kind);
    GpBitmap* tile = nullptr;
    GdipCreateBitmapFromScan0(bits.width, bits.height, bits.stride, kPixelFormat24bppRGB,
                              const_cast<BYTE*>(bits.pixels), &tile);
    return tile;
}

// Shows the window without activating it, makes sure the thread has a message queue before
// anyone may post WM_QUIT to it, says so, and runs the loop until WM_QUIT.
void RunWindow(SplashState* s, HWND window) {
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
    ShowWindow(window, SW_SHOWNOACTIVATE);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    SetEvent(s->ready);
    for (;;) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0)
            break;
        if (got == -1)
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    s->window.store(nullptr);
    DestroyWindow(window);
}

DWORD WINAPI ImageSplashThread(void* argument) {
    auto* s = static_cast<SplashState*>(argument);
    if (!s->image)
        return 0;
    if (!RegisterSplashClass())
        return 0;
    const int width = SplashWidth();
    const int height = SplashHeight();
    const POINT at = CentredPosition(width, height);
    HWND window =
        CreateWindowExA(WS_EX_TOOLWINDOW, kClassName, nullptr, WS_POPUP | WS_CLIPCHILDREN, at.x,
                        at.y, width, height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!window) {
        LogMessage("Unable to create SplashWnd\n");
        return 0;
    }
    s->window.store(window);
    s->marqueeTile = BuildTile(kMarqueeTile, s->marqueeTile);
    s->fillTile = BuildTile(kFillTile, s->fillTile);
    s->trackTile = BuildTile(kTrackTile, s->trackTile);
    s->marqueePhaseLimit = kMarqueeTileWidth;
    RunWindow(s, window);
    return 0;
}

DWORD WINAPI PlainSplashThread(void* argument) {
    auto* s = static_cast<SplashState*>(argument);
    // The class is registered as in image mode although the bar is a window of another class.
    if (!RegisterSplashClass())
        return 0;
    const POINT at = CentredPosition(s->width, s->height);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, PROGRESS_CLASSA, nullptr,
                                  WS_POPUP | WS_CLIPCHILDREN | PBS_SMOOTH, at.x, at.y, s->width,
                                  s->height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!window) {
        LogMessage("Unable to create SplashWnd\n");
        return 0;
    }
    s->window.store(window);
    SendMessageA(window, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    RunWindow(s, window);
    return 0;
}

// Sets the window's height again from its current rectangle, `delta` rows taller, and raises and
// shows it. Without activating it: the splash never takes the keyboard focus from the user.
void ChangeHeight(HWND window, int delta) {
    RECT r;
    if (!window || !GetWindowRect(window, &r))
        return;
    SetWindowPos(window, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top + delta,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

void StopThread(SplashState& s) {
    if (s.thread) {
        PostThreadMessageA(s.threadId, WM_QUIT, 0, 0);
        if (WaitForSingleObject(s.thread, kStopWaitMs) != WAIT_OBJECT_0) {
            TerminateThread(s.thread, kTerminatedExitCode);
            s.window.store(nullptr);  // went with its thread
        }
        CloseHandle(s.thread);
        CloseHandle(s.ready);
    }
    s.thread = nullptr;
    s.threadId = 0;
    s.ready = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- the picture

int InstalledImageWidth() {
    return ImageSide(imageSplash.image, GdipGetImageWidth);
}

int InstalledImageHeight() {
    return ImageSide(imageSplash.image, GdipGetImageHeight);
}

bool SplashImageInstalled() {
    return imageSplash.image != nullptr;
}

void StartImaging() {
    if (!ImageMode())
        return;
    StartupInput input{1, nullptr, FALSE, FALSE};
    GdiplusStartup(&imagingToken, &input, nullptr);
}

void ConfigureSplash(const char* path) {
    if (!ImageMode())
        return;
    // Each byte becomes the code point of the same value, as mbstowcs does in the "C" locale.
    // The imaging library decodes a whole picture before it tells its size: a PNG too large to
    // show is refused from its header, before it costs seconds and gigabytes.
    uint8_t head[kPngHeaderBytes];
    uint32_t width = 0, height = 0;
    platform::FileOwner file(platform::OpenFile(path, "rb"));
    if (file && fread(head, 1, sizeof head, file.get()) == sizeof head &&
        ReadPngSize(head, sizeof head, &width, &height) && !SplashSurfaceFits(width, height, 0)) {
        LogMessage("[Splash] The splash picture is %u x %u pixels, more than %d; it is not shown\n",
                   static_cast<unsigned>(width), static_cast<unsigned>(height),
                   kMaxSplashSurfaceSide);
        return;
    }
    file.reset();
    std::vector<WCHAR> wide;
    for (const char* p = path; *p; ++p)
        wide.push_back(static_cast<WCHAR>(static_cast<unsigned char>(*p)));
    wide.push_back(0);
    SplashImage loaded;
    loaded.status.store(GdipCreateBitmapFromFile(wide.data(), &loaded.handle));
    InstallSplashImage(&loaded);
    // The installed picture is a copy; the file's own bitmap (which keeps the file open) goes.
    if (loaded.handle)
        GdipDisposeImage(loaded.handle);
}

void InstallSplashImage(SplashImage* image) {
    SplashState& s = imageSplash;
    if (!s.image && image) {
        const int width = ImageSide(image, GdipGetImageWidth);
        const int height = ImageSide(image, GdipGetImageHeight);
        if (!SplashSurfaceFits(width, height, 0)) {
            LogMessage(
                "[Splash] The splash picture is %d x %d pixels, more than %d; it is not "
                "shown\n",
                width, height, kMaxSplashSurfaceSide);
        } else {
            auto* copy = new (std::nothrow) SplashImage;
            if (copy) {
                copy->status.store(GdipCloneImage(image->handle, &copy->handle));
                s.image = copy;
                SetSplashBuffer(SplashBuffer());  // judged again against this picture
            }
        }
    }
    if (s.image) {
        const int width = SplashWidth();
        const int height = SplashHeight() + kTileHeight;
        // All zero: transparent until painted.
        std::unique_ptr<uint32_t[]> pixels(new (std::nothrow)
                                               uint32_t[static_cast<size_t>(width) * height]());
        GpBitmap* surface = nullptr;
        if (pixels) {
            GdipCreateBitmapFromScan0(width, height, width * 4, kPixelFormat32bppARGB,
                                      reinterpret_cast<BYTE*>(pixels.get()), &surface);
        }
        // A running splash thread may be painting on the old surface; it is then left alone.
        if (!s.thread) {
            if (s.surface)
                GdipDisposeImage(s.surface);
            s.pixelBuffers.clear();
        }
        s.surface = surface;
        s.surfacePixels = pixels.get();
        s.surfaceWidth = width;
        s.surfaceHeight = height;
        s.pixelBuffers.push_back(std::move(pixels));
        s.surfaceGeneration.fetch_add(1);
    }
}

// ---------------------------------------------------------------- the window

void ShowSplash() {
    SplashState& s = CurrentSplash();
    if (s.thread) {
        // Changes nothing; the thread's queue answers it by ignoring it.
        PostThreadMessageA(s.threadId, WM_ACTIVATE, 2, 0);
        return;
    }
    s.ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    s.thread = CreateThread(nullptr, 0, &s == &imageSplash ? ImageSplashThread : PlainSplashThread,
                            &s, 0, &s.threadId);
    if (!s.thread) {
        LogLastError("Splash", "CreateThread");
        CloseHandle(s.ready);
        s.ready = nullptr;
    }
    if (!s.thread || WaitForSingleObject(s.ready, readyWaitMs.load()) != WAIT_OBJECT_0)
        LogMessage("Error starting SplashThread\n");
}

void SetProgressImageMode(int value) {
    SplashState& s = imageSplash;
    HWND window;
    {
        platform::LockGuard hold(ResizeLock());
        const int current = s.progress.exchange(value);
        window = s.window.load();
        if (current == kProgressNone && value != kProgressNone)
            ChangeHeight(window, kTileHeight);
        else if (value == kProgressNone && current != kProgressNone)
            ChangeHeight(window, -kTileHeight);
    }
    if (!window)
        return;
    if (value == kProgressMarquee) {
        s.timerId.store(SetTimer(window, kMarqueeTimerId, kMarqueeTickMs, MarqueeTick));
    } else {
        KillTimer(window, s.timerId.load());
        SendMessageA(window, WM_PAINT, 0, 0);
    }
}

void SetProgress(int value) {
    if (ImageMode()) {
        SetProgressImageMode(value);
        return;
    }
    SplashState& s = CurrentSplash();
    s.progress.store(value);
    if (HWND window = s.window.load())
        SendMessageA(window, PBM_SETPOS, static_cast<WPARAM>(value), 0);
}

void StopSplash() {
    StopThread(CurrentSplash());
}

void CleanupSplash() {
    StopSplash();
    LogMessage("[HttpDownloader] Cleaning up...\n");
    if (!ImageMode())
        return;
    // Nothing made by the imaging library may outlive it: the picture, surface and tiles go
    // first, so a later ShowSplash finds no picture and shows nothing.
    SplashState& s = imageSplash;
    for (GpBitmap** bitmap : {&s.marqueeTile, &s.fillTile, &s.trackTile, &s.surface}) {
        if (*bitmap)
            GdipDisposeImage(*bitmap);
        *bitmap = nullptr;
    }
    s.surfacePixels = nullptr;
    s.pixelBuffers.clear();
    if (s.image) {
        if (s.image->handle)
            GdipDisposeImage(s.image->handle);
        delete s.image;
        s.image = nullptr;
    }
    GdiplusShutdown(imagingToken);
    imagingToken = 0;
}

// ---------------------------------------------------------------- test seams

void ForceSplashModeForTesting(SplashModeForTesting mode) {
    forcedMode.store(static_cast<int>(mode));
}

void SetSplashReadyWaitForTesting(uint32_t milliseconds) {
    readyWaitMs.store(milliseconds);
}

void* SplashWindowForTesting() {
    return CurrentSplash().window.load();
}

void* SplashThreadForTesting() {
    return CurrentSplash().thread;
}

void PauseMarqueeForTesting() {
    if (HWND window = imageSplash.window.load())
        SendMessageA(window, kPauseMarqueeMessage, 0, 0);
}

void PaintSplashForTesting() {
    if (HWND window = imageSplash.window.load())
        SendMessageA(window, WM_PAINT, 0, 0);
}

uint64_t SplashPaintCountForTesting() {
    return paintCount.load();
}
