// The HTTP client calls of a download attempt, one per step: WinINet on Windows
// (http_api_win32.cpp), libcurl elsewhere (http_api_posix.cpp). Handles are opaque. A call that
// fails leaves its reason for HttpApi_reportFailure on the same thread.
#pragma once

#include <cstdint>
#include <string>

// Open types of an internet handle (WinINet's values, kept on every platform).
constexpr int kAccessPreconfig = 0;
constexpr int kAccessDirect = 1;
constexpr int kAccessProxy = 3;
constexpr int kAccessPreconfigNoAutoproxy = 4;

// Results of the proxy-credentials dialog (WinINet's values).
constexpr int kErrorIncorrectPassword = 12014;  // ERROR_INTERNET_INCORRECT_PASSWORD
constexpr int kErrorForceRetry = 12032;         // ERROR_INTERNET_FORCE_RETRY: credentials given

struct HttpInternet;
struct HttpConnection;
struct HttpRequest;

// A URL split into the parts a request needs; the path includes any query.
struct CrackedUrl {
    std::string host;
    std::string path;
    int port = 0;  // the scheme's default when the URL names none
    bool secure = false;
};

// What an internet handle reports about the proxy it uses.
struct InternetProxyInfo {
    int accessType = kAccessDirect;
    bool hasProxyList = false;
    std::string proxyList;
    bool hasBypassList = false;
    std::string bypassList;
};

// Opens an internet handle with `agent`, `accessType` and the lists (null when not given). A
// transfer that receives fewer than `floorBytes` (headers included) in any `stallMs` fails as
// stalled; the sends of one request share their first window, so a silent server costs one
// window, however often the request is sent. Null on failure.
HttpInternet* HttpApi_open(const char* agent, int accessType, const char* proxyList,
                           const char* bypassList, uint32_t stallMs, uint32_t floorBytes);
// Splits `url`; false when it cannot be split (`out` is then undefined).
bool HttpApi_crackUrl(const char* url, CrackedUrl* out);
// A connection to the URL's host and port. Null on failure.
HttpConnection* HttpApi_connect(HttpInternet* internet, const CrackedUrl& url);
// Options of a request.
constexpr unsigned kRequestBypassCache = 1;  // neither answered from a cache nor stored in one

// A GET request for the URL's path on `connection` (secure when the URL is https). Null on failure.
HttpRequest* HttpApi_openRequest(HttpConnection* connection, const CrackedUrl& url,
                                 unsigned options = 0);
// The fallback for a URL that could not be split: a request for the whole URL. Null on failure.
HttpRequest* HttpApi_openUrl(HttpInternet* internet, const char* url);
// Asks for the body from byte `offset` on (Range), and, unless `ifRange` is empty, only if the
// resource still matches that validator (If-Range). Before the send. False on failure.
bool HttpApi_setRange(HttpRequest* request, int64_t offset, const std::string& ifRange);
// Sends the request (again, when called again) and waits for the response's headers. False on
// failure, including a server certificate that the system does not trust.
bool HttpApi_send(HttpRequest* request);
// The response's status code; -1 when it cannot be read.
int HttpApi_statusCode(HttpRequest* request);
// Asks the user for proxy credentials after a 407; kErrorForceRetry when they were given and
// set on the request (send again), anything else when not.
int HttpApi_proxyCredentialsDialog(HttpRequest* request);
// Sets proxy credentials on the request for its next send. False on failure.
bool HttpApi_setProxyCredentials(HttpRequest* request, const char* user, const char* password);
// The proxy credentials the request was given (by the dialog or HttpApi_setProxyCredentials), to
// hand them to a later request of the same strategy. False when it has none.
bool HttpApi_proxyCredentials(HttpRequest* request, std::string* user, std::string* password);
// The response header `name` (one header, without its name, trimmed) into *value; false when the
// response has none.
bool HttpApi_header(HttpRequest* request, const char* name, std::string* value);
// The Content-Length header as text into `text` (`size` bytes); false when there is none.
bool HttpApi_contentLength(HttpRequest* request, char* text, int size);
// Reads up to `size` body bytes: the count, 0 at the end of the body, -1 on failure (a broken
// connection, or nothing received for the stall limit).
int HttpApi_read(HttpRequest* request, void* buffer, int size);
// The proxy that `internet` used for its request. False when it cannot be queried.
bool HttpApi_queryProxy(HttpInternet* internet, InternetProxyInfo* out);
// Closes what is present (null is skipped), the children before the internet handle.
void HttpApi_close(HttpRequest* request, HttpConnection* connection, HttpInternet* internet);
// Logs "[HttpDownloader] <operation> failed with error N: <text>" for the thread's last failure.
void HttpApi_reportFailure(const char* operation);
