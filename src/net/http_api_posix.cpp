// The HTTP client on libcurl. A request is driven through a multi handle so that the attempt can
// pull the body in chunks, as it does from WinINet: send runs the transfer until the final
// response's headers are in, read runs it until body bytes are there.
#include <curl/curl.h>
#include <strings.h>

#include <chrono>
#include <cstring>
#include <type_traits>
#include <vector>

#include "http_api.h"
#include "log.h"
#include "platform.h"
#include "proxy_lists.h"
#include "system_proxy.h"

struct HttpInternet {
    int accessType = kAccessDirect;
    bool hasProxyList = false;
    std::string proxyList;
    bool hasBypassList = false;
    std::string bypassList;
    uint32_t stallMs = 0;
    uint32_t floorBytes = 0;
    // The proxy the last request went through (empty: none), for HttpApi_queryProxy.
    std::string usedProxy;
    bool usedHasBypass = false;
    std::string usedBypass;
};

struct HttpConnection {
    HttpInternet* internet = nullptr;
};

struct HttpRequest {
    HttpInternet* internet = nullptr;
    std::string url;
    std::string proxy;  // for CURLOPT_PROXY; empty means no proxy at all
    std::string noProxy;
    bool hasCredentials = false;
    std::string user, password;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    bool added = false;
    // The part of the body asked for ("N-"; empty: all of it) and its If-Range condition.
    std::string range;
    std::string ifRange;
    curl_slist* extraHeaders = nullptr;  // the If-Range line while a send uses it
    // The final response's header lines, without their line ends.
    std::vector<std::string> responseHeaders;
    // Transfer state, reset by every send.
    std::string pending;  // body bytes received and not yet read
    size_t pendingPos = 0;
    bool paused = false;
    bool headersDone = false;
    bool sawLocation = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    long connectCode = 0;
    // The throughput floor: bytes (headers and body) received since windowStart. Kept across
    // the sends of this request.
    std::chrono::steady_clock::time_point windowStart;
    uint64_t windowBytes = 0;
    bool sent = false;
    // When the caller last got control back: the time it spends outside (writing what it read
    // into a full buffer) is not the server's, and the window does not count it.
    std::chrono::steady_clock::time_point returned;
    char errorText[CURL_ERROR_SIZE] = "";
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kPendingLimit = 65536;  // beyond this the transfer pauses until read
constexpr int kPollMs = 100;

// libcurl is loaded when the first URL is handled, not when the program starts: with the
// libraries it needs it is some forty shared objects, and mapping and relocating them took longer
// than reading a large wrapper, on every run, also the many that never download anything.
constexpr const char kCurlLibrary[] = "libcurl.so.4";
struct CurlApi {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_reset) easy_reset;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_pause) easy_pause;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_multi_poll) multi_poll;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_url) url;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_free) free;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};
CurlApi g_curl;  // filled once by LoadCurl

thread_local int t_lastCode = 0;
thread_local std::string t_lastText;

void SetFailure(int code, const std::string& text) {
    t_lastCode = code;
    t_lastText = text;
}

void SetCurlFailure(HttpRequest* request, CURLcode code) {
    SetFailure(static_cast<int>(code),
               request->errorText[0] ? request->errorText : g_curl.easy_strerror(code));
}

// True once libcurl is loaded and set up; loads it on the first call. Failures are left for
// HttpApi_reportFailure.
bool LoadCurl() {
    static const bool loaded = [] {
        platform::Library* library = platform::LibraryLoad(kCurlLibrary);
        bool ok = library != nullptr;
        auto take = [&](auto& slot, const char* name) {
            using Fn = std::remove_reference_t<decltype(slot)>;
            slot = ok ? reinterpret_cast<Fn>(platform::LibrarySymbol(library, name)) : nullptr;
            ok = ok && slot;
        };
        take(g_curl.global_init, "curl_global_init");
        take(g_curl.easy_strerror, "curl_easy_strerror");
        take(g_curl.easy_init, "curl_easy_init");
        take(g_curl.easy_reset, "curl_easy_reset");
        take(g_curl.easy_setopt, "curl_easy_setopt");
        take(g_curl.easy_getinfo, "curl_easy_getinfo");
        take(g_curl.easy_pause, "curl_easy_pause");
        take(g_curl.easy_cleanup, "curl_easy_cleanup");
        take(g_curl.multi_init, "curl_multi_init");
        take(g_curl.multi_add_handle, "curl_multi_add_handle");
        take(g_curl.multi_remove_handle, "curl_multi_remove_handle");
        take(g_curl.multi_perform, "curl_multi_perform");
        take(g_curl.multi_info_read, "curl_multi_info_read");
        take(g_curl.multi_poll, "curl_multi_poll");
        take(g_curl.multi_cleanup, "curl_multi_cleanup");
        take(g_curl.url, "curl_url");
        take(g_curl.url_set, "curl_url_set");
        take(g_curl.url_get, "curl_url_get");
        take(g_curl.url_cleanup, "curl_url_cleanup");
        take(g_curl.free, "curl_free");
        take(g_curl.slist_append, "curl_slist_append");
        take(g_curl.slist_free_all, "curl_slist_free_all");
        return ok && g_curl.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }();
    if (!loaded)
        SetFailure(CURLE_FAILED_INIT, std::string(kCurlLibrary) + " could not be loaded");
    return loaded;
}

bool StartsWithNoCase(const char* text, size_t length, const char* prefix) {
    size_t n = strlen(prefix);
    return length >= n && strncasecmp(text, prefix, n) == 0;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    HttpRequest* request = static_cast<HttpRequest*>(user);
    size_t length = size * count;
    request->windowBytes += length;
    if (StartsWithNoCase(data, length, "HTTP/")) {
        request->sawLocation = false;
        request->responseHeaders.clear();  // only the final response's headers are kept
    } else if (StartsWithNoCase(data, length, "location:")) {
        request->sawLocation = true;
    } else if ((length == 2 && data[0] == '\r') || (length == 1 && data[0] == '\n')) {
        // The end of one response's headers: it is the final one unless curl goes on past it
        // (an interim 1xx, or a redirect that it follows).
        long code = 0;
        g_curl.easy_getinfo(request->easy, CURLINFO_RESPONSE_CODE, &code);
        bool redirect = (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) &&
                        request->sawLocation;
        if (code / 100 != 1 && !redirect)
            request->headersDone = true;
    }
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (!line.empty() && !StartsWithNoCase(data, length, "HTTP/"))
        request->responseHeaders.push_back(std::move(line));
    return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    HttpRequest* request = static_cast<HttpRequest*>(user);
    if (request->pending.size() - request->pendingPos >= kPendingLimit) {
        request->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    request->pending.append(data, size * count);
    request->headersDone = true;
    request->windowBytes += size * count;
    return size * count;
}

// One round of the transfer: perform, note completion, and, unless `progressed` says there is
// something to hand on now, wait up to kPollMs for the socket.
void Pump(HttpRequest* request, bool (*progressed)(const HttpRequest*)) {
    int running = 0;
    g_curl.multi_perform(request->multi, &running);
    int queued = 0;
    while (CURLMsg* message = g_curl.multi_info_read(request->multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == request->easy) {
            request->done = true;
            request->result = message->data.result;
        }
    }
    if (!request->done && !progressed(request))
        g_curl.multi_poll(request->multi, nullptr, 0, kPollMs, nullptr);
}

bool HeadersIn(const HttpRequest* request) {
    return request->headersDone;
}

bool BodyBytesIn(const HttpRequest* request) {
    return request->pendingPos < request->pending.size();
}

// A new window of the throughput floor starts now.
void RestartWindow(HttpRequest* request) {
    request->windowStart = Clock::now();
    request->windowBytes = 0;
}

// Held by a call that waits for the server: the window moves on by the time the caller spent
// since the previous call returned.
struct ServerWait {
    explicit ServerWait(HttpRequest* request) : request_(request) {
        if (request_->sent)
            request_->windowStart += Clock::now() - request_->returned;
    }
    ~ServerWait() { request_->returned = Clock::now(); }
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

private:
    HttpRequest* request_;
};

// True when a whole window has passed with fewer bytes than the floor; a window that met it
// makes way for the next.
bool Stalled(HttpRequest* request) {
    auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - request->windowStart);
    if (elapsed.count() < static_cast<long long>(request->internet->stallMs))
        return false;
    if (request->windowBytes < request->internet->floorBytes)
        return true;
    RestartWindow(request);
    return false;
}

void SetStallFailure(const HttpRequest* request) {
    SetFailure(CURLE_OPERATION_TIMEDOUT,
               "fewer than " + std::to_string(request->internet->floorBytes) + " bytes received in " +
                   std::to_string(request->internet->stallMs) + " ms");
}

// Which proxy this request goes through, as the handle's open type says.
void ChooseProxy(HttpRequest* request) {
    HttpInternet* internet = request->internet;
    bool secure = strncasecmp(request->url.c_str(), "https:", 6) == 0;
    std::string address;
    bool hasBypass = false;
    std::string bypass;
    if (internet->accessType == kAccessProxy) {
        address = internet->hasProxyList ? PickProxyFromList(internet->proxyList, secure) : "";
        hasBypass = internet->hasBypassList;
        bypass = internet->bypassList;
    } else if (internet->accessType == kAccessPreconfig ||
               internet->accessType == kAccessPreconfigNoAutoproxy) {
        // The system's settings: the environment, with its configuration script unless told not.
        EnvironmentProxy environment = EnvironmentProxyFor(request->url.c_str());
        if (environment.pac) {
            std::string first;
            if (internet->accessType == kAccessPreconfig &&
                LibproxyLookup(request->url.c_str(), &first) &&
                first.compare(0, 9, "direct://") != 0)
                address = ProxyAddressOf(first);
        } else if (!environment.value.empty()) {
            address = ProxyAddressOf(environment.value);
            hasBypass = environment.hasNoProxy;
            bypass = NoProxyToBypassList(environment.noProxy);
        }
    }
    internet->usedProxy = address;
    internet->usedHasBypass = !address.empty() && hasBypass;
    internet->usedBypass = internet->usedHasBypass ? bypass : "";
    if (address.empty()) {
        request->proxy.clear();
        request->noProxy.clear();
        return;
    }
    // Credentials stay in the environment's proxy URL; use it whole when it names this proxy.
    std::string withCredentials = EnvironmentProxyUrlFor(address);
    request->proxy = withCredentials.empty() ? address : withCredentials;
    request->noProxy = hasBypass ? BypassListToNoProxy(bypass) : "";
}

HttpRequest* NewRequest(HttpInternet* internet, const std::string& url) {
    if (!LoadCurl())
        return nullptr;
    HttpRequest* request = new HttpRequest;
    request->internet = internet;
    request->url = url;
    request->easy = g_curl.easy_init();
    request->multi = g_curl.multi_init();
    if (!request->easy || !request->multi) {
        SetFailure(CURLE_OUT_OF_MEMORY, "libcurl could not make a transfer");
        HttpApi_close(request, nullptr, nullptr);
        return nullptr;
    }
    ChooseProxy(request);
    return request;
}

}  // namespace

HttpInternet* HttpApi_open(const char*, int accessType, const char* proxyList,
                           const char* bypassList, uint32_t stallMs, uint32_t floorBytes) {
    HttpInternet* internet = new HttpInternet;
    internet->accessType = accessType;
    internet->hasProxyList = proxyList != nullptr;
    internet->proxyList = proxyList ? proxyList : "";
    internet->hasBypassList = bypassList != nullptr;
    internet->bypassList = bypassList ? bypassList : "";
    internet->stallMs = stallMs;
    internet->floorBytes = floorBytes;
    return internet;
}

bool HttpApi_crackUrl(const char* url, CrackedUrl* out) {
    if (!LoadCurl())
        return false;
    CURLU* parts = g_curl.url();
    bool ok = parts && g_curl.url_set(parts, CURLUPART_URL, url, 0) == CURLUE_OK;
    char *scheme = nullptr, *host = nullptr, *port = nullptr, *path = nullptr, *query = nullptr;
    ok = ok && g_curl.url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
         g_curl.url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
         g_curl.url_get(parts, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
         g_curl.url_get(parts, CURLUPART_PATH, &path, 0) == CURLUE_OK;
    ok = ok && (strcasecmp(scheme, "http") == 0 || strcasecmp(scheme, "https") == 0);
    if (ok) {
        out->host = host;
        out->port = atoi(port);
        out->path = path;
        if (g_curl.url_get(parts, CURLUPART_QUERY, &query, 0) == CURLUE_OK && query)
            out->path += std::string("?") + query;
        out->secure = strcasecmp(scheme, "https") == 0;
    } else {
        SetFailure(CURLE_URL_MALFORMAT, "the URL cannot be split");
    }
    for (char* part : {scheme, host, port, path, query})
        g_curl.free(part);
    g_curl.url_cleanup(parts);
    return ok;
}

HttpConnection* HttpApi_connect(HttpInternet* internet, const CrackedUrl&) {
    // libcurl connects when the request is sent.
    HttpConnection* connection = new HttpConnection;
    connection->internet = internet;
    return connection;
}

HttpRequest* HttpApi_openRequest(HttpConnection* connection, const CrackedUrl& url, unsigned) {
    // libcurl keeps no cache: kRequestBypassCache needs nothing here.
    std::string full = std::string(url.secure ? "https://" : "http://") + url.host + ":" +
                       std::to_string(url.port) + url.path;
    return NewRequest(connection->internet, full);
}

HttpRequest* HttpApi_openUrl(HttpInternet* internet, const char* url) {
    return NewRequest(internet, url);
}

bool HttpApi_setRange(HttpRequest* request, int64_t offset, const std::string& ifRange) {
    request->range = std::to_string(offset) + "-";
    request->ifRange = ifRange;
    return true;
}

bool HttpApi_send(HttpRequest* request) {
    ServerWait wait(request);
    if (request->added) {
        g_curl.multi_remove_handle(request->multi, request->easy);
        request->added = false;
    }
    request->pending.clear();
    request->pendingPos = 0;
    request->paused = false;
    request->headersDone = false;
    request->sawLocation = false;
    request->done = false;
    request->result = CURLE_OK;
    request->connectCode = 0;
    request->errorText[0] = 0;
    request->responseHeaders.clear();
    if (request->extraHeaders) {
        g_curl.slist_free_all(request->extraHeaders);
        request->extraHeaders = nullptr;
    }

    CURL* easy = request->easy;
    g_curl.easy_reset(easy);
    g_curl.easy_setopt(easy, CURLOPT_URL, request->url.c_str());
    g_curl.easy_setopt(easy, CURLOPT_USERAGENT, "BrimvaleDownloader");
    g_curl.easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    g_curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    g_curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    g_curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    g_curl.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    g_curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // An empty proxy switches off libcurl's own reading of the environment: the open type
    // alone decides.
    g_curl.easy_setopt(easy, CURLOPT_PROXY, request->proxy.c_str());
    if (!request->noProxy.empty())
        g_curl.easy_setopt(easy, CURLOPT_NOPROXY, request->noProxy.c_str());
    if (request->hasCredentials) {
        g_curl.easy_setopt(easy, CURLOPT_PROXYUSERNAME, request->user.c_str());
        g_curl.easy_setopt(easy, CURLOPT_PROXYPASSWORD, request->password.c_str());
    }
    g_curl.easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    g_curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    g_curl.easy_setopt(easy, CURLOPT_HEADERDATA, request);
    g_curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    g_curl.easy_setopt(easy, CURLOPT_WRITEDATA, request);
    g_curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, request->errorText);
    if (!request->range.empty()) {
        // A plain Range header (not CURLOPT_RESUME_FROM): a server that sends the whole body
        // again is for the caller to judge, not an error of the transfer.
        g_curl.easy_setopt(easy, CURLOPT_RANGE, request->range.c_str());
        if (!request->ifRange.empty()) {
            request->extraHeaders = g_curl.slist_append(
                nullptr, ("If-Range: " + request->ifRange).c_str());
            g_curl.easy_setopt(easy, CURLOPT_HTTPHEADER, request->extraHeaders);
        }
    }
    // Server certificates are checked against the system's store (libcurl's default).

    if (g_curl.multi_add_handle(request->multi, easy) != CURLM_OK) {
        SetFailure(CURLE_FAILED_INIT, "libcurl could not start the transfer");
        return false;
    }
    request->added = true;
    // A send again (the second try, or after proxy credentials) goes on in the first send's
    // window: a silent server must not get a full window per send.
    if (!request->sent) {
        request->sent = true;
        RestartWindow(request);
    }
    while (!request->headersDone && !request->done) {
        if (Stalled(request)) {
            SetStallFailure(request);
            return false;
        }
        Pump(request, HeadersIn);
    }
    if (request->done && request->result != CURLE_OK && !request->headersDone) {
        // A proxy that refuses the tunnel without credentials answers like any other 407.
        g_curl.easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &request->connectCode);
        if (request->connectCode == 407)
            return true;
        SetCurlFailure(request, request->result);
        return false;
    }
    return true;
}

int HttpApi_statusCode(HttpRequest* request) {
    if (request->connectCode == 407)
        return 407;
    long code = 0;
    if (g_curl.easy_getinfo(request->easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code == 0)
        return -1;
    return static_cast<int>(code);
}

int HttpApi_proxyCredentialsDialog(HttpRequest*) {
    // No user interface here: only credentials in the proxy's URL are ever used.
    return 1223;  // ERROR_CANCELLED
}

bool HttpApi_setProxyCredentials(HttpRequest* request, const char* user, const char* password) {
    request->hasCredentials = true;
    request->user = user;
    request->password = password;
    return true;
}

bool HttpApi_proxyCredentials(HttpRequest* request, std::string* user, std::string* password) {
    if (!request->hasCredentials)
        return false;
    *user = request->user;
    *password = request->password;
    return true;
}

bool HttpApi_header(HttpRequest* request, const char* name, std::string* value) {
    const size_t length = strlen(name);
    for (const std::string& line : request->responseHeaders) {
        if (line.size() <= length || line[length] != ':' ||
            strncasecmp(line.c_str(), name, length) != 0)
            continue;
        size_t begin = length + 1, end = line.size();
        while (begin < end && (line[begin] == ' ' || line[begin] == '\t'))
            ++begin;
        while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t'))
            --end;
        *value = line.substr(begin, end - begin);
        return true;
    }
    return false;
}

bool HttpApi_contentLength(HttpRequest* request, char* text, int size) {
    curl_off_t length = -1;
    if (request->connectCode == 407 ||
        g_curl.easy_getinfo(request->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) !=
            CURLE_OK ||
        length < 0)
        return false;
    snprintf(text, static_cast<size_t>(size), "%lld", static_cast<long long>(length));
    return true;
}

int HttpApi_read(HttpRequest* request, void* buffer, int size) {
    ServerWait wait(request);
    for (;;) {
        size_t available = request->pending.size() - request->pendingPos;
        if (available > 0) {
            size_t n = available < static_cast<size_t>(size) ? available : size;
            memcpy(buffer, request->pending.data() + request->pendingPos, n);
            request->pendingPos += n;
            if (request->pendingPos == request->pending.size()) {
                request->pending.clear();
                request->pendingPos = 0;
                if (request->paused) {
                    request->paused = false;
                    RestartWindow(request);  // the wait was ours, not the server's
                    g_curl.easy_pause(request->easy, CURLPAUSE_CONT);
                }
            }
            return static_cast<int>(n);
        }
        if (request->done) {
            if (request->result == CURLE_OK)
                return 0;
            SetCurlFailure(request, request->result);
            return -1;
        }
        if (Stalled(request)) {
            SetStallFailure(request);
            return -1;
        }
        Pump(request, BodyBytesIn);
    }
}

bool HttpApi_queryProxy(HttpInternet* internet, InternetProxyInfo* out) {
    if (internet->usedProxy.empty()) {
        out->accessType = kAccessDirect;
        return true;
    }
    out->accessType = kAccessProxy;
    out->hasProxyList = true;
    out->proxyList = internet->usedProxy;
    out->hasBypassList = internet->usedHasBypass;
    out->bypassList = internet->usedBypass;
    return true;
}

void HttpApi_close(HttpRequest* request, HttpConnection* connection, HttpInternet* internet) {
    if (request) {
        if (request->added)
            g_curl.multi_remove_handle(request->multi, request->easy);
        if (request->easy)
            g_curl.easy_cleanup(request->easy);
        if (request->multi)
            g_curl.multi_cleanup(request->multi);
        if (request->extraHeaders)
            g_curl.slist_free_all(request->extraHeaders);
        delete request;
    }
    delete connection;
    delete internet;
}

void HttpApi_reportFailure(const char* operation) {
    LogMessage("[HttpDownloader] %s failed with error %d: %s\n", operation, t_lastCode,
               t_lastText.c_str());
}
