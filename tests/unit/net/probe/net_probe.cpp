// The download code driven from the command line, for the end-to-end tests that need a server
// (which only the Python side can start): natively and under Wine.
//
//   net_probe [OPTIONS] download URL FILE     Streamer_downloadToFile
//   net_probe [OPTIONS] extract URL FOLDER    Streamer_downloadAndExtract
//   net_probe [OPTIONS] detect URL            DetectProxy
//
// OPTIONS:
//   --filter NAME          only this strategy makes an attempt
//   --stall-ms N           stall window of a transfer
//   --floor-bytes N        bytes a transfer must receive in every stall window
//   --resume-unit-ms N     unit of the waits between the tries of a broken download
//   --keep PATH            extract: keep the download's bytes in PATH (and PATH.state)
//   --end-after-kept N     extract: end the process (status 9) once N bytes were kept
//   --dialog cancel        the credentials dialog gives up
//   --dialog USER:PASS     the credentials dialog supplies these
//   --key HEXFILE          load this archive-signature key (hexadecimal DER)
//   --repeat               download twice (the second into FILE.2)
//   --proxy-file PATH      save the DetectedProxy file there at the end
//
// It prints the log, then "result=N", "dialogs=N", "progress: ..." and the working proxy
// ("working: none" or "working: PROXY|BYPASS" with "-" for an absent list). Exit status 0.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "download.h"
#include "download_pipeline.h"
#include "download_testing.h"
#include "fs.h"
#include "http_api.h"
#include "log.h"
#include "progress.h"
#include "proxy_discovery.h"
#include "signature.h"

namespace {

std::string g_user, g_password;
bool g_cancel = false;
std::atomic<int> g_dialogs{0};

// Never destroyed: strategy threads may still report while the process ends.
std::mutex* g_progressLock = new std::mutex;
std::vector<int>* g_progress = new std::vector<int>;

void RecordProgress(int value) {
    std::lock_guard<std::mutex> hold(*g_progressLock);
    g_progress->push_back(value);
}

int Dialog(HttpRequest* request) {
    g_dialogs.fetch_add(1);
    if (g_cancel)
        return 1223;
    HttpApi_setProxyCredentials(request, g_user.c_str(), g_password.c_str());
    return kErrorForceRetry;
}

std::string ReadText(const char* path) {
    std::string text;
    if (FILE* file = fopen(path, "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
            text.append(chunk, n);
        fclose(file);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

void PrintProgress() {
    std::lock_guard<std::mutex> hold(*g_progressLock);
    const std::vector<int>& values = *g_progress;
    // Reports of the winner only are known to rise; attempts that lose report 0 or -1.
    int positive = 0, last = values.empty() ? -2 : values.back(), max = -2;
    bool rising = true;
    int previous = -1;
    for (int v : values) {
        if (v > 0) {
            ++positive;
            if (v < previous)
                rising = false;
            previous = v;
        }
        if (v > max)
            max = v;
    }
    printf("progress: count=%d positive=%d max=%d last=%d rising=%d\n",
           static_cast<int>(values.size()), positive, max, last, rising ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    ArchiveKey key;  // --key: the archives are verified with it
    bool repeat = false;
    const char* proxyFile = nullptr;
    const char* keepPath = nullptr;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--repeat") {
            repeat = true;
            continue;
        }
        ++i;
        if (option == "--filter") {
            SetStrategyFilter(value);
        } else if (option == "--stall-ms") {
            SetDownloadStallLimitForTesting(static_cast<uint32_t>(atoi(value)));
        } else if (option == "--floor-bytes") {
            SetDownloadFloorForTesting(static_cast<uint32_t>(atoi(value)));
        } else if (option == "--resume-unit-ms") {
            SetResumeWaitUnitForTesting(static_cast<uint32_t>(atoi(value)));
        } else if (option == "--keep") {
            keepPath = value;
        } else if (option == "--end-after-kept") {
            EndProcessAfterKeptBytesForTesting(strtoll(value, nullptr, 10));
        } else if (option == "--dialog") {
            std::string answer = value;
            size_t colon = answer.find(':');
            g_cancel = colon == std::string::npos;
            if (!g_cancel) {
                g_user = answer.substr(0, colon);
                g_password = answer.substr(colon + 1);
            }
            SetProxyCredentialsDialogForTesting(Dialog);
        } else if (option == "--key") {
            if (!LoadSignatureKey(ReadText(value).c_str(), &key).ok())
                ExitRun(1);  // as the launcher's run ends on a key that does not import
        } else if (option == "--proxy-file") {
            proxyFile = value;
        } else {
            fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (argc - i < 2) {
        fprintf(stderr, "usage: net_probe [OPTIONS] download|extract|detect URL [TARGET]\n");
        return 2;
    }
    std::string command = argv[i];
    const char* url = argv[i + 1];
    const char* target = i + 2 < argc ? argv[i + 2] : "";
    SetDownloadProgressSetter(RecordProgress);

    int result = -1;
    WorkingProxy workingProxy;  // one record for the probe's downloads, as for a run's
    if (command == "download") {
        result = Streamer_downloadToFile(url, target, &workingProxy);
        if (repeat) {
            printf("first result=%d\n", result);
            fflush(stdout);
            result =
                Streamer_downloadToFile(url, (std::string(target) + ".2").c_str(), &workingProxy);
        }
    } else if (command == "extract") {
        // As the launcher does, the (temporary) target folder exists before extraction.
        EnsureFolder(target);
        bool downloaded = false;
        // A refused archive ends the probe as it ends the launcher's run.
        ExtractionSetup setup;
        setup.key = &key;
        const Result extracted =
            Streamer_downloadAndExtract(url, target, setup, &workingProxy, &downloaded, keepPath);
        if (!extracted.ok())
            ExitRun(ExitStatusOf(extracted));
        result = downloaded ? 1 : 0;
    } else if (command == "detect") {
        ProxySettings settings = DetectProxy(url);
        printf("detected: %s|%s\n", settings.hasProxyList ? settings.proxyList.c_str() : "-",
               settings.hasBypassList ? settings.bypassList.c_str() : "-");
        result = 0;
    }
    if (proxyFile)
        SaveProxySettingsFile(workingProxy, proxyFile);
    printf("result=%d\n", result);
    printf("dialogs=%d\n", g_dialogs.load());
    PrintProgress();
    const ProxySettings* working = workingProxy.recorded ? &workingProxy.settings : nullptr;
    if (working)
        printf("working: %s|%s\n", working->hasProxyList ? working->proxyList.c_str() : "-",
               working->hasBypassList ? working->bypassList.c_str() : "-");
    else
        printf("working: none\n");
    fflush(stdout);
    fflush(stderr);
    // Losing strategy threads may still be running: end without waiting for them.
    platform::ExitProcessNow(0);
}
