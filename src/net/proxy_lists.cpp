/*
 * Pure string conversions between proxy notations, with no shared state. The list functions cut
 * their input with Split, and the two bypass conversions put the entries back together with Join.
 * ProxyAddressOf works on a single URL, and its result is also what EnvironmentProxyUrlFor
 * compares addresses with.
 */
#include "proxy_lists.h"

#include <vector>

namespace {

// Runs of separators give no empty parts: "a; ;b" cut at "; " yields "a" and "b".
std::vector<std::string> Split(const std::string& text, const char* separators) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        bool sep = false;
        for (const char* s = separators; *s; ++s)
            sep = sep || c == *s;
        if (sep) {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

std::string Join(const std::vector<std::string>& parts, char separator) {
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty())
            joined += separator;
        joined += part;
    }
    return joined;
}

}  // namespace

std::string ProxyAddressOf(const std::string& proxyUrl) {
    std::string scheme;
    std::string rest = proxyUrl;
    size_t schemeEnd = rest.find("://");
    if (schemeEnd != std::string::npos) {
        scheme = rest.substr(0, schemeEnd);
        rest = rest.substr(schemeEnd + 3);
    }
    // The scheme is already off, so its slashes cannot match here. Cutting the path before the
    // search for '@' keeps an '@' in the path from counting as the end of the credentials.
    size_t slash = rest.find('/');
    if (slash != std::string::npos)
        rest = rest.substr(0, slash);
    // Credentials never leave the environment: they are not part of the address.
    size_t at = rest.rfind('@');
    if (at != std::string::npos)
        rest = rest.substr(at + 1);
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (scheme.empty() || scheme == "http")
        return rest;
    return scheme + "://" + rest;
}

std::string PickProxyFromList(const std::string& list, bool secure) {
    // The '=' belongs to the prefix: without it "http" would also match an "https=" entry.
    const std::string wanted = secure ? "https=" : "http=";
    std::string plain;
    for (const std::string& entry : Split(list, "; \t")) {
        size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            // The search goes on after this, as a later entry for the wanted scheme wins:
            // "p:1;https=q:2" gives "q:2" when `secure`.
            if (plain.empty())
                plain = entry;
        } else if (entry.compare(0, wanted.size(), wanted) == 0) {
            return entry.substr(wanted.size());
        }
    }
    return plain;
}

std::string BypassListToNoProxy(const std::string& bypassList) {
    std::vector<std::string> hosts;
    for (std::string entry : Split(bypassList, "; \t,")) {
        if (entry == "<local>")
            continue;  // libcurl has no pattern for dot-less names
        if (entry.compare(0, 2, "*.") == 0)
            entry = entry.substr(2);  // a domain in no_proxy covers its subdomains
        hosts.push_back(entry);
    }
    return Join(hosts, ',');
}

// Only the separators change; a ".x" entry does not become "*.x".
std::string NoProxyToBypassList(const std::string& noProxy) {
    return Join(Split(noProxy, ", \t"), ';');
}
