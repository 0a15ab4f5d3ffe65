// Install modes and folder locations: the shared dir and the master folder, its fixed
// sub-folders, the runtime-name override, and the names of version and temporary folders.
#pragma once

#include <cstdint>
#include <string>

#include "folder_names.h"  // version and temporary folder names, PickFolder
#include "name_rules.h"    // IsSafeAppName, IsSafeJreName
#include "result.h"
#include "settings.h"

// File name of a GU's utility library, per platform ("bvutils_win64.dll" on Windows).
extern const char* const kUtilsLibraryName;

// True when every byte of `text` is below 0x80.
bool IsPlainAscii(const std::string& text);
// False when `text` holds "\", "/" or ":" or is a ".." component: such a name or version would
// lead a folder path or URL somewhere else.
bool IsSafeNameText(const char* text);

// Sets settings->sharedDir and settings->masterFolder from the install type and appends "/" to a
// non-empty update URL in effect that lacks it. Fails, after the line "ERROR: Unable to get
// shared dir!", when no shared dir can be had, and (logged) when the master folder is a link.
Result SettleInstallLocation(WrapperSettings* settings);

// The per-user shared dir, validated (writable, plain ASCII, no "!") and replaced by its short
// form or the per-user fallback folder where the platform has them; empty where it has none.
std::string ResolveSharedDir();
// "BVUser-<hash>-<user>": 32-bit FNV-1a of the user name (negative values negated), bytes of 0x80
// and above replaced by "_". Logs one line per byte.
std::string UserFallbackName(const char* user);
// The all-users profile joined with UserFallbackName of the current user, created. Empty (logged)
// when the profile variable or the user name cannot be read.
std::string UserFallbackDir();

// Creates "logs", "BVApps" and "BVAppsSharedConfig" in the master folder (EnsureRealFolder: a
// link in the place of one is replaced by a real folder).
void CreateMasterSubfolders(const std::string& masterFolder);
// Replaces the JRE name by the one in BVApps/JreNameOverride when that file names one that is
// not "-", not empty and safe; a name that is not safe fails (logged).
Result ApplyJreNameOverride(const std::string& masterFolder, WrapperSettings* settings);
// Creates the master folder and its sub-folders; "perm_all" also gets its access rights, and
// fails (logged) when the folder was not made by the administrators.
Result PrepareMasterForExtraction(const std::string& masterFolder, InstallType installType);

// Creates folder/unrestricted (EnsureRealFolder).
void CreateUnrestrictedFolder(const std::string& folder);

// 1 when masterFolder/folderName holds the utility library and it loads, else 0.
int CheckUtilsDll(const std::string& masterFolder, const std::string& folderName);

// The parts that differ per platform (locations_win32.cpp / locations_posix.cpp).
namespace locations_os {
// The machine-wide shared dir of "perm_all"; empty when it cannot be had.
std::string AllUsersSharedDir();
// The per-user candidate before validation; *isSet is false when its variable is not set.
std::string PerUserSharedDir(bool* isSet);
// What replaces a per-user dir that failed validation; empty when nothing can.
std::string InvalidSharedDirFallback(const std::string& dir, bool isSet);
}  // namespace locations_os
