// The proxy strategy race: five attempts at once, the first to deliver data wins.
#include <atomic>
#include <memory>

#include "download.h"
#include "download_testing.h"
#include "http_api.h"
#include "log.h"
#include "partial_download.h"

// DownloadToBuffer fills a reference-counted DownloadRace record, looks up proxy settings and
// starts up to five threads that try the same URL over different access routes into one
// RingBuffer. The threads are held at the race's lock until the starting loop is over; each then
// makes its attempt, if it has a route, and checks out through ThreadEnd, where the last one sets
// the finished event. The calling thread waits for that event, reads the outcome under the lock,
// marks the race settled and returns 0 or -1. The record's lifetime rests on its reference count,
// not on the end of that wait.
const char* const kStrategyNames[5] = {"Direct", "State Proxy", "WPAD", "Windows Proxy",
                                       "Proxy Non Auto"};

namespace {

// Raised when a record is created and lowered only after its delete, so zero means that no record
// is left.
std::atomic<int> g_racesAlive{0};

// Whoever lets go last (the race or one of its strategy threads) frees the record, so it stays
// valid for threads that lose and finish after the race has returned.
void Release(DownloadRace* race) {
    // fetch_sub yields the count before the subtraction: of two holders, the first gets 2 and
    // returns, the second gets 1 and destroys the record.
    if (race->references.fetch_sub(1) != 1)
        return;
    platform::MutexDestroy(race->lock);
    platform::MutexDestroy(race->proxyAuthLock);
    platform::EventDestroy(race->finished);
    delete race;
    g_racesAlive.fetch_sub(1);
}

struct StrategyStart {
    DownloadRace* race;
    int index;  // into kStrategyNames
};

// The pointer may belong to `list`, so it is good only while that string lives unchanged.
const char* ListOrDash(bool present, const std::string& list) {
    return present ? list.c_str() : "-";
}

void ThreadEnd(const char* name, DownloadRace* race) {
    LogMessage("[HttpDownloader] [%s] Finishing off thread...\n", name);
    platform::MutexAcquire(race->lock, platform::kWaitForever);
    race->threads -= 1;
    // With four threads started the count runs 4, 3, 2, 1, 0, and the lock ensures that just one
    // of them sees it arrive at zero.
    if (race->threads <= 0)
        platform::EventSet(race->finished);
    LogMessage("[HttpDownloader] [%s] --- End --- (worked=%d,threads=%d)\n", name,
               race->downloadWorked, race->threads);
    platform::MutexRelease(race->lock);
}

unsigned StrategyThread(void* argument) {
    // The thread owns its start record from here and frees it on return.
    std::unique_ptr<StrategyStart> start(static_cast<StrategyStart*>(argument));
    DownloadRace* race = start->race;
    const char* name = kStrategyNames[start->index];
    LogMessage("[HttpDownloader] [%s] +++ Start +++\n", name);
    // The start barrier: the race holds the lock until all five threads exist.
    platform::MutexAcquire(race->lock, platform::kWaitForever);
    LogMessage("[HttpDownloader] [%s] Got lock - running now.\n", name);
    platform::MutexRelease(race->lock);

    switch (start->index) {
        case 0:
            LogMessage("[HttpDownloader] [Direct] Starting download attempt...\n");
            AttemptDownload(name, kAccessDirect, race, false, nullptr);
            break;
        case 1:
            // DownloadToBuffer stored these settings before it created any thread. Without a list
            // this strategy makes no attempt but still checks out below.
            if (race->detectedProxy.hasProxyList) {
                LogMessage(
                    "[HttpDownloader] [%s] Downloading with proxy settings (%s, %s)\n", name,
                    race->detectedProxy.proxyList.c_str(),
                    ListOrDash(race->detectedProxy.hasBypassList, race->detectedProxy.bypassList));
                LogMessage("[HttpDownloader] [State Proxy] Starting download attempt...\n");
                AttemptDownload(name, kAccessProxy, race, true, nullptr);
            }
            break;
        case 2: {
            LogMessage("[HttpDownloader] [WPAD] Detecting WPAD proxy configuration\n");
            ProxySettings wpad;
            // Detection runs on this strategy's own thread, so a slow lookup does not hold up the
            // other four.
            AutoDetectProxy(race->url.c_str(), nullptr, &wpad);
            if (wpad.hasProxyList) {
                LogMessage("[HttpDownloader] [%s] Downloading with proxy settings (%s, %s)\n", name,
                           wpad.proxyList.c_str(), ListOrDash(wpad.hasBypassList, wpad.bypassList));
                LogMessage("[HttpDownloader] [WPAD] Starting download attempt...\n");
                AttemptDownload(name, kAccessProxy, race, true, &wpad);
            }
            break;
        }
        case 3:
            LogMessage("[HttpDownloader] [Windows Proxy] Starting download attempt...\n");
            AttemptDownload(name, kAccessPreconfig, race, false, nullptr);
            break;
        default:
            LogMessage("[HttpDownloader] [Proxy Non Auto] Starting download attempt...\n");
            AttemptDownload(name, kAccessPreconfigNoAutoproxy, race, false, nullptr);
            break;
    }
    // Must come before Release: it takes the race's lock, and Release may delete the record.
    ThreadEnd(name, race);
    Release(race);
    return 0;
}

}  // namespace

int DownloadRacesAliveForTesting() {
    return g_racesAlive.load();
}

int DownloadToBuffer(const char* url, RingBuffer* buffer, WorkingProxy* working,
                     PartialDownload* partial) {
    DownloadRace* race = new DownloadRace;
    g_racesAlive.fetch_add(1);
    race->lock = platform::MutexCreate();
    race->proxyAuthLock = platform::MutexCreate();
    race->url = url;
    race->working = working;
    race->buffer = buffer;
    race->partial = partial;
    if (partial && partial->offered() > 0) {
        race->offered = partial->offered();
        race->offeredIdentity = partial->identity();
    }
    race->references = 1;

    race->detectedProxy = DetectProxy(url);
    race->finished = platform::EventCreate(true, false);

    platform::MutexAcquire(race->lock, platform::kWaitForever);
    platform::Thread* threads[5] = {};
    int started = 0;
    for (int i = 0; i < 5; ++i) {
        // Counted before the thread exists, so its Release can't outrun the count; with all five
        // running it stands at 6, the race's own reference included.
        race->references.fetch_add(1);
        threads[i] = platform::ThreadCreate(StrategyThread, new StrategyStart{race, i});
        if (threads[i]) {
            ++started;
        } else {
            LogLastError("HttpDownloader", "CreateThread");
            // A plain decrement is enough, as the race's own reference keeps the count at 1 or
            // more.
            race->references.fetch_sub(1);
        }
    }
    // Counting only the threads that run keeps the last one able to end the race.
    race->threads = started;
    // With no thread to call ThreadEnd, the wait below would never end.
    if (started == 0)
        platform::EventSet(race->finished);
    platform::MutexRelease(race->lock);

    platform::EventWait(race->finished, platform::kWaitForever);

    platform::MutexAcquire(race->lock, platform::kWaitForever);
    // Winning is not enough: a winner that failed later makes the whole download a failure.
    const bool worked = race->downloadWorked && !race->winnerFailed;
    // From here on no attempt may write or close the buffer: the caller may release it.
    race->settled = 1;
    platform::MutexRelease(race->lock);

    LogMessage("[HttpDownloader] Download Tasks Complete! (success=%d)\n", worked ? 1 : 0);
    LogMessage("[HttpDownloader] Saving any detected proxy settings\n");
    SaveWorkingProxy(
        working, race->detectedProxy.hasProxyList ? race->detectedProxy.proxyList.c_str() : nullptr,
        race->detectedProxy.hasBypassList ? race->detectedProxy.bypassList.c_str() : nullptr);
    // Closes the handles without waiting for the threads; one still finishing holds its own
    // reference to the record.
    for (platform::Thread* thread : threads)
        if (thread)
            platform::ThreadClose(thread);

    int result = 0;
    if (!worked) {
        LogMessage("[HttpDownloader] Downloads failed. Closing buffer.\n");
        RingBuffer_close(buffer);
        result = -1;
    }
    Release(race);
    return result;
}
