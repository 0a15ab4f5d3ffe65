#include <proxy.h>

#include <cstring>

#include "platform.h"
#include "proxy_lists.h"
#include "scoped.h"
#include "system_proxy.h"

namespace {

std::string FirstSet(const char* lower, const char* upper) {
    for (const char* name : {lower, upper}) {
        const char* value = platform::GetEnv(name);
        if (value && *value)
            return value;
    }
    return std::string();
}

}  // namespace

EnvironmentProxy EnvironmentProxyFor(const char* url) {
    EnvironmentProxy result;
    bool secure = strncasecmp(url, "https:", 6) == 0;
    result.value =
        secure ? FirstSet("https_proxy", "HTTPS_PROXY") : FirstSet("http_proxy", "HTTP_PROXY");
    if (result.value.compare(0, 4, "pac+") == 0) {
        result.pac = true;
        result.pacUrl = result.value.substr(4);
    }
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* value = platform::GetEnv(name);
        if (value) {
            result.hasNoProxy = true;
            result.noProxy = value;
            break;
        }
    }
    return result;
}

bool LibproxyLookup(const char* url, std::string* first) {
    // One factory for the whole process, never freed: freeing one unloads libproxy's modules
    // while threads that its configuration-script engine started may still run in them (a crash
    // seen under load). Discovery runs on several threads at once; the lookups take turns.
    static platform::Lock* const lock = platform::LockCreate();  // never destroyed either
    platform::LockGuard hold(lock);
    static pxProxyFactory* const factory = px_proxy_factory_new();
    if (!factory)
        return false;
    char** proxies = px_proxy_factory_get_proxies(factory, url);
    bool found = proxies && proxies[0];
    if (found)
        *first = proxies[0];
    if (proxies)
        px_proxy_factory_free_proxies(proxies);
    return found;
}

std::string EnvironmentProxyUrlFor(const std::string& address) {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
        const char* value = platform::GetEnv(name);
        if (value && *value && ProxyAddressOf(value) == address)
            return value;
    }
    return std::string();
}
