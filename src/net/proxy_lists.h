// Conversions between proxy lists in the platform's format ("host:port" entries or
// "scheme=host:port" entries separated by semicolons; bypass patterns separated by semicolons)
// and the proxy URLs and no_proxy lists of the Unix environment and libcurl.
#pragma once

#include <string>

// The address a proxy URL names: "http://user:pw@host:port/" gives "host:port"; other schemes
// keep theirs ("socks5://host:port"); a bare "host:port" stays as it is.
std::string ProxyAddressOf(const std::string& proxyUrl);
// The entry of `list` that serves https (`secure`) or http requests: a "https=" or "http="
// entry for that scheme, else the first entry without a scheme; empty when there is none.
std::string PickProxyFromList(const std::string& list, bool secure);
// A bypass list as a comma-separated no_proxy list ("*.x" becomes "x"; "<local>" is dropped).
std::string BypassListToNoProxy(const std::string& bypassList);
// A comma-separated no_proxy value as a semicolon-separated bypass list (blanks dropped).
std::string NoProxyToBypassList(const std::string& noProxy);
