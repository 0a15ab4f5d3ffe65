/*
 * Converts text between 8-bit and UTF-16, records the first proxy settings offered in a run, and
 * writes them out as a file. QueryInternetProxy reads what a connection used and passes it to
 * SaveWorkingProxy, which fills the caller's WorkingProxy once. SaveProxySettingsFile later turns
 * that record into a file, so it has to run after the downloads have made their offers. Absent
 * lists travel as null pointers and are stored as false flags, which keeps them distinct from
 * empty lists.
 */
#include "proxy_discovery.h"

#include <cstring>

#include "fs.h"
#include "http_api.h"
#include "log.h"
#include "platform.h"
#include "scoped.h"

std::unique_ptr<char16_t[]> WidenString(const char* text) {
    if (!text)
        return nullptr;
    size_t length = strlen(text);
    std::unique_ptr<char16_t[]> wide(new char16_t[length + 1]);
    // The step through unsigned char matters where char is signed: byte 0xE9 must become U+00E9,
    // not the sign-extended U+FFE9.
    for (size_t i = 0; i < length; ++i)
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    wide[length] = 0;
    return wide;
}

std::unique_ptr<char[]> NarrowString(const char16_t* text) {
    if (!text)
        return nullptr;
    size_t length = 0;
    while (text[length])
        ++length;
    std::unique_ptr<char[]> narrow(new char[length + 1]);
    for (size_t i = 0; i < length; ++i) {
        // Surrogate halves are above 0xFF too, so text with a character outside the BMP also ends
        // up empty.
        if (text[i] > 0xFF) {
            // The default locale cannot express it: the whole text becomes empty.
            narrow[0] = 0;
            return narrow;
        }
        narrow[i] = static_cast<char>(text[i]);
    }
    narrow[length] = 0;
    return narrow;
}

void SaveWorkingProxy(WorkingProxy* working, const char* proxyList, const char* bypassList) {
    if (working->recorded) {
        // No line break: the next log text continues this line.
        LogMessage(
            "[HttpDownloader] Asked to save working proxy settings, but settings already exist, "
            "so skipping.");
        return;
    }
    LogMessage("[HttpDownloader] No existing proxy settings found, so saving.\n");
    ProxySettings& settings = working->settings;
    settings = ProxySettings();
    if (proxyList) {
        settings.hasProxyList = true;
        settings.proxyList = proxyList;
    }
    if (bypassList) {
        settings.hasBypassList = true;
        settings.bypassList = bypassList;
    }
    working->recorded = true;
}

void QueryInternetProxy(HttpInternet* internet, WorkingProxy* working) {
    InternetProxyInfo info;
    LogMessage("[HttpDownloader] Querying internet settings for proxy.\n");
    if (!HttpApi_queryProxy(internet, &info)) {
        LogMessage("[HttpDownloader] InternetQueryOption failed! (%d)\n", platform::LastError());
        return;
    }
    // Returning before the save leaves `recorded` false, so a later connection that does use a
    // proxy can still be recorded.
    if (info.accessType == kAccessDirect) {
        LogMessage("[HttpDownloader] Direct connection (no proxy) found.\n");
        return;
    }
    LogMessage("[HttpDownloader] Detected proxy: %d '%s' '%s'\n", info.accessType,
               info.hasProxyList ? info.proxyList.c_str() : "(null)",
               info.hasBypassList ? info.bypassList.c_str() : "(null)");
    SaveWorkingProxy(working, info.hasProxyList ? info.proxyList.c_str() : nullptr,
                     info.hasBypassList ? info.bypassList.c_str() : nullptr);
}

void SaveProxySettingsFile(const WorkingProxy& recorded, const char* path) {
    const ProxySettings* working = recorded.recorded ? &recorded.settings : nullptr;
    if (!working) {
        LogMessage("[Proxy] No working proxy was found, so no proxy to be saved.\n");
        return;
    }
    LogMessage("[Proxy] Saving proxy settings now.\n");
    // A bypass list without a proxy list is not written either: the file goes.
    if (!working->hasProxyList) {
        platform::DeleteFilePath(path);  // a missing file is no error
        return;
    }
    // Binary mode keeps the separator exact; text mode on Windows would write CR CR LF. The lists
    // "a:80" and "b" give the seven bytes a:80, CR, LF, b.
    platform::FileOwner file(platform::OpenFile(path, "wb"));
    if (!file)
        return;
    LogMessage("[Proxy] Saved proxy list\n");
    fwrite(working->proxyList.data(), 1, working->proxyList.size(), file.get());
    if (working->hasBypassList) {
        LogMessage("[Proxy] Saved proxy bypass list\n");
        fwrite("\r\n", 1, 2, file.get());
        fwrite(working->bypassList.data(), 1, working->bypassList.size(), file.get());
    }
}
