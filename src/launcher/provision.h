// Providing the installation's Java runtime: an installed one, the one in the wrapper tail, a
// compatible system runtime, or one downloaded from the update URL.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "launch_app.h"
#include "proxy_discovery.h"
#include "result.h"
#include "ring_buffer.h"
#include "settings.h"
#include "unarchiver.h"

// Marks an update URL that was never set: an address that routes nowhere, so a wrapper built
// without a URL cannot reach any real host. Version-file fetches for it are skipped.
// The most a version file may hold: a version of at most 50 characters, its line end and room
// for what a server adds around it. A longer body is refused without being kept.
constexpr uint64_t kVersionFileLimit = 4096;

constexpr const char* kPlaceholderUpdateUrl = "http://192.0.2.1/brimvale-update-url-not-set/";

// Longest version text a version file may give.
constexpr size_t kMaxVersionTextLength = 50;

// What the run has settled before its runtime is provided, beside the wrapper's settings.
struct ProvisionInputs {
    std::string existingJreFolderName;  // installed healthy runtime, or empty
    std::string guFolder;               // the GU's final version folder (full path)
    bool prepareOnly = false;
    std::string certificateOverridePath;
    LaunchRequest launch;  // for the compatibility test of a system runtime
    RingBuffer* tailSource = nullptr;
    // The run's extractions; a runtime being extracted or downloaded is made its unpack200.
    ExtractionSetup* extraction = nullptr;
    // The run's record of the proxy settings its downloads worked with.
    WorkingProxy* workingProxy = nullptr;
};

struct ProvisionResult {
    std::string jreFolder;        // full path of the runtime to use
    bool tookTailRecord = false;  // the JRE record was read from the tail source
};

// Provides the runtime that `settings` ask for (their master folder, JRE name, update URL, the
// tail's JRE version, Skip System JRE and Required Java Version, silent and test modes). Fills
// *provided; fails (logged) when no runtime can be had, and gives the compatibility test's
// launch result when that is not kOk.
Result ProvisionRuntime(const WrapperSettings& settings, const ProvisionInputs& inputs,
                        ProvisionResult* provided);

// Downloads "Brimvale-<name>-version.txt" from updateUrl into saveFolder; a failure is only
// logged by the download. Skipped when updateUrl is the placeholder or empty. The proxy settings
// that worked go to *working.
void FetchVersionFile(const std::string& saveFolder, const std::string& updateUrl,
                      const std::string& name, WorkingProxy* working);

// True when updateUrl was never set: empty, or beginning with the placeholder URL.
bool IsPlaceholderUpdateUrl(const std::string& updateUrl);

// Seconds since 1970 times 1000 plus the milliseconds, in 32-bit unsigned arithmetic, as decimal
// text; "0" when the clock cannot be read. Defeats caches between the launcher and the server.
std::string MillisecondStamp();
std::string MillisecondStampFor(int64_t seconds, int milliseconds);

enum class VersionRead { kOk, kTooLong };
// Reads a version file's text up to its first CR, LF, space or end (a stop at a break or space is
// logged; the caller logs the text).
// kTooLong once a 51st character would be stored (what was read stays in *version).
VersionRead ReadVersionText(FILE* file, std::string* version);

// False when a version text from outside (a downloaded version file) could lead a folder path or
// URL elsewhere or cannot stand in a folder name: it holds "\", "/", ":", a control character,
// a byte outside ASCII or one of <>"|?*, or is "." or "..". The empty text passes (its download
// fails later, as it should).
bool IsUsableVersionText(const std::string& version);

// Fails (logged) after deleting `folder` when the archive extracted into it did not give
// `expectedFile`. A compressed archive that is corrupt from its first bytes decodes to no
// record at all, which the unarchiver accepts as an empty archive; an empty GU or runtime must
// not be renamed into place as if it were installed.
Result RequireExtracted(const std::string& folder, const char* expectedFile, const char* what);

// Puts the finished temporary folder `temp` under its final name `final`. When even Rename's
// fallbacks fail, the run ends (logged, status 1) with `temp` deleted: nothing is left half-made
// under the final name, and no finished folder is left behind in a temporary one.
Result MoveIntoPlace(const std::string& temp, const std::string& final, const char* what);

// "bin/java" with the platform's program suffix: every runtime has it.
std::string RuntimeLauncherName();

// Marks the runtime's programs (everything in bin, and lib/jspawnhelper) as executable: archive
// records and copies carry no mode bits. Nothing to do on Windows.
void MakeRuntimeExecutable(const std::string& jreFolder);

// Runs the runtime's launcher with -Xshare:dump so its class-data archive matches the installed
// files; the exit status does not matter.
void RegenerateSharedArchive(const std::string& jreFolder);
