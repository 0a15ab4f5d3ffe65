// The download pipelines: a Downloader stage (the proxy race) feeding a file, or feeding the
// decoder and extractor of a signed compressed archive.
#pragma once

#include <cstdint>
#include <string>

#include "proxy_discovery.h"
#include "ring_buffer.h"
#include "stages.h"
#include "unarchiver.h"

class PartialDownload;

// Start record of a Downloader stage.
struct DownloaderArgs {
    std::string url;
    RingBuffer* output = nullptr;     // closed by the race when the download ends either way
    WorkingProxy* working = nullptr;  // the run's; records the proxy settings that worked
    PartialDownload* partial = nullptr;  // where the bytes are kept on disk, or null
    int32_t result = 0;               // 0 success, -1 failure; read only after the thread ended
};

// Stage procedure taking a DownloaderArgs: runs DownloadToBuffer and stores its result.
unsigned DownloaderStage(void* downloaderArgs);

// Downloads `url` into the file at `path` (replaced). 1 when the download succeeded, 0 otherwise
// (also when `path` cannot be opened or cannot take every byte; a failed download leaves an
// empty file). A body of more than `limit` bytes (0: no limit) fails without being kept: the
// download stops once it has gone over. Blocks until both stages have ended. The proxy settings
// that worked go to *working.
int Streamer_downloadToFile(const char* url, const char* path, WorkingProxy* working,
                            uint64_t limit = 0);
// Downloads the compressed archive at `url` and extracts it into `targetFolder` while it
// arrives, verified and unpacked with `setup`; *downloaded tells whether the download succeeded,
// and the proxy settings that worked go to *working.
// Returns the extraction's outcome once every stage has ended: a failed verification or a
// refused record has been logged and `targetFolder` deleted, and the download was stopped.
// With `keepPath`, the compressed bytes are kept in that file (and a state file beside it) while
// they arrive, and a later call for the same URL goes on from them; they go once the archive was
// verified or refused, and stay when the download broke off.
Result Streamer_downloadAndExtract(const char* url, const char* targetFolder,
                                   const ExtractionSetup& setup, WorkingProxy* working,
                                   bool* downloaded, const char* keepPath = nullptr);
