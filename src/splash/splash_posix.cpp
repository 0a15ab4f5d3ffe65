// Linux has no splash window: the calls exist so the run is the same code, and do nothing
// visible.
#include "log.h"
#include "splash.h"
#include "splash_internal.h"
#include "splash_testing.h"

int InstalledImageWidth() {
    return 0;
}

int InstalledImageHeight() {
    return 0;
}

bool SplashImageInstalled() {
    return false;
}

void StartImaging() {}

void ConfigureSplash(const char*) {}

void InstallSplashImage(SplashImage*) {}

void ShowSplash() {}

void SetProgressImageMode(int) {}

void SetProgress(int) {}

void StopSplash() {}

void CleanupSplash() {
    StopSplash();
    LogMessage("[HttpDownloader] Cleaning up...\n");
}

void ForceSplashModeForTesting(SplashModeForTesting) {}

void SetSplashReadyWaitForTesting(uint32_t) {}

void* SplashWindowForTesting() {
    return nullptr;
}

void* SplashThreadForTesting() {
    return nullptr;
}

void PauseMarqueeForTesting() {}

void PaintSplashForTesting() {}

uint64_t SplashPaintCountForTesting() {
    return 0;
}
