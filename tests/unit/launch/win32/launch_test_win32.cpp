/*
 * Gives the launch tests their Windows values and turns UTF-8 text into the ANSI code page by way
 * of UTF-16.
 */
#include <windows.h>
//
#include <vector>

#include "launch_test_os.h"
#include "test_support.h"

const char* const kServerLibraryPath = "bin\\server\\jvm.dll";
const char* const kPlainLauncherPath = "bin\\javaw.exe";
const char* const kPreferredLauncherPath = "bin\\windowslauncher.exe";

std::string NativeArgument(const char* utf8) {
    // Length -1 counts the ending NUL too, so both buffers hold complete C strings. Characters the
    // code page lacks come out as its substitute character.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::vector<wchar_t> wide(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
    int m = WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> ansi(static_cast<size_t>(m));
    WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, ansi.data(), m, nullptr, nullptr);
    return std::string(ansi.data());
}

std::string FixtureLibrary(const std::string& base) {
    return bvtest::FixtureDir() + base + ".dll";
}
