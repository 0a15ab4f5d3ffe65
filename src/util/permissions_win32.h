// The Windows steps of SetFolderPermissions, declared for the tests: Wine does not keep access
// lists nor list explicit entries, so the list the program builds is tested on its own.
#pragma once

// <windows.h> first: <aclapi.h> relies on its types.
#include <windows.h>
// The rest in any order.
#include <aclapi.h>

#include <vector>

// Explicit entries of a template folder, Users entries removed; release with LocalFree(entries).
struct TemplateEntries {
    EXPLICIT_ACCESS_A* entries = nullptr;
    ULONG count = 0;
};

// Reads the template's explicit entries and removes those of `usersSid`. False (logged) when the
// folder's list or its entries cannot be read.
bool TemplateEntriesWithoutUsers(const char* templateFolder, PSID usersSid, TemplateEntries* out);
// Removes, walking from the last entry to the first, every entry whose trustee is `usersSid`,
// moving later entries forward; entries named otherwise than by SID are kept. The new count.
ULONG TrimUsersEntries(EXPLICIT_ACCESS_A* entries, ULONG count, PSID usersSid);
// The list handed to SetEntriesInAclA: `entries` in order (when there are none: full access for
// SYSTEM and the Administrators), then the grant of read and execute (0x1200A9) to `usersSid`,
// all inherited by sub-folders and files.
std::vector<EXPLICIT_ACCESS_A> BuildFolderAccessList(const EXPLICIT_ACCESS_A* entries, ULONG count,
                                                     PSID usersSid);
// True for SYSTEM, the Administrators, TrustedInstaller and the account running this process.
bool IsTrustedOwnerSid(PSID owner);
