#include "provision.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "download_pipeline.h"
#include "fatal_notice.h"
#include "folder_names.h"
#include "fs.h"
#include "locations.h"
#include "log.h"
#include "platform.h"
#include "runtime_layout.h"
#include "runtime_search.h"
#include "scoped.h"
#include "spawner.h"
#include "splash.h"
#include "unarchiver.h"
#include "text.h"

namespace {

// What the user is told when the run ends without a runtime: the Java it needs.
void NoteJavaMissing(const WrapperSettings& s) {
    const std::string& required = s.tail[kRequiredJavaVersion];
    std::string reason = "This app needs Java";
    if (!required.empty())
        reason += " " + required + " or later";
    reason += s.skipSystemJre ? ", and it could not be downloaded."
                              : ". None was found on this computer, and it could not be "
                                "downloaded.";
    NoteFatalReason(reason);
}

// A version file that cannot be had ends the run: without it no runtime can be downloaded.
Result FailVersionDownload(const WrapperSettings& s, const ProvisionInputs& in) {
    if (!s.silent && !in.prepareOnly)
        CleanupSplash();
    LogError("[JREDownload] Failed to download JRE version file\n");
    return Result::Failed();
}

// A fresh temporary folder of the master folder for a runtime being assembled.
Result CreateJreTempFolder(const WrapperSettings& s, std::string* temp) {
    if (CreateTempFolder(*temp, s.masterFolder) != 0) {
        LogError("Unable to create JRE Temp folder %s\n", temp->c_str());
        return Result::Failed();
    }
    return Result::Ok();
}

void UseUnpack200Of(const std::string& jreFolder, ExtractionSetup* extraction) {
    const std::string path = Unpack200Path(jreFolder);
    extraction->unpack200 = path;
    LogMessage("[Extractor] UP200 path is %s\n", path.c_str());
}

// The version file, then the archive it names, from the update URL. *version is the version
// downloaded.
Result DownloadRuntime(const WrapperSettings& s, const ProvisionInputs& in, std::string* jreTemp,
                       std::string* version) {
    LogMessage("[JREDownload] Failed to pick up any existing system JRE, will download\n");
    std::string savePath = in.guFolder;
    AppendPath(savePath, "Brimvale-");
    savePath += s.jreName + "-version.txt";
    const std::string url =
        s.updateUrl + "Brimvale-" + s.jreName + "-version.txt?time=" + MillisecondStamp();
    const bool showSplash = !s.silent && !in.prepareOnly;
    if (showSplash)
        ShowSplash();
    LogMessage("[JREDownload] Fetching JRE Version from %s\n", UrlForLog(url).c_str());
    LogMessage("[JREDownload] Saving into %s\n", savePath.c_str());
    // An update URL that was never set names no server; asking the placeholder address would
    // only wait for a connection that cannot come.
    if (IsPlaceholderUpdateUrl(s.updateUrl)) {
        LogMessage("[Extractor] Invalid Update URL. Skipping...\n");
        return FailVersionDownload(s, in);
    }
    if (!Streamer_downloadToFile(url.c_str(), savePath.c_str(), in.workingProxy,
                                 kVersionFileLimit))
        return FailVersionDownload(s, in);
    SetProgress(-1);
    LogMessage("[JREDownload] JRE version downloaded OK [%s]\n", savePath.c_str());

    std::string& text = *version;
    platform::FileOwner file(platform::OpenFile(savePath.c_str(), "r"));
    if (!file)
        LogMessage("[JREDownload] ************************** Unable to open version file! [%d]\n",
                   errno);
    if (file) {
        const VersionRead read = ReadVersionText(file.get(), &text);
        // One line with what was read: a message per character would give each its own prefix.
        LogMessage("[JREDownload] Extracting version: %s\n", text.c_str());
        if (read == VersionRead::kTooLong) {
            LogMessage("[JREDownload] Version invalid (too long)\n");
            return Result::Failed();
        }
        file.reset();  // not held open through the downloads below
    }
    LogMessage("[JREDownload] JRE Version is %s\n", text.c_str());
    // An empty version (a file that starts with a line end or a space) names no archive: asking
    // for "Brimvale-<name>--archive.p2.l2" would only fetch what the run must throw away.
    if (text.empty()) {
        LogError("[JREDownload] The version file names no version; refusing it\n");
        return Result::Failed();
    }
    // The version file is not signed: its text must not steer a path or URL anywhere else.
    if (!IsUsableVersionText(text)) {
        LogError(
            "[JREDownload] The JRE version '%s' holds characters that cannot stand in a folder "
            "name or URL; refusing it\n",
            text.c_str());
        return Result::Failed();
    }

    BV_RETURN_IF_FAILED(CreateJreTempFolder(s, jreTemp));
    CreateUnrestrictedFolder(*jreTemp);
    const std::string archiveName = "Brimvale-" + s.jreName + "-" + text + "-archive.p2.l2";
    const std::string archiveUrl = s.updateUrl + archiveName;
    // A runtime is the one large download: its bytes are kept, so that a run that is cut off
    // leaves the next one only the rest to fetch.
    std::string keepPath;
    JoinPath(keepPath, s.masterFolder, "BVApps", ("Partial-" + archiveName).c_str());
    UseUnpack200Of(*jreTemp, in.extraction);
    if (showSplash)
        ShowSplash();
    LogMessage("[JREDownload] Extracting JRE archive to %s\n", jreTemp->c_str());
    bool downloaded = false;
    BV_RETURN_IF_FAILED(Streamer_downloadAndExtract(archiveUrl.c_str(), jreTemp->c_str(),
                                                    *in.extraction, in.workingProxy, &downloaded,
                                                    keepPath.c_str()));
    if (!downloaded) {
        LogMessage("[JREDownload] Failed to download and extract JRE archive.\n");
        return Result::Failed();
    }
    BV_RETURN_IF_FAILED(RequireExtracted(*jreTemp, RuntimeLauncherName().c_str(), "JRE"));
    LogMessage("[JREDownload] Regenerating jsa...\n");
    RegenerateSharedArchive(*jreTemp);
    LogMessage("[JREDownload] Downloaded JRE is now ready.\n");
    return Result::Ok();
}

// The assembled runtime goes under its version name and gets the GU's certificates.
Result FinishRuntime(const WrapperSettings& s, const ProvisionInputs& in, const char* banner,
                     const std::string& jreTemp, const std::string& version, std::string* done) {
    std::string& final = *done;
    VersionFolderPath(final, s.masterFolder, s.jreName, version);
    MakeRuntimeExecutable(jreTemp);  // a copied system runtime too
    // The certificates go in before the final name appears: a run that dies after the rename
    // must not leave a runtime that the next run takes as complete without them.
    LogMessage("[Extractor] JRE setup. Overriding cacerts.\n");
    OverrideCACerts(in.certificateOverridePath, jreTemp);
    LogSectionEnd(banner);
    BV_RETURN_IF_FAILED(MoveIntoPlace(jreTemp, final, "JRE"));
    LogMessage("[Extractor] Renamed JRE folder to %s\n", final.c_str());
    return Result::Ok();
}

}  // namespace

bool IsPlaceholderUpdateUrl(const std::string& updateUrl) {
    return updateUrl.empty() ||
           updateUrl.compare(0, strlen(kPlaceholderUpdateUrl), kPlaceholderUpdateUrl) == 0;
}

std::string MillisecondStampFor(int64_t seconds, int milliseconds) {
    // The wrap modulo 2^32 is part of the stamp's form; it only has to change between requests.
    const uint32_t stamp = static_cast<uint32_t>(static_cast<uint64_t>(seconds) * 1000u +
                                                 static_cast<uint32_t>(milliseconds));
    return std::to_string(static_cast<unsigned long>(stamp));
}

std::string MillisecondStamp() {
    int64_t seconds = 0;
    int milliseconds = 0;
    if (!platform::WallClock(&seconds, &milliseconds))
        return "0";
    return MillisecondStampFor(seconds, milliseconds);
}

VersionRead ReadVersionText(FILE* file, std::string* version) {
    version->clear();
    int c;
    while ((c = fgetc(file)) != EOF) {
        if (c == '\r' || c == '\n' || c == ' ') {
            LogMessage("[JREDownload] Spaces in version file, assuming EOF\n");
            break;
        }
        if (version->size() >= kMaxVersionTextLength)
            return VersionRead::kTooLong;
        *version += static_cast<char>(c);
    }
    return VersionRead::kOk;
}

bool IsUsableVersionText(const std::string& version) {
    if (version == "." || version == "..")
        return false;
    for (unsigned char c : version)
        if (c < 0x20 || c >= 0x7F || strchr("\\/:<>\"|?*", c))
            return false;
    return true;
}

Result RequireExtracted(const std::string& folder, const char* expectedFile, const char* what) {
    std::string path;
    if (FileExists(JoinPath(path, folder, expectedFile)))
        return Result::Ok();
    LogError("[Extractor] The %s archive gave no %s; it is damaged. Nothing was installed.\n", what,
             expectedFile);
    DeleteFolder(folder);
    return Result::Failed();
}

Result MoveIntoPlace(const std::string& temp, const std::string& final, const char* what) {
    if (Rename(temp, final))
        return Result::Ok();
    LogError("[Extractor] The %s folder could not be put in place as %s; nothing was installed\n",
             what, final.c_str());
    DeleteFolder(temp);
    return Result::Failed();
}

std::string RuntimeLauncherName() {
    return std::string("bin/java") + platform::kExeSuffix;
}

void MakeRuntimeExecutable(const std::string& jreFolder) {
    if (platform::kIsWindows)
        return;
    std::string bin, path;
    JoinPath(bin, jreFolder, "bin");
    if (std::unique_ptr<FolderListing> listing = OpenListing(bin)) {
        while (const char* entry = NextEntry(*listing))
            if (strcmp(entry, ".") != 0 && strcmp(entry, "..") != 0)
                platform::MakeExecutable(JoinPath(path, bin, entry).c_str());
        CloseListing(listing);
    }
    platform::MakeExecutable(JoinPath(path, jreFolder, "lib", "jspawnhelper").c_str());
}

void RegenerateSharedArchive(const std::string& jreFolder) {
    MakeRuntimeExecutable(jreFolder);
    const std::string launcher = FindJavaLauncher(jreFolder);
    SpawnerPtr spawner = CreateSpawner();
    SetExecutable(spawner.get(), launcher.c_str());
    AppendArgument(spawner.get(), "-Xshare:dump");
    // The dump's notes (classes of the runtime's class list that a trimmed runtime lacks) are
    // not the user's to read; Java 8 knows no -Xlog and would refuse to dump.
    if (RuntimeMajorVersion(jreFolder) >= 9)
        AppendArgument(spawner.get(), "-Xlog:all=error");
    const int status = runSpawnerAndWait(spawner.get());
    // The runtime works without its class-data archive, only starts more slowly. Later runs do
    // not try again: a runtime that cannot make one would pay for a dump on every start.
    std::string archive;
    JoinPath(archive, jreFolder, runtime_layout::kLibraryFolder, "server/classes.jsa");
    if (!FileExists(archive))
        LogMessage(
            "[Extractor] The class-data archive %s was not made (the dump ended with %d); the "
            "runtime runs without it\n",
            archive.c_str(), status);
}

void FetchVersionFile(const std::string& saveFolder, const std::string& updateUrl,
                      const std::string& name, WorkingProxy* working) {
    if (IsPlaceholderUpdateUrl(updateUrl)) {
        LogMessage("[Extractor] Invalid Update URL. Skipping...\n");
        return;
    }
    std::string savePath = saveFolder;
    AppendPath(savePath, "Brimvale-");
    savePath += name + "-version.txt";
    const std::string url =
        updateUrl + "Brimvale-" + name + "-version.txt?time=" + MillisecondStamp();
    Streamer_downloadToFile(url.c_str(), savePath.c_str(), working, kVersionFileLimit);
}

Result ProvisionRuntime(const WrapperSettings& s, const ProvisionInputs& in,
                        ProvisionResult* provided) {
    ProvisionResult& result = *provided;
    if (!in.existingJreFolderName.empty()) {
        JoinPath(result.jreFolder, s.masterFolder, in.existingJreFolderName.c_str());
        LogMessage("[Extractor] Using existing JRE of %s\n", result.jreFolder.c_str());
        return Result::Ok();
    }
    LogMessage("[Extractor] Setting up a JRE (switched:%d)\n", 0);

    if (!s.tail[kJreVersion].empty()) {
        const char* banner = "Extracting Offline JRE";
        LogSectionStart(banner);
        LogMessage("[Extractor] We want to query the JRE version to enable proxy detection.\n");
        FetchVersionFile(in.guFolder, s.updateUrl, s.jreName, in.workingProxy);
        std::string jreTemp;
        BV_RETURN_IF_FAILED(CreateJreTempFolder(s, &jreTemp));
        LogMessage("[Extractor] Offline installer - no need to download JRE, will extract\n");
        // The archive's pack200 records are unpacked by the runtime it carries.
        UseUnpack200Of(jreTemp, in.extraction);
        LogMessage("[Extractor] Extracting JRE archive...\n");
        result.tookTailRecord = true;
        BV_RETURN_IF_FAILED(Unarchiver_extractNext(in.tailSource, jreTemp, *in.extraction));
        BV_RETURN_IF_FAILED(RequireExtracted(jreTemp, RuntimeLauncherName().c_str(), "JRE"));
        LogMessage("[Extractor] Extracted JRE %s\n", s.jreName.c_str());
        LogMessage("[Extractor] Regenerating jsa...\n");
        RegenerateSharedArchive(jreTemp);
        CreateUnrestrictedFolder(jreTemp);
        return FinishRuntime(s, in, banner, jreTemp, s.tail[kJreVersion], &result.jreFolder);
    }

    const char* banner = "Setting up online JRE";
    LogSectionStart(banner);
    std::string version, jreTemp;
    if (s.skipSystemJre) {
        LogMessage("[Extractor] Online installer - no stored JRE. Skipping system JRE.\n");
    } else {
        LogMessage(
            "[Extractor] Online installer - no stored JRE, will check for compatible system "
            "JRE\n");
        RuntimeSearchRequest search;
        search.testMode = s.testMode;
        search.requiredVersion = s.tail[kRequiredJavaVersion].c_str();
        search.launch = in.launch;
        BV_RETURN_IF_FAILED(JRESearch(search, version, jreTemp));
    }
    if (!version.empty()) {
        LogMessage(
            "[Extractor] We are copying the JRE. We want to query the JRE version to enable "
            "proxy detection.\n");
        FetchVersionFile(in.guFolder, s.updateUrl, s.jreName, in.workingProxy);
    } else if (!DownloadRuntime(s, in, &jreTemp, &version).ok()) {
        // Nothing of a failed download outlives the run, not even a runtime that was complete
        // but could not be finished.
        if (!jreTemp.empty()) {
            LogMessage("[JREDownload] Deleting the unfinished folder %s\n", jreTemp.c_str());
            DeleteFolder(jreTemp);
        }
        NoteJavaMissing(s);
        return Result::Failed();
    }

    if (version.empty()) {
        LogError("[JREDownload] Failed to detect or download a JRE (no jre version)\n");
        NoteJavaMissing(s);
        return Result::Failed();
    }
    LogMessage("[JREDownload] Finalising setup of new JRE %s\n", version.c_str());
    return FinishRuntime(s, in, banner, jreTemp, version, &result.jreFolder);
}
