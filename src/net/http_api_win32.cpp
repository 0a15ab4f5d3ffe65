// The HTTP client on WinINet.
#include <windows.h>
// After <windows.h>.
#include <wininet.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "http_api.h"
#include "log.h"
#include "platform.h"

struct HttpInternet {
    HINTERNET handle;
    DWORD stallMs;
    DWORD floorBytes;
};
struct HttpConnection {
    HINTERNET handle;
    DWORD stallMs;
    DWORD floorBytes;
};

// The throughput floor. WinINet's receive time-out starts again with every byte, so a server
// that drips would hold a request for as long as it likes: a watchdog thread closes the request
// handle once a window passes with fewer bytes than the floor while the request waits for the
// server (closing a handle ends a blocked HttpSendRequest or InternetReadFile). The sends of one
// request share their first window; time the caller spends outside the calls does not count.
struct HttpRequest {
    HINTERNET handle = nullptr;
    DWORD stallMs = 0;
    DWORD floorBytes = 0;
    CRITICAL_SECTION lock;  // guards everything below
    bool waiting = false;   // inside a call that waits for the server
    bool sent = false;
    bool closed = false;  // the watchdog closed the handle
    ULONGLONG windowStart = 0;
    ULONGLONG returned = 0;  // when the last call returned
    ULONGLONG windowBytes = 0;
    HANDLE stop = nullptr;  // ends the watchdog
    HANDLE watchdog = nullptr;
};

namespace {

void SetTimeouts(HINTERNET handle, DWORD stallMs) {
    // A silent server must not hold an attempt forever: reads time out after the stall limit.
    InternetSetOptionA(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &stallMs, sizeof stallMs);
    InternetSetOptionA(handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &stallMs, sizeof stallMs);
}

constexpr DWORD kWatchdogTickMs = 100;

DWORD WINAPI Watchdog(void* argument) {
    HttpRequest* request = static_cast<HttpRequest*>(argument);
    while (WaitForSingleObject(request->stop, kWatchdogTickMs) == WAIT_TIMEOUT) {
        EnterCriticalSection(&request->lock);
        const ULONGLONG now = GetTickCount64();
        if (request->waiting && !request->closed &&
            now - request->windowStart >= request->stallMs) {
            if (request->windowBytes < request->floorBytes) {
                request->closed = true;
                InternetCloseHandle(request->handle);
            } else {
                request->windowStart = now;
                request->windowBytes = 0;
            }
        }
        LeaveCriticalSection(&request->lock);
    }
    return 0;
}

HttpRequest* WatchedRequest(HINTERNET handle, DWORD stallMs, DWORD floorBytes) {
    SetTimeouts(handle, stallMs);
    HttpRequest* request = new HttpRequest;
    request->handle = handle;
    request->stallMs = stallMs;
    request->floorBytes = floorBytes;
    InitializeCriticalSection(&request->lock);
    request->stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (request->stop)
        request->watchdog = CreateThread(nullptr, 0, Watchdog, request, 0, nullptr);
    return request;
}

// Held by a call that waits for the server.
class ServerWait {
public:
    explicit ServerWait(HttpRequest* request) : request_(request) {
        EnterCriticalSection(&request_->lock);
        const ULONGLONG now = GetTickCount64();
        if (!request_->sent) {
            request_->sent = true;
            request_->windowStart = now;
            request_->windowBytes = 0;
        } else {
            request_->windowStart += now - request_->returned;
        }
        request_->waiting = true;
        LeaveCriticalSection(&request_->lock);
    }
    ~ServerWait() {
        EnterCriticalSection(&request_->lock);
        request_->waiting = false;
        request_->returned = GetTickCount64();
        LeaveCriticalSection(&request_->lock);
    }
    // What is left of the window for this call; false when the window is over without the
    // floor's bytes or the watchdog has closed the handle.
    bool Remaining(DWORD* milliseconds) {
        EnterCriticalSection(&request_->lock);
        const ULONGLONG now = GetTickCount64();
        bool open = !request_->closed;
        if (open && now - request_->windowStart >= request_->stallMs) {
            open = request_->windowBytes >= request_->floorBytes;
            request_->windowStart = now;
            request_->windowBytes = 0;
        }
        *milliseconds = static_cast<DWORD>(request_->stallMs - (now - request_->windowStart));
        LeaveCriticalSection(&request_->lock);
        return open;
    }
    // False once the watchdog has closed the handle: it may not be used any more.
    bool Open() {
        EnterCriticalSection(&request_->lock);
        const bool open = !request_->closed;
        LeaveCriticalSection(&request_->lock);
        return open;
    }
    // Counts bytes the server delivered; false once the watchdog has closed the handle (the
    // call's failure is then the floor's).
    bool Received(ULONGLONG bytes) {
        EnterCriticalSection(&request_->lock);
        request_->windowBytes += bytes;
        const bool open = !request_->closed;
        LeaveCriticalSection(&request_->lock);
        return open;
    }
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

private:
    HttpRequest* request_;
};

// After a call failed: when the watchdog closed the handle, the error says so.
void BlameTheFloor(HttpRequest* request) {
    EnterCriticalSection(&request->lock);
    const bool closed = request->closed;
    LeaveCriticalSection(&request->lock);
    if (closed)
        SetLastError(ERROR_INTERNET_TIMEOUT);
}

}  // namespace

HttpInternet* HttpApi_open(const char* agent, int accessType, const char* proxyList,
                           const char* bypassList, uint32_t stallMs, uint32_t floorBytes) {
    HINTERNET handle =
        InternetOpenA(agent, static_cast<DWORD>(accessType), proxyList, bypassList, 0);
    if (!handle)
        return nullptr;
    SetTimeouts(handle, stallMs);
    return new HttpInternet{handle, stallMs, floorBytes};
}

bool HttpApi_crackUrl(const char* url, CrackedUrl* out) {
    URL_COMPONENTSA parts;
    memset(&parts, 0, sizeof parts);
    parts.dwStructSize = sizeof parts;
    // Non-zero lengths without buffers ask for pointers into the URL; the path then keeps the
    // query because the extra information is not asked for separately.
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    if (!InternetCrackUrlA(url, 0, 0, &parts))
        return false;
    out->host.assign(parts.lpszHostName ? parts.lpszHostName : "", parts.dwHostNameLength);
    out->path.assign(parts.lpszUrlPath ? parts.lpszUrlPath : "", parts.dwUrlPathLength);
    out->port = parts.nPort;
    out->secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return true;
}

HttpConnection* HttpApi_connect(HttpInternet* internet, const CrackedUrl& url) {
    HINTERNET handle =
        InternetConnectA(internet->handle, url.host.c_str(), static_cast<INTERNET_PORT>(url.port),
                         nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!handle)
        return nullptr;
    return new HttpConnection{handle, internet->stallMs, internet->floorBytes};
}

HttpRequest* HttpApi_openRequest(HttpConnection* connection, const CrackedUrl& url,
                                 unsigned options) {
    DWORD flags = INTERNET_FLAG_KEEP_CONNECTION;
    if (url.secure)
        flags |= INTERNET_FLAG_SECURE;
    if (options & kRequestBypassCache)
        flags |= INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
    HINTERNET handle = HttpOpenRequestA(connection->handle, "GET", url.path.c_str(), "HTTP/1.1",
                                        nullptr, nullptr, flags, 0);
    if (!handle)
        return nullptr;
    return WatchedRequest(handle, connection->stallMs, connection->floorBytes);
}

HttpRequest* HttpApi_openUrl(HttpInternet* internet, const char* url) {
    HINTERNET handle =
        InternetOpenUrlA(internet->handle, url, nullptr, 0,
                         INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS, 0);
    if (!handle)
        return nullptr;
    return WatchedRequest(handle, internet->stallMs, internet->floorBytes);
}

bool HttpApi_setRange(HttpRequest* request, int64_t offset, const std::string& ifRange) {
    const DWORD flags = HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE;
    const std::string range = "Range: bytes=" + std::to_string(offset) + "-\r\n";
    if (!HttpAddRequestHeadersA(request->handle, range.c_str(), static_cast<DWORD>(-1), flags))
        return false;
    if (ifRange.empty())
        return true;
    const std::string condition = "If-Range: " + ifRange + "\r\n";
    return HttpAddRequestHeadersA(request->handle, condition.c_str(), static_cast<DWORD>(-1),
                                  flags) != FALSE;
}

bool HttpApi_send(HttpRequest* request) {
    ServerWait wait(request);
    DWORD remaining = 0;
    if (!wait.Remaining(&remaining)) {
        SetLastError(ERROR_INTERNET_TIMEOUT);
        return false;
    }
    // A silent server is left when the window ends, not a whole time-out later: WinINet's own
    // time-out gets what is left of the window (closing the handle does not end a receive
    // that nothing wakes).
    SetTimeouts(request->handle, remaining ? remaining : 1);
    const bool sent = HttpSendRequestA(request->handle, nullptr, 0, nullptr, 0) != FALSE;
    const DWORD error = GetLastError();
    if (wait.Open())
        SetTimeouts(request->handle, request->stallMs);
    if (sent)
        return true;
    SetLastError(error);
    BlameTheFloor(request);
    return false;
}

int HttpApi_statusCode(HttpRequest* request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoA(request->handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                        &size, nullptr))
        return -1;
    return static_cast<int>(status);
}

int HttpApi_proxyCredentialsDialog(HttpRequest* request) {
    return static_cast<int>(
        InternetErrorDlg(GetDesktopWindow(), request->handle, ERROR_INTERNET_INCORRECT_PASSWORD,
                         FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_GENERATE_DATA |
                             FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS,
                         nullptr));
}

bool HttpApi_setProxyCredentials(HttpRequest* request, const char* user, const char* password) {
    return InternetSetOptionA(request->handle, INTERNET_OPTION_PROXY_USERNAME,
                              const_cast<char*>(user), static_cast<DWORD>(strlen(user))) &&
           InternetSetOptionA(request->handle, INTERNET_OPTION_PROXY_PASSWORD,
                              const_cast<char*>(password), static_cast<DWORD>(strlen(password)));
}

namespace {

// A string option of the request handle; empty when it has none.
std::string QueryStringOption(HINTERNET handle, DWORD option) {
    DWORD size = 0;
    InternetQueryOptionA(handle, option, nullptr, &size);
    if (size == 0)
        return std::string();
    std::vector<char> buffer(size + 1);
    DWORD length = size + 1;
    if (!InternetQueryOptionA(handle, option, buffer.data(), &length))
        return std::string();
    return std::string(buffer.data(), strnlen(buffer.data(), length));
}

}  // namespace

bool HttpApi_proxyCredentials(HttpRequest* request, std::string* user, std::string* password) {
    EnterCriticalSection(&request->lock);
    const bool closed = request->closed;
    LeaveCriticalSection(&request->lock);
    if (closed)
        return false;
    *user = QueryStringOption(request->handle, INTERNET_OPTION_PROXY_USERNAME);
    *password = QueryStringOption(request->handle, INTERNET_OPTION_PROXY_PASSWORD);
    return !user->empty();
}

bool HttpApi_header(HttpRequest* request, const char* name, std::string* value) {
    // HTTP_QUERY_CUSTOM takes the header's name in the buffer and returns its value there.
    std::vector<char> buffer(strlen(name) + 256);
    for (int round = 0; round < 2; ++round) {
        strcpy(buffer.data(), name);
        DWORD size = static_cast<DWORD>(buffer.size());
        if (HttpQueryInfoA(request->handle, HTTP_QUERY_CUSTOM, buffer.data(), &size, nullptr)) {
            std::string text(buffer.data(), size);
            size_t begin = text.find_first_not_of(" \t");
            size_t end = text.find_last_not_of(" \t");
            *value = begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
            return true;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
        buffer.resize(size + strlen(name) + 1);
    }
    return false;
}

bool HttpApi_contentLength(HttpRequest* request, char* text, int size) {
    DWORD length = static_cast<DWORD>(size);
    return HttpQueryInfoA(request->handle, HTTP_QUERY_CONTENT_LENGTH, text, &length, nullptr) !=
           FALSE;
}

int HttpApi_read(HttpRequest* request, void* buffer, int size) {
    ServerWait wait(request);
    // Only what has arrived: a read that waited to fill the whole buffer would hide a trickle
    // that meets the floor.
    DWORD available = 0;
    DWORD read = 0;
    if (!wait.Open() || !InternetQueryDataAvailable(request->handle, &available, 0, 0) ||
        !InternetReadFile(request->handle, buffer,
                          available < static_cast<DWORD>(size) ? available
                                                                : static_cast<DWORD>(size),
                          &read)) {
        BlameTheFloor(request);
        return -1;
    }
    if (!wait.Received(read)) {
        SetLastError(ERROR_INTERNET_TIMEOUT);
        return -1;
    }
    return static_cast<int>(read);
}

bool HttpApi_queryProxy(HttpInternet* internet, InternetProxyInfo* out) {
    DWORD size = 0;
    InternetQueryOptionA(internet->handle, INTERNET_OPTION_PROXY, nullptr, &size);
    std::unique_ptr<char[]> buffer(new char[size + 1000]());
    DWORD length = size + 1000;
    if (!InternetQueryOptionA(internet->handle, INTERNET_OPTION_PROXY, buffer.get(), &length))
        return false;
    const INTERNET_PROXY_INFO* info = reinterpret_cast<const INTERNET_PROXY_INFO*>(buffer.get());
    out->accessType = static_cast<int>(info->dwAccessType);
    out->hasProxyList = info->lpszProxy != nullptr;
    out->proxyList = info->lpszProxy ? reinterpret_cast<const char*>(info->lpszProxy) : "";
    out->hasBypassList = info->lpszProxyBypass != nullptr;
    out->bypassList =
        info->lpszProxyBypass ? reinterpret_cast<const char*>(info->lpszProxyBypass) : "";
    return true;
}

void HttpApi_close(HttpRequest* request, HttpConnection* connection, HttpInternet* internet) {
    if (request) {
        if (request->watchdog) {
            SetEvent(request->stop);
            WaitForSingleObject(request->watchdog, INFINITE);
            CloseHandle(request->watchdog);
        }
        if (request->stop)
            CloseHandle(request->stop);
        if (!request->closed)
            InternetCloseHandle(request->handle);
        DeleteCriticalSection(&request->lock);
        delete request;
    }
    if (connection) {
        InternetCloseHandle(connection->handle);
        delete connection;
    }
    if (internet) {
        InternetCloseHandle(internet->handle);
        delete internet;
    }
}

void HttpApi_reportFailure(const char* operation) {
    DWORD code = GetLastError();
    if (code < INTERNET_ERROR_BASE || code > INTERNET_ERROR_LAST) {
        LogLastError("HttpDownloader", operation);
        return;
    }
    // WinINet's messages live in its own module, not in the system's table.
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             GetModuleHandleA("wininet.dll"), code, 0,
                             reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = (n && text) ? std::string(text, n) : std::string();
    if (text)
        LocalFree(text);
    LogMessage("[HttpDownloader] %s failed with error %lu: %s\n", operation,
               static_cast<unsigned long>(code), message.c_str());
}
