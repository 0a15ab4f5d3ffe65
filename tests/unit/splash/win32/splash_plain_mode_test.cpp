// Plain mode never touches GDI+: the launcher must run where gdiplus.dll is missing.
// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include "splash.h"
#include "splash_testing.h"

TEST(SplashWin32, PlainModeLoadsNoImagingLibrary) {
    ASSERT_EQ(GetModuleHandleA("gdiplus.dll"), nullptr);
    ForceSplashModeForTesting(SplashModeForTesting::kPlain);
    StartImaging();
    ConfigureSplash("fd_logo.png");
    SetProgress(40);
    StopSplash();
    EXPECT_EQ(GetModuleHandleA("gdiplus.dll"), nullptr);
    EXPECT_EQ(SplashWidth(), 0);
    ForceSplashModeForTesting(SplashModeForTesting::kFromWindowsVersion);
}

TEST(SplashWin32, ImageModeLoadsTheImagingLibraryOnFirstUse) {
    ForceSplashModeForTesting(SplashModeForTesting::kImage);
    StartImaging();
    EXPECT_NE(GetModuleHandleA("gdiplus.dll"), nullptr);
    ForceSplashModeForTesting(SplashModeForTesting::kFromWindowsVersion);
}
