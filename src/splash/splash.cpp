// What both builds share: the margin round the picture, the surface limit and the mode rule.
#include "splash.h"

#include "log.h"
#include "splash_internal.h"
#include "splash_layout.h"

namespace {

// The margin in pixels round the picture; set from the params block before the picture is
// installed and read by the paint.
int splash_buffer = 0;

}  // namespace

bool SplashSurfaceFits(int64_t imageWidth, int64_t imageHeight, int64_t margin) {
    const int64_t width = imageWidth + 2 * margin;
    const int64_t height = imageHeight + 2 * margin;
    return width >= 0 && height >= 0 && width <= kMaxSplashSurfaceSide &&
           height + kTileHeight <= kMaxSplashSurfaceSide;
}

int SetSplashBuffer(int margin) {
    // Before a picture is installed only the size of the margin itself can be judged (a negative
    // one shrinks the picture); installing a picture checks the margin again against it.
    const int64_t wide = margin;
    const bool fits = SplashImageInstalled()
                          ? SplashSurfaceFits(InstalledImageWidth(), InstalledImageHeight(), margin)
                          : SplashSurfaceFits(0, 0, wide < 0 ? -wide : wide);
    if (!fits) {
        LogMessage(
            "[Splash] Refusing splash_buffer %d: the splash would exceed %d pixels or "
            "have no size; the margin is 0\n",
            margin, kMaxSplashSurfaceSide);
        splash_buffer = 0;
        return -1;
    }
    splash_buffer = margin;
    return 0;
}

int SplashBuffer() {
    return splash_buffer;
}

int SplashWidth() {
    return InstalledImageWidth() + 2 * splash_buffer;
}

int SplashHeight() {
    return InstalledImageHeight() + 2 * splash_buffer;
}

bool SplashImageModeForVersion(int major, int minor) {
    return major > 5 || (major == 5 && minor != 0);
}
