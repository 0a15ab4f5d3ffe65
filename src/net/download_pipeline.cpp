#include "download_pipeline.h"

#include <memory>

#include "download.h"
#include "log.h"
#include "partial_download.h"
#include "pipeline.h"
#include "text.h"

namespace {

constexpr int32_t kDownloadBufferCapacity = 102400;

}  // namespace

unsigned DownloaderStage(void* downloaderArgs) {
    DownloaderArgs* args = static_cast<DownloaderArgs*>(downloaderArgs);
    LogMessage("[Streamer] [Downloader] Starting...\n");
    args->result =
        DownloadToBuffer(args->url.c_str(), args->output, args->working, args->partial);
    LogMessage("[Streamer] [Downloader] Done (%d).\n", args->result);
    return 0;
}

int Streamer_downloadToFile(const char* url, const char* path, WorkingProxy* working,
                            uint64_t limit) {
    std::unique_ptr<RingBuffer> buffer = RingBuffer_create(4, kDownloadBufferCapacity);
    if (!buffer)
        return 0;
    LogMessage("[Streamer] Downloading from %s into %s\n", UrlForLog(url).c_str(), path);
    DownloaderArgs downloader;
    downloader.url = url;
    downloader.output = buffer.get();
    downloader.working = working;
    FileSaverArgs saver;
    saver.file.reset(platform::OpenFile(path, "wb"));
    saver.input = buffer.get();
    saver.limit = limit;
    // The stage closes the file; whether there was one decides the outcome.
    const bool opened = saver.file != nullptr;
    if (!opened)
        LogMessage("[Streamer] Could not open %s for writing\n", path);

    platform::Thread* downloadThread = platform::ThreadCreate(DownloaderStage, &downloader);
    if (!downloadThread) {
        LogLastError("Streamer", "starting the Downloader");
        RingBuffer_close(buffer.get());
        downloader.result = -1;
    }
    platform::Thread* saverThread = platform::ThreadCreate(FileSaverStage, &saver);
    if (!saverThread) {
        LogLastError("Streamer", "starting the FileSaver");
        // Nobody drains the buffer: the download must not wait for room.
        RingBuffer_close(buffer.get());
        saver.file.reset();
        saver.result = -1;
    }
    if (downloadThread) {
        platform::ThreadWait(downloadThread, platform::kWaitForever);
        platform::ThreadClose(downloadThread);
    }
    if (saverThread) {
        platform::ThreadWait(saverThread, platform::kWaitForever);
        platform::ThreadClose(saverThread);
    }
    // The race touches the buffer no more once it has returned, so it can go with this call.
    const bool saved = downloader.result == 0 && saver.result == 0 && opened;
    if (!saved && opened) {
        // What did arrive is not kept: a body over the limit or a file that could not take it.
        platform::FileOwner empty(platform::OpenFile(path, "wb"));
    }
    return saved ? 1 : 0;
}

Result Streamer_downloadAndExtract(const char* url, const char* targetFolder,
                                   const ExtractionSetup& setup, WorkingProxy* working,
                                   bool* downloaded, const char* keepPath) {
    *downloaded = false;
    std::unique_ptr<RingBuffer> compressed = RingBuffer_create(1, kDownloadBufferCapacity);
    std::unique_ptr<RingBuffer> decoded = RingBuffer_create(2, kDownloadBufferCapacity);
    if (!compressed || !decoded)
        return Result::Ok();
    std::unique_ptr<PartialDownload> partial;
    if (keepPath) {
        partial.reset(new PartialDownload(keepPath, url));
        partial->Load();
    }
    PipelineThreads threads;
    DownloaderArgs downloader;
    downloader.url = url;
    downloader.output = compressed.get();
    downloader.working = working;
    downloader.partial = partial.get();
    DecodeArgs decode;
    decode.input = compressed.get();
    decode.output = decoded.get();
    decode.targetFolder = targetFolder;
    decode.setup = &setup;

    threads.downloader = platform::ThreadCreate(DownloaderStage, &downloader);
    if (!threads.downloader) {
        LogLastError("Streamer", "starting the Downloader");
        RingBuffer_close(compressed.get());
        downloader.result = -1;
    }
    threads.unLZMAer = platform::ThreadCreate(UnLZMAerStage, &decode);
    if (!threads.unLZMAer) {
        LogLastError("Streamer", "starting the UnLZMAer");
        RingBuffer_close(decoded.get());
        RingBuffer_close(compressed.get());
    }
    threads.unArchiver = platform::ThreadCreate(UnArchiverStage, &decode);
    if (!threads.unArchiver) {
        LogLastError("Streamer", "starting the UnArchiver");
        RingBuffer_close(decoded.get());
    } else {
        platform::ThreadWait(threads.unArchiver, platform::kWaitForever);
    }
    // The archive may end (at its signature record), or fail, before either stream does: the
    // closed buffers stop the race's attempts and the decoder at their next write or read.
    RingBuffer_close(compressed.get());
    RingBuffer_close(decoded.get());
    if (threads.downloader)
        platform::ThreadWait(threads.downloader, platform::kWaitForever);
    // The decoder stops at its next read or write now that both buffers are closed; it is
    // waited for too, because this call owns the buffers and records it uses.
    if (threads.unLZMAer)
        platform::ThreadWait(threads.unLZMAer, platform::kWaitForever);
    for (platform::Thread* thread : {threads.downloader, threads.unLZMAer, threads.unArchiver})
        if (thread)
            platform::ThreadClose(thread);
    *downloaded = threads.downloader && downloader.result == 0;
    // Kept bytes serve only a download that broke off: once the archive was judged, either way,
    // they have done their work or must not be offered again.
    if (partial && decode.result.ok() && *downloaded)
        partial->Discard("the archive is verified");
    else if (partial && *downloaded)
        partial->Discard("the archive was refused");
    return decode.result;
}
