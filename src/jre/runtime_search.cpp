/*
 * Looks for a Java runtime already on the machine that can run the application, and copies it into
 * a temporary folder under the master folder. JRESearch walks the platform's candidates in order,
 * first testing files and version, then running a compatibility class with those that pass; the
 * first to succeed is copied. The result travels through the version and tempFolder arguments,
 * since finding nothing is not an error. OverrideCACerts is a separate step that replaces a
 * runtime's certificate file.
 */
#include "runtime_search.h"

#include "folder_names.h"
#include "fs.h"
#include "launch_app.h"
#include "log.h"
#include "platform.h"
#include "runtime_layout.h"
#include "runtime_os.h"
#include "scoped.h"
#include "text.h"

const char* const kAdoptedRuntimeVersion = "00000000000";

std::string FindJavaLauncher(const std::string& runtimeFolder) {
    return RuntimeLauncherPath(runtimeFolder);
}

// Only builds and logs the path; whether the file exists is for the caller to test.
std::string Unpack200Path(const std::string& runtimeFolder) {
    std::string path;
    JoinPath(path, runtimeFolder, runtime_layout::kUnpack200);
    LogMessage("[Locating UP200] %s\n", path.c_str());
    LogMessage("[Locating UP200] Result is %s\n", path.c_str());
    return path;
}

// Gives 1 when the found major version is at least the leading number of requiredVersion, else 0:
// a found "17" meets a required "11". An unreadable version arrives as "0" and so fails any
// positive requirement.
int JavaCheck(const char* executable, const char* requiredVersion) {
    LogMessage("[JavaCheck] Checking file version of %s\n", executable);
    std::string found = runtime_os::FoundJavaVersion(executable);
    // With no required version nothing can be accepted, so JRESearch turns every candidate down.
    if (!requiredVersion) {
        LogMessage("[Extractor] Versions for JREs could not be detected (%d,%d)\n", 0, 1);
        return 0;
    }
    LogMessage("[Extractor] Checking JRE version requirements: %s vs required %s\n", found.c_str(),
               requiredVersion);
    return LeadingNumber(found.c_str()) >= LeadingNumber(requiredVersion) ? 1 : 0;
}

// Result::Ok() does not mean that a runtime was adopted: it is also returned when no candidate
// fits or the copy fails. Only version tells, as it is set after a complete copy, whereas
// tempFolder may already have been handed to CreateTempFolder when the copy fails.
Result JRESearch(const RuntimeSearchRequest& request, std::string& version,
                 std::string& tempFolder) {
    const std::string& masterFolder = request.launch.masterFolder;
    const char* requiredVersion = request.requiredVersion;
    const bool testMode = request.testMode;
    std::vector<runtime_os::Candidate> candidates = runtime_os::RuntimeCandidates(testMode);
    // Points into candidates, which must not be changed while this is in use.
    const runtime_os::Candidate* accepted = nullptr;
    for (const runtime_os::Candidate& candidate : candidates) {
        LogMessage("[JRESearch] Checking for JRE %d\n", candidate.number);
        std::string unpack200 = Unpack200Path(candidate.folder);
        std::string launcher = FindJavaLauncher(candidate.folder);
        std::string java;
        JoinPath(java, candidate.folder, runtime_layout::kJavaProgram);

        LogMessage("[JRESearch] Looking at JRE %s\n", launcher.c_str());
        bool haveLauncher = FileExists(launcher) != 0;
        LogMessage(haveLauncher ? "[JRESearch] JRE binary exists\n"
                                : "[JRESearch] JRE binary does NOT exist\n");
        bool haveUnpack200 = FileExists(unpack200) != 0;
        LogMessage(haveUnpack200 ? "[JRESearch] JRE up200 exists\n"
                                 : "[JRESearch] JRE up200 does NOT exist\n");
        bool versionOk = JavaCheck(java.c_str(), requiredVersion) != 0;
        LogMessage(versionOk ? "[JRESearch] JRE version is OK\n"
                             : "[JRESearch] JRE version is NOT OK\n");

        // A missing unpack200 counts only if both the platform and this candidate ask for it.
        const bool unpack200Missing =
            !haveUnpack200 && runtime_layout::kUnpack200Required && candidate.needsUnpack200;
        // The message below also covers a failed version check; the lines logged before it tell
        // which test failed.
        if (!haveLauncher || unpack200Missing || !versionOk) {
            LogMessage("[JRESearch] JRE does not exist or does not have unpack200\n");
            continue;
        }
        LogMessage("[JRESearch] JRE unpack200 exists %s\n", launcher.c_str());
        // Looked up only once a candidate has passed the file and version tests. A missing GU
        // folder ends the whole search as a failure, because no other candidate could be tested
        // without it either.
        std::string gu = PickFolder(masterFolder, "Brimvale");
        if (gu.empty()) {
            LogMessage(
                "[JRESearch] ********************* No latest App version even after "
                "download!\n");
            return Result::Failed();
        }
        int status = -1;
        // A failed Result from the run leaves the search at once, while a run that merely ends
        // with a status other than 72 moves on to the next candidate.
        BV_RETURN_IF_FAILED(RunCompatibilityClass(request.launch, gu, launcher.c_str(), &status));
        if (status == 72) {
            accepted = &candidate;
            break;
        }
        LogMessage("[JRESearch] JRE failed compatibility test\n");
    }
    if (!accepted)
        return Result::Ok();

    LogMessage("[JRESearch] JRE is valid, copying...\n");
    // A folder of its own: another launcher on the same installation never copies into it.
    if (CreateTempFolder(tempFolder, masterFolder) != 0 ||
        CopyFolder(accepted->folder, tempFolder) != 0) {
        LogMessage("[JRESearch] JRE copy failed, cannot pick up existing JRE\n");
        return Result::Ok();
    }
    LogMessage("[JRESearch] JRE copied to %s OK\n", tempFolder.c_str());
    version = kAdoptedRuntimeVersion;
    LogMessage("[JRESearch] Copied JRE version is %s\n", version.c_str());
    return Result::Ok();
}

// Without an override file the runtime keeps the certificates it has.
void OverrideCACerts(const std::string& overrideCaCerts, const std::string& runtimeFolder) {
    if (!FileExists(overrideCaCerts)) {
        LogMessage("[Extractor] Override CACerts does not exist.\n");
        return;
    }
    std::string target;
    JoinPath(target, runtimeFolder, runtime_layout::kCaCerts);
    LogMessage("[Extractor] CACerts path %s exists\n", overrideCaCerts.c_str());
    LogMessage("[Extractor] TargetCACerts path is %s\n", target.c_str());
    if (FileExists(target)) {
        LogMessage("[Extractor] Removing old cacerts file\n");
        // The outcome is only logged, and the copy is tried whatever it was.
        int result = platform::DeleteFilePath(target.c_str());
        LogMessage("[Extractor] Result = %d\n", result);
    }
    LogMessage("[Extractor] Copying FILE %s\n", target.c_str());
    platform::FileOwner in(platform::OpenFile(overrideCaCerts.c_str(), "rb"));
    if (!in) {
        LogMessage(
            "[Extractor] *************************** Unable to open source file for copy %s\n",
            overrideCaCerts.c_str());
        return;
    }
    // Hands the open stream over, so in must not be used after this.
    CopyStreamToFile(target, std::move(in));
}
