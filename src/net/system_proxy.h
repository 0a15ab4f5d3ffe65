// The Unix system's proxy settings: the proxy environment variables and, for a configuration
// script, libproxy (which evaluates it where a script runner is installed).
#pragma once

#include <string>

struct EnvironmentProxy {
    std::string value;   // the variable's value for the URL's scheme; empty when none is set
    bool pac = false;    // the value names a configuration script ("pac+URL")
    std::string pacUrl;  // the script's URL when `pac`
    bool hasNoProxy = false;
    std::string noProxy;  // no_proxy / NO_PROXY as given
};

// https_proxy / HTTPS_PROXY for an https URL, http_proxy / HTTP_PROXY otherwise, and no_proxy.
EnvironmentProxy EnvironmentProxyFor(const char* url);
// libproxy's first answer for `url` ("direct://" or a proxy URL). False when libproxy gives none.
bool LibproxyLookup(const char* url, std::string* first);
// The environment's full proxy URL (credentials included) whose address is `address`; empty when
// no proxy variable names that address.
std::string EnvironmentProxyUrlFor(const std::string& address);
