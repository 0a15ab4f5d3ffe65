/*
 * Works out where an installation lives on disk and gets that place ready. SettleInstallLocation
 * picks a shared dir, per machine or per user, and derives the master folder from it; the
 * functions that take a master folder build on that path, so it has to be settled first. A
 * per-user candidate passes a chain of checks in ResolveSharedDir, and one that fails goes to the
 * platform's fallback, which on Windows can end in UserFallbackDir. The remaining functions create
 * folders below the master folder, read the JRE name override from it and test an installed
 * library. Hard failures come back as Result::Failed() after a log line, and an empty path string
 * stands for "no folder".
 */
#include "locations.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fs.h"
#include "log.h"
#include "permissions.h"
#include "platform.h"
#include "scoped.h"
#include "text.h"
#include "wrapper_tail.h"

namespace {

// The pointer borrows from text, so it holds only while that string lives unchanged. An unset
// variable logs as "(null)" and can be told from one that is set but empty.
const char* Shown(const std::string& text, bool isSet) {
    return isSet ? text.c_str() : "(null)";
}

}  // namespace

bool IsPlainAscii(const std::string& text) {
    // The bytes are read as unsigned char because plain char may be signed: 0xE9 would then be
    // negative and pass the comparison. Empty text counts as ASCII.
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

bool IsSafeNameText(const char* text) {
    if (strpbrk(text, "\\/:"))
        return false;
    // Only the whole text ".." is refused, since without a separator dots inside a longer name
    // cannot climb: "1..2" passes. Empty text passes too, and text must not be null.
    return strcmp(text, "..") != 0;
}

Result SettleInstallLocation(WrapperSettings* settings) {
    if (settings->installType == InstallType::kPermanentAllUsers) {
        LogMessage("Permanent install for all users\n");
        settings->sharedDir = locations_os::AllUsersSharedDir();
    } else {
        LogMessage(settings->installType == InstallType::kPermanentUser
                       ? "Permanent install for current user\n"
                       : "Temporary install\n");
        // Per-user permanent and temporary installs share this path; they differ here only in the
        // log line.
        settings->sharedDir = ResolveSharedDir();
    }
    if (settings->sharedDir.empty()) {
        LogMessage("ERROR: Unable to get shared dir!");
        return Result::Failed();
    }
    LogMessage("[Extractor] Shared dir is %s\n", settings->sharedDir.c_str());

    LogMessage("[Extractor] Update URL is currently '%s'\n",
               UrlForLog(settings->updateUrl).c_str());
    // File names are appended straight to this URL when the runtime is fetched, so "x/app" must
    // become "x/app/" or the name would fuse with "app". An empty URL stays empty, because
    // IsPlaceholderUpdateUrl reads that as no server; testing for it first also keeps back() off
    // an empty string.
    if (!settings->updateUrl.empty() && settings->updateUrl.back() != '/') {
        // The text the URL in effect came from is normalised with it.
        settings->updateUrl += '/';
        if (settings->updateUrlIsDynamic)
            settings->dynamicUpdateUrl = settings->updateUrl;
        else
            settings->tail[kUpdateUrl] = settings->updateUrl;
    }
    LogMessage("[Extractor] Update URL is now '%s'\n", UrlForLog(settings->updateUrl).c_str());

    settings->masterFolder = settings->sharedDir;
    // The prefix starts a new path component and the app name is then added to that same
    // component: "/var/lib" with the name "Demo" gives "/var/lib/Brimvale-Demo".
    AppendPath(settings->masterFolder, "Brimvale-");
    settings->masterFolder += settings->tail[kAppName];
    LogMessage("[Extractor] Master folder is %s\n", settings->masterFolder.c_str());
    // Links above it belong to the user; one in its place would have the installation, its logs
    // and its launch files land wherever it points, in the all-users location for every user.
    if (platform::IsLink(settings->masterFolder.c_str())) {
        LogMessage("[Extractor] The master folder %s is a link; refusing to install through it\n",
                   settings->masterFolder.c_str());
        return Result::Failed();
    }
    return Result::Ok();
}

// Each check runs only while valid still holds, so the first failure decides and is the one
// logged.
std::string ResolveSharedDir() {
    bool isSet = false;
    std::string dir = locations_os::PerUserSharedDir(&isSet);
    LogMessage("Validating directory...\n");
    LogMessage("Shared dir detected is %s\n", Shown(dir, isSet));
    LogMessage("[Utils] Checking if %s exists\n", Shown(dir, isSet));
    // Really written to: an access query alone only tells that the folder exists on Windows.
    bool valid = isSet && FolderIsWritable(dir);
    if (isSet && !valid)
        LogMessage("The directory %s cannot be written to.\n", dir.c_str());
    // Non-ASCII text is a problem only where it passes through a code page that cannot hold
    // every name: Windows without the UTF-8 code page. POSIX paths are bytes.
    if (valid && platform::kIsWindows && !platform::NarrowTextIsUtf8()) {
        LogMessage("Checking if string is cAscii %s\n", dir.c_str());
        valid = IsPlainAscii(dir);
        if (!valid)
            LogMessage("The directory %s holds characters outside ASCII, and the code page is not "
                       "UTF-8.\n",
                       dir.c_str());
    }
    if (valid) {
        LogMessage("Checking if %s contains a !\n", dir.c_str());
        valid = dir.find('!') == std::string::npos;
        if (!valid)
            LogMessage("The directory %s holds a '!', which breaks the jar URLs Java makes of "
                       "its paths.\n",
                       dir.c_str());
    }
    // This check is separate from the ASCII one because that is skipped on POSIX and under the
    // UTF-8 code page, where such characters can still turn up.
    if (valid && HasCharacterOutsideBasicPlane(dir.c_str())) {
        valid = false;
        LogMessage("The directory %s holds a character outside Unicode's basic plane (an emoji, "
                   "say); Java cannot load classes from such a path.\n",
                   dir.c_str());
    }
    if (valid) {
        LogMessage("Shared directory appears valid.\n");
        return dir;
    }
    LogMessage("The directory %s appears invalid.\n", Shown(dir, isSet));
    // The fallback may be empty, which SettleInstallLocation turns into a failure.
    return locations_os::InvalidSharedDirFallback(dir, isSet);
}

// The hash keeps users apart whose names look alike once their non-ASCII bytes have become "_".
// The result depends on the name alone, so a user gets the same folder on every run; changing the
// hash or the format would lead to a different folder. For "a" the hash is 0xE40C292C, which is
// -468965076 as a signed number, giving "BVUser-468965076-a".
std::string UserFallbackName(const char* user) {
    uint32_t h = 0x811C9DC5u;
    for (int i = 0; user[i]; ++i) {
        // Going through uint8_t stops a byte of 0x80 or above from being sign-extended, which
        // would flip the upper 24 bits of the hash as well.
        uint8_t b = static_cast<uint8_t>(user[i]);
        // Unsigned arithmetic makes the product wrap modulo 2^32, as the hash requires; signed
        // overflow would be undefined.
        h = (h ^ b) * 16777619u;
        LogMessage("[%d] %d %d\n", i, static_cast<int>(static_cast<int8_t>(b)),
                   static_cast<int>(static_cast<int32_t>(h)));
    }
    int32_t n = static_cast<int32_t>(h);
    if (n < 0 && n != INT32_MIN)
        n = -n;  // 0x80000000 has no positive counterpart
    std::string name = "BVUser-" + std::to_string(n) + "-";
    for (int i = 0; user[i]; ++i)
        name += static_cast<unsigned char>(user[i]) >= 0x80 ? '_' : user[i];
    return name;
}

std::string UserFallbackDir() {
    const char* profile = platform::GetEnv("ALLUSERSPROFILE");
    char user[100] = "";
    // The user name is asked for only once the profile is known to be set, so the message below
    // can tell the cause by testing the profile again.
    if (!profile || !profile[0] || !platform::UserName(user, sizeof user)) {
        // Without both there is no folder that belongs to this user alone.
        LogMessage("[Extractor] Unable to build the per-user fallback folder (%s)\n",
                   !profile || !profile[0] ? "ALLUSERSPROFILE is not set" : "no user name");
        return std::string();
    }
    std::string path = profile;
    AppendPath(path, UserFallbackName(user).c_str());
    EnsureFolder(path);
    return path;
}

void CreateMasterSubfolders(const std::string& masterFolder) {
    for (const char* name : {"logs", "BVApps", "BVAppsSharedConfig"}) {
        std::string path;
        JoinPath(path, masterFolder, name);
        LogMessage("[Extractor] Creating %s\n", path.c_str());
        EnsureRealFolder(path);
    }
}

// A missing file is the normal case and succeeds with the current name. The new name goes into
// runtime folder names and download URLs, so the override has to be applied before
// ProvisionRuntime reads settings->jreName.
Result ApplyJreNameOverride(const std::string& masterFolder, WrapperSettings* settings) {
    std::string path;
    JoinPath(path, masterFolder, "BVApps", "JreNameOverride");
    platform::FileOwner file(platform::OpenFile(path.c_str(), "r"));
    if (!file) {
        LogMessage("[JREOverride] No JRE name override, will continue to use %s\n",
                   settings->jreName.c_str());
        return Result::Ok();
    }
    LogMessage("[JREOverride] Processing JRE Override file (JreNameOverride)\n");
    std::unique_ptr<char[]> text = READSTRING(file.get(), "JRE Override App Name", 500);
    // "-" and empty text are handled ahead of the name rules so that they keep the current name
    // and succeed; the refusals further down end in failure.
    if (strcmp(text.get(), "-") == 0) {
        LogMessage("[JREOverride] Ignoring JRE name -, keeping %s\n", settings->jreName.c_str());
    } else if (text[0] == '\0') {
        LogMessage("[JREOverride] Ignoring empty JRE name, keeping %s\n",
                   settings->jreName.c_str());
    } else if (!IsSafeJreName(text.get())) {
        // This name has failed the character rules, so it is logged through PrintableText; the
        // later branches log names that have already passed them.
        LogError(
            "[JREOverride] Refusing JRE name '%s': a JRE name holds only letters, digits, ., _ "
            "and +\n",
            PrintableText(text.get()).c_str());
        return Result::Failed();
    } else if (Utf16Length(text.get()) > kMaxNameLength) {
        LogError(
            "[JREOverride] Refusing JRE name '%s': it is %u characters long, at most %u fit in a "
            "folder name\n",
            text.get(), static_cast<unsigned>(Utf16Length(text.get())),
            static_cast<unsigned>(kMaxNameLength));
        return Result::Failed();
    } else if (NameClash clash = FindNameClash(settings->tail[kAppName].c_str(), text.get());
               clash != NameClash::kNone) {
        LogError("[JREOverride] Refusing JRE name '%s': %s\n", text.get(), NameClashReason(clash));
        return Result::Failed();
    } else {
        // The setting is assigned only after every check, so a refused name leaves the settings as
        // they were.
        settings->jreName = text.get();
        LogMessage("[JREOverride] JRE name overriden to %s\n", settings->jreName.c_str());
    }
    return Result::Ok();
}

Result PrepareMasterForExtraction(const std::string& masterFolder, InstallType installType) {
    EnsureFolder(masterFolder);
    // The owner check precedes the change of rights and the creation of sub-folders, so a refused
    // folder gets neither. Other install types skip this block.
    if (installType == InstallType::kPermanentAllUsers) {
        // Refused rather than taken over: adopting it would keep whatever its maker put inside.
        if (CheckFolderOwner(masterFolder.c_str()) != 0) {
            LogError(
                "[Utils] The all-users folder %s was not made by the administrators (or is a "
                "link); refusing to install into it. Remove it and run the installation again.\n",
                masterFolder.c_str());
            return Result::Failed();
        }
        SecurityId* users = ConvertStringToSecurityId("S-1-5-32-545");  // built-in Users
        LogMessage(users ? "[Utils] Converted SID\n" : "[Utils] Unable to convert SID\n");
        SetFolderPermissions(masterFolder.c_str(), users);  // the run goes on either way
        ReleaseSecurityId(users);
    }
    CreateMasterSubfolders(masterFolder);
    return Result::Ok();
}

void CreateUnrestrictedFolder(const std::string& folder) {
    LogMessage("[Extractor] Creating unrestricted directory under %s\n", folder.c_str());
    std::string path;
    // ProvisionRuntime's paths call this on the temporary runtime folder, so the sub-folder moves
    // along when that folder is renamed into place.
    EnsureRealFolder(JoinPath(path, folder, "unrestricted"));
}

int CheckUtilsDll(const std::string& masterFolder, const std::string& folderName) {
    std::string path;
    JoinPath(path, masterFolder, folderName.c_str(), kUtilsLibraryName);
    if (!FileExists(path)) {
        LogMessage("[Extractor] [SEVERE] Unable to locate existing BV dll.\n");
        return 0;
    }
    LogMessage("[Extractor] Located existing BV DLL: %s\n", path.c_str());
    // Loading tells more than the existence check: a truncated file, or one built for another
    // architecture, exists but does not load.
    platform::LibraryOwner library(platform::LibraryLoad(path.c_str()));
    if (!library) {
        // The system's last error is logged before anything else, since a further call could
        // overwrite it.
        LogLastError("Extractor", "LoadLibrary");
        LogMessage("[Extractor] [SEVERE] Unable to load existing BV dll.\n");
        return 0;
    }
    LogMessage("[Extractor] Successfully loaded DLL. BV looks good.\n");
    return 1;
}
