// Between the portable splash code and its per-OS half.
#pragma once

// The installed picture's width / height in pixels, read from it now; 0 when there is none or it
// cannot be read.
int InstalledImageWidth();
int InstalledImageHeight();

// Whether a picture (possibly one that failed to decode) is installed.
bool SplashImageInstalled();
