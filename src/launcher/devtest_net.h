// The developer options that exercise the network code alone: proxy discovery for a URL, and a
// download into a file through the proxy race.
#pragma once

// "--fennowdale-proxytest URL": discovers the proxy for `url` and prints both lists. Returns 0.
int RunProxyTest(const char* url);
// "--fennowdale-downloadtest URL [STRATEGY]": downloads `url` into "deleteme.tmp" in the current
// folder (only through `strategyName` when given) and prints the working proxy. Returns 0.
int RunDownloadTest(const char* url, const char* strategyName);
