#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive_format.h"
#include "download_pipeline.h"
#include "fatal_notice.h"
#include "flow.h"
#include "folder_names.h"
#include "fs.h"
#include "jni_launch.h"
#include "launch_app.h"
#include "launch_file.h"
#include "locations.h"
#include "log.h"
#include "platform.h"
#include "progress.h"
#include "provision.h"
#include "proxy_discovery.h"
#include "runtime_search.h"
#include "scoped.h"
#include "settings.h"
#include "splash.h"
#include "text.h"
#include "unarchiver.h"
#include "wrapper_tail.h"

namespace {

bool IsVersionFolderName(const char* entry) {
    return strlen(entry) > 2 && strncmp(entry, "Brimvale-", 9) == 0;
}

bool IsAnyEntry(const char*) {
    return true;
}

// Deletes the entries of the master folder that `doomed` picks. Each is first moved whole into
// one temporary folder, which is then deleted: a run cut short in between leaves every entry
// either untouched under its own name or in the temporary folder, which the next run deletes.
// An entry that cannot be moved (a program has files in it open) stays as it is.
void DeleteEntriesSafely(const std::string& master, bool (*doomed)(const char* entry)) {
    std::string holder;
    if (CreateTempFolder(holder, master) != 0) {
        LogMessage("[Extractor] Unable to create a temporary folder in %s; nothing was deleted\n",
                   master.c_str());
        return;
    }
    const std::string holderName = holder.substr(holder.find_last_of(platform::kPathSep) + 1);
    std::vector<std::string> names;
    if (std::unique_ptr<FolderListing> listing = OpenListing(master)) {
        while (const char* entry = NextEntry(*listing))
            if (strcmp(entry, ".") != 0 && strcmp(entry, "..") != 0 && holderName != entry &&
                doomed(entry))
                names.push_back(entry);
        CloseListing(listing);
    }
    for (const std::string& name : names) {
        std::string from, to;
        JoinPath(from, master, name.c_str());
        JoinPath(to, holder, name.c_str());
        if (platform::RenamePlain(from.c_str(), to.c_str()) != 0)
            LogMessage("[Extractor] Could not set %s aside for deletion; it stays as it is\n",
                       from.c_str());
    }
    DeleteFolder(holder);
}

// How long a reinstall or repair waits for an app that runs from the installation to close.
constexpr int kInUseWaitMs = 60000;
constexpr int kInUsePollMs = 200;

// Reinstall removes everything in the master folder, repair only its version folders. Neither
// pulls the folders from under an app that runs from them: each waits (for a while) until every
// run that started Java in process from this installation has ended.
Result ReinstallOrRepair(const WrapperSettings& settings) {
    if (!settings.reinstall && !settings.repair)
        return Result::Ok();
    if (!IsListableFolder(settings.masterFolder))
        return Result::Ok();
    const char* what = settings.reinstall ? "reinstall" : "repair";
    const std::string inUse = InUseLockPath(settings.masterFolder);
    if (platform::IsLink(inUse.c_str())) {
        LogMessage("[Extractor] The lock file %s is a link; refusing to use it\n", inUse.c_str());
        return Result::Failed();
    }
    bool busy = false;
    platform::FileLockOwner alone(
        platform::FileLockAcquire(inUse.c_str(), false, &busy, platform::LockKind::kExclusive));
    if (!alone && busy) {
        LogMessage(
            "[Extractor] The app is running from %s; waiting for it to close before the "
            "%s\n",
            settings.masterFolder.c_str(), what);
        for (int waited = 0; !alone && busy && waited < kInUseWaitMs; waited += kInUsePollMs) {
            platform::SleepMs(kInUsePollMs);
            alone.reset(platform::FileLockAcquire(inUse.c_str(), false, &busy,
                                                  platform::LockKind::kExclusive));
        }
        if (!alone && busy) {
            LogError(
                "[Extractor] The app is still running from %s; close it and start the %s "
                "again\n",
                settings.masterFolder.c_str(), what);
            NoteFatalReason(std::string("The app is still running. Close it and start the ") +
                            what + " again.");
            return Result::Failed();
        }
    }
    if (!alone)
        LogLastError("Extractor", "ReinstallOrRepair");
    if (settings.reinstall) {
        LogMessage("[Extractor] Performing reinstall...");
        DeleteEntriesSafely(settings.masterFolder, IsAnyEntry);
        platform::RemoveFolder(settings.masterFolder.c_str());  // only when it is empty now
        return Result::Ok();
    }
    LogMessage("[Extractor] Performing repair...");
    DeleteEntriesSafely(settings.masterFolder, IsVersionFolderName);
    return Result::Ok();
}

// A dynamic splash image from the params block replaces the extracted picture.
void OverrideSplash(const WrapperSettings& settings, const std::string& splashFile) {
    if (!settings.canOverrideSplash)
        return;
    LogMessage("[Extractor] Authorised to override the splash image.\n");
    const int size =
        settings.haveDynamicSplash ? static_cast<int>(settings.dynamicSplash.size()) : 0;
    LogMessage("[Extractor] DynamicSplash is %d, size is %d\n", settings.haveDynamicSplash ? 1 : 0,
               size);
    if (!settings.haveDynamicSplash || size <= 0)
        return;
    LogMessage("[Extractor] Overwriting splash image at %s\n", splashFile.c_str());
    platform::FileOwner file(platform::OpenFile(splashFile.c_str(), "wb"));
    if (!file) {
        LogLastError("Extractor", "fopen");
        return;
    }
    fwrite(settings.dynamicSplash.data(), 1, settings.dynamicSplash.size(), file.get());
}

// What every start of the Java side in this run takes from the settings and the run's
// arguments.
LaunchRequest LaunchRequestOf(const WrapperSettings& settings, int argumentCount, char** arguments,
                              const std::string& programPath) {
    LaunchRequest request;
    request.masterFolder = settings.masterFolder;
    request.properties = settings.properties.get();
    request.argumentCount = argumentCount;
    request.arguments = arguments;
    request.staticUpdateUrl = settings.tail[kUpdateUrl];
    request.dynamicUpdateUrl =
        settings.haveDynamicUpdateUrl ? settings.dynamicUpdateUrl.c_str() : nullptr;
    request.wrapperPath = programPath;
    return request;
}

// Hands over to the GU, unless the run only prepares: the last step of every run that gets
// this far.
Result RunGu(const WrapperSettings& settings, const LaunchRequest& launch,
             platform::FileLock*& lock, const std::string& guFolderName, bool prepareOnly) {
    // Held while Java runs in this process, so that a reinstall or repair waits for the app
    // instead of deleting the folders it runs from. Taken before the installation lock goes: a
    // reinstall can only be waiting for that one, never holding this one.
    platform::FileLockOwner running;
    if (!prepareOnly) {
        bool busy = false;
        running.reset(platform::FileLockAcquire(InUseLockPath(settings.masterFolder).c_str(), true,
                                                &busy, platform::LockKind::kShared));
        if (!running)
            LogLastError("Extractor", "RunGu");
    }
    // The installation is complete; a launcher waiting for it may go on while this one runs.
    UnlockInstallation(lock);
    if (prepareOnly)
        return Result::Ok();
    return LaunchApp(launch, guFolderName, settings.jreName.c_str());
}

Result InstallAndRun(const char* programPath, int argumentCount, char** arguments, bool prepareOnly,
                     WrapperSettings& settings);

}  // namespace

void RemoveUnfinishedFolders(const std::string& masterFolder) {
    std::unique_ptr<FolderListing> listing = OpenListing(masterFolder);
    if (!listing)
        return;
    while (const char* entry = NextEntry(*listing)) {
        if (strncmp(entry, "BrimvaleTemp-", 13) != 0)
            continue;
        std::string path;
        JoinPath(path, masterFolder, entry);
        LogMessage("[Extractor] Deleting the unfinished folder %s of an earlier run\n",
                   path.c_str());
        DeleteFolder(path);
    }
    CloseListing(listing);
}

void MoveToDamaged(const std::string& masterFolder, const std::string& folderName) {
    std::string damaged, source, target;
    JoinPath(source, masterFolder, folderName.c_str());
    // A link there is replaced rather than followed: moved through it, the folder would land
    // wherever it points. Should the link stay, the broken folder stays where it is; an
    // extraction of the same version replaces it there.
    if (EnsureRealFolder(JoinPath(damaged, masterFolder, "Damaged")) != 0) {
        LogMessage("[Extractor] Leaving %s in place: there is no Damaged folder to move it to\n",
                   source.c_str());
        return;
    }
    JoinPath(target, damaged, folderName.c_str());
    // One that stays is replaced when its version is installed again.
    if (!Rename(source, target))
        LogMessage("[Extractor] Could not move %s into Damaged\n", source.c_str());
}

bool CheckGuHealth(const std::string& masterFolder, const std::string& folderName) {
    if (CheckUtilsDll(masterFolder, folderName) == 0)
        return false;
    std::string path;
    if (FileExists(JoinPath(path, masterFolder, folderName.c_str(), kLaunchFileName)))
        return true;
    LogMessage("[Extractor] [SEVERE] The existing GU has no launch file.\n");
    return false;
}

std::string AbsoluteProgramPath(const char* programPath) {
    const size_t length = strlen(programPath);
    const bool absolute = (length >= 3 && ((programPath[0] == '\\' && programPath[1] == '\\') ||
                                           (programPath[1] == ':' && programPath[2] == '\\'))) ||
                          (!platform::kIsWindows && programPath[0] == '/');
    if (absolute)
        return programPath;
    // Read whole, however deep the folder: a wrapper started as "./Setup" from a deep folder must
    // still be named by its full path.
    const std::string current = platform::CurrentDirectory();
    if (current.empty()) {
        LogLastError("Extractor", "CurrentDirectory");
        LogMessage(
            "[Extractor] Unable to read the current folder; the wrapper path %s stays "
            "relative\n",
            programPath);
        return programPath;
    }
    // "./Setup" names "<current>/Setup".
    while ((programPath[0] == '.') && (programPath[1] == '/' || programPath[1] == '\\'))
        programPath += 2;
    std::string path;
    return JoinPath(path, current, programPath);
}

int CheckJreHealth(const std::string& masterFolder, const std::string& folderName,
                   platform::LibraryOwner* vmLibrary) {
    std::string root, path;
    JoinPath(root, masterFolder, folderName.c_str());
    const std::string java = std::string("java") + platform::kExeSuffix;
    bool programs = FileExists(JoinPath(path, root, "bin", java.c_str())) != 0;
    // Only Windows runtimes carry the windowless launcher.
    if (programs && platform::kIsWindows)
        programs = FileExists(JoinPath(path, root, "bin", "javaw.exe")) != 0;
    bool library = FileExists(JoinPath(path, root, "lib", "rt.jar")) != 0;
    if (!library && programs)
        library = FileExists(JoinPath(path, root, "jre", "lib/rt.jar")) != 0;
    // A modular runtime (Java 9 and later) keeps its class library in lib/modules.
    if (!library && programs)
        library = FileExists(JoinPath(path, root, "lib", "modules")) != 0;
    if (!programs || !library)
        return 0;
    // Files a runtime cannot start or verify a connection without, cheap to look for: a
    // deletion cut short leaves a runtime that loads its VM library but fails in Java.
    if (!FileExists(JoinPath(path, root, "release"))) {
        LogMessage("[Extractor] [SEVERE] The existing JRE has no release file.\n");
        return 0;
    }
    // In conf/security from Java 9 on, in lib/security (jre/lib/security in a JDK) before.
    std::string other;
    if (!FileExists(JoinPath(path, root, "conf", "security/java.security")) &&
        !FileExists(JoinPath(path, root, "lib", "security/java.security")) &&
        !FileExists(JoinPath(other, root, "jre", "lib/security/java.security"))) {
        LogMessage("[Extractor] [SEVERE] The existing JRE has no java.security.\n");
        return 0;
    }
    // Loaded to show that it loads. The caller may hold it for a launch from this runtime, whose
    // own load is then only another reference: loading a VM library takes milliseconds.
    platform::LibraryOwner vm(LoadJvmLibrary(root));
    const int healthy = vm ? 1 : 0;
    if (vmLibrary)
        *vmLibrary = std::move(vm);
    return healthy;
}

bool InstalledVersionsSuffice(const WrapperSettings& settings, bool hasGu,
                              const std::string& guFolder, const std::string& jreFolder) {
    if (guFolder.empty() || jreFolder.empty()) {
        LogMessage(
            "[Extractor] No latest GU or JRE version exists, will check tail for online/offline "
            "info\n");
        return false;
    }
    LogMessage("[Extractor] Latest GU version exists: %s\n", guFolder.c_str());
    LogMessage("[Extractor] Existing JRE exists: %s\n", jreFolder.c_str());
    if (hasGu &&
        LeadingNumber64(settings.tail[kGuVersion].c_str()) > FolderVersion(guFolder.c_str())) {
        LogMessage(
            "[Extractor] Our GU version is newer than existing latest version so will extract "
            "and run\n");
        return false;
    }
    LogMessage("[Extractor] Latest GUversion is newer or same as our version so will just run\n");
    if (hasGu && !settings.tail[kAppVersion].empty()) {
        std::string app = PickFolder(settings.masterFolder, settings.tail[kAppName]);
        if (app.empty()) {
            LogMessage("[Extractor] No app version found and we are offline so will extract\n");
            return false;
        }
        if (LeadingNumber64(settings.tail[kAppVersion].c_str()) > FolderVersion(app.c_str())) {
            LogMessage(
                "[Extractor] Our App version is newer than existing latest version so will "
                "extract and run\n");
            return false;
        }
        LogMessage(
            "[Extractor] Latest App version is newer or same as our version so will just run\n");
    }
    return true;
}

int SkipTailRecord(RingBuffer* source) {
    Field type = RingBuffer_readUntil(source, kTypeFieldMax, kFieldType);
    if (!type || !type[0])
        return -1;
    Field path = RingBuffer_readUntil(source, kPathFieldMax, kFieldPath);
    if (!path)
        return -1;
    LogMessage("[Extractor] Stepping over the tail record %s\n", path.get());
    if (LeadingNumber(type.get()) == kRecordFolder)  // no length and no content
        return 0;
    Field lengthText = RingBuffer_readUntil(source, kLengthFieldMax, kFieldLength);
    if (!lengthText)
        return -1;
    int64_t left = LeadingNumber64(lengthText.get());
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[65536]);
    while (left > 0) {
        int n = RingBuffer_read(source, chunk.get(), static_cast<int>(left < 65536 ? left : 65536));
        if (n < 0)
            return -1;
        left -= n;
    }
    return 0;
}

std::string InUseLockPath(const std::string& masterFolder) {
    return masterFolder + ".inuse";
}

Result LockInstallation(const std::string& masterFolder, platform::FileLock** result) {
    *result = nullptr;
    const std::string path = masterFolder + ".lock";
    // It lies in the shared dir, beside every other user's master folder: a link there would
    // have the run create or lock a file elsewhere. (The lock itself never follows one either.)
    if (platform::IsLink(path.c_str())) {
        LogMessage("[Extractor] The lock file %s is a link; refusing to use it\n", path.c_str());
        return Result::Failed();
    }
    bool busy = false;
    platform::FileLock* lock = platform::FileLockAcquire(path.c_str(), false, &busy);
    if (!lock && busy) {
        LogMessage("[Extractor] Another launcher is working on %s; waiting for it to finish\n",
                   masterFolder.c_str());
        lock = platform::FileLockAcquire(path.c_str(), true, &busy);
        if (lock)
            LogMessage("[Extractor] The other launcher has finished\n");
    }
    if (!lock)
        LogLastError("Extractor", "LockInstallation");
    *result = lock;
    return Result::Ok();
}

void UnlockInstallation(platform::FileLock*& lock) {
    platform::FileLockRelease(lock);
    lock = nullptr;
}

void ExtractAndRun(const char* programPath, int argumentCount, char** arguments, bool prepareOnly) {
    // Every step below returns; the run ends here, whatever thread met the failure.
    WrapperSettings settings;
    const Result result =
        InstallAndRun(programPath, argumentCount, arguments, prepareOnly, settings);
    const bool failed = result.code == ResultCode::kFailed ||
                        result.code == ResultCode::kLaunchPropertiesUnwritable;
    if (failed) {
        // The log has the details and ends as it is; the user gets one message that says what
        // is missing and where that log is. A run that only prepares has nobody to tell.
        StopSplash();
        // The log's last line says why, as the user's message does.
        LogMessage("[Extractor] The run ends on a failure: %s\n",
                   FatalReason(settings.tail[kAppName]).c_str());
        EndLogFile();
        ShowFatalNotice(settings.tail[kAppName], LogFilePath(), settings.silent || prepareOnly);
    }
    ExitRun(ExitStatusOf(result));
}

namespace {

// One pass of the run, from reading the wrapper to the launch step's return. `settings` starts
// empty and holds what was read of the wrapper when the pass ends.
Result InstallAndRun(const char* programPath, int argumentCount, char** arguments, bool prepareOnly,
                     WrapperSettings& settings) {
    // No signature key is loaded before the tail names one.
    StartImaging();
    // Downloads report their progress to the image-mode splash.
    SetDownloadProgressSetter(SetProgressImageMode);

    const std::string absolutePath = AbsoluteProgramPath(programPath);
    LogMessage("[Extractor] The absolute wrapper path is %s\n", absolutePath.c_str());
    LogMessage("[Extractor] The executable name is %s\n", programPath);

    BV_RETURN_IF_FAILED(ReadParamsBlock(programPath, prepareOnly, &settings));
    BV_RETURN_IF_FAILED(ReadTailProperties(programPath, argumentCount, arguments, &settings));
    if (settings.splashBuffer != 0)
        SetSplashBuffer(settings.splashBuffer);  // the margin round the splash picture
    BV_RETURN_IF_FAILED(SettleInstallLocation(&settings));
    const std::string& master = settings.masterFolder;
    const LaunchRequest launch = LaunchRequestOf(settings, argumentCount, arguments, absolutePath);

    // Two launchers started together (a double click) take turns: the second one inspects the
    // installation only once the first has finished extracting it.
    platform::FileLock* lock = nullptr;
    BV_RETURN_IF_FAILED(LockInstallation(master, &lock));

    BV_RETURN_IF_FAILED(ReinstallOrRepair(settings));

    EnsureFolder(master);
    CreateMasterSubfolders(master);
    OpenLogFile(master);
    BV_RETURN_IF_FAILED(ApplyJreNameOverride(master, &settings));
    if (lock)
        RemoveUnfinishedFolders(master);

    const std::string& guVersion = settings.tail[kGuVersion];
    const std::string& appVersion = settings.tail[kAppVersion];
    const bool hasGu = !guVersion.empty();
    if (!hasGu)
        LogMessage("[Extractor] No ZozororOdazizo embedded, we are just a launcher\n");
    else
        LogMessage("[Extractor] ZozororOdazizo version is %s\n", guVersion.c_str());
    if (appVersion.empty())
        LogMessage("[Extractor] ONLINE wrapper: No App embedded, GU will download and run\n");
    else
        LogMessage("[Extractor] OFFLINE wrapper: App version is %s\n", appVersion.c_str());

    LogMessage("[Extractor] Checking for a latest valid GU\n");
    std::string guFolderName = PickFolder(master, "Brimvale");
    std::string jreFolderName = PickFolder(master, settings.jreName);

    if (!guFolderName.empty() && hasGu && !CheckGuHealth(master, guFolderName)) {
        MoveToDamaged(master, guFolderName);
        LogMessage(
            "[Extractor] The existing Brimvale install is broken. Instructing the wrapper to "
            "update.\n");
        guFolderName.clear();
    }
    // Held while this run may still start the GU on the installed runtime; an extraction lets
    // it go first, as it may replace runtimes.
    platform::LibraryOwner vmLibrary;
    if (!jreFolderName.empty() && hasGu && CheckJreHealth(master, jreFolderName, &vmLibrary) == 0) {
        MoveToDamaged(master, jreFolderName);
        LogMessage("[Extractor] The existing JRE is broken. Instructing the wrapper to update.\n");
        jreFolderName.clear();
    }

    if (InstalledVersionsSuffice(settings, hasGu, guFolderName, jreFolderName)) {
        LogMessage("[Extractor] Running without extraction now\n");
        CleanupSplash();
        if (settings.tailSource)
            RingBuffer_close(settings.tailSource);
        return RunGu(settings, launch, lock, guFolderName, prepareOnly);
    }

    vmLibrary.reset();
    LogMessage(jreFolderName.empty() ? "[Extractor] Note: No latest JRE version exists\n"
                                     : "[Extractor] Note: Latest JRE version does exist\n");
    LogMessage(guFolderName.empty() ? "[Extractor] Note: No latest GU version exists\n"
                                    : "[Extractor] Note: Latest GU version does exist\n");
    if (!hasGu) {
        LogMessage("[Extractor] Unable to run (we are just a launcher)\n");
        return Result::Failed();
    }

    BV_RETURN_IF_FAILED(PrepareMasterForExtraction(master, settings.installType));

    std::string guFinal, guTemp;
    VersionFolderPath(guFinal, master, "Brimvale", guVersion);
    // Created exclusively: no other run, and no other part of this run, writes into it.
    const int guTempCreated = CreateTempFolder(guTemp, master);
    LogMessage("[Extractor] GU folder is %s\n", guFinal.c_str());
    LogMessage("[Extractor] GU temp is %s\n", guTemp.c_str());
    if (guTempCreated != 0) {
        LogMessage("[Extractor] Unable to create GU Temp folder - assuming elevation required\n");
        return Result::Failed();
    }

    RingBuffer* tail = settings.tailSource;
    // Every archive from here on is verified with the tail's key; a runtime gives the unpack200
    // program once there is one.
    ExtractionSetup extraction;
    extraction.key = &settings.archiveKey;
    BV_RETURN_IF_FAILED(Unarchiver_extractNext(tail, guTemp, extraction));  // the splash picture
    std::string splashFile;
    OverrideSplash(settings, JoinPath(splashFile, guTemp, kSplashRecordPath));
    for (int record = 0; record < 3; ++record)  // certificate store, GU archive, version file
        BV_RETURN_IF_FAILED(Unarchiver_extractNext(tail, guTemp, extraction));
    LogMessage("[Extractor] Extracted GU and GU Version\n");
    BV_RETURN_IF_FAILED(RequireExtracted(guTemp, kLaunchFileName, "GU"));

    // Everything the folder holds is in place before its final name appears: a run that dies
    // after the rename must not leave a GU folder that the next run takes as complete.
    CreateUnrestrictedFolder(guTemp);
    LogMessage("[Extractor] Renaming GU folder to %s\n", guFinal.c_str());
    BV_RETURN_IF_FAILED(MoveIntoPlace(guTemp, guFinal, "GU"));
    LogMessage("[Extractor] Recreating GU location\n");

    std::string certificateOverride;
    JoinPath(certificateOverride, guFinal, "cacerts");
    LogMessage("[Extractor] CACerts override path is %s\n", certificateOverride.c_str());

    std::string nativeSplash;
    JoinPath(nativeSplash, guFinal, kSplashRecordPath);
    LogMessage("[Extractor] Native Splash PNG path is %s\n", nativeSplash.c_str());
    LogMessage("[Extractor] Configuring splash\n");
    ConfigureSplash(nativeSplash.c_str());
    LogMessage("[Extractor] Showing splash\n");
    if (!settings.silent && !prepareOnly)
        ShowSplash();
    SetProgress(-1);

    ProvisionInputs inputs;
    inputs.existingJreFolderName = jreFolderName;
    inputs.guFolder = guFinal;
    inputs.prepareOnly = prepareOnly;
    inputs.certificateOverridePath = certificateOverride;
    inputs.launch = launch;
    inputs.tailSource = tail;
    inputs.extraction = &extraction;
    WorkingProxy workingProxy;
    inputs.workingProxy = &workingProxy;
    ProvisionResult runtime;
    BV_RETURN_IF_FAILED(ProvisionRuntime(settings, inputs, &runtime));

    // The Java side reads the proxy that worked from the configuration folder it shares with
    // the launcher; the file outlives any one GU or runtime version.
    LogMessage("[Extractor] Saving proxy configuration\n");
    std::string proxyFile;
    SaveProxySettingsFile(
        workingProxy, JoinPath(proxyFile, master, "BVAppsSharedConfig", "DetectedProxy").c_str());

    const std::string unpack200 = Unpack200Path(runtime.jreFolder);
    extraction.unpack200 = unpack200;
    LogMessage("[Extractor] UP200 path is %s\n", unpack200.c_str());

    if (!appVersion.empty()) {
        // A tail JRE record that the run did not need still stands before the App group.
        if (settings.tailHasJreRecord && !runtime.tookTailRecord)
            SkipTailRecord(tail);
        std::string appFinal, appTemp;
        VersionFolderPath(appFinal, master, settings.tail[kAppName], appVersion);
        const int appTempCreated = CreateTempFolder(appTemp, master);
        LogMessage("[Extractor] Offline installer - app to extract.\n");
        LogMessage("[Extractor] APP folder is %s\n", appFinal.c_str());
        LogMessage("[Extractor] APP temp is %s\n", appTemp.c_str());
        if (appTempCreated != 0) {
            LogError("Unable to create App Temp folder\n");
            return Result::Failed();
        }
        LogMessage("[Extractor] Extracting App...\n");
        BV_RETURN_IF_FAILED(Unarchiver_extractNext(tail, appTemp, extraction));
        BV_RETURN_IF_FAILED(Unarchiver_extractNext(tail, appTemp, extraction));
        LogMessage("[Extractor] Setting permissions...\n");
        BV_RETURN_IF_FAILED(MoveIntoPlace(appTemp, appFinal, "App"));
        LogMessage("[Extractor] Renaming App folder to %s\n", appFinal.c_str());
    } else {
        LogMessage("[Extractor] Online installer - no app to extract\n");
    }

    const std::string latest = PickFolder(master, "Brimvale");
    if (latest.empty()) {
        LogError("No latest App version even after download!\n");
        return Result::Failed();
    }
    CleanupSplash();
    LogMessage("[Extractor] Will now run latest GU %s\n", latest.c_str());
    if (tail)
        RingBuffer_close(tail);
    return RunGu(settings, launch, lock, latest, prepareOnly);
}

}  // namespace
