// Proxy discovery, the proxy settings a download actually worked with (the working proxy), and
// the DetectedProxy file that hands them to the Java side.
#pragma once

#include <memory>
#include <string>

// A proxy list and a bypass list in the platform's formats, each present or absent. Both absent
// means no proxy.
struct ProxySettings {
    bool hasProxyList = false;
    std::string proxyList;
    bool hasBypassList = false;
    std::string bypassList;
};

struct HttpInternet;  // an internet handle of the HTTP client (http_api.h)

// Copies `text` into a new NUL-terminated UTF-16 string, each byte becoming the code point of the
// same value; null stays null.
std::unique_ptr<char16_t[]> WidenString(const char* text);
// Copies a UTF-16 string into a new 8-bit string, each code point becoming one byte; a string
// holding a code point above U+00FF becomes empty; null stays null.
std::unique_ptr<char[]> NarrowString(const char16_t* text);

// The proxy settings the current user's system would use for `url` (explicit settings, or what
// automatic discovery finds). Never fails: nothing found gives an empty record.
ProxySettings DetectProxy(const char* url);
// Automatic discovery for `url`, with the configuration script at `configUrl` when given (else
// discovery alone). `out` is emptied first and filled with what was found.
void AutoDetectProxy(const char* url, const char16_t* configUrl, ProxySettings* out);

// The proxy settings the run's downloads actually worked with: the first ones offered in the
// run. The run owns it and hands it to each download; a race's strategy threads offer settings
// under the race's lock, and the downloads of a run are made one after the other.
struct WorkingProxy {
    bool recorded = false;
    ProxySettings settings;
};

// Records the settings offered (a null list stays absent) in *working unless it holds some
// already; then it only logs that it skips (without a line break). Call under the race's lock.
void SaveWorkingProxy(WorkingProxy* working, const char* proxyList, const char* bypassList);
// Offers the proxy settings that `internet` actually used to SaveWorkingProxy; a direct
// connection or a failed query records nothing.
void QueryInternetProxy(HttpInternet* internet, WorkingProxy* working);
// Writes the working proxy to `path` (proxy list, then CR LF and the bypass list when there is
// one; no line break at the end), deletes `path` when it names no proxy, and leaves `path` alone
// when nothing was recorded. A file that cannot be created is skipped silently.
void SaveProxySettingsFile(const WorkingProxy& working, const char* path);
