// Proxy discovery on WinHTTP: the current user's settings and automatic discovery.
#include <windows.h>
// After <windows.h>.
#include <winhttp.h>

#include "log.h"
#include "proxy_discovery.h"
#include "text.h"

namespace {

// A null list becomes absent, while an empty one stays present with empty text. The text is
// copied, so the caller may free `list` afterwards. The cast relies on wchar_t being 16 bits wide
// on Windows.
void SetFromWide(const wchar_t* list, bool* has, std::string* text) {
    std::unique_ptr<char[]> narrow = NarrowString(reinterpret_cast<const char16_t*>(list));
    *has = narrow != nullptr;
    *text = narrow ? narrow.get() : "";
}

}  // namespace

// The first setting that is on decides: automatic discovery, then a script URL, then an explicit
// proxy. If the settings cannot be read at all, discovery alone is tried.
ProxySettings DetectProxy(const char* url) {
    ProxySettings result;
    LogMessage("[Proxy] Proxy detection invoked for %s\n", UrlForLog(url).c_str());
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config;
    // Zeroed so that fields the query leaves unset read as null in the tests and the freeing loop
    // below.
    memset(&config, 0, sizeof config);
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        AutoDetectProxy(url, nullptr, &result);
        return result;
    }
    LogMessage("[Proxy] Got IE Proxy Configuration\n");
    if (config.fAutoDetect) {
        LogMessage("[Proxy] IE Setting - autodetect\n");
        AutoDetectProxy(url, nullptr, &result);
    } else if (config.lpszAutoConfigUrl) {
        LogMessage("[Proxy] IE Setting - autoconfig\n");
        AutoDetectProxy(url, reinterpret_cast<const char16_t*>(config.lpszAutoConfigUrl), &result);
    } else if (config.lpszProxy) {
        LogMessage("[Proxy] IE Setting - explicit\n");
        SetFromWide(config.lpszProxy, &result.hasProxyList, &result.proxyList);
        SetFromWide(config.lpszProxyBypass, &result.hasBypassList, &result.bypassList);
    }
    // The configuration's strings belong to the caller of the query; free them.
    for (LPWSTR text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass})
        if (text)
            GlobalFree(text);
    return result;
}

// Asks WinHTTP which proxy applies to `url`, at most twice, and copies the answer into `out`. When
// the session cannot be opened, nothing is found or the answer is a direct connection, `out` stays
// empty.
void AutoDetectProxy(const char* url, const char16_t* configUrl, ProxySettings* out) {
    *out = ProxySettings();
    std::unique_ptr<char16_t[]> wideUrl = WidenString(url);
    LogMessage("[Proxy] Opening HTTP Session\n");
    HINTERNET session = WinHttpOpen(L"Brimvale Proxy Detector/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        return;
    WINHTTP_AUTOPROXY_OPTIONS options;
    memset(&options, 0, sizeof options);
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    if (configUrl) {
        LogMessage("[Proxy] Using auto config URL: %ls\n",
                   reinterpret_cast<const wchar_t*>(configUrl));
        // Added to the discovery flag, not put in its place: WinHTTP then tries discovery first
        // and the script at this URL after it.
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = reinterpret_cast<LPCWSTR>(configUrl);
    }
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    options.fAutoLogonIfChallenged = TRUE;

    LogMessage("[Proxy] Attempting to detect proxy for URL %s\n", UrlForLog(url).c_str());
    WINHTTP_PROXY_INFO info;
    // The strings are freed below whether or not a lookup succeeded, so they must start as null.
    memset(&info, 0, sizeof info);
    BOOL found =
        WinHttpGetProxyForUrl(session, reinterpret_cast<LPCWSTR>(wideUrl.get()), &options, &info);
    if (!found && configUrl) {
        // Some WinHTTP implementations give up when discovery fails instead of going on to the
        // script: ask for the script alone then.
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        // WinHTTP wants the discovery types to be zero when the discovery flag is not set.
        options.dwAutoDetectFlags = 0;
        found = WinHttpGetProxyForUrl(session, reinterpret_cast<LPCWSTR>(wideUrl.get()), &options,
                                      &info);
    }
    if (found) {
        LogMessage("[Proxy] Configuration found\n");
        if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NO_PROXY) {
            LogMessage("[Proxy] Direct connection used\n");
        } else {
            LogMessage("[Proxy] %ls\n", info.lpszProxy ? info.lpszProxy : L"(null)");
            LogMessage("[Proxy] %ls\n", info.lpszProxyBypass ? info.lpszProxyBypass : L"(null)");
            SetFromWide(info.lpszProxy, &out->hasProxyList, &out->proxyList);
            SetFromWide(info.lpszProxyBypass, &out->hasBypassList, &out->bypassList);
        }
    } else {
        // The error code belongs to the last lookup made: after a retry, the one for the script
        // alone.
        LogMessage("[Proxy] Configuration NOT found (%d)\n", static_cast<int>(GetLastError()));
    }
    // WinHTTP leaves these strings to the caller to free; `out` holds its own copies by now.
    if (info.lpszProxy)
        GlobalFree(info.lpszProxy);
    if (info.lpszProxyBypass)
        GlobalFree(info.lpszProxyBypass);
    WinHttpCloseHandle(session);
}
