// The part of the GDI+ flat interface the splash uses, bound on first use: gdiplus.dll is loaded
// and each entry point looked up the first time it is called, so the launcher imports nothing
// from GDI+ and starts (and runs in plain mode) where it is missing. A call whose entry point
// cannot be found returns kGdipWin32Error and does nothing.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

namespace gdip {

using Status = int;
constexpr Status kOk = 0;
constexpr Status kWin32Error = 7;
constexpr Status kNotInitialized = 18;

struct GpImage;  // opaque; a bitmap is an image
using GpBitmap = GpImage;
struct GpGraphics;
struct GpBrush;
using GpSolidFill = GpBrush;
struct GpPen;
using ARGB = DWORD;

constexpr int kPixelFormat24bppRGB = 0x00021808;
constexpr int kPixelFormat32bppARGB = 0x0026200A;
constexpr int kUnitWorld = 0;
constexpr int kUnitPixel = 2;

struct StartupInput {
    UINT32 GdiplusVersion;
    void* DebugEventCallback;
    BOOL SuppressBackgroundThread;
    BOOL SuppressExternalCodecs;
};

Status GdiplusStartup(ULONG_PTR* token, const StartupInput* input, void* output);
void GdiplusShutdown(ULONG_PTR token);
void* GdipAlloc(size_t size);
void GdipFree(void* memory);
Status GdipCreateBitmapFromFile(const WCHAR* path, GpBitmap** bitmap);
Status GdipCreateBitmapFromScan0(INT width, INT height, INT stride, INT format, BYTE* scan0,
                                 GpBitmap** bitmap);
Status GdipCloneImage(GpImage* image, GpImage** clone);
Status GdipDisposeImage(GpImage* image);
Status GdipGetImageWidth(GpImage* image, UINT* width);
Status GdipGetImageHeight(GpImage* image, UINT* height);
Status GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
Status GdipCreateFromHWND(HWND window, GpGraphics** graphics);
Status GdipCreateSolidFill(ARGB colour, GpSolidFill** brush);
Status GdipCreatePen1(ARGB colour, float width, int unit, GpPen** pen);
Status GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width,
                          INT height);
Status GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height);
Status GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width,
                          INT height);
Status GdipDrawImagePointRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT srcX,
                               INT srcY, INT srcWidth, INT srcHeight, int srcUnit);
Status GdipDrawImageI(GpGraphics* graphics, GpImage* image, INT x, INT y);
Status GdipDeleteGraphics(GpGraphics* graphics);
Status GdipDeleteBrush(GpBrush* brush);
Status GdipDeletePen(GpPen* pen);

}  // namespace gdip
