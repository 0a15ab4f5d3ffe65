// One download raced over five ways of reaching the server: the attempts (one per proxy
// strategy) and the race that runs them and keeps the first that delivers the body.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform.h"
#include "proxy_discovery.h"
#include "resume.h"
#include "ring_buffer.h"

class PartialDownload;
struct HttpRequest;

// The state the five attempts of one download share. Alive until the race and every strategy
// thread have let go of it (the last one frees it).
struct DownloadRace {
    platform::Mutex* lock = nullptr;  // start barrier; guards downloadWorked, settled, threads
    platform::Mutex* proxyAuthLock = nullptr;  // one credentials dialog at a time
    int32_t downloadWorked = 0;                // guarded by lock: an attempt won
    int32_t proxyAuthDone = 0;                 // guarded by proxyAuthLock
    std::string url;
    RingBuffer* buffer = nullptr;  // only the winner writes; see `settled`
    ProxySettings detectedProxy;   // discovery before the race; read-only during it
    // The run's record, offered the winner's settings under `lock`; touched by no thread once
    // the race has returned (later attempts find downloadWorked set and stop first).
    WorkingProxy* working = nullptr;
    int32_t threads = 0;                  // guarded by lock: strategy threads not yet ended
    platform::Event* finished = nullptr;  // manual reset: body complete, or last thread ended
    // Guarded by lock. Set once the buffer is no longer any attempt's to write or close: an
    // attempt met an empty body and closed it, or the winner ended. Later attempts leave the
    // buffer alone, so it may be released as soon as the race returns.
    int32_t settled = 0;
    int32_t winnerFailed = 0;  // guarded by lock: the winner stopped before the body's end
    // Bytes kept on disk (may be null), touched by the winner alone, which is done with it
    // before the race returns. What the attempts offer the server is copied here, since losing
    // attempts may still start after that.
    PartialDownload* partial = nullptr;
    int64_t offered = 0;
    BodyIdentity offeredIdentity;
    std::atomic<int> references{0};  // the race and its strategy threads
};

// Names of the five strategies, in the order the race starts them.
extern const char* const kStrategyNames[5];

// Fetches the race's URL once, through one strategy, into the race's buffer if it becomes the
// winner. 1 when this attempt delivered the whole body, else 0. `override` (may be null) gives
// the proxy lists when `useProxy` is set; else the race's detectedProxy does.
int AttemptDownload(const char* name, int accessType, DownloadRace* race, bool useProxy,
                    const ProxySettings* override);
// Downloads `url` into `buffer` through the five strategies at once, recording the proxy settings
// that worked in *working. 0 when an attempt delivered the whole body; -1 when none did. The
// buffer is closed either way, and no thread of the race touches it, *working or `partial` after
// this returns. With `partial` (its Load done), the attempts ask for what it does not hold, and
// the winner feeds its bytes into the buffer first (or starts it over) and keeps what follows.
int DownloadToBuffer(const char* url, RingBuffer* buffer, WorkingProxy* working,
                     PartialDownload* partial = nullptr);

// The developer filter: when set, only the strategy of that name makes an attempt. Null clears.
void SetStrategyFilter(const char* name);
// The strategy name set by SetStrategyFilter, or null.
const char* strategyFilter();

// A transfer that receives fewer than kDownloadFloorBytes (headers included) in any window of
// this length fails like a read error: a server that drips its answer cannot hold a run.
constexpr uint32_t kDownloadStallLimitMs = 60000;
constexpr uint32_t kDownloadFloorBytes = 1024;
// A body that breaks off after some bytes is asked for again from where it stopped, up to five
// times in a row without a new byte, after waits of 1, 2, 4, 8 and 16 of this unit, and only
// while the download has not stayed below the floor for two windows, resumes and waits included.
constexpr uint32_t kResumeWaitUnitMs = 1000;
// The window and the floor in force (the constants unless a test changed them).
uint32_t DownloadStallLimitMs();
uint32_t DownloadFloorBytes();
