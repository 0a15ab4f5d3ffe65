#include "devtests.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "download_pipeline.h"
#include "folder_names.h"
#include "fs.h"
#include "log.h"
#include "pipeline.h"
#include "platform.h"
#include "ring_buffer.h"
#include "scoped.h"
#include "signature.h"
#include "stages.h"
#include "text.h"

// A 4096-bit test key; its private half lives with the test fixtures and signs nothing shipped.
const char* const kExtractTestKeyHex =
    "30820222300D06092A864886F70D01010105000382020F003082020A02820201008F2EA6983A35DE8AF4833C27FEBA"
    "ACC81700B137869A4C7542936D9897D6ED00ECC8D2C2BF76AC6F188A5413A78033CE68D744364C22AFFAA6DC7EABAA"
    "E9271AA69C4BA7744C2AE8B72D90049D59A26E13F4AD61F0BA0F8140666866A4560505119339319C424D06320AD5BE"
    "E154C0AAAC06CF22482BFD2F9DF05128E72FB336AA486592D1F2539F24A4CDA14EF955071532A2707D44F14980D641"
    "107EA449A6BFFF4527E120A8B29B2F1DE2C0382F4C49067EC9CED1C14895F503EDADAFB0E0FAFCD0190E04E9BD7907"
    "FA600C817423958A92B84836F50911751C9A3C0BC0CFD3B9426A90A4A863E66FD99F4BEFEC4FCEADB71BDB3E6CA1D7"
    "5BABEF57B07AE72837D95601877877ED3CE2D84E97565D47A982FD70E9628578AC372DCA448212701EBA98956A8F76"
    "F913CD3F22039F4995274CDBC902512A8A55309537DB07803EEFDBCA3414EDD4190716F00F661FD612970E61CF4EBC"
    "FEB5D08ADD481D36A5AE624F22EC184977FB2D651BB30E10FA71ABFA5501A9C3BC38EE0D2F6299512EEE33B2BA71C1"
    "C01548124524725CE057BE2257F476D96F4FED0116F4B060A5BDBEB1366B607844399C91979EC58B13152C83E4F2CE"
    "819DBD74A1793B5427B5F539A29D3832EEFF55F3F7C00511281EE512346B3B6024D1541558290187D9D058E5053B5F"
    "126EA99C1055974A488B9307E8054A80828A8286AFA16EAD6C1A13B10203010001";

namespace {

// The developer options extract into a folder that holds other files too (the user's temporary
// folder), while a failed extraction deletes its whole target. Each extracts into a new folder
// of its own inside it; what that holds moves up once the extraction has ended without a
// failure (a failure ends the process after deleting only the staging folder).
std::string CreateStagingFolder(const std::string& parent) {
    std::string staging;
    if (CreateTempFolder(staging, parent) != 0) {
        LogMessage("[DEBUG] Could not create a staging folder in %s\n", parent.c_str());
        return std::string();
    }
    return staging;
}

// Moves every entry of `staging` into `parent`, replacing entries of the same name, then
// removes `staging`.
void MoveStagedEntries(const std::string& staging, const std::string& parent) {
    std::vector<std::string> names;
    if (std::unique_ptr<FolderListing> listing = OpenListing(staging)) {
        while (const char* entry = NextEntry(*listing))
            if (strcmp(entry, ".") != 0 && strcmp(entry, "..") != 0)
                names.push_back(entry);
        CloseListing(listing);
    }
    for (const std::string& name : names) {
        std::string from, to;
        JoinPath(from, staging, name.c_str());
        JoinPath(to, parent, name.c_str());
        if (platform::IsLink(to.c_str()))
            platform::RemoveLink(to.c_str());
        else if (IsListableFolder(to))
            DeleteFolder(to);
        else
            platform::DeleteFilePath(to.c_str());
        if (platform::RenamePlain(from.c_str(), to.c_str()) != 0)
            LogMessage("[DEBUG] Could not move %s to %s\n", from.c_str(), to.c_str());
    }
    DeleteFolder(staging);
}

}  // namespace

int RunMkdirTest(const char* folder) {
    EnsureFolder(folder);
    return 0;
}

int RunExtractTest() {
    platform::FileOwner file(platform::OpenFile("test.p2.l2", "rb"));
    ArchiveKey key;
    if (!LoadSignatureKey(kExtractTestKeyHex, &key).ok())
        return 1;
    if (!file) {
        fputs("Could not open test.p2.l2\n", stdout);
        fflush(stdout);
        return 0;
    }
    RingBuffer* source = Streamer_openFileReader(std::move(file));
    std::unique_ptr<RingBuffer> target = RingBuffer_create(5, 1048576);
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[1048576]);
    const std::string staging = CreateStagingFolder(ExtractTestFolder());
    if (staging.empty()) {
        RingBuffer_close(source);
        return 0;
    }
    ExtractionSetup setup;
    setup.key = &key;
    PipelineThreads threads = Streamer_extractFromBuffer(target.get(), staging.c_str(), setup);
    long long copied = 0;
    while (copied < kExtractTestBytes) {
        const long long left = kExtractTestBytes - copied;
        int n =
            RingBuffer_read(source, chunk.get(), left < 1048576 ? static_cast<int>(left) : 1048576);
        if (n == -1)
            break;
        RingBuffer_write(target.get(), chunk.get(), n);
        copied += n;
    }
    // A shorter archive ends the copy at its end; closing lets the stages see the end too.
    RingBuffer_close(target.get());
    RingBuffer_close(source);
    // A refused archive has been logged and its staging folder deleted: nothing to move.
    if (!Streamer_finishExtraction(&threads).ok())
        return 1;
    MoveStagedEntries(staging, ExtractTestFolder());
    return 0;
}

int RunDownloadAndExtractTest(const char* url) {
    printf("[DEBUG] Downloading %s\n", UrlForLog(url).c_str());
    fflush(stdout);
    // The user's own temporary folder: the test must run on any developer's machine.
    const std::string target = platform::UserTempFolder();
    const std::string staging = CreateStagingFolder(target);
    bool worked = false;
    // No wrapper key is read in a test run: a signed archive cannot verify, an unsigned one
    // extracts into the staging folder only.
    const ExtractionSetup setup;
    WorkingProxy workingProxy;  // what a test run's one download worked with is not kept
    if (!staging.empty() &&
        !Streamer_downloadAndExtract(url, staging.c_str(), setup, &workingProxy, &worked).ok())
        return 1;  // refused (logged), and the staging folder is gone
    if (!staging.empty()) {
        if (worked)
            MoveStagedEntries(staging, target);
        else
            DeleteFolder(staging);
    }
    fputs(worked ? "[DEBUG] Download worked!\n" : "[DEBUG] Download FALED!\n", stdout);
    fflush(stdout);
    return 0;
}

int RunArchTest() {
    fputs("INTEL\n", stdout);
    return 0;
}
