#include <windows.h>

#include <memory>

#include "app_id.h"
#include "log.h"
#include "platform.h"
#include "scoped.h"

namespace {
// Looked up at run time: the shell32 of older systems does not export it.
using SetAppIdFn = HRESULT(WINAPI*)(PCWSTR);
}  // namespace

void SetProcessAppId(const char* appId) {
    LogMessage("[Extractor] Loading shell32\n");
    platform::LibraryOwner shell(platform::LibraryLoad("shell32.dll"));
    if (!shell)
        return;
    LogMessage(
        "[Extractor] Finding procedure address for SetCurrentProcessExplicitAppUserModelID\n");
    auto setAppId = reinterpret_cast<SetAppIdFn>(
        platform::LibrarySymbol(shell.get(), "SetCurrentProcessExplicitAppUserModelID"));
    if (setAppId) {
        // Each byte becomes the code point of the same value.
        size_t length = strlen(appId);
        std::unique_ptr<wchar_t[]> wide(new wchar_t[length + 1]);
        for (size_t i = 0; i <= length; ++i)
            wide[i] = static_cast<unsigned char>(appId[i]);
        LogMessage("[Extractor] Setting app ID to %S (%s)\n", wide.get(), appId);
        if (setAppId(wide.get()) == 0)
            LogMessage("[Extractor] Set App ID OK\n");
        else
            LogLastError("Extractor", "SetCurrentProcessExplicitAppUserModelID");
    }
}
