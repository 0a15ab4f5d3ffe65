#include <proxy.h>

#include <cstring>

#include "platform.h"
#include "proxy_lists.h"
#include "scoped.h"
#include "system_proxy.h"

namespace {

// libproxy is loaded on the first lookup, as libcurl is on the first URL: it is a C++ library
// whose loading (with the C++ runtime it brings) cost every start a millisecond or two, also the
// many that never ask for a proxy.
constexpr const char kLibproxyLibrary[] = "libproxy.so.1";
struct LibproxyApi {
    decltype(&px_proxy_factory_new) factory_new;
    decltype(&px_proxy_factory_get_proxies) get_proxies;
    decltype(&px_proxy_factory_free_proxies) free_proxies;
};

// The library's entry points, loaded once; null when it is missing or lacks one of them.
const LibproxyApi* Libproxy() {
    static const LibproxyApi api = [] {
        LibproxyApi loaded{};
        platform::Library* library = platform::LibraryLoad(kLibproxyLibrary);
        if (!library)
            return loaded;
        loaded.factory_new = reinterpret_cast<decltype(loaded.factory_new)>(
            platform::LibrarySymbol(library, "px_proxy_factory_new"));
        loaded.get_proxies = reinterpret_cast<decltype(loaded.get_proxies)>(
            platform::LibrarySymbol(library, "px_proxy_factory_get_proxies"));
        loaded.free_proxies = reinterpret_cast<decltype(loaded.free_proxies)>(
            platform::LibrarySymbol(library, "px_proxy_factory_free_proxies"));
        return loaded;
    }();
    return api.factory_new && api.get_proxies && api.free_proxies ? &api : nullptr;
}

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
    // The library stays loaded for the same reason.
    static platform::Lock* const lock = platform::LockCreate();  // never destroyed either
    platform::LockGuard hold(lock);
    const LibproxyApi* api = Libproxy();
    if (!api)
        return false;
    static pxProxyFactory* const factory = api->factory_new();
    if (!factory)
        return false;
    char** proxies = api->get_proxies(factory, url);
    bool found = proxies && proxies[0];
    if (found)
        *first = proxies[0];
    if (proxies)
        api->free_proxies(proxies);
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
