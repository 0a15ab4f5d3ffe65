// The HTTP client on WinINet.
#include <windows.h>
// After <windows.h>.
#include <wininet.h>

#include <cstring>
#include <memory>

#include "http_api.h"
#include "log.h"
#include "platform.h"

struct HttpInternet {
    HINTERNET handle;
    DWORD stallMs;
};
struct HttpConnection {
    HINTERNET handle;
    DWORD stallMs;
};
struct HttpRequest {
    HINTERNET handle;
};

namespace {

void SetTimeouts(HINTERNET handle, DWORD stallMs) {
    // A stalled server must not hold an attempt forever: reads time out after the stall limit.
    InternetSetOptionA(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &stallMs, sizeof stallMs);
    InternetSetOptionA(handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &stallMs, sizeof stallMs);
}

}  // namespace

HttpInternet* HttpApi_open(const char* agent, int accessType, const char* proxyList,
                           const char* bypassList, uint32_t stallMs, uint32_t floorBytes) {
    HINTERNET handle =
        InternetOpenA(agent, static_cast<DWORD>(accessType), proxyList, bypassList, 0);
    if (!handle)
        return nullptr;
    SetTimeouts(handle, stallMs);
    return new HttpInternet{handle, stallMs};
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
    return new HttpConnection{handle, internet->stallMs};
}

HttpRequest* HttpApi_openRequest(HttpConnection* connection, const CrackedUrl& url) {
    DWORD flags = INTERNET_FLAG_KEEP_CONNECTION;
    if (url.secure)
        flags |= INTERNET_FLAG_SECURE;
    HINTERNET handle = HttpOpenRequestA(connection->handle, "GET", url.path.c_str(), "HTTP/1.1",
                                        nullptr, nullptr, flags, 0);
    if (!handle)
        return nullptr;
    SetTimeouts(handle, connection->stallMs);
    return new HttpRequest{handle};
}

HttpRequest* HttpApi_openUrl(HttpInternet* internet, const char* url) {
    HINTERNET handle =
        InternetOpenUrlA(internet->handle, url, nullptr, 0,
                         INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS, 0);
    if (!handle)
        return nullptr;
    SetTimeouts(handle, internet->stallMs);
    return new HttpRequest{handle};
}

bool HttpApi_send(HttpRequest* request) {
    return HttpSendRequestA(request->handle, nullptr, 0, nullptr, 0) != FALSE;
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

bool HttpApi_contentLength(HttpRequest* request, char* text, int size) {
    DWORD length = static_cast<DWORD>(size);
    return HttpQueryInfoA(request->handle, HTTP_QUERY_CONTENT_LENGTH, text, &length, nullptr) !=
           FALSE;
}

int HttpApi_read(HttpRequest* request, void* buffer, int size) {
    DWORD read = 0;
    if (!InternetReadFile(request->handle, buffer, static_cast<DWORD>(size), &read))
        return -1;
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
        InternetCloseHandle(request->handle);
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
