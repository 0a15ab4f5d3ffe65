// One download attempt: fetch the race's URL through one proxy strategy and, if this attempt is
// the first to receive body data, stream the body into the race's buffer.
#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "download.h"
#include "download_testing.h"
#include "http_api.h"
#include "log.h"
#include "partial_download.h"
#include "progress.h"
#include "resume.h"

namespace {

constexpr const char* kAgent = "BrimvaleDownloader";
constexpr int kReadChunk = 32768;
constexpr int kLengthText = 256;
constexpr size_t kMaxUrlPart = 1023;  // host name and path each, as the request buffers hold

std::atomic<uint32_t> g_stallLimitMs{kDownloadStallLimitMs};
std::atomic<uint32_t> g_floorBytes{kDownloadFloorBytes};
std::atomic<ProxyCredentialsDialogFn> g_dialog{nullptr};

// A broken transfer is asked for again up to kResumeTries times in a row without progress,
// waiting 1, 2, 4, 8 and 16 units before the tries; a test makes the unit shorter. Progress is
// at least the throughput floor's bytes: a server that sends less than that in each window has
// each request ended by the floor, and were a few new bytes enough, it would be asked again
// forever.
constexpr int kResumeTries = 5;
constexpr uint32_t kResumeWaitUnits[kResumeTries] = {1, 2, 4, 8, 16};
std::atomic<uint32_t> g_resumeUnitMs{kResumeWaitUnitMs};
// Test seam: the process ends abruptly once the winner has kept this many bytes (0: never).
std::atomic<int64_t> g_endAfterBytes{0};
constexpr int kEndedForTesting = 9;

// Owned by the developer download test, set before any download starts.
std::atomic<const char*> g_strategyFilter{nullptr};
std::string* g_strategyFilterText = nullptr;

// The handles of one attempt, closed once on every way out.
struct Handles {
    HttpInternet* internet = nullptr;
    HttpConnection* connection = nullptr;
    HttpRequest* request = nullptr;
    ~Handles() { HttpApi_close(request, connection, internet); }
};

int64_t NowSeconds() {
    return static_cast<int64_t>(time(nullptr));
}

// The winner ended before the body's end: nobody else may write or close the buffer any more,
// and the race must report failure. Closing tells the reader that no more data will come.
void FailAsWinner(DownloadRace* race) {
    platform::MutexAcquire(race->lock, platform::kWaitForever);
    race->winnerFailed = 1;
    race->settled = 1;
    platform::MutexRelease(race->lock);
    RingBuffer_close(race->buffer);
    platform::EventSet(race->finished);
}

// The first data chunk of an attempt: become the winner, or learn that another attempt is.
// False when this attempt must stop without writing.
// The bar belongs to the winner once there is one: an attempt that answers after the race was
// decided must not move it back (to "unknown", or to its own 0 %). Before then any attempt shows
// that data is coming; the check and the report are one step under the race's lock.
void ReportAttemptProgress(DownloadRace* race, bool winner, int percent) {
    if (winner) {
        ReportDownloadProgress(percent);
        return;
    }
    platform::MutexAcquire(race->lock, platform::kWaitForever);
    if (!(race->downloadWorked || race->settled))
        ReportDownloadProgress(percent);
    platform::MutexRelease(race->lock);
}

bool WinnerStep(const char* name, DownloadRace* race, bool useProxy, const ProxySettings* override,
                HttpInternet* internet) {
    platform::MutexAcquire(race->lock, platform::kWaitForever);
    LogMessage("[HttpDownloader] [%s] Download is now active.\n", name);
    if (race->downloadWorked || race->settled) {
        LogMessage("[HttpDownloader] [%s] Thread returning as another has worked\n", name);
        platform::MutexRelease(race->lock);
        return false;
    }
    race->downloadWorked = 1;
    LogMessage("[HttpDownloader] [%s] Opened file. Set downloadWorked to TRUE (%d)\n", name, 1);
    auto listOf = [](const ProxySettings& s, bool proxy) -> const char* {
        if (proxy)
            return s.hasProxyList ? s.proxyList.c_str() : nullptr;
        return s.hasBypassList ? s.bypassList.c_str() : nullptr;
    };
    if (useProxy && override) {
        LogMessage("[HttpDownloader] [%s] Using override proxy settings.\n", name);
        SaveWorkingProxy(race->working, listOf(*override, true), listOf(*override, false));
    } else if (useProxy) {
        LogMessage("[HttpDownloader] [%s] Copying proxy settings.\n", name);
        SaveWorkingProxy(race->working, listOf(race->detectedProxy, true),
                         listOf(race->detectedProxy, false));
    } else {
        LogMessage("[HttpDownloader] [%s] No proxy settings detected.\n", name);
        if (strcmp(name, "Proxy Non Auto") == 0 && !race->working->recorded) {
            LogMessage("[HttpDownloader] [%s] [Special Case] No existing proxy settings found.\n",
                       name);
            SaveWorkingProxy(race->working, listOf(race->detectedProxy, true),
                             listOf(race->detectedProxy, false));
        }
        QueryInternetProxy(internet, race->working);
    }
    platform::MutexRelease(race->lock);
    LogMessage("[HttpDownloader] [%s] Starting to write data to file...\n", name);
    return true;
}

// A 407 answer: at most one credentials dialog per race. Returns the status to go on with, or
// -1 when the attempt ends here (the caller closes).
int AuthenticateToProxy(const char* name, DownloadRace* race, HttpRequest* request, int status) {
    bool holdsLock = false;
    while (status == 407) {
        if (!holdsLock) {
            platform::MutexAcquire(race->proxyAuthLock, platform::kWaitForever);
            holdsLock = true;
            if (race->proxyAuthDone) {
                LogMessage(
                    "[HttpDownloader] [%s] Proxy thread returning as another has connected to "
                    "the proxy\n",
                    name);
                platform::MutexRelease(race->proxyAuthLock);
                return -1;
            }
        }
        LogMessage("[HttpDownloader] [%s] Status code is %d\n", name, status);
        ProxyCredentialsDialogFn dialog = g_dialog.load();
        int answer = dialog ? dialog(request) : HttpApi_proxyCredentialsDialog(request);
        LogMessage("[HttpDownloader] [%s] InternetErrorDlg return code is %d\n", name, answer);
        if (answer != kErrorForceRetry) {
            race->proxyAuthDone = 1;
            platform::MutexRelease(race->proxyAuthLock);
            LogMessage("[HttpDownloader] [%s] Could not get proxy credentials.\n", name);
            return -1;
        }
        HttpApi_send(request);  // a failed resend shows in the status read next
        status = HttpApi_statusCode(request);
    }
    if (holdsLock) {
        race->proxyAuthDone = 1;
        platform::MutexRelease(race->proxyAuthLock);
    }
    return status;
}

// Proxy credentials the first request of an attempt was given.
struct ProxyLogin {
    bool known = false;
    std::string user;
    std::string password;
};

// The validator header `name` of the response, or empty when it has none we can send back.
std::string ResponseValidator(HttpRequest* request, const char* name) {
    std::string value;
    return HttpApi_header(request, name, &value) ? UsableValidator(value) : std::string();
}

// Waits before try `index` (0-based) of a resume. False when the reader closed the buffer
// meanwhile: nobody wants the rest any more.
bool WaitBeforeTry(DownloadRace* race, int index) {
    constexpr uint32_t kSliceMs = 50;
    uint32_t left = kResumeWaitUnits[index] * g_resumeUnitMs.load();
    while (left > 0 && !race->buffer->closed) {
        const uint32_t slice = left < kSliceMs ? left : kSliceMs;
        platform::SleepMs(slice);
        left -= slice;
    }
    return !race->buffer->closed;
}

enum class TryResult {
    kGoOn,      // the new request's body continues the download (after *skip bytes)
    kNoAnswer,  // no usable answer (no connection, a failed send): another try may do better
    kRefused,   // an answer that is not the rest of the same body: the download fails
};

// Opens the request of an attempt, kept out of any cache, for the bytes from `offset` on (with
// If-Range `ifRange`), or for the whole body when `offset` is 0. False on failure (reported).
bool OpenRequest(Handles* h, const CrackedUrl& url, int64_t offset, const std::string& ifRange) {
    h->request = HttpApi_openRequest(h->connection, url, kRequestBypassCache);
    if (!h->request) {
        HttpApi_reportFailure("HttpOpenRequest");
        return false;
    }
    if (offset > 0 && !HttpApi_setRange(h->request, offset, ifRange)) {
        HttpApi_reportFailure("HttpAddRequestHeaders");
        return false;
    }
    return true;
}

// Replaces h->request by a new request of the same strategy (its handles, and the proxy
// credentials `login`) for the bytes from `offset` on, or the whole body when `offset` is 0, and
// sends it. False when it got no answer (reported).
bool SendAgain(Handles* h, const CrackedUrl& url, const ProxyLogin& login, int64_t offset,
               const std::string& ifRange) {
    HttpApi_close(h->request, nullptr, nullptr);
    h->request = nullptr;
    if (!OpenRequest(h, url, offset, ifRange))
        return false;
    if (login.known)
        HttpApi_setProxyCredentials(h->request, login.user.c_str(), login.password.c_str());
    if (!HttpApi_send(h->request)) {
        HttpApi_reportFailure("HttpSendRequest");
        return false;
    }
    return true;
}

// The answer of a request for the bytes from some offset on.
ResumeAnswer ReadResumeAnswer(HttpRequest* request) {
    ResumeAnswer answer;
    answer.status = HttpApi_statusCode(request);
    char lengthText[kLengthText] = "";
    if (HttpApi_contentLength(request, lengthText, kLengthText))
        answer.contentLength = strtoll(lengthText, nullptr, 10);
    HttpApi_header(request, "Content-Range", &answer.contentRange);
    answer.etag = ResponseValidator(request, "ETag");
    answer.lastModified = ResponseValidator(request, "Last-Modified");
    return answer;
}

// One try at the rest of a broken body: a new request for the bytes from `delivered` on,
// through the attempt's handles (the same strategy and proxy), replacing h->request.
TryResult ResumeTry(const char* name, Handles* h, const CrackedUrl& url,
                    const BodyIdentity& identity, const ProxyLogin& login, int64_t delivered,
                    int64_t* skip) {
    if (!SendAgain(h, url, login, delivered, IfRangeValue(identity)))
        return TryResult::kNoAnswer;
    const ResumeAnswer answer = ReadResumeAnswer(h->request);
    switch (JudgeResumeAnswer(identity, delivered, answer)) {
        case ResumeVerdict::kContinue:
            *skip = 0;
            return TryResult::kGoOn;
        case ResumeVerdict::kSkipPrefix:
            LogMessage(
                "[HttpDownloader] [%s] The server sent the whole file again; dropping the %" PRId64
                " bytes already here.\n",
                name, delivered);
            *skip = delivered;
            return TryResult::kGoOn;
        case ResumeVerdict::kRefuse:
            break;
    }
    LogMessage(
        "[HttpDownloader] [%s] The answer to the resume (status %d, range \"%s\") is not the "
        "rest of the same file; giving up.\n",
        name, answer.status, UsableValidator(answer.contentRange).c_str());
    return TryResult::kRefused;
}

}  // namespace

void EndProcessAfterKeptBytesForTesting(int64_t bytes) {
    g_endAfterBytes.store(bytes);
}

void SetResumeWaitUnitForTesting(uint32_t milliseconds) {
    g_resumeUnitMs.store(milliseconds ? milliseconds : kResumeWaitUnitMs);
}

void SetStrategyFilter(const char* name) {
    // The text lives as long as the process: attempts of a finished race may still read it.
    if (name)
        g_strategyFilterText = new std::string(name);
    g_strategyFilter.store(name ? g_strategyFilterText->c_str() : nullptr);
}

const char* strategyFilter() {
    return g_strategyFilter.load();
}

void SetDownloadStallLimitForTesting(uint32_t milliseconds) {
    g_stallLimitMs.store(milliseconds ? milliseconds : kDownloadStallLimitMs);
}

void SetDownloadFloorForTesting(uint32_t bytes) {
    g_floorBytes.store(bytes ? bytes : kDownloadFloorBytes);
}

uint32_t DownloadFloorBytes() {
    return g_floorBytes.load();
}

uint32_t DownloadStallLimitMs() {
    return g_stallLimitMs.load();
}

void SetProxyCredentialsDialogForTesting(ProxyCredentialsDialogFn dialog) {
    g_dialog.store(dialog);
}

int AttemptDownload(const char* name, int accessType, DownloadRace* race, bool useProxy,
                    const ProxySettings* override) {
    const char* filter = strategyFilter();
    if (filter && strcmp(filter, name) != 0) {
        LogMessage("[HttpDownloader] [%s] Skipping for debug purposes.\n", name);
        return 0;
    }
    LogMessage("[HttpDownloader] [%s] [1] Starting download...\n", name);
    int64_t offered = race->offered;

    const ProxySettings* lists = useProxy ? (override ? override : &race->detectedProxy) : nullptr;
    const char* proxyList = lists && lists->hasProxyList ? lists->proxyList.c_str() : nullptr;
    const char* bypassList = lists && lists->hasBypassList ? lists->bypassList.c_str() : nullptr;
    Handles h;
    h.internet = HttpApi_open(kAgent, accessType, proxyList, bypassList, DownloadStallLimitMs(),
                              DownloadFloorBytes());
    if (!h.internet) {
        LogMessage("[HttpDownloader] [%s] Unable initialise HTTP connection\n", name);
        HttpApi_reportFailure("InternetOpen");
        return 0;
    }

    LogMessage("[HttpDownloader] [%s] Attempting to crack URL\n", name);
    CrackedUrl url;
    bool cracked = HttpApi_crackUrl(race->url.c_str(), &url);
    LogMessage("[HttpDownloader] [%s] Crack result is %d\n", name, cracked ? 1 : 0);
    if (cracked) {
        if (url.host.size() > kMaxUrlPart || url.path.size() > kMaxUrlPart) {
            LogMessage(
                "[HttpDownloader] [%s] The URL's host name or path is longer than %d characters; "
                "not downloading it.\n",
                name, static_cast<int>(kMaxUrlPart));
            return 0;
        }
        LogMessage("[HttpDownloader] Hostname = %s\n", url.host.c_str());
        LogMessage("[HttpDownloader] nPort = %d\n", url.port);
        LogMessage("[HttpDownloader] lpszUrlPath = %s\n", url.path.c_str());
        LogMessage("[HttpDownloader] secure = %d\n", url.secure ? 1 : 0);
        h.connection = HttpApi_connect(h.internet, url);
        if (!h.connection) {
            HttpApi_reportFailure("InternetConnect");
            return 0;
        }
        // Bytes kept by an earlier run are offered first: only the rest is asked for.
        if (offered > 0) {
            if (!OpenRequest(&h, url, offered, IfRangeValue(race->offeredIdentity)))
                return 0;
        } else {
            h.request = HttpApi_openRequest(h.connection, url);
        }
    } else {
        offered = 0;
        HttpApi_reportFailure("CrackURL");
        h.request = HttpApi_openUrl(h.internet, race->url.c_str());
    }
    if (!h.request) {
        HttpApi_reportFailure("HttpOpenRequest/InternetOpenUrl");
        return 0;
    }

    LogMessage("[HttpDownloader] [%s] [3] Starting download...\n", name);
    if (!HttpApi_send(h.request) && !HttpApi_send(h.request)) {
        HttpApi_reportFailure("HttpSendRequest");
        return 0;
    }
    int status = HttpApi_statusCode(h.request);
    LogMessage("[HttpDownloader] [%s] [4] Starting download...\n", name);
    if (status == 407) {
        status = AuthenticateToProxy(name, race, h.request, status);
        if (status == -1)
            return 0;
    }
    // The kept bytes go on only with the rest of the same body; a whole body (200) starts the
    // download over, and any other answer is asked again for the whole body.
    bool continuing = false;
    if (offered > 0) {
        continuing = status == 206 &&
                     JudgeResumeAnswer(race->offeredIdentity, offered,
                                       ReadResumeAnswer(h.request)) == ResumeVerdict::kContinue;
        if (!continuing && status != 200) {
            LogMessage(
                "[HttpDownloader] [%s] The server does not go on from the kept bytes (status "
                "%d); asking for the whole file.\n",
                name, status);
            ProxyLogin login;
            login.known = HttpApi_proxyCredentials(h.request, &login.user, &login.password);
            if (!SendAgain(&h, url, login, 0, std::string()))
                return 0;
            status = HttpApi_statusCode(h.request);
        }
        if (!continuing)
            offered = 0;
    }
    // Only a success status carries the file: an error page is not the download.
    if (status < 200 || status > 299) {
        LogMessage("[HttpDownloader] [%s] Status code is %d; nothing to download here.\n", name,
                   status);
        return 0;
    }

    LogMessage("[HttpDownloader] [%s] Connection setup, querying length\n", name);
    char lengthText[kLengthText] = "";
    BodyIdentity identity;
    int64_t remaining = -1;
    if (HttpApi_contentLength(h.request, lengthText, kLengthText)) {
        identity.total = remaining = strtoll(lengthText, nullptr, 10);
        LogMessage("[HttpDownloader] [%s] Required file size is %" PRId64 "\n", name,
                   identity.total);
    } else {
        LogMessage("[HttpDownloader] [%s] Required file size is unknown!\n", name);
    }
    if (continuing) {
        // The body is the rest of the kept one: the kept bytes count as delivered.
        identity = race->offeredIdentity;
        remaining = identity.total - offered;
    } else {
        identity.etag = ResponseValidator(h.request, "ETag");
        identity.lastModified = ResponseValidator(h.request, "Last-Modified");
    }
    const int64_t total = identity.total;
    // A later try of this strategy goes through the same proxy with the same credentials; the
    // handle that was given them may be closed by then.
    ProxyLogin login;
    login.known = HttpApi_proxyCredentials(h.request, &login.user, &login.password);
    // Only a body of known length on a request of our own making can be asked for in parts.
    const bool resumable = cracked && total > 0;

    int64_t startTime = NowSeconds();
    bool winner = false;
    bool readerClosed = false;
    int64_t delivered = offered;         // body bytes this attempt put into the buffer
    int64_t skip = 0;                    // bytes of a whole-body answer that are already delivered
    int64_t deliveredAtCut = delivered;  // `delivered` when the transfer last broke off
    int fruitlessTries = 0;              // tries in a row that brought no new byte
    // When the download last brought the floor's bytes: one that stays below the floor for
    // two windows, across its resumes and their waits, is given up, however each try drips. A
    // break after good progress still gets its one try, whatever the stall before it took.
    int64_t floorMark = delivered;
    uint32_t floorMarkMs = platform::TimerMs();
    int triesSinceMark = 0;
    const auto belowFloorTooLong = [&] {
        const uint32_t below = platform::TimerMs() - floorMarkMs;
        if (triesSinceMark == 0 || below < 2 * DownloadStallLimitMs())
            return false;
        LogMessage(
            "[HttpDownloader] [%s] The download stayed below %u bytes a window for %u ms "
            "(at %" PRId64 " of %" PRId64 " bytes); giving up.\n",
            name, DownloadFloorBytes(), below, delivered, total);
        return true;
    };
    if (total != 0) {
        std::unique_ptr<char[]> chunk(new char[kReadChunk]);
        for (;;) {
            ReportAttemptProgress(race, winner,
                                  total > 0 ? static_cast<int>(100 - remaining * 100 / total) : -1);
            int n = HttpApi_read(h.request, chunk.get(), kReadChunk);
            if (n > 0) {
                const int dropped = static_cast<int>(skip < n ? skip : n);
                skip -= dropped;
                n -= dropped;
                if (n == 0)
                    continue;
                if (!winner) {
                    if (!WinnerStep(name, race, useProxy, override, h.internet))
                        return 0;
                    winner = true;
                    if (race->partial && !continuing) {
                        race->partial->StartOver(identity);
                    } else if (race->partial && !race->partial->FeedInto(race->buffer)) {
                        if (!race->buffer->closed) {
                            FailAsWinner(race);
                            return 0;
                        }
                        LogMessage(
                            "[HttpDownloader] [%s] The reader closed the buffer; stopping.\n",
                            name);
                        readerClosed = true;
                        break;
                    }
                }
                if (total >= 0)
                    remaining -= n;
                delivered += n;
                if (delivered >= floorMark + static_cast<int64_t>(DownloadFloorBytes())) {
                    floorMark = delivered;
                    floorMarkMs = platform::TimerMs();
                    triesSinceMark = 0;
                }
                const bool written = RingBuffer_write(race->buffer, chunk.get() + dropped, n) >= 0;
                if (written && race->partial) {
                    race->partial->Append(chunk.get() + dropped, static_cast<size_t>(n));
                    const int64_t end = g_endAfterBytes.load();
                    if (end > 0 && delivered >= end)
                        platform::ExitProcessNow(kEndedForTesting);
                }
                if (!written && race->buffer->closed) {
                    // The reader has everything it wants (an archive ends at its signature
                    // record) and closed its input; what it made of the data is its own verdict.
                    LogMessage("[HttpDownloader] [%s] The reader closed the buffer; stopping.\n",
                               name);
                    readerClosed = true;
                    break;
                }
                continue;
            }
            if (n < 0) {
                HttpApi_reportFailure("InternetReadFile");
            } else {
                LogMessage("[HttpDownloader] [%s] Read 0 bytes so finishing.\n", name);
                if (remaining <= 0)
                    break;
                LogMessage(
                    "[HttpDownloader] [%s] Warning: download complete but required length is "
                    "still %" PRId64 ".\n",
                    name, remaining);
            }
            // The body broke off. Only the winner goes on, and only with bytes to go on from.
            if (!winner || !resumable) {
                if (winner)
                    FailAsWinner(race);
                return 0;
            }
            if (delivered >= deliveredAtCut + static_cast<int64_t>(DownloadFloorBytes()))
                fruitlessTries = 0;
            deliveredAtCut = delivered;
            TryResult next = TryResult::kNoAnswer;
            while (next == TryResult::kNoAnswer) {
                if (belowFloorTooLong()) {
                    FailAsWinner(race);
                    return 0;
                }
                if (fruitlessTries == kResumeTries) {
                    LogMessage("[HttpDownloader] [%s] The download broke off at %" PRId64
                               " of %" PRId64 " bytes and %d tries brought no more; giving up.\n",
                               name, delivered, total, kResumeTries);
                    FailAsWinner(race);
                    return 0;
                }
                if (!WaitBeforeTry(race, fruitlessTries)) {
                    readerClosed = true;
                    break;
                }
                ++fruitlessTries;
                ++triesSinceMark;
                LogMessage("[HttpDownloader] [%s] Resuming the download at %" PRId64 " of %" PRId64
                           " bytes (try %d of %d).\n",
                           name, delivered, total, fruitlessTries, kResumeTries);
                next = ResumeTry(name, &h, url, identity, login, delivered, &skip);
            }
            if (readerClosed) {
                LogMessage("[HttpDownloader] [%s] The reader closed the buffer; stopping.\n", name);
                break;
            }
            if (next == TryResult::kRefused) {
                FailAsWinner(race);
                return 0;
            }
        }
    }

    LogMessage("[HttpDownloader] [%s] Closing buffer... (download took %lf)\n", name,
               static_cast<double>(NowSeconds() - startTime));
    // An attempt without data only ends the race while nobody has won it: it must not cut off a
    // winner's stream, nor touch a buffer that a finished race has handed back.
    platform::MutexAcquire(race->lock, platform::kWaitForever);
    bool mayClose = winner || !(race->downloadWorked || race->settled);
    if (mayClose)
        race->settled = 1;
    platform::MutexRelease(race->lock);
    if (mayClose) {
        RingBuffer_close(race->buffer);
        ReportDownloadProgress(100);
        platform::EventSet(race->finished);
    }
    return 1;
}
