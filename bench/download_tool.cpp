// download_tool URL TARGET [PUBLIC.hex [KEEP]]: downloads a compressed archive and extracts it
// while it arrives, the way the launcher provisions a runtime (Streamer_downloadAndExtract into an
// existing folder), verifying its signature when a public key is given, and keeping its bytes in
// KEEP while they arrive when that is given. For bench/download.sh; the log goes to standard
// output. Exit status 0 when the download succeeded.
#include <cstdio>
#include <string>

#include "bench_key.h"
#include "download_pipeline.h"
#include "fs.h"
#include "platform.h"
#include "signature.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        fprintf(stderr, "usage: download_tool URL TARGET [PUBLIC.hex [KEEP]]\n");
        return 2;
    }
    ArchiveKey key;
    if (argc >= 4 && LoadBenchKey("download_tool", argv[3], &key) != 0)
        return 1;
    ExtractionSetup setup;
    setup.key = &key;
    EnsureFolder(argv[2]);
    bool downloaded = false;
    WorkingProxy workingProxy;
    const bool extracted =
        Streamer_downloadAndExtract(argv[1], argv[2], setup, &workingProxy, &downloaded,
                                    argc == 5 ? argv[4] : nullptr)
            .ok();
    fflush(stdout);
    // Losing strategy threads may still be running; the run ends here as the launcher's would.
    platform::ExitProcessNow(extracted && downloaded ? 0 : 1);
}
