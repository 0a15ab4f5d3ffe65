// Proxy discovery on Unix: the proxy environment variables take the place of the user's
// Internet settings, and libproxy that of WinHTTP's automatic discovery.
#include "log.h"
#include "proxy_discovery.h"
#include "proxy_lists.h"
#include "system_proxy.h"
#include "text.h"

// A script setting comes before an explicit proxy, and with neither the result stays empty, which
// means no proxy. A bypass list is only taken along with an explicit proxy, since it has no
// meaning without one.
ProxySettings DetectProxy(const char* url) {
    ProxySettings result;
    LogMessage("[Proxy] Proxy detection invoked for %s\n", UrlForLog(url).c_str());
    EnvironmentProxy environment = EnvironmentProxyFor(url);
    LogMessage("[Proxy] Got IE Proxy Configuration\n");
    if (environment.pac) {
        LogMessage("[Proxy] IE Setting - autoconfig\n");
        std::unique_ptr<char16_t[]> configUrl = WidenString(environment.pacUrl.c_str());
        AutoDetectProxy(url, configUrl.get(), &result);
    } else if (!environment.value.empty()) {
        LogMessage("[Proxy] IE Setting - explicit\n");
        result.hasProxyList = true;
        result.proxyList = ProxyAddressOf(environment.value);
        if (environment.hasNoProxy) {
            result.hasBypassList = true;
            result.bypassList = NoProxyToBypassList(environment.noProxy);
        }
    }
    return result;
}

void AutoDetectProxy(const char* url, const char16_t* configUrl, ProxySettings* out) {
    *out = ProxySettings();
    LogMessage("[Proxy] Opening HTTP Session\n");
    if (configUrl) {
        // libproxy reads the script's URL from the same environment that named it here.
        std::unique_ptr<char[]> narrow = NarrowString(configUrl);
        LogMessage("[Proxy] Using auto config URL: %s\n", UrlForLog(narrow.get()).c_str());
    }
    LogMessage("[Proxy] Attempting to detect proxy for URL %s\n", UrlForLog(url).c_str());
    std::string first;
    // A failed lookup and a direct answer both leave `out` empty, so the caller sees no proxy in
    // either case; only the log tells them apart.
    if (!LibproxyLookup(url, &first)) {
        LogMessage("[Proxy] Configuration NOT found (%d)\n", 0);
        return;
    }
    LogMessage("[Proxy] Configuration found\n");
    if (first.compare(0, 9, "direct://") == 0) {
        LogMessage("[Proxy] Direct connection used\n");
        return;
    }
    out->hasProxyList = true;
    out->proxyList = ProxyAddressOf(first);
    LogMessage("[Proxy] %s\n", out->proxyList.c_str());
    // This path never sets a bypass list, so the log line that reports it is constant.
    LogMessage("[Proxy] %s\n", "(null)");
}
