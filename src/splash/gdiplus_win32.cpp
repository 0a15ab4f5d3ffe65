// GDI+ bound on first use (see gdiplus_win32.h).
#include "gdiplus_win32.h"

#include <atomic>

namespace gdip {
namespace {

// The library is loaded once; LoadLibrary counts references, so a second load by a racing
// thread is harmless and released again.
std::atomic<HMODULE> library{nullptr};

// A failed load leaves `library` null, so the next call tries LoadLibraryA again; only a
// successful handle is kept. The reference held there is not released by any code here, which
// keeps the addresses cached in the slots valid even after GdiplusShutdown.
HMODULE Library() {
    HMODULE module = library.load();
    if (module)
        return module;
    HMODULE loaded = LoadLibraryA("gdiplus.dll");
    if (!loaded)
        return nullptr;
    HMODULE expected = nullptr;
    // On failure the exchange writes the winner's handle into `expected`, so returning it gives
    // both threads the same module. The strong form matters: a weak exchange may fail spuriously
    // and leave `expected` null.
    if (!library.compare_exchange_strong(expected, loaded)) {
        FreeLibrary(loaded);
        return expected;
    }
    return loaded;
}

// Looks `name` up once; `slot` keeps the answer for later calls.
FARPROC Resolve(const char* name, std::atomic<FARPROC>* slot) {
    FARPROC proc = slot->load();
    if (proc)
        return proc;
    HMODULE module = Library();
    proc = module ? GetProcAddress(module, name) : nullptr;
    // Null means "not resolved yet", so a failed lookup is not remembered and is repeated on the
    // next call. Threads racing here store the same address.
    if (proc)
        slot->store(proc);
    return proc;
}

// Calls the entry point `name` with `args`, or answers kWin32Error when it cannot be found.
template <typename Result, typename... Args>
Result Call(const char* name, std::atomic<FARPROC>* slot, Result failure, Args... args) {
    using Fn = Result(WINAPI*)(Args...);
    // `Fn` is built from the deduced argument types, not from a GDI+ declaration, so each
    // wrapper's parameter types must match the entry point exactly. A float stays a float here,
    // because the call is not variadic.
    FARPROC proc = Resolve(name, slot);
    if (!proc)
        return failure;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc))(args...);
}

}  // namespace

// Expanded inside each wrapper, this gives every entry point a static slot of its own. A slot
// shared by two names would hand the second one the first one's address.
#define BV_GDIP_SLOT                   \
    static std::atomic<FARPROC> slot { \
        nullptr                        \
    }

Status GdiplusStartup(ULONG_PTR* token, const StartupInput* input, void* output) {
    BV_GDIP_SLOT;
    // If the entry point is missing, `*token` is left untouched and the result is kWin32Error (7).
    return Call("GdiplusStartup", &slot, kWin32Error, token, input, output);
}

void GdiplusShutdown(ULONG_PTR token) {
    BV_GDIP_SLOT;
    using Fn = void(WINAPI*)(ULONG_PTR);
    // Call needs a failure value to return, which a void function does not have, so the pointer is
    // resolved and called here; if it is missing, nothing happens.
    if (FARPROC proc = Resolve("GdiplusShutdown", &slot))
        reinterpret_cast<Fn>(reinterpret_cast<void*>(proc))(token);
}

void* GdipAlloc(size_t size) {
    BV_GDIP_SLOT;
    // The cast makes Result deduce as void*; a bare nullptr would deduce std::nullptr_t and give
    // the wrong function type.
    return Call("GdipAlloc", &slot, static_cast<void*>(nullptr), size);
}

void GdipFree(void* memory) {
    BV_GDIP_SLOT;
    using Fn = void(WINAPI*)(void*);
    if (FARPROC proc = Resolve("GdipFree", &slot))
        reinterpret_cast<Fn>(reinterpret_cast<void*>(proc))(memory);
}

Status GdipCreateBitmapFromFile(const WCHAR* path, GpBitmap** bitmap) {
    BV_GDIP_SLOT;
    // When the lookup fails `*bitmap` is not written, so callers should set it to null beforehand.
    // The same holds for the other out parameters below.
    return Call("GdipCreateBitmapFromFile", &slot, kWin32Error, path, bitmap);
}

Status GdipCreateBitmapFromScan0(INT width, INT height, INT stride, INT format, BYTE* scan0,
                                 GpBitmap** bitmap) {
    BV_GDIP_SLOT;
    // GDI+ does not copy a caller's `scan0` buffer, so it must outlive the bitmap. `stride` is in
    // bytes: a 600-pixel row at 32 bits takes 2400.
    return Call("GdipCreateBitmapFromScan0", &slot, kWin32Error, width, height, stride, format,
                scan0, bitmap);
}

Status GdipCloneImage(GpImage* image, GpImage** clone) {
    BV_GDIP_SLOT;
    return Call("GdipCloneImage", &slot, kWin32Error, image, clone);
}

Status GdipDisposeImage(GpImage* image) {
    BV_GDIP_SLOT;
    // GpBitmap is an alias of GpImage, so this releases bitmaps, clones and loaded pictures alike.
    return Call("GdipDisposeImage", &slot, kWin32Error, image);
}

Status GdipGetImageWidth(GpImage* image, UINT* width) {
    BV_GDIP_SLOT;
    return Call("GdipGetImageWidth", &slot, kWin32Error, image, width);
}

Status GdipGetImageHeight(GpImage* image, UINT* height) {
    BV_GDIP_SLOT;
    return Call("GdipGetImageHeight", &slot, kWin32Error, image, height);
}

Status GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
    BV_GDIP_SLOT;
    return Call("GdipGetImageGraphicsContext", &slot, kWin32Error, image, graphics);
}

Status GdipCreateFromHWND(HWND window, GpGraphics** graphics) {
    BV_GDIP_SLOT;
    return Call("GdipCreateFromHWND", &slot, kWin32Error, window, graphics);
}

Status GdipCreateSolidFill(ARGB colour, GpSolidFill** brush) {
    BV_GDIP_SLOT;
    // `colour` is 0xAARRGGBB, so 0xFFFFFFFF is opaque white; a zero top byte would paint nothing
    // visible.
    return Call("GdipCreateSolidFill", &slot, kWin32Error, colour, brush);
}

Status GdipCreatePen1(ARGB colour, float width, int unit, GpPen** pen) {
    BV_GDIP_SLOT;
    return Call("GdipCreatePen1", &slot, kWin32Error, colour, width, unit, pen);
}

Status GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width,
                          INT height) {
    BV_GDIP_SLOT;
    return Call("GdipFillRectangleI", &slot, kWin32Error, graphics, brush, x, y, width, height);
}

Status GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height) {
    BV_GDIP_SLOT;
    // The outline includes the far edge: with a one-pixel pen, width 599 from x 0 reaches column
    // 599, the last of a 600-pixel surface.
    return Call("GdipDrawRectangleI", &slot, kWin32Error, graphics, pen, x, y, width, height);
}

Status GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width,
                          INT height) {
    BV_GDIP_SLOT;
    return Call("GdipDrawImageRectI", &slot, kWin32Error, graphics, image, x, y, width, height);
}

Status GdipDrawImagePointRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT srcX,
                               INT srcY, INT srcWidth, INT srcHeight, int srcUnit) {
    BV_GDIP_SLOT;
    return Call("GdipDrawImagePointRectI", &slot, kWin32Error, graphics, image, x, y, srcX, srcY,
                srcWidth, srcHeight, srcUnit);
}

Status GdipDrawImageI(GpGraphics* graphics, GpImage* image, INT x, INT y) {
    BV_GDIP_SLOT;
    // Without a target size GDI+ scales by the image's resolution, so the result can differ from
    // its pixel size; GdipDrawImageRectI fixes the size.
    return Call("GdipDrawImageI", &slot, kWin32Error, graphics, image, x, y);
}

Status GdipDeleteGraphics(GpGraphics* graphics) {
    BV_GDIP_SLOT;
    return Call("GdipDeleteGraphics", &slot, kWin32Error, graphics);
}

Status GdipDeleteBrush(GpBrush* brush) {
    BV_GDIP_SLOT;
    return Call("GdipDeleteBrush", &slot, kWin32Error, brush);
}

Status GdipDeletePen(GpPen* pen) {
    BV_GDIP_SLOT;
    return Call("GdipDeletePen", &slot, kWin32Error, pen);
}

}  // namespace gdip
