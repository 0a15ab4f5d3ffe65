/*
 * Runs proxy discovery or a single download by hand and prints the resulting proxy lists. Both
 * tests return 0 whatever happened, so the outcome shows in the output, not in the status.
 */
#include "devtest_net.h"

#include <cstdio>

#include "download.h"
#include "download_pipeline.h"
#include "proxy_discovery.h"

namespace {

void PrintLists(const ProxySettings& settings) {
    if (settings.hasProxyList)
        printf("ProxyList: %s\n", settings.proxyList.c_str());
    else
        printf("Proxy list was empty!\n");
    if (settings.hasBypassList)
        printf("ProxyBypassList: %s\n", settings.bypassList.c_str());
    else
        printf("Proxy bypass list was empty!\n");
    // Pushes the lines out at once even when standard output is a pipe or file, which stdio
    // buffers in full.
    fflush(stdout);
}

}  // namespace

int RunProxyTest(const char* url) {
    PrintLists(DetectProxy(url));
    return 0;
}

int RunDownloadTest(const char* url, const char* strategyName) {
    if (strategyName)
        SetStrategyFilter(strategyName);
    WorkingProxy recorded;
    Streamer_downloadToFile(url, "deleteme.tmp", &recorded);
    // Settings not marked as recorded are not printed.
    const ProxySettings* working = recorded.recorded ? &recorded.settings : nullptr;
    if (!working) {
        printf("Working proxy list is NULL\n");
        fflush(stdout);
        return 0;
    }
    PrintLists(*working);
    return 0;
}
